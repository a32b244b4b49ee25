// Event service operations against the simulated device over real HTTP: the WS-Addressing header
// of every attempt as the device logged it, subscription addresses in their several forms, and
// renewals on the device's scripted clock (no test waits out a term).

#include "onvif/onvif_client/notify_server.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client_event.h"
#include "soapH.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using kq_test::Handle;
using kq_test::Open;
using kq_test::Operations;

namespace {

const char kWsa[] = "http://www.w3.org/2005/08/addressing";
const char kAnonymous[] = "http://www.w3.org/2005/08/addressing/anonymous";

class NvcEventTest : public ::testing::Test
{
protected:
    // Settings default to digest authentication unless the caller names another scheme. After
    // starting the simulator and opening a handle, the log is cleared, so requests made by Open
    // never reach a test's assertions. An ASSERT here leaves only this helper, so a test must not
    // go on to use dev if starting failed.
    void StartDevice(Json::Value settings = Json::Value(Json::objectValue))
    {
        if (!settings.isMember("auth")) {
            settings["auth"] = "digest";
        }
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        int error = 0;
        dev = Open(sim.Param(), &error);
        ASSERT_TRUE(dev) << "error " << error;
        sim.ClearLog();
    }

    // Sends the running simulator a settings object holding only the given model; whatever Set
    // reports is returned, so callers wrap this in ASSERT_TRUE.
    bool ChangeModel(const Json::Value& model)
    {
        Json::Value settings;
        settings["model"] = model;
        return sim.Set(settings);
    }

    // Root of the simulator's HTTP listener with a trailing slash, so relative paths such as
    // "onvif/subscription/1" are appended directly to build expected addresses.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(sim.HttpPort()) + "/"; }

    // A term of 0 makes the request carry no InitialTerminationTime, as the Subscribe tests check.
    // The host is copied with snprintf, so a longer text is cut to the field and stays terminated.
    static nvc_subscribe_param Consumer(int seconds, const char* host = "10.1.2.3", int port = 8080)
    {
        nvc_subscribe_param param;
        param.initial_termination = seconds;
        std::snprintf(param.consumer_host, sizeof(param.consumer_host), "%s", host);
        param.consumer_port = port;
        return param;
    }

    // The handle forgets how the device let it in: the next call climbs the whole ladder, as a
    // first call does.
    void Forget() { dev->auth.step = nvc_auth_memory::none; }

    // The live subscriptions of the device by number.
    Json::Value Subscriptions() { return sim.Model()["events"]["subscriptions"]; }

    // Drives the simulated device: its request log, its model of subscriptions and its scripted
    // clock are all read or moved through this member.
    kq_test::OnvifSim sim;
    // Empty until StartDevice opens it; dev.get() is passed to the NVC_Event_* calls, and dev->
    // exposes the subscription address and term those calls store.
    Handle dev;
};

// Every event operation, each attempt of the authentication ladder (401, digest, WS-Security),
// as the device logged it.
TEST_F(NvcEventTest, EveryAttemptCarriesTheOperationsAddressingHeader)
{
    Json::Value settings;
    // Under this scheme every operation is refused twice, the second time despite a correct
    // digest, and succeeds on a third attempt carrying WS-Security; the log checks below count on
    // exactly three entries per operation.
    settings["auth"] = "wsse_after_401";
    StartDevice(settings);

    const std::string events = Base() + "onvif/event_service";
    // The device numbers subscriptions in creation order: Subscribe makes 1, and the later
    // CreatePullPointSubscription makes 2 even though 1 was removed in between.
    const std::string subscription1 = Base() + "onvif/subscription/1";
    const std::string subscription2 = Base() + "onvif/subscription/2";
    unsigned char policy = 0;
    unsigned char pull = 0;
    // A 1000 s term, so nothing the device holds can expire while the six operations run.
    const nvc_subscribe_param consumer = Consumer(1000);
    // Each operation as a first call: every attempt of the ladder.
    Forget();
    ASSERT_EQ(NVC_Event_GetCap(dev.get(), &policy, &pull), 0);
    Forget();
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), 0);
    // SetSynchronizationPoint, Renew and Unsubscribe below are sent to this stored address, which
    // is why their rows expect subscription 1 as To and path.
    ASSERT_STREQ(dev->subscription_address, subscription1.c_str());
    Forget();
    ASSERT_EQ(NVC_Event_SetSynchronizationPoint(dev.get()), 0);
    Forget();
    ASSERT_EQ(NVC_Event_Renew(dev.get()), 0);
    Forget();
    ASSERT_EQ(NVC_Event_UnSubscribe(dev.get()), 0);
    Forget();
    ASSERT_EQ(NVC_Event_PullPointSubscription(dev.get()), 0);
    ASSERT_STREQ(dev->subscription_address, subscription2.c_str());

    // Expected log of one operation: the name the device logs it under, the WS-Addressing Action
    // and To, and the request path.
    struct Row
    {
        const char* op;
        std::string action;
        std::string to;
        std::string path;
    };
    const std::string onvif = "http://www.onvif.org/ver10/events/wsdl/";
    const std::string wsn = "http://docs.oasis-open.org/wsn/bw-2/";
    const Row rows[] = {
        {"GetServiceCapabilities", onvif + "EventPortType/GetServiceCapabilitiesRequest", events,
         "/onvif/event_service"},
        {"Subscribe", wsn + "NotificationProducer/SubscribeRequest", events,
         "/onvif/event_service"},
        {"SetSynchronizationPoint", onvif + "PullPointSubscription/SetSynchronizationPointRequest",
         subscription1, "/onvif/subscription/1"},
        {"Renew", wsn + "SubscriptionManager/RenewRequest", subscription1, "/onvif/subscription/1"},
        {"Unsubscribe", wsn + "SubscriptionManager/UnsubscribeRequest", subscription1,
         "/onvif/subscription/1"},
        {"CreatePullPointSubscription", onvif + "EventPortType/CreatePullPointSubscriptionRequest",
         events, "/onvif/event_service"},
    };
    const Json::Value log = sim.Log();
    // Six operations times three attempts gives 18 entries; on failure the logged operation names
    // are printed.
    ASSERT_EQ(log.size(), 3u * (sizeof(rows) / sizeof(rows[0]))) << Operations(log);
    std::set<std::string> ids;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.op);
        // The id comes from the first attempt of each operation; the inner loop then requires the
        // two retries to repeat it.
        const std::string id = log[Json::ArrayIndex(3 * i)]["wsa"]["message_id"].asString();
        EXPECT_EQ(id.rfind("urn:uuid:", 0), 0u) << id;
        // 45 characters: 9 for "urn:uuid:" plus 36 for a hyphenated UUID.
        EXPECT_EQ(id.size(), 45u) << id;
        // insert reports false for an id already seen, so any id reused between two operations
        // fails here.
        EXPECT_TRUE(ids.insert(id).second) << "a fresh message id per operation";
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Json::Value& entry = log[Json::ArrayIndex(3 * i + attempt)];
            SCOPED_TRACE(attempt);
            EXPECT_EQ(entry["op"].asString(), row.op);
            EXPECT_EQ(entry["path"].asString(), row.path);
            EXPECT_EQ(entry["status"].asInt(), attempt < 2 ? 401 : 200);
            const Json::Value& wsa = entry["wsa"];
            EXPECT_EQ(wsa["namespace"].asString(), kWsa);
            EXPECT_EQ(wsa["message_id"].asString(), id) << "one message id across the retries";
            EXPECT_EQ(wsa["action"].asString(), row.action);
            EXPECT_EQ(wsa["to"].asString(), row.to);
            EXPECT_EQ(wsa["reply_to"].asString(), kAnonymous);
            // The WS-Security block comes with the third attempt and stays with the header.
            EXPECT_EQ(entry["wsse"].isObject() && entry["wsse"]["present"].asBool(), attempt == 2);
        }
        // The digest on the second attempt checks out, so its 401 comes from the device's scheme
        // and not from a bad digest.
        EXPECT_EQ(log[Json::ArrayIndex(3 * i + 1)]["digest"].asString(), "ok");
        EXPECT_TRUE(log[Json::ArrayIndex(3 * i + 2)]["wsse"]["ok"].asBool());
    }
}

TEST_F(NvcEventTest, ToOnlyForTargetsBeginningWithHttp)
{
    StartDevice();
    // The device writes its subscription addresses with an upper-case scheme: they are still
    // reached (rebuilt onto the handle's host), but not named in To.
    Json::Value model;
    // The simulator fills {id} with the subscription number, so the first subscription lives at
    // "/onvif/Subscription?Idx=1"; the query string must survive the rebuild onto the handle's
    // host.
    model["events"]["subscription_address"] =
        "HTTP://127.0.0.1:" + std::to_string(sim.HttpPort()) + "/onvif/Subscription?Idx={id}";
    ASSERT_TRUE(ChangeModel(model));
    const nvc_subscribe_param consumer = Consumer(60);
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), 0);
    // Clearing here keeps only the three calls made on the subscription address in the log.
    sim.ClearLog();
    ASSERT_EQ(NVC_Event_Renew(dev.get()), 0);
    ASSERT_EQ(NVC_Event_SetSynchronizationPoint(dev.get()), 0);
    ASSERT_EQ(NVC_Event_UnSubscribe(dev.get()), 0);
    const Json::Value log = sim.Log();
    // The open met the device's challenge: each call answers it at once.
    ASSERT_EQ(Operations(log), "Renew,SetSynchronizationPoint,Unsubscribe");
    for (const Json::Value& entry : log) {
        SCOPED_TRACE(entry["op"].asString());
        // target is the full request target including the query, which is why it is compared
        // instead of path.
        EXPECT_EQ(entry["target"].asString(), "/onvif/Subscription?Idx=1");
        EXPECT_TRUE(entry["wsa"]["to"].isNull());
        EXPECT_FALSE(entry["wsa"]["action"].isNull());
        EXPECT_EQ(entry["wsa"]["reply_to"].asString(), kAnonymous);
    }
    // The last call, Unsubscribe, succeeded on its only attempt.
    EXPECT_EQ(log[2]["status"].asInt(), 200);
}

// The header step itself: null texts leave their fields out, long ones are cut, and a
// WS-Security block already in the header stays while everything else starts afresh.
TEST(NvcWsaHeader, FillsCutsAndKeepsTheSecurityBlock)
{
    // A handle with no device behind it: only the host and verify object are set, which is enough
    // for creat_soap and nvc_set_wsse_token in this test.
    nvc_dev_handle dev;
    std::snprintf(dev.host, sizeof(dev.host), "127.0.0.1");
    dev.verify = std::make_shared<hl::app_verify_arg>();
    struct soap* soap = creat_soap(&dev, nvc_namespaces_short);
    ASSERT_NE(soap, nullptr);
    // All three texts are longer than the lengths expected below, so each comparison shows a cut
    // and not a full copy.
    const std::string longTo = "http://x/" + std::string(2000, 'a');
    const std::string longAction = "urn:a/" + std::string(2000, 'c');
    const std::string longId = "urn:uuid:" + std::string(200, 'b');
    ASSERT_EQ(nvc_set_wsa_header(soap, longTo.c_str(), longAction.c_str(), longId.c_str()), 0);
    ASSERT_NE(soap->header, nullptr);
    // To and Action keep 1023 characters and MessageID keeps 99.
    EXPECT_EQ(std::string(soap->header->wsa__To), longTo.substr(0, 1023));
    EXPECT_EQ(std::string(soap->header->wsa__Action), longAction.substr(0, 1023));
    EXPECT_EQ(std::string(soap->header->wsa__MessageID), longId.substr(0, 99));
    ASSERT_NE(soap->header->wsa__ReplyTo, nullptr);
    EXPECT_STREQ(soap->header->wsa__ReplyTo->Address, kAnonymous);

    // The security block is added after a first header exists, so the second nvc_set_wsa_header
    // call must keep it in place.
    ASSERT_EQ(nvc_set_wsse_token(soap, nullptr, "admin", "pw", &dev, true), 0);
    _wsse__Security* security = soap->header->wsse__Security;
    ASSERT_NE(security, nullptr);
    // "urn:not-http" does not begin with http, so To is left out; the null Action and MessageID
    // leave those fields out, while ReplyTo is still filled.
    ASSERT_EQ(nvc_set_wsa_header(soap, "urn:not-http", nullptr, nullptr), 0);
    // Compared by pointer: the same block object, not a rebuilt one.
    EXPECT_EQ(soap->header->wsse__Security, security);
    EXPECT_EQ(soap->header->wsa__To, nullptr);
    EXPECT_EQ(soap->header->wsa__Action, nullptr);
    EXPECT_EQ(soap->header->wsa__MessageID, nullptr);
    EXPECT_NE(soap->header->wsa__ReplyTo, nullptr);

    // A null context is refused with -1 before anything is touched.
    EXPECT_EQ(nvc_set_wsa_header(nullptr, "http://x", "a", "b"), -1);
    nvc_release_soap(soap);
}

TEST_F(NvcEventTest, SubscribeAsksForTheTermAndConsumerGiven)
{
    StartDevice();
    // With term 0 the request names no term, and the device grants its own 60 s, which the handle
    // stores.
    const nvc_subscribe_param none = Consumer(0, "192.168.7.9", 41000);
    const nvc_subscribe_param term = Consumer(1000, "10.1.2.3", 8080);
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &none), 0);
    EXPECT_EQ(dev->subscription_seconds, 60) << "the term the device granted";
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &term), 0);
    // An explicit 1000 s term is stored exactly as asked.
    EXPECT_EQ(dev->subscription_seconds, 1000);

    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "Subscribe,Subscribe");
    EXPECT_TRUE(log[0]["detail"]["initial_termination"].isNull());
    EXPECT_EQ(log[0]["detail"]["consumer"].asString(),
              "http://192.168.7.9:41000/onvif_notify_server");
    // 1000 seconds sent as the duration PT1000S.
    EXPECT_EQ(log[1]["detail"]["initial_termination"].asString(), "PT1000S");
    EXPECT_EQ(log[1]["detail"]["consumer"].asString(), "http://10.1.2.3:8080/onvif_notify_server");
    // The second Subscribe replaced the stored address with the new subscription 2.
    EXPECT_STREQ(dev->subscription_address, (Base() + "onvif/subscription/2").c_str());

    // A host text that fills its field without a terminator is read to the field's end.
    nvc_subscribe_param full = Consumer(5);
    // All 16 characters appear in the expected consumer URL, followed by port 8080 kept from
    // Consumer(5).
    std::memcpy(full.consumer_host, "1234567890123456", 16);
    sim.ClearLog();
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &full), 0);
    EXPECT_EQ(sim.Log()[0]["detail"]["consumer"].asString(),
              "http://1234567890123456:8080/onvif_notify_server");
}

TEST_F(NvcEventTest, SubscriptionAddressInItsSeveralForms)
{
    StartDevice();
    // 300 's' characters push the address past 255, so the cut falls inside that run and "/{id}"
    // never appears in what is stored.
    const std::string longPath = "onvif/" + std::string(300, 's') + "/{id}";
    struct Case
    {
        // The simulator's subscribe_style for this case, i.e. how its Subscribe answer carries the
        // subscription address.
        const char* style;
        std::string address;  // template; empty: the default
        // Expected return of NVC_Event_SubscribeProcess: 0, or -1 when no address can be taken
        // from the answer.
        int result;
        std::string stored;  // empty: what was stored before stays
    };
    const std::string base = Base();
    const Case cases[] = {
        {"reference", "", 0, base + "onvif/subscription/1"},
        {"extension", "", 0, base + "onvif/subscription/2"},
        // Only in an attribute: the text after "http" in that element has no "<"; the next
        // element's address is not taken.
        {"extension_attribute", "", -1, ""},
        {"none", "", -1, ""},
        // Cut at 255 characters.
        {"reference", "{base}" + longPath, 0,
         (base + "onvif/" + std::string(300, 's')).substr(0, 255)},
        {"extension", "{base}" + longPath, 0,
         (base + "onvif/" + std::string(300, 's')).substr(0, 255)},
    };
    const nvc_subscribe_param consumer = Consumer(60);
    // A marker written into the handle before each call, so a failing call can be seen to leave
    // the stored address untouched.
    std::string before = "http://before/subscription";
    for (const Case& c : cases) {
        // Traced by style plus the first 20 characters of the template, enough to tell the two
        // long cases from the default ones.
        SCOPED_TRACE(std::string(c.style) + " " + c.address.substr(0, 20));
        Json::Value model;
        model["events"]["subscribe_style"] = c.style;
        model["events"]["subscription_address"] =
            c.address.empty() ? "{base}onvif/subscription/{id}" : c.address;
        ASSERT_TRUE(ChangeModel(model));
        // Reset before every case, so each case's check does not depend on the case before it.
        std::snprintf(dev->subscription_address, sizeof(dev->subscription_address), "%s",
                      before.c_str());
        EXPECT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), c.result);
        EXPECT_EQ(std::string(dev->subscription_address), c.stored.empty() ? before : c.stored);
    }
}

TEST_F(NvcEventTest, SecondUnsubscribeSendsNothing)
{
    StartDevice();
    const nvc_subscribe_param consumer = Consumer(60);
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), 0);
    ASSERT_EQ(Subscriptions().size(), 1u);
    sim.ClearLog();
    EXPECT_EQ(NVC_Event_UnSubscribe(dev.get()), 0);
    // Unsubscribe empties the stored address; that empty address is what makes the later calls
    // return -1 without sending anything.
    EXPECT_STREQ(dev->subscription_address, "");
    EXPECT_EQ(Subscriptions().size(), 0u);
    EXPECT_EQ(Operations(sim.Log()), "Unsubscribe");
    sim.ClearLog();
    EXPECT_EQ(NVC_Event_UnSubscribe(dev.get()), -1);
    EXPECT_EQ(NVC_Event_Renew(dev.get()), -1);
    EXPECT_EQ(NVC_Event_SetSynchronizationPoint(dev.get()), -1);
    // The empty log proves none of the three refused calls reached the device.
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcEventTest, GetCapZeroesThenFillsBothFlags)
{
    StartDevice();
    struct Case
    {
        bool policy;
        bool pull;
    };
    // All four combinations of the two capability flags, each set on the model before the call.
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.policy) + std::to_string(c.pull));
        Json::Value model;
        model["capabilities"]["Events"]["WSSubscriptionPolicySupport"] = c.policy;
        model["capabilities"]["Events"]["WSPullPointSupport"] = c.pull;
        ASSERT_TRUE(ChangeModel(model));
        // 7 is neither 0 nor 1, so a flag left alone by GetCap is caught.
        unsigned char policy = 7;
        unsigned char pull = 7;
        ASSERT_EQ(NVC_Event_GetCap(dev.get(), &policy, &pull), 0);
        EXPECT_EQ(policy, c.policy ? 1 : 0);
        EXPECT_EQ(pull, c.pull ? 1 : 0);
    }

    // Without an events address: zeroes, -1 and nothing sent.
    sim.ClearLog();
    // Emptying the events address cached in the handle's capabilities; all three calls below need
    // it and return -1 without sending.
    dev->capa->events.address[0] = '\0';
    unsigned char policy = 7;
    unsigned char pull = 7;
    EXPECT_EQ(NVC_Event_GetCap(dev.get(), &policy, &pull), -1);
    // Both flags were zeroed even though the call failed.
    EXPECT_EQ(policy, 0);
    EXPECT_EQ(pull, 0);
    const nvc_subscribe_param consumer = Consumer(60);
    EXPECT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), -1);
    EXPECT_EQ(NVC_Event_PullPointSubscription(dev.get()), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcEventTest, MissingHandleOrArgumentSendsNothing)
{
    StartDevice();
    unsigned char flag = 0;
    const nvc_subscribe_param consumer = Consumer(60);
    EXPECT_EQ(NVC_Event_GetCap(nullptr, &flag, &flag), -1);
    EXPECT_EQ(NVC_Event_GetCap(dev.get(), nullptr, &flag), -1);
    EXPECT_EQ(NVC_Event_GetCap(dev.get(), &flag, nullptr), -1);
    EXPECT_EQ(NVC_Event_SubscribeProcess(nullptr, &consumer), -1);
    EXPECT_EQ(NVC_Event_SubscribeProcess(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Event_Renew(nullptr), -1);
    EXPECT_EQ(NVC_Event_UnSubscribe(nullptr), -1);
    EXPECT_EQ(NVC_Event_PullPointSubscription(nullptr), -1);
    EXPECT_EQ(NVC_Event_SetSynchronizationPoint(nullptr), -1);
    // A live handle, but no subscription address stored yet, so Renew refuses too.
    EXPECT_EQ(NVC_Event_Renew(dev.get()), -1) << "no subscription yet";
    EXPECT_EQ(Operations(sim.Log()), "");
}

// The device's clock only moves when the test says so: 8 seconds before each renewal.
TEST_F(NvcEventTest, RenewalsKeepASubscriptionAliveOnItsOwnTerm)
{
    StartDevice();
    // A 10 s term; renewing every 8 s keeps each renewal inside the term before it.
    const nvc_subscribe_param consumer = Consumer(10);
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), 0);
    for (int i = 0; i < 3; ++i) {
        // AdvanceClock returns the device's clock after the move: 8, 16, then 24.
        EXPECT_EQ(sim.AdvanceClock(8), 8.0 * (i + 1));
        ASSERT_EQ(NVC_Event_Renew(dev.get()), 0) << "renewal " << i;
    }
    // At 24 s the subscription is alive, until 34 s.
    const Json::Value subscriptions = Subscriptions();
    ASSERT_EQ(subscriptions.size(), 1u);
    // The last renewal at 24 s sets termination to 24 + 10 = 34.
    EXPECT_EQ(subscriptions["1"]["termination"].asDouble(), 34.0);
    EXPECT_EQ(subscriptions["1"]["renewals"].asInt(), 3);
    EXPECT_EQ(NVC_Event_SetSynchronizationPoint(dev.get()), 0);
    // Every accepted Renew asked for PT10S, the term stored from Subscribe.
    for (const Json::Value& entry : sim.Log()) {
        if (entry["op"].asString() == "Renew" && entry["status"].asInt() == 200) {
            EXPECT_EQ(entry["detail"]["termination_time"].asString(), "PT10S");
        }
    }
}

TEST_F(NvcEventTest, SubscriptionNotRenewedIsGoneOnceItsTermPassed)
{
    StartDevice();
    const nvc_subscribe_param consumer = Consumer(10);
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), 0);
    // At 9 s the 10 s term has not passed; at 11 s it has, and the device has dropped the
    // subscription.
    EXPECT_EQ(sim.AdvanceClock(9), 9.0);
    EXPECT_EQ(Subscriptions().size(), 1u);
    EXPECT_EQ(sim.AdvanceClock(2), 11.0);
    EXPECT_EQ(Subscriptions().size(), 0u);
    sim.ClearLog();
    // The handle still holds the address, so both calls are sent; the device answers with errors.
    EXPECT_NE(NVC_Event_Renew(dev.get()), 0);
    EXPECT_NE(NVC_Event_SetSynchronizationPoint(dev.get()), 0);
    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "Renew,SetSynchronizationPoint");
    EXPECT_EQ(log[0]["status"].asInt(), 400);
    // The device's log names no subscription for the refused Renew.
    EXPECT_TRUE(log[0]["detail"]["subscription"].isNull());
}

// Neither the caller nor the device's answer names a term: a renewal asks for the default term
// (60 s), never for no time, which a standard device takes as "end now". The device keeps 30 s
// for a subscription made without a term, so only the renewal keeps it alive past 30 s.
TEST_F(NvcEventTest, RenewalWithNoTermKnownAsksForTheDefaultTerm)
{
    StartDevice();
    Json::Value model;
    // The device's Subscribe answer states no term, and it grants 30 s to a subscription made
    // without one.
    model["events"]["subscribe_states_term"] = false;
    model["events"]["default_term"] = 30;
    ASSERT_TRUE(ChangeModel(model));
    const nvc_subscribe_param consumer = Consumer(0);
    ASSERT_EQ(NVC_Event_SubscribeProcess(dev.get(), &consumer), 0);
    // Neither side named a term, so the handle stores 0.
    EXPECT_EQ(dev->subscription_seconds, 0) << "no term named by either side";
    EXPECT_EQ(Subscriptions()["1"]["termination"].asDouble(), 30.0);

    // At 20 s the 30 s term has not yet passed, so the renewal can still reach the subscription.
    EXPECT_EQ(sim.AdvanceClock(20), 20.0);
    sim.ClearLog();
    ASSERT_EQ(NVC_Event_Renew(dev.get()), 0);
    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "Renew");
    EXPECT_EQ(log[0]["detail"]["termination_time"].asString(), "PT60S");

    EXPECT_EQ(sim.AdvanceClock(30), 50.0);
    const Json::Value subscriptions = Subscriptions();
    ASSERT_EQ(subscriptions.size(), 1u) << "alive past the device's own 30 s";
    // The renewal at 20 s asked for 60 s: 20 + 60 = 80.
    EXPECT_EQ(subscriptions["1"]["termination"].asDouble(), 80.0);
    EXPECT_EQ(NVC_Event_SetSynchronizationPoint(dev.get()), 0);
    // And again from the same state: the next renewal asks for the default term too.
    ASSERT_EQ(NVC_Event_Renew(dev.get()), 0);
    // Renewed at 50 s for 60 s again: 50 + 60 = 110.
    EXPECT_EQ(Subscriptions()["1"]["termination"].asDouble(), 110.0);
}

TEST_F(NvcEventTest, PullPointRenewsForTheTermTheDeviceGranted)
{
    StartDevice();
    // Sent with no term and no filter; the device grants 60 s, which is stored like a Subscribe
    // term.
    ASSERT_EQ(NVC_Event_PullPointSubscription(dev.get()), 0);
    EXPECT_STREQ(dev->subscription_address, (Base() + "onvif/subscription/1").c_str());
    EXPECT_EQ(dev->subscription_seconds, 60);
    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "CreatePullPointSubscription");
    EXPECT_TRUE(log[0]["detail"]["initial_termination"].isNull());
    EXPECT_FALSE(log[0]["detail"]["filter"].asBool());
    EXPECT_EQ(sim.AdvanceClock(50), 50.0);
    ASSERT_EQ(NVC_Event_Renew(dev.get()), 0);
    EXPECT_EQ(sim.AdvanceClock(50), 100.0);
    // The renewal at 50 s asked for the granted 60 s, so at 100 s the termination is 50 + 60 =
    // 110.
    EXPECT_EQ(Subscriptions()["1"]["termination"].asDouble(), 110.0);
    EXPECT_EQ(NVC_Event_SetSynchronizationPoint(dev.get()), 0);
    // The device counted exactly one synchronization point on the pull point.
    EXPECT_EQ(Subscriptions()["1"]["sync_points"].asInt(), 1);
}

// What a pull handed on: (topic, message) pairs in order.
struct PullSink : kq_onvifs::event_sink
{
    // Filled in the order on_event_topic is called, which is the order the pull hands events on.
    std::vector<std::pair<std::string, std::string>> events;
    void on_event_topic(const char* topic, size_t topic_length, const char* message,
                        size_t message_length) override
    {
        // Texts are built from pointer and length, so neither needs a terminator.
        events.emplace_back(std::string(topic, topic_length), std::string(message, message_length));
    }
};

// Owns a pull context from nvc_pull_soap_new and releases it with nvc_release_soap when the object
// leaves scope.
struct PullSoap
{
    explicit PullSoap(nvc_dev_handle* dev) : soap(nvc_pull_soap_new(dev)) {}
    ~PullSoap() { nvc_release_soap(soap); }
    struct soap* soap;
};

// One queued message in the simulator's model: a topic, a Source item naming a video source token,
// a State data item and a UtcTime.
Json::Value PullMessage(const std::string& topic, const std::string& state, const std::string& time)
{
    Json::Value message;
    message["topic"] = topic;
    message["source"]["Source"] = "VideoSourceToken_1";
    message["data"]["State"] = state;
    message["time"] = time;
    return message;
}

TEST_F(NvcEventTest, PullMessagesClimbsTheLadderAndHandsOnLastToFirst)
{
    Json::Value settings;
    settings["auth"] = "wsse_after_401";
    // MotionAlarm is queued first and SignalLoss second; the assertions below expect them back in
    // the opposite order.
    settings["model"]["events"]["messages"].append(
        PullMessage("tns1:VideoSource/MotionAlarm", "true", "2024-01-02T03:04:05Z"));
    settings["model"]["events"]["messages"].append(
        PullMessage("tns1:VideoSource/SignalLoss", "false", "2024-01-02T03:04:06Z"));
    StartDevice(settings);
    ASSERT_EQ(NVC_Event_PullPointSubscription(dev.get()), 0);
    const std::string address = Base() + "onvif/subscription/1";
    sim.ClearLog();
    // Forgetting the authentication step makes this pull climb the full ladder: three PullMessages
    // attempts.
    Forget();

    PullSoap pull(dev.get());
    ASSERT_NE(pull.soap, nullptr);
    PullSink sink;
    // A 1500 ms timeout, which the device later logs as PT1.500S.
    ASSERT_EQ(NVC_Event_PullMsg_Method(dev.get(), pull.soap, address.c_str(), &sink, 1500), 0);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].first, "tns1:VideoSource/SignalLoss");
    EXPECT_EQ(sink.events[1].first, "tns1:VideoSource/MotionAlarm");
    // The message is the device's XML as it came, attributes and all.
    for (const auto& [topic, message] : sink.events) {
        SCOPED_TRACE(topic);
        EXPECT_NE(message.find("<tt:Data>"), std::string::npos) << message;
        EXPECT_NE(message.find("Name=\"Source\" Value=\"VideoSourceToken_1\""), std::string::npos)
            << message;
    }
    // The later UtcTime belongs to SignalLoss, confirming that events[0] is the message queued
    // second.
    EXPECT_NE(sink.events[0].second.find("UtcTime=\"2024-01-02T03:04:06Z\""), std::string::npos);
    EXPECT_NE(sink.events[1].second.find("Value=\"true\""), std::string::npos);

    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "PullMessages,PullMessages,PullMessages");
    for (const Json::Value& entry : log) {
        EXPECT_EQ(entry["path"].asString(), "/onvif/subscription/1");
        EXPECT_EQ(
            entry["wsa"]["action"].asString(),
            "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest");
        // To names the address passed to the call, on every attempt.
        EXPECT_EQ(entry["wsa"]["to"].asString(), address);
    }
    // 1500 milliseconds written as the duration PT1.500S.
    EXPECT_EQ(log[2]["detail"]["timeout"].asString(), "PT1.500S");
    EXPECT_EQ(log[2]["status"].asInt(), 200);
    EXPECT_TRUE(log[2]["wsse"]["ok"].asBool());
}

TEST_F(NvcEventTest, PullMessagesAtAnEndedPullPointHandsOnNothing)
{
    StartDevice();
    ASSERT_EQ(NVC_Event_PullPointSubscription(dev.get()), 0);
    // 61 s is one second past the 60 s the device granted, so the pull point is gone.
    EXPECT_EQ(sim.AdvanceClock(61), 61.0);  // past the granted term
    PullSoap pull(dev.get());
    PullSink sink;
    const std::string address = Base() + "onvif/subscription/1";
    // No timeout is given here, so the call's default is used.
    EXPECT_NE(NVC_Event_PullMsg_Method(dev.get(), pull.soap, address.c_str(), &sink), 0);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(NvcEventTest, PullMessagesWithoutItsPartsOrAfterAnInterruptSendsNothing)
{
    StartDevice();
    ASSERT_EQ(NVC_Event_PullPointSubscription(dev.get()), 0);
    sim.ClearLog();
    const std::string address = Base() + "onvif/subscription/1";
    PullSoap pull(dev.get());
    ASSERT_NE(pull.soap, nullptr);
    PullSink sink;
    // Each null argument in turn is refused with -1; the empty log at the end shows none of them
    // sent a request.
    EXPECT_EQ(NVC_Event_PullMsg_Method(nullptr, pull.soap, address.c_str(), &sink), -1);
    EXPECT_EQ(NVC_Event_PullMsg_Method(dev.get(), nullptr, address.c_str(), &sink), -1);
    EXPECT_EQ(NVC_Event_PullMsg_Method(dev.get(), pull.soap, nullptr, &sink), -1);
    EXPECT_EQ(NVC_Event_PullMsg_Method(dev.get(), pull.soap, address.c_str(), nullptr), -1);
    // No context is made without a handle.
    EXPECT_EQ(nvc_pull_soap_new(nullptr), nullptr);
    nvc_pull_soap_interrupt(nullptr);  // accepted, does nothing

    // An interrupted context opens no further connection.
    nvc_pull_soap_interrupt(pull.soap);
    // After the interrupt the call fails, hands nothing on, and opens no connection to the device.
    EXPECT_NE(NVC_Event_PullMsg_Method(dev.get(), pull.soap, address.c_str(), &sink), 0);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(Operations(sim.Log()), "");
}

}  // namespace
