// The program's HTTP client takes the key exchange policy: a request to a device that offers
// only finite-field DH fails at the handshake, OpenSSL's reason in its log line, and the device
// never completes a handshake. A device with elliptic-curve DH still answers.

#include "access/HttpClient.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kq_test::TlsKeyExchange;
using kq_test::TlsKeyExchangePeer;

std::string RequestTo(const TlsKeyExchangePeer& peer)
{
    return "https://127.0.0.1:" + std::to_string(peer.Port()) + "/API/A/Get{}";
}

TEST(HttpClientTls, ADeviceOfferingOnlyFiniteFieldKeyExchangeFailsItsHandshake)
{
    for (TlsKeyExchange kind :
         {TlsKeyExchange::tls12FiniteFieldOnly, TlsKeyExchange::tls13FiniteFieldOnly}) {
        SCOPED_TRACE(kq_test::NameOf(kind));
        TlsKeyExchangePeer peer(kind);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        HttpClient client;
        client.SetHttps(true);
        ::testing::internal::CaptureStderr();
        const bool answered = client.PostJson(RequestTo(peer));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(answered);
        EXPECT_EQ(client.HttpStatus(), 0);
        ASSERT_TRUE(peer.WaitForHandshakes(1));
        EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
        EXPECT_NE(log.find("TLS handshake failed:"), std::string::npos) << log;
        EXPECT_NE(log.find("handshake failure"), std::string::npos) << log;
    }
}

TEST(HttpClientTls, ADeviceWithEllipticCurveKeyExchangeAnswers)
{
    TlsKeyExchangePeer peer(TlsKeyExchange::tls12EllipticCurve);
    ASSERT_TRUE(peer.Listening()) << peer.Error();
    HttpClient client;
    client.SetHttps(true);
    EXPECT_TRUE(client.PostJson(RequestTo(peer)));
    EXPECT_EQ(client.HttpStatus(), 200);
    EXPECT_EQ(peer.Completed(), 1);
}

}  // namespace
