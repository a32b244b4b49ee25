// The ONVIF client's TLS connections take the key exchange policy: a SOAP call (gSOAP) and a
// snapshot download (libcurl) to a device that offers only finite-field DH end with a failed
// handshake, OpenSSL's reason in their log line, and the device never completes a handshake.

#include "onvif/onvif_client/nvc_api.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using kq_test::TlsKeyExchange;
using kq_test::TlsKeyExchangePeer;

nvc_dev_param HttpsParam(const TlsKeyExchangePeer& peer)
{
    nvc_dev_param param;
    std::snprintf(param.host, sizeof param.host, "127.0.0.1");
    param.http_port = 80;
    param.https = 1;
    param.https_port = peer.Port();
    std::snprintf(param.user, sizeof param.user, "admin");
    std::snprintf(param.password, sizeof param.password, "Pass-42");
    param.timeout = 5;
    return param;
}

TEST(OnvifClientTls, ADeviceOfferingOnlyFiniteFieldKeyExchangeFailsItsHandshake)
{
    for (TlsKeyExchange kind :
         {TlsKeyExchange::tls12FiniteFieldOnly, TlsKeyExchange::tls13FiniteFieldOnly}) {
        SCOPED_TRACE(kq_test::NameOf(kind));
        {
            TlsKeyExchangePeer peer(kind);
            ASSERT_TRUE(peer.Listening()) << peer.Error();
            const nvc_dev_param param = HttpsParam(peer);
            int error = 0;
            ::testing::internal::CaptureStdout();
            nvc_dev_handle* dev = nvc_dev_open(&param, &error);
            const std::string output = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(dev, nullptr);
            nvc_dev_close(dev);
            ASSERT_TRUE(peer.WaitForHandshakes(1));
            EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
            EXPECT_NE(output.find("handshake failure"), std::string::npos) << output;
        }
        {
            TlsKeyExchangePeer peer(kind);
            ASSERT_TRUE(peer.Listening()) << peer.Error();
            nvc_dev_handle dev;
            std::snprintf(dev.host, sizeof dev.host, "127.0.0.1");
            dev.port = 80;
            dev.https = 1;
            dev.https_port = peer.Port();
            dev.timeout = 5;
            dev.verify = std::make_shared<hl::app_verify_arg>();
            nvc_snapshot_ctx ctx;
            std::snprintf(ctx.address, sizeof ctx.address, "https://127.0.0.1:%u/snapshot.jpg",
                          unsigned(peer.Port()));
            ctx.timeout = 5;
            ::testing::internal::CaptureStdout();
            const int result = nvc_curl_get(&ctx, &dev);
            const std::string output = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(result, 0);
            ASSERT_TRUE(peer.WaitForHandshakes(1));
            EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
            EXPECT_NE(output.find("curl execute fail,35,"), std::string::npos) << output;
            EXPECT_NE(output.find("handshake failure"), std::string::npos) << output;
        }
    }
}

}  // namespace
