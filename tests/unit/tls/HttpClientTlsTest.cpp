// The program's HTTP client takes the TLS policy: a request to a device that offers only
// finite-field DH fails at the handshake, OpenSSL's reason in its log line, and the device never
// completes a handshake. A device with elliptic-curve DH (any curve) still answers, as does one
// that sends a KeyUpdate before its answer; one that sends handshake messages instead of its
// answer fails the request in time, and sent fast, at a small cost, as does one that asks for
// renegotiation.

#include "access/HttpClient.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using kq_test::TlsAfterRequest;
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
    for (const kq_test::TlsDevice& c : kq_test::kAnswering) {
        SCOPED_TRACE(kq_test::NameOf(c));
        TlsKeyExchangePeer peer(c.kind, c.after);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        HttpClient client;
        client.SetHttps(true);
        EXPECT_TRUE(client.PostJson(RequestTo(peer)));
        EXPECT_EQ(client.HttpStatus(), 200);
        EXPECT_EQ(peer.Completed(), 1);
    }
}

struct FailedRequest
{
    double wall = 0;
    double cpu = 0;
    std::string log;
};

// A request with a 3 s total to a device that does not answer it: it must fail in time.
FailedRequest RequestFailsInTime(TlsKeyExchange kind, TlsAfterRequest after)
{
    FailedRequest failed;
    TlsKeyExchangePeer peer(kind, after);
    EXPECT_TRUE(peer.Listening()) << peer.Error();
    if (!peer.Listening()) {
        return failed;
    }
    HttpTimeouts timeouts;
    timeouts.total = std::chrono::seconds(3);
    HttpClient client;
    client.SetHttps(true);
    client.SetTimeouts(timeouts);
    ::testing::internal::CaptureStderr();
    const kq_test::ClientCost cost(peer);
    const bool answered = client.PostJson(RequestTo(peer));
    failed.wall = cost.WallSeconds();
    failed.cpu = cost.CpuSeconds();
    failed.log = ::testing::internal::GetCapturedStderr();
    std::printf("request: %.2f s, %.3f s of CPU\n", failed.wall, failed.cpu);
    EXPECT_FALSE(answered) << failed.log;
    EXPECT_EQ(client.HttpStatus(), 0);
    EXPECT_LT(failed.wall, 3 + kq_test::kWallMarginSeconds);
    return failed;
}

TEST(HttpClientTls, HandshakeMessagesInsteadOfTheAnswerFailTheRequestInTime)
{
    for (TlsAfterRequest after : kq_test::kNoAnswer) {
        SCOPED_TRACE(kq_test::NameOf(after));
        const FailedRequest failed = RequestFailsInTime(TlsKeyExchange::tls13EllipticCurve, after);
        if (kq_test::IsFast(after)) {
            EXPECT_LT(failed.cpu, kq_test::kCpuBoundSeconds);
            EXPECT_NE(failed.log.find("TLS connection ended"), std::string::npos) << failed.log;
        }
    }
}

// A TLS 1.2 device that asks for renegotiation instead of answering fails the request within its
// time limit.
TEST(HttpClientTls, ARenegotiationRequestInsteadOfTheAnswerFailsTheRequestInTime)
{
    for (const kq_test::TlsDevice& device : kq_test::kRenegotiating) {
        SCOPED_TRACE(kq_test::NameOf(device));
        RequestFailsInTime(device.kind, device.after);
    }
}

}  // namespace
