// What a handle remembers of how its device let it in: the calls after the first one cost one
// exchange each, a stale nonce or a refusal sends the next call back onto the whole ladder, and a
// Digest challenge met by a SOAP call keeps Basic from the device's transfers. Requests are
// counted in the simulated device's log.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using kq_test::Handle;
using kq_test::OnvifSim;
using kq_test::Open;

// "status:scheme" of each request: the scheme is "digest", "wsse", "basic" or "-" for none.
std::string Exchanges(const Json::Value& log)
{
    std::string text;
    for (const Json::Value& entry : log) {
        std::string scheme = "-";
        if (entry["wsse"].isObject()) {
            scheme = "wsse";
        } else if (!entry["auth_scheme"].isNull()) {
            scheme = entry["auth_scheme"].asString() == "Digest" ? "digest" : "basic";
        }
        text += (text.empty() ? "" : ",") + std::to_string(entry["status"].asInt()) + ":" + scheme;
    }
    return text;
}

std::string Repeat(const std::string& exchange, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += (i == 0 ? "" : ",") + exchange;
    }
    return text;
}

// Three device-information queries after the open, each its own operation.
std::string ThreeQueries(OnvifSim& sim, nvc_dev_handle* dev)
{
    if (!dev->profile_tn) {
        EXPECT_EQ(NVC_Get_profiles(dev), 0);
    }
    sim.ClearLog();
    for (int i = 0; i < 3; ++i) {
        nvc_device_info info = {};
        EXPECT_EQ(NVC_Get_DeviceInfo(dev, &info), 0) << i;
    }
    return Exchanges(sim.Log());
}

TEST(NvcLadderMemory, AfterTheFirstCallEachCallIsOneExchange)
{
    struct Case
    {
        const char* auth;
        double clock_offset;  // the device clock ahead of the host's, seconds
        const char* first;    // the open's capability query: the whole ladder
        const char* each;     // every later call
    };
    const Case cases[] = {
        {"none", 0, "200:-", "200:-"},
        {"digest", 0, "401:-,200:digest", "200:digest"},
        {"wsse", 0, "400:-,200:wsse", "200:wsse"},
        // A fresh token carries the device's clock, learned from its answers.
        {"wsse", 3600, "400:-,200:wsse", "200:wsse"},
        {"wsse_after_401", 0, "401:-,401:digest,200:wsse", "200:wsse"},
        {"basic", 0, "401:-,200:wsse", "200:wsse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.auth) + " " + std::to_string(c.clock_offset));
        OnvifSim sim;
        Json::Value settings;
        settings["auth"] = c.auth;
        settings["wsse_window"] = 60;
        settings["model"]["time"]["clock_offset"] = c.clock_offset;
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        sim.ClearLog();
        Handle dev = Open(sim.Param());
        ASSERT_TRUE(dev);
        EXPECT_EQ(Exchanges(sim.Log()), c.first);
        EXPECT_EQ(ThreeQueries(sim, dev.get()), Repeat(c.each, 3));
    }
}

TEST(NvcLadderMemory, AStaleNonceIsAnsweredAgainWithinTheCall)
{
    OnvifSim sim;
    Json::Value settings;
    settings["auth"] = "digest";
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);
    EXPECT_EQ(ThreeQueries(sim, dev.get()), Repeat("200:digest", 3));

    // The device forgot its nonces: the remembered one is refused, the new challenge answered.
    ASSERT_TRUE(sim.ForgetNonces());
    EXPECT_EQ(ThreeQueries(sim, dev.get()), "401:digest,200:digest,200:digest,200:digest");
    // The stale answer was refused, every later one passed.
    const Json::Value log = sim.Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["digest"].asString(), "bad");
    for (Json::ArrayIndex i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i]["digest"].asString(), "ok") << i;
    }
}

TEST(NvcLadderMemory, AfterARefusalTheNextCallClimbsTheWholeLadder)
{
    for (const char* auth : {"digest", "wsse"}) {
        SCOPED_TRACE(auth);
        OnvifSim sim;
        Json::Value settings;
        settings["auth"] = auth;
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        Handle dev = Open(sim.Param());
        ASSERT_TRUE(dev);
        EXPECT_EQ(ThreeQueries(sim, dev.get()), Repeat(std::string("200:") + auth, 3));

        // The password changed on the device: refused, within three exchanges.
        Json::Value changed;
        changed["password"] = "another-Pw";
        ASSERT_TRUE(sim.Set(changed));
        sim.ClearLog();
        nvc_device_info info = {};
        EXPECT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 401);
        EXPECT_LE(sim.Log().size(), 3u) << Exchanges(sim.Log());

        // Back to the handle's password: the next call starts without credentials.
        changed["password"] = OnvifSim::kPassword;
        ASSERT_TRUE(sim.Set(changed));
        sim.ClearLog();
        EXPECT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0);
        EXPECT_EQ(Exchanges(sim.Log()),
                  std::string(auth) == "digest" ? "401:-,200:digest" : "400:-,200:wsse");
    }
}

TEST(NvcLadderMemory, ADigestChallengeOfASoapCallKeepsBasicFromTheSnapshot)
{
    struct Case
    {
        const char* auth;  // of the SOAP calls; the snapshot offers Basic only
        bool picture;      // the snapshot may go out with Basic
    };
    for (const Case c : {Case{"digest", false}, Case{"wsse", true}}) {
        SCOPED_TRACE(c.auth);
        nvc::ForgetDigestChallenges();
        OnvifSim sim;
        Json::Value settings;
        settings["auth"] = c.auth;
        settings["transfer_auth"] = "basic";
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        Handle dev = Open(sim.Param());
        ASSERT_TRUE(dev);
        ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
        sim.ClearLog();
        nvc_snapshot_request request;
        request.profile_index = 0;
        request.timeout = 10;
        const int result = NVC_GetSnapShot(dev.get(), &request);
        std::string schemes;
        for (const Json::Value& entry : sim.Log()) {
            if (entry["path"].asString() == "/snapshot.jpg") {
                schemes += (schemes.empty() ? "" : ",") + (entry["auth_scheme"].isNull()
                                                               ? std::string("-")
                                                               : entry["auth_scheme"].asString());
            }
        }
        if (c.picture) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(schemes, "-,Basic");
        } else {
            // The device offered Digest to a SOAP call: its password never goes out in Basic.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(schemes, "-");
        }
    }
}

}  // namespace
