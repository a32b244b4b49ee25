// The RTSP client's TLS channel takes the key exchange policy: its tunnel to a device that
// offers only finite-field DH fails at the handshake, with OpenSSL's reason in its log line,
// and the device never completes a handshake.

#include "onvif/rtsp/client_param.h"
#include "onvif/rtsp/connection.h"
#include "tests/support/TlsKeyExchangePeer.h"
#include "tests/unit/rtsp/PoolThreadsStop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

const auto* const pool_threads_stop =
    ::testing::AddGlobalTestEnvironment(new kq_rtsp_test::PoolThreadsStop);

using kq_test::TlsKeyExchange;
using kq_test::TlsKeyExchangePeer;
using rtsp::client::connection;

TEST(RtspClientTls, ATunnelToADeviceOfferingOnlyFiniteFieldKeyExchangeFailsItsHandshake)
{
    for (TlsKeyExchange kind :
         {TlsKeyExchange::tls12FiniteFieldOnly, TlsKeyExchange::tls13FiniteFieldOnly}) {
        SCOPED_TRACE(kq_test::NameOf(kind));
        TlsKeyExchangePeer peer(kind);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        auto link = connection::create(rtsp::client::transport_https, nullptr);
        auto done = std::make_shared<std::promise<boost::system::error_code>>();
        ::testing::internal::CaptureStdout();
        link->connect("127.0.0.1", std::to_string(peer.Port()), "/stream1",
                      [done](const boost::system::error_code& e, bool) { done->set_value(e); });
        auto future = done->get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const std::string output = ::testing::internal::GetCapturedStdout();
        const boost::system::error_code error = future.get();
        link->close();
        EXPECT_TRUE(error);
        ASSERT_TRUE(peer.WaitForHandshakes(1));
        EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
        EXPECT_NE(output.find("SSL handshake fail: "), std::string::npos) << output;
        EXPECT_NE(output.find("handshake failure"), std::string::npos) << output;
    }
}

}  // namespace
