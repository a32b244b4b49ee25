// The RTSP client's TLS channel takes the TLS policy: its tunnel to a device that offers only
// finite-field DH fails at the handshake, with OpenSSL's reason in its log line, and the device
// never completes a handshake. Every elliptic curve connects, as does a device that sends a
// KeyUpdate before its answer. A device that sends handshake messages instead of its answer:
// sent fast, they fail the tunnel at a small cost; sent slowly, the watchdog reports it. One that
// asks for renegotiation fails the tunnel or is reported in the watchdog's time.

#include "onvif/rtsp/client_param.h"
#include "onvif/rtsp/connection.h"
#include "tests/support/TlsKeyExchangePeer.h"
#include "tests/unit/rtsp/PoolThreadsStop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace {

const auto* const pool_threads_stop =
    ::testing::AddGlobalTestEnvironment(new kq_rtsp_test::PoolThreadsStop);

using kq_test::TlsAfterRequest;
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

enum class Report { connected, connectFailed, watchdog, none };

struct TunnelOutcome
{
    Report report = Report::none;  // the first of the connect's and the watchdog's
    double wall = 0;
    double cpu = 0;
    std::string log;
};

// A tunnel to the peer, until its connect or its watchdog reports (at most 60 s).
TunnelOutcome TunnelTo(const TlsKeyExchangePeer& peer, rtsp::client::watchdog_settings watchdog)
{
    auto reported = std::make_shared<std::promise<Report>>();
    auto once = std::make_shared<std::once_flag>();
    auto report = [reported, once](Report what) {
        std::call_once(*once, [&] { reported->set_value(what); });
    };
    auto on_timeout =
        std::make_shared<std::function<void()>>([report] { report(Report::watchdog); });
    TunnelOutcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const kq_test::ClientCost cost(peer);
    auto link = connection::create(rtsp::client::transport_https, on_timeout, watchdog);
    link->connect("127.0.0.1", std::to_string(peer.Port()), "/stream1",
                  [report](const boost::system::error_code& e, bool refused) {
                      report(!e && !refused ? Report::connected : Report::connectFailed);
                  });
    auto future = reported->get_future();
    if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
        outcome.report = future.get();
    }
    outcome.wall = cost.WallSeconds();
    outcome.cpu = cost.CpuSeconds();
    link->close();
    outcome.log = ::testing::internal::GetCapturedStderr();
    outcome.log += ::testing::internal::GetCapturedStdout();
    return outcome;
}

TEST(RtspClientTls, EveryEllipticCurveAndAKeyUpdateBeforeTheAnswerConnect)
{
    for (const kq_test::TlsDevice& c : kq_test::kAnswering) {
        SCOPED_TRACE(kq_test::NameOf(c));
        TlsKeyExchangePeer peer(c.kind, c.after);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const TunnelOutcome outcome = TunnelTo(peer, rtsp::client::watchdog_settings());
        EXPECT_EQ(outcome.report, Report::connected) << outcome.log;
        // The GET and the POST connection.
        ASSERT_TRUE(peer.WaitForHandshakes(2));
        EXPECT_EQ(peer.Completed(), 2);
    }
}

// Sent fast, the bound on their number fails the tunnel's read long before its watchdog (the
// default, 10 s) would report; sent slowly, the watchdog (here 2 s) reports the silent tunnel.
TEST(RtspClientTls, HandshakeMessagesInsteadOfTheAnswerEndTheTunnelOrAreReported)
{
    rtsp::client::watchdog_settings shortWatch;
    shortWatch.tick = std::chrono::milliseconds(200);
    shortWatch.idle_limit = 10;
    const double watchSeconds = 2.0;
    for (TlsAfterRequest after : kq_test::kNoAnswer) {
        SCOPED_TRACE(kq_test::NameOf(after));
        TlsKeyExchangePeer peer(TlsKeyExchange::tls13EllipticCurve, after);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const bool fast = kq_test::IsFast(after);
        const TunnelOutcome outcome =
            TunnelTo(peer, fast ? rtsp::client::watchdog_settings() : shortWatch);
        std::printf("tunnel: %.2f s, %.3f s of CPU\n", outcome.wall, outcome.cpu);
        if (fast) {
            EXPECT_EQ(outcome.report, Report::connectFailed) << outcome.log;
            EXPECT_LT(outcome.cpu, kq_test::kCpuBoundSeconds);
            EXPECT_NE(outcome.log.find("TLS connection ended"), std::string::npos) << outcome.log;
        } else {
            EXPECT_EQ(outcome.report, Report::watchdog) << outcome.log;
            EXPECT_LT(outcome.wall, watchSeconds + kq_test::kWallMarginSeconds);
        }
    }
}

// A TLS 1.2 device that asks for renegotiation instead of answering: the tunnel never connects.
// The client refuses, so one that insists fails the tunnel at once, and one that only asks is
// reported by the watchdog (here 2 s).
TEST(RtspClientTls, ARenegotiationRequestInsteadOfTheAnswerIsReportedInTime)
{
    rtsp::client::watchdog_settings shortWatch;
    shortWatch.tick = std::chrono::milliseconds(200);
    shortWatch.idle_limit = 10;
    const double watchSeconds = 2.0;
    for (const kq_test::TlsDevice& device : kq_test::kRenegotiating) {
        SCOPED_TRACE(kq_test::NameOf(device));
        TlsKeyExchangePeer peer(device.kind, device.after);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const TunnelOutcome outcome = TunnelTo(peer, shortWatch);
        std::printf("tunnel: %.2f s, %.3f s of CPU\n", outcome.wall, outcome.cpu);
        const bool insists = device.after == TlsAfterRequest::renegotiationsSlowly;
        EXPECT_EQ(outcome.report, insists ? Report::connectFailed : Report::watchdog)
            << outcome.log;
        EXPECT_LT(outcome.wall, watchSeconds + kq_test::kWallMarginSeconds);
    }
}

}  // namespace
