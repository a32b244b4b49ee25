// The SDK wrapper stand-in's HTTPS login takes the program's TLS policy: a device whose web port
// speaks only TLS with finite-field DH is never logged in, and never completes a handshake (the
// plain request before it fails on the TLS port as it should). Every elliptic curve logs in, as
// does a device that sends a KeyUpdate before its answer; one that sends handshake messages
// instead of its answer, or asks for renegotiation, is not logged in, within the login's time
// limit and, sent fast, at a small cost.

#include "WrapperTestSupport.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace sdk_test {
namespace {

using kq_test::TlsAfterRequest;
using kq_test::TlsKeyExchange;
using kq_test::TlsKeyExchangePeer;

Json::Value LoginReplyFrom(const TlsKeyExchangePeer& peer)
{
    Json::Value doc;
    doc["ip or id"] = "127.0.0.1";
    doc["user"] = "admin";
    doc["password"] = "Tls-S3cr3t";
    doc["ddns id server addr"] = "";
    doc["p2p type"] = "ip";
    doc["oem type"] = "Q71";
    doc["protocol"] = "auto";
    doc["port"] = peer.Port();
    const std::string document = Json::writeString(Json::StreamWriterBuilder(), doc);
    kq_device_handle device = kq_create_device();
    if (device == nullptr) {
        return Json::Value();
    }
    DeliveryLog log;
    kq_login_info info{};
    info.device = device;
    info.login_json = document.c_str();
    info.on_reply = RecordReply;
    info.user = &log;
    Json::Value reply;
    if (kq_device_login_ex(&info) == 0 && log.WaitFor(1)) {
        reply = Parse(log.All().front().text);
    }
    kq_device_logout(device);
    kq_destroy_device(device);
    return reply;
}

TEST(KQSDKWrapperTlsPolicy, ADeviceOfferingOnlyFiniteFieldKeyExchangeIsNotLoggedIn)
{
    kqsdkwrapper_testing::ResetTimeouts();
    for (TlsKeyExchange kind :
         {TlsKeyExchange::tls12FiniteFieldOnly, TlsKeyExchange::tls13FiniteFieldOnly}) {
        SCOPED_TRACE(kq_test::NameOf(kind));
        TlsKeyExchangePeer peer(kind);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const Json::Value reply = LoginReplyFrom(peer);
        EXPECT_EQ(reply["status"].asString(), "close") << reply.toStyledString();
        // The plain request, then the login over HTTPS on the same port.
        ASSERT_TRUE(peer.WaitForHandshakes(2));
        EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
    }
}

constexpr char kLoggedIn[] = R"({"result":"success","data":{"token":"T1","device_type":1}})";

TEST(KQSDKWrapperTlsPolicy, EveryEllipticCurveAndAKeyUpdateBeforeTheAnswerLogIn)
{
    kqsdkwrapper_testing::ResetTimeouts();
    for (const kq_test::TlsDevice& c : kq_test::kAnswering) {
        SCOPED_TRACE(kq_test::NameOf(c));
        TlsKeyExchangePeer peer(c.kind, c.after, kLoggedIn);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const Json::Value reply = LoginReplyFrom(peer);
        EXPECT_EQ(reply["status"].asString(), "success") << reply.toStyledString();
        EXPECT_GE(peer.Completed(), 1);
    }
}

TEST(KQSDKWrapperTlsPolicy, HandshakeMessagesInsteadOfTheAnswerEndTheLoginInTime)
{
    constexpr int kLoginSeconds = 3;
    kqsdkwrapper_testing::SetTimeouts(std::chrono::seconds(kLoginSeconds),
                                      std::chrono::seconds(kLoginSeconds));
    for (TlsAfterRequest after : kq_test::kNoAnswer) {
        SCOPED_TRACE(kq_test::NameOf(after));
        TlsKeyExchangePeer peer(TlsKeyExchange::tls13EllipticCurve, after, kLoggedIn);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        ::testing::internal::CaptureStderr();
        const kq_test::ClientCost cost(peer);
        const Json::Value reply = LoginReplyFrom(peer);
        const double wall = cost.WallSeconds();
        const double cpu = cost.CpuSeconds();
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::printf("login: %.2f s, %.3f s of CPU\n", wall, cpu);
        EXPECT_EQ(reply["status"].asString(), "close") << reply.toStyledString();
        EXPECT_LT(wall, kLoginSeconds + kq_test::kWallMarginSeconds);
        if (kq_test::IsFast(after)) {
            EXPECT_LT(cpu, kq_test::kCpuBoundSeconds);
            EXPECT_NE(log.find("TLS connection ended"), std::string::npos) << log;
        }
    }
    kqsdkwrapper_testing::ResetTimeouts();
}

TEST(KQSDKWrapperTlsPolicy, ARenegotiationRequestInsteadOfTheAnswerEndsTheLoginInTime)
{
    constexpr int kLoginSeconds = 3;
    kqsdkwrapper_testing::SetTimeouts(std::chrono::seconds(kLoginSeconds),
                                      std::chrono::seconds(kLoginSeconds));
    for (const kq_test::TlsDevice& device : kq_test::kRenegotiating) {
        SCOPED_TRACE(kq_test::NameOf(device));
        TlsKeyExchangePeer peer(device.kind, device.after, kLoggedIn);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const kq_test::ClientCost cost(peer);
        const Json::Value reply = LoginReplyFrom(peer);
        const double wall = cost.WallSeconds();
        std::printf("login: %.2f s, %.3f s of CPU\n", wall, cost.CpuSeconds());
        EXPECT_EQ(reply["status"].asString(), "close") << reply.toStyledString();
        EXPECT_LT(wall, kLoginSeconds + kq_test::kWallMarginSeconds);
    }
    kqsdkwrapper_testing::ResetTimeouts();
}

}  // namespace
}  // namespace sdk_test
