// The SDK wrapper stand-in's HTTPS login takes the program's TLS key exchange policy: a device
// whose web port speaks only TLS with finite-field DH is never logged in, and never completes a
// handshake (the plain request before it fails on the TLS port as it should).

#include "WrapperTestSupport.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace sdk_test {
namespace {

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

}  // namespace
}  // namespace sdk_test
