// The login roads of a device against real peers: the SDK wrapper stand-in logging in to the
// simulated device, the network SDK stand-in, and a stand-in for the ONVIF library's calls.

#include "access/HttpClient.h"
#include "access/KQNetConnection.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/unit/http/HttpSimFixture.h"
#include "tests/unit/http/LoginTestSupport.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

using namespace http_test;

namespace {

constexpr const char* kNetIp = "10.1.1.20";
// Media port put in the search record; the network road test finds it as nPort of the start
// record, so that road connects on the record's media port and not on web port 80.
constexpr int kNetMediaPort = 9000;

// Runs a road call on a thread of its own, as the worker pool does.
template <class F>
void OnPoolThread(F&& call)
{
    // Joining makes the road call finish before the test goes on, yet the call itself runs off the
    // test's thread, so tests can check that posted events reach QThread::currentThread() of the
    // test.
    std::thread worker(std::forward<F>(call));
    worker.join();
}

int CountOf(const std::vector<std::string>& calls, const std::string& name)
{
    return int(std::count(calls.begin(), calls.end(), name));
}

class LoginRoadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because the edition settings and the events that devices post both need a
        // QCoreApplication.
        kq_test::EnsureCoreApplication();
        m_settings = std::make_unique<kq_test::EditionSettings>(Edition());
        ASSERT_TRUE(m_settings->IsValid());
        kqnet_testing::Reset();
        kqsdkwrapper_testing::ClearCalls();
        onvif_double::Reset();
        ASSERT_TRUE(Simulator().IsRunning());
        // The simulator must already be running; this only returns it to its starting state
        // between tests.
        ResetSimulator();
    }

    void TearDown() override
    {
        // Every device gets a logout, including ones that never connected or whose test already
        // logged them out.
        for (auto& device : m_devices) {
            device->Logout(0);
        }
        m_devices.clear();
        // Lets events still pending from the logouts be delivered before the open counts are read.
        kq_test::DeliverPostedEvents();
        // Any SDK wrapper device or network handle still alive after all logouts fails the test
        // here.
        EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0);
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        m_settings.reset();
    }

    // Chooses the edition the settings load. Subclasses override it: KQNetRoadTest returns 20,
    // which maps to connection kind 7.
    virtual int Edition() const { return 0; }

    DeviceInfo* NewDevice(const SearchDevRsp& record, const QString& user, const QString& password,
                          bool onvif = false)
    {
        // The fixture keeps ownership, so the returned raw pointer stays valid until TearDown.
        m_devices.push_back(std::make_unique<DeviceInfo>());
        DeviceInfo* device = m_devices.back().get();
        // The onvif flag stored with the record is what sends
        // OnvifRoadConnectsThroughTheLibraryAndPrintsNoPassword down the ONVIF road.
        device->SetSearchInfo(&record, onvif);
        // Only the user and password are set; all other operation parameters are empty or zero.
        device->SetOperationParams(user, password, {}, {}, {}, {}, {}, 0, 0, 0, 0);
        return device;
    }

    DeviceInfo* SimDevice(const QString& password = QString::fromLatin1(kPassword))
    {
        // The simulated device at kDeviceIp, with web port 80 and media port 9000, logged in as
        // admin.
        return NewDevice(MakeRecord(kDeviceIp, 80, 9000), "admin", password);
    }

    // ChangeProtocol takes an index into ProtocolList, so the protocol value is turned into its
    // position first. The ASSERT confirms the setting took the value, but inside a void helper a
    // failure returns only from the helper, not from the test.
    static void UseProtocol(int protocol)
    {
        KQAppSetting* settings = KQAppSetting::Instance();
        settings->ChangeProtocol(settings->ProtocolList().indexOf(protocol));
        ASSERT_EQ(settings->DeviceProtocol(), protocol);
    }

    std::unique_ptr<kq_test::EditionSettings> m_settings;
    std::vector<std::unique_ptr<DeviceInfo>> m_devices;
};

// ---- The SDK wrapper road against the simulated device ----

TEST_F(LoginRoadsTest, SdkRoadStoresLoginDataAndPosts101OnTheDeviceThread)
{
    DeviceInfo* device = SimDevice();
    ConnectEventRecorder events(device);
    // The SDK wrapper road reports the login as connected as soon as the pool call returns, before
    // code 101 is delivered.
    OnPoolThread([device] { device->ConnectDevice(); });
    EXPECT_TRUE(device->IsConnected());
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.codes, std::vector<int>{101});
    EXPECT_EQ(events.threads[0], QThread::currentThread());

    // Asks the simulator for its HTTP state, which lists the sessions it issued with their cookies
    // and tokens.
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = "dev";
    const Json::Value state = Simulator().Call(command)["state"];
    bool sessionFound = false;
    for (const Json::Value& session : state["sessions"]) {
        // The session is matched by cookie and then checked by token. If several sessions had this
        // cookie, the last one decides.
        if (session["cookie"].asString() == device->HttpCookie()) {
            sessionFound = session["token"].asString() == device->HttpToken();
        }
    }
    EXPECT_TRUE(sessionFound) << "the device holds the session the simulated device issued";
    EXPECT_FALSE(device->IsHttps());
    EXPECT_EQ(device->NewHttpPort(), 80);
    EXPECT_EQ(device->DeviceType(), 7);
    EXPECT_TRUE(device->IsConnected());

    // The stored login data open the device's protected paths.
    HttpClient client;
    client.SetCookie(device->HttpCookie());
    client.SetToken(device->HttpToken());
    client.SetHost(kDeviceIp);
    EXPECT_TRUE(client.PostJson(RequestTo("/API/SystemConfig/User/Range", "{}")));

    device->Logout(2789);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(device->SdkDeviceHandle(), nullptr);
    EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0);
}

TEST_F(LoginRoadsTest, SdkRoadRefusalAndUnreachableDeviceClearTheFlag)
{
    struct Case
    {
        const char* name;
        const char* ip;
        const char* password;
        int code;
    };
    // A refusal by the device posts 105, while an address where nobody answers posts 3. In both
    // cases the flag ends clear and no cookie or token is kept.
    const Case cases[] = {
        {"wrong password", kDeviceIp, "wrong", 105},
        {"nobody listens", "127.0.0.9", kPassword, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, so one case's login data cannot carry into the next.
        DeviceInfo* device = NewDevice(MakeRecord(c.ip, 80, 9000), "admin", c.password);
        ConnectEventRecorder events(device);
        OnPoolThread([device] { device->ConnectDevice(); });
        ASSERT_TRUE(events.WaitFor(1));
        EXPECT_EQ(events.codes[0], c.code);
        EXPECT_FALSE(device->IsConnected());
        EXPECT_TRUE(device->HttpCookie().empty());
        EXPECT_TRUE(device->HttpToken().empty());
    }
}

TEST_F(LoginRoadsTest, MissingLoginDataPosts103WithoutAnySdkCall)
{
    struct Case
    {
        const char* name;
        SearchDevRsp record;
        const char* user;
        const char* password;
    };
    // Each record or login value is rejected before any call is made: an empty user, password or
    // address, an address with a path in it, web port 0, and port 70000, which is above 65535.
    const Case cases[] = {
        {"empty password", MakeRecord(kDeviceIp, 80, 9000), "admin", ""},
        {"empty user", MakeRecord(kDeviceIp, 80, 9000), "", kPassword},
        {"empty address", MakeRecord("", 80, 9000), "admin", kPassword},
        {"address that is no address", MakeRecord("127.0.0.2/x", 80, 9000), "admin", kPassword},
        {"web port 0", MakeRecord(kDeviceIp, 0, 9000), "admin", kPassword},
        {"web port beyond range", MakeRecord(kDeviceIp, 70000, 9000), "admin", kPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfo* device = NewDevice(c.record, c.user, c.password);
        ConnectEventRecorder events(device);
        OnPoolThread([device] { device->ConnectDevice(); });
        ASSERT_TRUE(events.WaitFor(1));
        EXPECT_EQ(events.codes, std::vector<int>{103});
        EXPECT_FALSE(device->IsConnected());
    }
    // Checked once after all six cases, so it covers every case: no SDK wrapper call and no HTTP
    // request was made for any of them.
    EXPECT_TRUE(kqsdkwrapper_testing::Calls().empty());
    EXPECT_TRUE(HttpLog().empty());
}

TEST_F(LoginRoadsTest, SecondSdkLoginReusesTheSdkDevice)
{
    DeviceInfo* device = SimDevice();
    ConnectEventRecorder events(device);
    OnPoolThread([device] { device->ConnectDevice(); });
    ASSERT_TRUE(events.WaitFor(1));
    // The handle from the first login is kept, so the second login can be compared against it.
    const kq_device_handle first = device->SdkDeviceHandle();
    ASSERT_NE(first, nullptr);
    OnPoolThread([device] { device->ConnectDevice(); });
    // The recorder keeps earlier codes, so the second login's event is the second one.
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(device->SdkDeviceHandle(), first);
    // One kq_create_device across two kq_device_login_ex calls: a second login reuses the SDK
    // device it already has.
    EXPECT_EQ(CountOf(kqsdkwrapper_testing::Calls(), "kq_create_device"), 1);
    EXPECT_EQ(CountOf(kqsdkwrapper_testing::Calls(), "kq_device_login_ex"), 2);
}

TEST_F(LoginRoadsTest, LoginReplyReadingFollowsTheStatus)
{
    DeviceInfo* device = SimDevice();
    ConnectEventRecorder events(device);

    // The flag is set first, so a reply that clears it shows the change, and ParseSdkLoginReply is
    // fed directly without any login.
    device->SetConnected(true);
    device->ParseSdkLoginReply(
        "{\"status\":\"success\",\"info\":{\"cookie\":\"c=1\",\"token\":\"t\",\"is_https\":true,\"port\":443}}");
    EXPECT_EQ(device->HttpCookie(), "c=1");
    EXPECT_EQ(device->HttpToken(), "t");
    EXPECT_TRUE(device->IsHttps());
    EXPECT_EQ(device->NewHttpPort(), 443);
    EXPECT_TRUE(device->IsConnected());
    events.Settle(20);
    EXPECT_EQ(events.codes, std::vector<int>{101});

    struct Case
    {
        const char* reply;
        int status;
        int posted;  // -1: nothing
        bool connectedAfter;
    };
    // How the reply and status decide the result. A reply that is no JSON object posts 3 and
    // clears the flag. A numeric status, busy, or close while logged in posts nothing. Close while
    // in work posts 3. login_failed_or_block while in work posts 105. For example,
    // {"status":"close"} with StatusLoggedIn leaves the device connected, while the same reply
    // with StatusInWork posts 3 and disconnects it.
    const Case cases[] = {
        {"not json at all", StatusLoggedIn, 3, false},
        {"[\"status\",\"success\"]", StatusLoggedIn, 3, false},
        {"{\"status\":5,\"info\":{\"cookie\":\"x\"}}", StatusLoggedIn, -1, true},
        {"{\"status\":\"busy\"}", StatusLoggedIn, -1, true},
        {"{\"status\":\"close\"}", StatusLoggedIn, -1, true},
        {"{\"status\":\"close\"}", StatusInWork, 3, false},
        {"{\"status\":\"login_failed_or_block\"}", StatusInWork, 105, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The recorder accumulates codes, so each case starts from an empty list.
        events.codes.clear();
        device->SetConnected(true);
        device->SetStatus(c.status);
        device->ParseSdkLoginReply(c.reply);
        events.Settle(20);
        if (c.posted < 0) {
            EXPECT_TRUE(events.codes.empty());
        } else {
            EXPECT_EQ(events.codes, std::vector<int>{c.posted});
        }
        EXPECT_EQ(device->IsConnected(), c.connectedAfter);
        // Only a successful reply changes the login data.
        EXPECT_EQ(device->HttpCookie(), "c=1");
        EXPECT_EQ(device->HttpToken(), "t");
    }

    // The reply callback reads nothing once the device has no SDK device.
    events.codes.clear();
    // A null reply and null user data are fed as well; none of the three calls may post anything.
    DeviceInfo::OnSdkLoginReply("{\"status\":\"login_failed_or_block\"}", device);
    DeviceInfo::OnSdkLoginReply(nullptr, device);
    DeviceInfo::OnSdkLoginReply("{\"status\":\"login_failed_or_block\"}", nullptr);
    events.Settle(20);
    EXPECT_TRUE(events.codes.empty());
}

// ---- The network SDK road ----

class KQNetRoadTest : public LoginRoadsTest
{
protected:
    int Edition() const override { return 20; }  // network SDK road only, connection kind 7

    void SetUp() override
    {
        LoginRoadsTest::SetUp();
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kNetIp, kPassword));
    }
};

TEST_F(KQNetRoadTest, ConnectsWithTheEditionsKindAndStopsOnLogout)
{
    // With no arguments, IsKQNetRoad reads the current edition and protocol, which must pick the
    // network road here.
    ASSERT_TRUE(IsKQNetRoad());
    DeviceInfo* device = NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort), "admin", kPassword);
    ConnectEventRecorder events(device);
    OnPoolThread([device] { device->ConnectDevice(); });
    EXPECT_TRUE(device->IsConnected());
    EXPECT_NE(device->ConnectionHandle(), nullptr);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.codes, std::vector<int>{101});
    EXPECT_EQ(events.threads[0], QThread::currentThread());

    // Exactly one start call. Its record carries kind 7 from edition 20, the media port, and the
    // device as pUser, and it sets both callbacks.
    const auto starts = kqnet_testing::CallsTo("KQNetConnectionStartEx");
    ASSERT_EQ(starts.size(), 1u);
    KQNetConnectRecord record{};
    ASSERT_TRUE(starts[0].As(record));
    EXPECT_EQ(record.byKind, 7);
    EXPECT_EQ(record.nPort, kNetMediaPort);
    EXPECT_EQ(record.pUser, device);
    EXPECT_NE(record.pfnAlarm, nullptr);
    EXPECT_NE(record.pfnStatus, nullptr);
    EXPECT_EQ(starts[0].Text("address"), kNetIp);

    device->Logout(2789);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(device->ConnectionHandle(), nullptr);
    // Logout stops the connection once and leaves no handle open.
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetConnectionStop").size(), 1u);
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

TEST_F(KQNetRoadTest, RefusedLoginPostsTheSdksCode)
{
    DeviceInfo* device = NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort), "admin", "wrong");
    ConnectEventRecorder events(device);
    OnPoolThread([device] { device->ConnectDevice(); });
    ASSERT_TRUE(events.WaitFor(1));
    // A refusal on this road posts 104, where the SDK wrapper road posts 105.
    EXPECT_EQ(events.codes, std::vector<int>{104});
}

TEST_F(KQNetRoadTest, FailedStartPostsNothingAndLeavesTheFlagClear)
{
    kqnet_testing::SetResult("KQNetConnectionStartEx", 0);
    DeviceInfo* device = NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort), "admin", kPassword);
    ConnectEventRecorder events(device);
    OnPoolThread([device] { device->ConnectDevice(); });
    events.Settle();
    EXPECT_TRUE(events.codes.empty());
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(KQNetRoadTest, LogoutWithNothingOpenLeavesTheFlag)
{
    DeviceInfo* device = NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort), "admin", kPassword);
    // The flag is set by hand with no handle open. Logout then calls no Stop and leaves the flag
    // as it was.
    device->SetConnected(true);
    device->Logout(1);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetConnectionStop").empty());
}

TEST_F(KQNetRoadTest, FirstLoginCheckReadsTheFoundRecord)
{
    // The fourth MakeRecord argument is the found record's first-login flag. On this road
    // CheckFirstLogin reads only that flag: true posts 101 and sets StatusAwaitingFirstPassword,
    // false posts nothing and sets StatusApiError.
    DeviceInfo* waiting =
        NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort, true), "admin", kPassword);
    DeviceInfo* done = NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort, false), "admin", kPassword);
    ConnectEventRecorder waitingEvents(waiting);
    ConnectEventRecorder doneEvents(done);
    // Both checks run one after the other on a single pool thread.
    OnPoolThread([&] {
        waiting->CheckFirstLogin();
        done->CheckFirstLogin();
    });
    ASSERT_TRUE(waitingEvents.WaitFor(1));
    doneEvents.Settle();
    EXPECT_EQ(waitingEvents.codes, std::vector<int>{101});
    EXPECT_EQ(waiting->Status(), StatusAwaitingFirstPassword);
    EXPECT_TRUE(doneEvents.codes.empty());
    EXPECT_EQ(done->Status(), StatusApiError);
    // A device waiting for its first password is not marked connected, even though it posts 101.
    EXPECT_FALSE(waiting->IsConnected());
}

// A protocol change between the login and the logout must not leave the login's road open.
TEST_F(LoginRoadsTest, LogoutClosesTheRoadTheLoginOpened)
{
    // The base fixture does not register this device, so it is added here. The login then runs
    // under protocol 1, which opens a network handle.
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kNetIp, kPassword));
    UseProtocol(1);
    DeviceInfo* netDevice = NewDevice(MakeRecord(kNetIp, 80, kNetMediaPort), "admin", kPassword);
    ConnectEventRecorder netEvents(netDevice);
    OnPoolThread([netDevice] { netDevice->ConnectDevice(); });
    ASSERT_TRUE(netEvents.WaitFor(1));
    // The protocol changes between login and logout. Logout must still close the network handle
    // that the login opened, and the second half repeats this the other way round.
    UseProtocol(0);
    netDevice->Logout(2789);
    EXPECT_EQ(netDevice->ConnectionHandle(), nullptr);
    EXPECT_FALSE(netDevice->IsConnected());
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);

    DeviceInfo* sdkDevice = SimDevice();
    ConnectEventRecorder sdkEvents(sdkDevice);
    OnPoolThread([sdkDevice] { sdkDevice->ConnectDevice(); });
    ASSERT_TRUE(sdkEvents.WaitFor(1));
    UseProtocol(1);
    sdkDevice->Logout(2789);
    EXPECT_EQ(sdkDevice->SdkDeviceHandle(), nullptr);
    EXPECT_FALSE(sdkDevice->IsConnected());
    EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0);
}

// ---- Callbacks ----

TEST_F(LoginRoadsTest, ConnectionAndAlarmCallbacksPostOnlyTheirCodes)
{
    DeviceInfo* device = SimDevice();
    ConnectEventRecorder events(device);
    // The codes the status callback forwards. The loop first feeds unlisted codes, which post
    // nothing, and then the listed ones in order. Each code is also fed with null user data, which
    // posts nothing.
    const std::vector<int> posted = {2, 3, 4, 101, 103, 104, 105, 106, 107, 108, 109, 112, 125};
    for (int code : {0, 1,   5,   100, 102, 110, 111, 113, 156, 2,   3,
                     4, 101, 103, 104, 105, 106, 107, 108, 109, 112, 125}) {
        DeviceInfo::OnConnectStatus(code, device);
        DeviceInfo::OnConnectStatus(code, nullptr);
    }
    // The value passed is 113 | 7<<16 = 458865, yet the expected list gains only 113, so the bits
    // above 16 do not reach the posted code. Alarm 114 and an alarm with null user data post
    // nothing.
    DeviceInfo::OnAlarm(113 | (7 << 16), nullptr, 0, device);
    DeviceInfo::OnAlarm(114, nullptr, 0, device);
    DeviceInfo::OnAlarm(113, nullptr, 0, nullptr);
    events.Settle(50);
    std::vector<int> expected = posted;
    expected.push_back(113);
    // Expected order is the forwarded status codes in feed order, followed by the alarm's 113.
    EXPECT_EQ(events.codes, expected);
}

// ---- First-login check over the HTTP JSON interface ----

TEST_F(LoginRoadsTest, FirstLoginCheckAsksTheDeviceOverHttp)
{
    struct Case
    {
        const char* name;
        Json::Value reply;  // null: the device's own answer
        const char* fault;
        int status;
        bool posts101;
    };
    // A reply that accepts only a boolean true flag. The copy with the string "true" must be read
    // as an API error, not as a waiting device.
    Json::Value waiting;
    waiting["result"] = "success";
    waiting["data"]["first_login_flag"] = true;
    Json::Value stringFlag = waiting;
    stringFlag["data"]["first_login_flag"] = "true";
    const Case cases[] = {
        {"device waits for its first password", waiting, nullptr, StatusAwaitingFirstPassword,
         true},
        {"device has a password", Json::Value(), nullptr, StatusApiError, false},
        {"flag of the wrong type", stringFlag, nullptr, StatusApiError, false},
        {"reply not JSON", waiting, "http_non_json", StatusApiError, false},
        {"reply of wrong types", waiting, "http_wrong_types", StatusApiError, false},
        {"server error", waiting, "http_status", StatusRequestFailed, false},
        {"dropped connection", waiting, "http_drop", StatusRequestFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the simulator's starting state before its own reply and fault are
        // set.
        ResetSimulator();
        Json::Value command;
        command["cmd"] = "http_set_reply";
        command["device"] = "dev";
        command["path"] = "/API/Login/Range";
        command["reply"] = c.reply;
        ASSERT_TRUE(Simulator().Call(command)["ok"].asBool());
        if (c.fault != nullptr) {
            Json::Value faults;
            // http_status takes the HTTP status the simulator answers with, here 500; the other
            // faults are switched on with true.
            faults[c.fault] =
                std::string(c.fault) == "http_status" ? Json::Value(500) : Json::Value(true);
            ASSERT_TRUE(Simulator().SetFaults("dev", faults));
        }
        DeviceInfo* device = SimDevice();
        ConnectEventRecorder events(device);
        OnPoolThread([device] { device->CheckFirstLogin(); });
        // Waits longer only when a 101 is expected to arrive.
        events.Settle(c.posts101 ? 200 : 50);
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(events.codes, c.posts101 ? std::vector<int>{101} : std::vector<int>{});
        EXPECT_FALSE(device->IsConnected());

        const Json::Value log = HttpLog();
        // Exactly one request per case, whatever the outcome, so a failed check is not retried.
        // The request always goes to /API/Login/Range with the body {"version":"1.0"}.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["target"].asString(), "/API/Login/Range");
        EXPECT_EQ(BodyBytes(log[0]), "{\"version\":\"1.0\"}");
    }
    Simulator().ClearFaults("dev");
}

// ---- The ONVIF road ----

TEST_F(LoginRoadsTest, OnvifRoadConnectsThroughTheLibraryAndPrintsNoPassword)
{
    // The handler is a lambda without captures, converted to a function pointer, so it can reach
    // only statics. The lock guards against messages printed from the pool thread.
    static std::mutex linesLock;
    static std::vector<std::string> lines;
    lines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard<std::mutex> lock(linesLock);
            lines.push_back(text.toStdString());
        });

    onvif_double::ConnectionState().answerDuringStart = 101;
    DeviceInfo* device = NewDevice(MakeRecord(kDeviceIp, 8899, 9000), "admin", kPassword, true);
    ConnectEventRecorder events(device);
    bool readyAtDelivery = false;
    events.onEvent = [&](int) {
        readyAtDelivery = device->OnvifHandle() != nullptr && device->IsConnected();
    };
    OnPoolThread([device] { device->ConnectDevice(); });
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.codes, std::vector<int>{101});
    EXPECT_TRUE(readyAtDelivery)
        << "an answer during the start waits until the start has stored its result";

    // The ONVIF road connects on the record's web port 8899 with the login's user and password. It
    // passes the device as user data and registers a status callback but no alarm callback.
    const onvif_double::ConnectionRecord& call = onvif_double::ConnectionState();
    EXPECT_EQ(call.starts, 1);
    EXPECT_EQ(call.host, kDeviceIp);
    EXPECT_EQ(call.port, 8899);
    EXPECT_EQ(call.user, "admin");
    EXPECT_EQ(call.password, kPassword);
    EXPECT_EQ(call.userData, device);
    EXPECT_TRUE(call.hadStatusCallback);
    EXPECT_FALSE(call.hadAlarmCallback);

    device->Logout(2789);
    EXPECT_EQ(onvif_double::ConnectionState().stops, 1);
    EXPECT_EQ(device->OnvifHandle(), nullptr);
    EXPECT_FALSE(device->IsConnected());

    // A second connect whose start fails must leave the flag clear after the earlier logout.
    onvif_double::ConnectionState().failStart = true;
    onvif_double::ConnectionState().answerDuringStart = 0;
    OnPoolThread([device] { device->ConnectDevice(); });
    EXPECT_FALSE(device->IsConnected());

    // The old handler is restored before the lines are read, so no further writes race with the
    // loop.
    qInstallMessageHandler(previous);
    bool sawConnectLine = false;
    // No captured line may contain the password, and at least one must be the connect line.
    for (const std::string& line : lines) {
        sawConnectLine =
            sawConnectLine || line.find("===onvif connect device:") != std::string::npos;
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
    EXPECT_TRUE(sawConnectLine);
}

TEST(LoginRecords, ConnectionKindFollowsTheEdition)
{
    // Edition to connection kind. Some editions share a kind, such as 9 and 21 giving 4, or 20 and
    // 42 giving 7, while 0, 43 and 99 give 0.
    const std::pair<int, int> table[] = {{24, 1}, {8, 2},  {1, 3},  {9, 4},  {21, 4},
                                         {25, 5}, {11, 6}, {20, 7}, {42, 7}, {28, 8},
                                         {0, 0},  {43, 0}, {99, 0}};
    for (const auto& [edition, kind] : table) {
        EXPECT_EQ(KQNetConnectionKind(edition), kind) << edition;
    }
    // Editions 43 and 44 always take the SDK wrapper road, whatever the protocol.
    EXPECT_FALSE(IsKQNetRoad(43, 1));
    EXPECT_FALSE(IsKQNetRoad(44, 1));
    // Edition 20 takes the network road only under protocol 1; under protocol 0 it does not.
    EXPECT_TRUE(IsKQNetRoad(20, 1));
    EXPECT_FALSE(IsKQNetRoad(20, 0));
}

}  // namespace
