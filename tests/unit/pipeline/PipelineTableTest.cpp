// The pipeline over (operation x road x login code): the status and its text, whether and when
// the device is logged out, which pages are told what, on which thread, and which queue a
// queued handler goes to.

#include "PipelineTestSupport.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "tests/support/LanguageFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace pipeline_test;

namespace {

using Journal = std::vector<std::string>;

// The pages the pipeline tells, in the order it tells them: the search page (whole row =
// finished, finished = true), then the batch pages. The developer page (13) hears nothing.
Journal Notified(bool finished)
{
    const std::string f = finished ? "1" : "0";
    Journal out = {"search:" + f + ",1"};
    for (int kind : {1, 3, 4, 2, 7, 8, 9, 10, 11, 12}) {
        out.push_back("page" + std::to_string(kind) + ":" + f);
    }
    return out;
}

Journal Join(Journal a, const Journal& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Language text number of each status these tables reach.
const std::map<int, int> kStatusText = {
    {0, 15},   {1, 16},   {2, 17},   {3, 18},   {4, 19},   {6, 21},   {21, 141},
    {22, 162}, {24, 186}, {34, 226}, {38, 233}, {43, 245}, {47, 246},
};

struct LoginFailure
{
    int code;
    int status;
};

// Every code but 101 ends the operation with a status, a logout and "finished".
const LoginFailure kFailures[] = {
    {103, 2}, {104, 3}, {112, 3}, {113, 24}, {125, 22}, {3, 1},   {105, 1},
    {2, 1},   {4, 1},   {106, 1}, {107, 1},  {108, 1},  {109, 1}, {999, 1},
};

struct AfterLogin
{
    int operation;
    Journal journal;  // after the login's own entry
    int status;
    Journal handler;  // when the queued handler has run
    bool stillInWork = false;
};

// Code 101. The inline steps run against the network SDK stand-in without a connection, so
// they fail.
std::vector<AfterLogin> AfterLoginRows()
{
    const Journal logout0 = {"logout:2789@0"};
    return {
        {0, Join({"modifyNetwork", "logout:2789@0"}, Notified(true)), 0, {}},
        {1, Join({"upgradeFirmware"}, Notified(false)), 0, {}, true},
        {2, Join({"logout:2789@6"}, Notified(true)), 6, {}},
        {3, Join({"queue:priority@0"}, Notified(true)), 0, {"handler:3"}},
        {4, Join({"logout:2789@6"}, Notified(true)), 6, {}},  // network SDK road only
        {5, Join({"exportParams", "logout:2789@0"}, Notified(true)), 0, {}},
        {6, Join({"queue:priority@0"}, Notified(true)), 0, {"handler:6"}},
        {7, Join({"logout:2789@6"}, Notified(true)), 6, {}},
        {8, Join({"setOnvifNetwork", "logout:2789@0"}, Notified(true)), 0, {}},
        {9, Join({"logout:2789@21"}, Notified(true)), 21, {}},
        {10, Join({"logout:2789@21"}, Notified(true)), 21, {}},
        {11, Join(logout0, Notified(true)), 0, {}},
        {13, Join({"queue:priority@0"}, Notified(false)), 0, {"handler:13"}},
        {14, Join({"queue:priority@0"}, Notified(false)), 0, {"handler:14"}},
        {15, Join({"queue:normal@0"}, Notified(false)), 0, {"handler:15"}},
        {16, Join({"queue:normal@0"}, Notified(false)), 0, {"handler:16"}},
        {17, Join({"queue:normal@0"}, Notified(false)), 0, {"handler:17"}},
        {18, Join({"queue:normal@0"}, Notified(false)), 0, {"handler:18"}},
        {19, Join({"queue:normal@0"}, Notified(false)), 0, {"handler:19"}},
        {20, Join({"queue:normal@0"}, Notified(false)), 0, {"handler:20"}},
        {21, Join({"queue:normal@34"}, Notified(false)), 34, {"handler:21"}},
        {22, Join({"queue:normal@38"}, Notified(false)), 38, {"handler:22"}},
        {23, Join({"queue:normal@43"}, Notified(false)), 43, {"handler:23"}},
        {24, Join({"queue:normal@47"}, Notified(false)), 47, {"handler:24"}},
    };
}

// Calls on the network SDK's connection only: refused before the login on any other road.
const std::set<int> kNetworkSdkCalls = {OpSetDeviceParam, OpRestoreDefault, OpPtzDefault,
                                        OpEnableNtp,      OpQueryVersion,   OpMatchVersion};

const char* LoginStep(int operation)
{
    return operation == OpInitialize ? "checkFirstLogin" : "connect";
}

class PipelineTableTest : public ::testing::Test
{
protected:
    // Queues the operation as a page does, runs its task on a worker with a road that answers
    // `code`, delivers the result, then runs any queued handler. Returns the device's journal.
    Journal Run(DeviceInfo& device, int operation, int code)
    {
        m_pages.Observe(device);
        device.SetStatus(StatusInWork);
        auto road = [code](DeviceInfo* d) {
            if (code != 103) {
                d->SetConnected(true);  // the road started; its callback reports
            }
            PostConnectCode(d, code);
        };
        m_recorder.onConnect = road;
        m_recorder.onCheckFirstLogin = road;
        EXPECT_TRUE(QueueDeviceTask(operation, &device));
        EXPECT_EQ(m_recorder.RunQueuedOnWorker(), 1);
        PumpEvents();
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
        return m_recorder.Journal(&device);
    }

    void ExpectThreads(DeviceInfo& device)
    {
        for (const JournalEntry& entry : m_recorder.Entries()) {
            if (entry.device != &device) {
                continue;
            }
            const bool onPool = entry.what.rfind("connect", 0) == 0 ||
                                entry.what.rfind("checkFirstLogin", 0) == 0 ||
                                entry.what.rfind("handler", 0) == 0;
            EXPECT_EQ(entry.onDeviceThread, !onPool) << entry.what;
        }
    }

    StepRecorder m_recorder;
    AllPages m_pages;
};

TEST_F(PipelineTableTest, EveryLoginFailureEndsWithItsStatusLogoutAndFinished)
{
    for (bool kqnetRoad : {false, true}) {
        UseRoad(kqnetRoad);
        for (int operation = 0; operation <= OpSetDeveloperMode; ++operation) {
            if (operation == OpUnused12 || (kqnetRoad && operation == OpModifyNetwork) ||
                (!kqnetRoad && kNetworkSdkCalls.count(operation) != 0)) {
                continue;  // no task; no login on this road; refused before the login
            }
            for (const LoginFailure& failure : kFailures) {
                SCOPED_TRACE("road " + std::string(kqnetRoad ? "KQNet" : "HTTP") + ", operation " +
                             std::to_string(operation) + ", code " + std::to_string(failure.code));
                m_recorder.ClearJournal();
                auto device = MakeDevice();
                const Journal journal = Run(*device, operation, failure.code);

                const Journal expected = Join({"queue:normal@4", LoginStep(operation),
                                               "logout:2789@" + std::to_string(failure.status)},
                                              Notified(true));
                EXPECT_EQ(journal, expected);
                EXPECT_EQ(device->Status(), failure.status);
                EXPECT_EQ(device->GetStatusText(),
                          kq_test::NumberedText(kStatusText.at(failure.status)));
                EXPECT_EQ(device->Operation(), operation);
                EXPECT_FALSE(device->IsConnected());
                EXPECT_EQ(device->WorkCount(), 0) << "nothing holds the device after its outcome";
                ExpectThreads(*device);
            }
        }
    }
}

TEST_F(PipelineTableTest, LoginSucceededRunsTheOperationsStep)
{
    for (bool kqnetRoad : {false, true}) {
        UseRoad(kqnetRoad);
        for (const AfterLogin& row : AfterLoginRows()) {
            if ((kqnetRoad && row.operation == OpModifyNetwork) ||
                (!kqnetRoad && kNetworkSdkCalls.count(row.operation) != 0)) {
                continue;  // their own tests: no login on this road
            }
            SCOPED_TRACE("road " + std::string(kqnetRoad ? "KQNet" : "HTTP") + ", operation " +
                         std::to_string(row.operation));
            m_recorder.ClearJournal();
            auto device = MakeDevice();
            const Journal journal = Run(*device, row.operation, 101);

            const Journal expected =
                Join(Join({"queue:normal@4", LoginStep(row.operation)}, row.journal), row.handler);
            EXPECT_EQ(journal, expected);
            EXPECT_EQ(device->Status(), row.status);
            EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(kStatusText.at(row.status)));
            EXPECT_EQ(device->WorkCount(), row.stillInWork ? 1 : 0);
            ExpectThreads(*device);
            if (row.stillInWork) {
                PostUpgradeCode(device.get(), 390);  // ends the upgrade
                PumpEvents();
                EXPECT_EQ(device->WorkCount(), 0);
            }
        }
    }
}

TEST_F(PipelineTableTest, NetworkChangeOnTheKQNetRoadRunsOnThePoolWithoutLogin)
{
    UseRoad(true);
    auto device = MakeDevice();
    m_pages.Observe(*device);
    device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(OpModifyNetwork, device.get()));
    m_recorder.RunQueuedOnWorker();
    PumpEvents();

    EXPECT_EQ(m_recorder.Journal(device.get()), (Journal{"queue:normal@4", "modifyNetwork"}))
        << "no login, no logout; the change tells the search page itself";
    const JournalEntry change = m_recorder.Entries().back();
    EXPECT_FALSE(change.onDeviceThread);
    EXPECT_EQ(device->Operation(), OpModifyNetwork);
    EXPECT_EQ(device->WorkCount(), 0);

    // A connection code arriving now belongs to no login and changes nothing.
    PostConnectCode(device.get(), 2);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusInWork);
}

TEST_F(PipelineTableTest, UnknownOperationAfterLoginEndsLoggedIn)
{
    UseRoad(false);
    for (int operation : {int(OpUnused12), 25, 1000}) {
        SCOPED_TRACE(operation);
        m_recorder.ClearJournal();
        auto device = MakeDevice();
        m_pages.Observe(*device);
        device->SetStatus(StatusInWork);
        m_recorder.onConnect = [operation](DeviceInfo* d) {
            d->SetOperation(operation);  // as if a page had stored a code without a step
            d->SetConnected(true);
            PostConnectCode(d, 101);
        };
        ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
        EXPECT_EQ(m_recorder.Journal(device.get()),
                  Join({"queue:normal@4", "connect", "logout:2789@0"}, Notified(true)));
        EXPECT_EQ(device->Status(), StatusLoggedIn);
        EXPECT_FALSE(QueueDeviceTask(operation, device.get())) << "no task to queue";
    }
}

// A start that makes no handle posts nothing; the operation still ends, as a refused login,
// so that the page completes its batch.
TEST_F(PipelineTableTest, StartThatPostsNothingEndsAsARefusedLogin)
{
    for (bool kqnetRoad : {false, true}) {
        UseRoad(kqnetRoad);
        for (int operation : {1, 5, 6, 20, 21}) {
            SCOPED_TRACE(operation);
            m_recorder.ClearJournal();
            m_recorder.onConnect = nullptr;  // no handle: nothing posted
            m_recorder.onCheckFirstLogin = [](DeviceInfo* d) { d->SetStatus(StatusApiError); };
            auto device = MakeDevice();
            m_pages.Observe(*device);
            device->SetStatus(StatusInWork);
            ASSERT_TRUE(QueueDeviceTask(operation, device.get()));
            m_recorder.RunQueuedOnWorker();
            PumpEvents();
            const int status = operation == OpInitialize ? StatusApiError : StatusLoginFailed;
            const Journal expected = Join(
                {"queue:normal@4", LoginStep(operation), "logout:2789@" + std::to_string(status)},
                Notified(true));
            EXPECT_EQ(m_recorder.Journal(device.get()), expected);
            EXPECT_EQ(device->Status(), status);
            EXPECT_EQ(device->WorkCount(), 0) << "a failed start holds nothing";

            PostConnectCode(device.get(), 104);  // too late: the operation is over
            PumpEvents();
            EXPECT_EQ(m_recorder.Journal(device.get()), expected);
        }
    }
}

// A road whose refusal or close lands before the device's thread has looked at the start:
// the callback posts its code and clears the connection flag at once, as the wrapper's login
// does. The outcome is the refusal's, reported once.
TEST_F(PipelineTableTest, RefusalThatLandsDuringTheStartIsNotLost)
{
    for (bool kqnetRoad : {false, true}) {
        UseRoad(kqnetRoad);
        for (int code : {105, 3}) {
            SCOPED_TRACE(::testing::Message() << "kqnet " << kqnetRoad << " code " << code);
            m_recorder.ClearJournal();
            m_recorder.onConnect = [code](DeviceInfo* d) {
                d->SetConnected(true);     // the road handle was made
                PostConnectCode(d, code);  // its callback answered at once
                d->SetConnected(false);
            };
            auto device = MakeDevice();
            m_pages.Observe(*device);
            device->SetStatus(StatusInWork);
            ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
            m_recorder.RunQueuedOnWorker();
            PumpEvents();
            EXPECT_EQ(m_recorder.Journal(device.get()),
                      Join({"queue:normal@4", "connect", "logout:2789@1"}, Notified(true)));
            EXPECT_EQ(device->Status(), StatusLoginFailed);
            EXPECT_EQ(device->WorkCount(), 0);
        }
    }
}

// Operation N's login goes unanswered until its deadline ends it and gives the device back.
// A code that N's road posts then, still queued when operation N+1 logs in on the same device,
// belongs to N: N+1 waits for its own road and ends with its own outcome.
TEST_F(PipelineTableTest, StaleCodeOfAnEarlierOperationLeavesTheNextLoginAlone)
{
    for (bool kqnetRoad : {false, true}) {
        UseRoad(kqnetRoad);
        for (int staleCode : {105, 3, 104, 101}) {
            SCOPED_TRACE(::testing::Message()
                         << "kqnet " << kqnetRoad << " stale code " << staleCode);
            m_recorder.ClearJournal();
            auto device = MakeDevice();
            m_pages.Observe(*device);
            device->SetStatus(StatusInWork);
            // Both roads start and answer later.
            unsigned started = 0;
            m_recorder.onConnect = [&started](DeviceInfo* d) {
                d->SetConnected(true);
                started = d->RoadOperation();
            };

            DevicePipeline::SetAnswerDeadlines(50, DevicePipeline::kUpgradeAnswerMs);
            ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
            m_recorder.RunQueuedOnWorker();
            DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                               DevicePipeline::kUpgradeAnswerMs);
            ASSERT_TRUE(PumpUntil([&] { return device->WorkCount() == 0; }));
            EXPECT_EQ(m_recorder.Journal(device.get()),
                      Join({"queue:normal@4", "connect", "logout:2789@1"}, Notified(true)))
                << "the deadline ends N as a failed login";
            EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
            m_recorder.ClearJournal();
            device->SetStatus(StatusInWork);

            const unsigned first = started;
            PostConnectCode(device.get(), staleCode, first);  // operation N's road answers
            ASSERT_TRUE(QueueDeviceTask(OpImportParam, device.get()));
            m_recorder.RunQueuedOnWorker();  // operation N+1 logs in
            ASSERT_NE(started, first);
            PumpEvents();  // N's code arrives now

            EXPECT_EQ(m_recorder.Journal(device.get()), (Journal{"queue:normal@4", "connect"}))
                << "no logout, no page told";
            EXPECT_EQ(device->Status(), StatusInWork);
            EXPECT_EQ(device->Operation(), OpImportParam);
            EXPECT_EQ(device->WorkCount(), 1) << "only the running login holds the device";

            m_recorder.ClearJournal();
            PostConnectCode(device.get(), 104);  // N+1's own answer
            PumpEvents();
            EXPECT_EQ(m_recorder.Journal(device.get()), Join({"logout:2789@3"}, Notified(true)));
            EXPECT_EQ(device->Status(), StatusLoginRefused);
            EXPECT_EQ(device->WorkCount(), 0);
        }
    }
}

// The identity set, the factory default, the PTZ default, the time-server switch, the version
// query and the version match are calls on the network SDK's connection. A device that logs in by
// another road (the HTTP JSON road, or the ONVIF library for a device the ONVIF search found) is
// refused before anything is queued: no login, and a status that says why. On the network SDK's
// road each starts as any other.
TEST_F(PipelineTableTest, NetworkSdkCallsAreRefusedWhereTheRoadHasNone)
{
    const struct
    {
        bool kqnetRoad;
        bool onvif;
        bool refused;
    } roads[] = {
        {false, false, true},
        {false, true, true},
        {true, true, true},
        {true, false, false},
    };
    for (int operation : kNetworkSdkCalls) {
        for (const auto& c : roads) {
            SCOPED_TRACE(::testing::Message() << "operation " << operation << " kqnet "
                                              << c.kqnetRoad << " onvif " << c.onvif);
            UseRoad(c.kqnetRoad);
            m_recorder.ClearJournal();
            m_recorder.onConnect = [](DeviceInfo* d) { PostConnectCode(d, 104); };
            auto device = MakeDevice();
            const SearchDevRsp record = device->SearchInfo();
            device->SetSearchInfo(&record, c.onvif);
            m_pages.Observe(*device);
            device->SetStatus(StatusInWork);

            EXPECT_EQ(QueueDeviceTask(operation, device.get()), !c.refused);
            m_recorder.RunQueuedOnWorker();
            PumpEvents();
            const Journal journal = m_recorder.Journal(device.get());
            if (c.refused) {
                EXPECT_EQ(journal, Journal{}) << "nothing queued, no login, no page told";
                EXPECT_EQ(device->Status(), StatusNotAvailable);
                EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(305));
                EXPECT_EQ(device->Operation(), -1) << "no operation stored";
            } else {
                EXPECT_EQ(journal,
                          Join({"queue:normal@4", "connect", "logout:2789@3"}, Notified(true)));
                EXPECT_EQ(device->Status(), StatusLoginRefused);
            }
            EXPECT_EQ(device->WorkCount(), 0);
        }
    }
}

// A panel action that takes the device's address while a queued task waits at its start ends
// that task refused as it starts: no login, the pages told it finished, the device given back.
TEST_F(PipelineTableTest, QueuedTaskEndsRefusedWhenAPanelActionTookTheDevice)
{
    UseRoad(false);
    for (int operation : {OpUpgrade, OpImportParam}) {
        SCOPED_TRACE(operation);
        m_recorder.ClearJournal();
        m_recorder.onConnect = [](DeviceInfo* d) { PostConnectCode(d, 101); };
        auto device = MakeDevice();
        m_pages.Observe(*device);
        device->SetStatus(StatusInWork);
        ASSERT_TRUE(QueueDeviceTask(operation, device.get()));
        bool panelTook = false;
        m_recorder.onTaskStarting = [&panelTook](DeviceInfo* d) {
            // The panel found no busy device at its address, as one whose own address differs.
            panelTook = DeviceHolds::TakeAddress(d->GetIP(), {});
        };
        m_recorder.RunQueuedOnWorker();
        m_recorder.onTaskStarting = nullptr;
        PumpEvents();

        EXPECT_TRUE(panelTook);
        EXPECT_EQ(m_recorder.Journal(device.get()), Join({"queue:normal@4"}, Notified(true)))
            << "nothing logged in";
        EXPECT_EQ(device->Status(), StatusBusyOther);
        EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(306));
        EXPECT_EQ(device->Operation(), -1) << "no operation stored";
        EXPECT_EQ(device->WorkCount(), 0);
        EXPECT_EQ(DeviceHolds::HolderOf(*device), DeviceHolds::kPanelAction);
        DeviceHolds::GiveAddress(device->GetIP());
        EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    }
}

TEST_F(PipelineTableTest, RecoveryStartsOnlyForTheTwoResetKinds)
{
    UseRoad(false);
    m_recorder.onConnect = [](DeviceInfo* d) { PostConnectCode(d, 104); };
    struct Case
    {
        int kind;  // 0 media, 1 HTTP, 2 set by neither setter
        bool starts;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.kind);
        m_recorder.ClearJournal();
        auto device = MakeDevice();
        if (c.kind == 0) {
            device->SetMediaResetItems(true, false, false, false, false, false, false, false, false,
                                       false, false);
        } else if (c.kind == 1) {
            device->SetHttpResetItems(true, false, false, false, false, false, false, false, false);
        } else {
            DevicePipelineTestAccess::SetResetKind(*device, 2);
        }
        ASSERT_TRUE(QueueDeviceTask(OpRecovery, device.get()));
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
        const Journal journal = m_recorder.Journal(device.get());
        if (c.starts) {
            EXPECT_EQ(device->Operation(), OpRecovery);
            EXPECT_EQ(journal.at(1), "connect");
        } else {
            EXPECT_EQ(device->Operation(), -1) << "no operation stored";
            EXPECT_EQ(journal, (Journal{"queue:normal@-1"})) << "nothing logged in";
        }
        EXPECT_EQ(device->WorkCount(), 0);
    }
}

TEST(DeviceApiErrorTest, CheckCodesMapToStatuses)
{
    struct Case
    {
        int code;
        int status;
    };
    const Case cases[] = {
        {79, 39},  {250, 48}, {251, 49}, {252, 50}, {253, 51}, {254, 52},
        {255, 53}, {256, 54}, {257, 55}, {258, 56}, {0, 26},   {78, 26},
        {80, 26},  {202, 26}, {237, 26}, {249, 26}, {259, 26}, {-250, 26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceInfo::MapApiError(c.code), c.status) << c.code;
    }
}

}  // namespace
