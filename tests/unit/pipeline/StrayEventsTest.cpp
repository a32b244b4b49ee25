// Events that are not the current operation's to take: a code of an earlier operation, an alarm
// during a first initialisation's save-password operation, a second report of that operation
// after the next operation took the device, a late upload answer after an upgrade ended by its
// deadline, the login deadline and road codes that fall while the step after the login runs,
// and a second end of a step. None of them changes anything of the operation that runs now: its
// hold, its status, its road or its upload.

#include "PipelineTestSupport.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace pipeline_test;

namespace {

using Journal = std::vector<std::string>;

// What the current operation holds and shows.
struct Standing
{
    int holder = -1;
    uint64_t hold = 0;
    int status = 0;
    bool connected = false;
    bool upload = false;
    int work = 0;

    bool operator==(const Standing& other) const
    {
        return holder == other.holder && hold == other.hold && status == other.status &&
               connected == other.connected && upload == other.upload && work == other.work;
    }
};

void PrintTo(const Standing& s, std::ostream* out)
{
    *out << "{holder " << s.holder << ", hold " << s.hold << ", status " << s.status
         << ", connected " << s.connected << ", upload " << s.upload << ", work " << s.work << "}";
}

Standing StandingOf(const DeviceInfo& device)
{
    return Standing{DeviceHolds::HolderOf(device),
                    DeviceHolds::SerialOf(device),
                    device.Status(),
                    device.IsConnected(),
                    DevicePipelineTestAccess::IsUploadSet(device),
                    device.WorkCount()};
}

class StrayRig
{
public:
    explicit StrayRig(bool kqnetRoad)
    {
        UseRoad(kqnetRoad);
        m_device = MakeDevice();
        m_pages.Observe(*m_device);
    }
    ~StrayRig()
    {
        DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                           DevicePipeline::kUpgradeAnswerMs);
    }

    DeviceInfo* Device() const { return m_device.get(); }
    StepRecorder& Recorder() { return m_recorder; }
    unsigned Running() const { return DevicePipelineTestAccess::RunningOperation(*m_device); }

    // Queues `operation` and runs its task entry; the road answers the login at once.
    void Run(int operation)
    {
        m_device->SetStatus(StatusInWork);
        m_recorder.onConnect = [](DeviceInfo* d) {
            d->SetConnected(true);
            PostConnectCode(d, 101);
        };
        m_recorder.onCheckFirstLogin = m_recorder.onConnect;
        ASSERT_TRUE(QueueDeviceTask(operation, m_device.get()));
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
    }

    // The stray event changes nothing of the operation that runs now, and nothing is logged
    // out, finished or told to a page.
    void ExpectUnchanged(const std::function<void()>& stray)
    {
        const Standing before = StandingOf(*m_device);
        const std::size_t journal = m_recorder.Journal(m_device.get()).size();
        stray();
        PumpEvents();
        EXPECT_EQ(StandingOf(*m_device), before);
        const Journal after = m_recorder.Journal(m_device.get());
        EXPECT_EQ(Journal(after.begin() + std::ptrdiff_t(journal), after.end()), Journal{})
            << "nothing of the current operation ran";
    }

private:
    StepRecorder m_recorder;
    AllPages m_pages;
    std::unique_ptr<DeviceInfo> m_device;
};

struct StrayRow
{
    const char* name;
    bool kqnetRoad;
    void (*run)(StrayRig& rig);
};

// An export ends, then an upgrade runs with its upload: the export's codes, a final upgrade
// code and an upload end under the export's number change nothing of the upgrade.
void CodeOfAnEarlierOperation(StrayRig& rig)
{
    DeviceInfo* device = rig.Device();
    rig.Run(OpExportParam);
    const unsigned earlier = rig.Running();
    rig.Run(OpUpgrade);
    ASSERT_EQ(DevicePipeline::CurrentPhase(device), DevicePipeline::PhaseUpgrade);
    DevicePipelineTestAccess::SetUploadRunning(*device, true);
    rig.ExpectUnchanged([&] {
        PostUpgradeCodeOf(device, earlier, 391);
        PostUpgradeCodeOf(device, earlier, 394, 50);
        DevicePipelineTestAccess::ReportUpload(*device, nullptr, earlier, false);
        PostConnectCode(device, 2, earlier);
    });
    // The upgrade's own end still ends it.
    DevicePipelineTestAccess::ReportUpload(*device, nullptr, rig.Running(), true);
    ASSERT_TRUE(PumpUntil([&] { return device->WorkCount() == 0; }));
    EXPECT_EQ(device->Status(), StatusUpgrade391);
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
}

// Runs a first initialisation whose handler starts a save-password operation; the operation's
// number.
unsigned RunInitialisationAwaitingItsSavePassword(StrayRig& rig)
{
    static char handle;
    rig.Recorder().onHandler = [](DeviceInfo* d, int operation) {
        if (operation == OpInitialize) {
            DevicePipelineTestAccess::SetSavePassword(*d, &handle, d->RoadOperation());
        }
    };
    rig.Run(OpInitialize);
    const unsigned initialisation = rig.Running();
    EXPECT_EQ(rig.Recorder().RunQueuedOnWorker(), 1);
    PumpEvents();
    return initialisation;
}

// A first initialisation on the network SDK road waits for its save-password operation's report;
// an alarm of its connection is no such report and frees nothing, so a reboot asked meanwhile is
// refused. Its own report then gives the device back.
void AlarmDuringASavePassword(StrayRig& rig)
{
    DeviceInfo* device = rig.Device();
    const unsigned initialisation = RunInitialisationAwaitingItsSavePassword(rig);
    ASSERT_EQ(DeviceHolds::HolderOf(*device), int(OpInitialize));
    rig.ExpectUnchanged([&] { PostConnectCode(device, 113, initialisation); });
    device->SetStatus(StatusAwaitingFirstPassword);
    EXPECT_FALSE(QueueDeviceTask(OpReboot, device)) << "the save-password still runs";
    EXPECT_TRUE(rig.Recorder().TakeQueued().empty());

    PostConnectCode(device, 101, initialisation);  // its report
    PumpEvents();
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    DevicePipelineTestAccess::SetSavePassword(*device, nullptr, 0);
}

// A first initialisation's save-password operation reports and gives the device back; a reboot
// takes the device, and the same save-password operation reports again while the reboot's
// handler waits: the report gives back nothing of the reboot, which keeps the device until its
// handler has run.
void SavePasswordReportingAgain(StrayRig& rig)
{
    DeviceInfo* device = rig.Device();
    const unsigned initialisation = RunInitialisationAwaitingItsSavePassword(rig);
    ASSERT_EQ(DeviceHolds::HolderOf(*device), int(OpInitialize));
    PostConnectCode(device, 101, initialisation);  // its report
    PumpEvents();
    ASSERT_EQ(DeviceHolds::HolderOf(*device), -1);

    rig.Run(OpReboot);  // its handler waits
    ASSERT_EQ(DeviceHolds::HolderOf(*device), int(OpReboot));
    rig.ExpectUnchanged([&] {
        PostConnectCode(device, 101, initialisation);
        PostConnectCode(device, 3, initialisation);
    });
    EXPECT_EQ(rig.Recorder().RunQueuedOnWorker(), 1);
    PumpEvents();
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1) << "the reboot's handler gives it back";
    DevicePipelineTestAccess::SetSavePassword(*device, nullptr, 0);
}

// An upgrade ends by its deadline while its upload stalls: the upload is asked to stop and keeps
// the device, so a second upgrade is refused until the upload has ended. Then the second upgrade
// runs, and the first upload's late answer changes nothing of it.
void LateUploadAnswerAfterTheDeadline(StrayRig& rig)
{
    DeviceInfo* device = rig.Device();
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs, 100);
    rig.Run(OpUpgrade);
    const unsigned first = rig.Running();
    QPointer<FakeUpload> upload = FakeUpload::Start(device, false, FakeUpload::Hold::BeforeReport);
    ASSERT_FALSE(upload.isNull());
    ASSERT_TRUE(PumpUntil([&] { return device->Status() == StatusUpgrade390; }));
    EXPECT_EQ(DeviceHolds::HolderOf(*device), int(OpUpgrade)) << "kept for its running upload";
    EXPECT_FALSE(QueueDeviceTask(OpUpgrade, device));
    EXPECT_EQ(device->Status(), StatusUpgrade390) << "the result stands";

    upload->Release();
    ASSERT_TRUE(PumpUntil([&] { return upload.isNull() && device->WorkCount() == 0; }));
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1) << "given back once the upload has ended";
    EXPECT_EQ(device->Status(), StatusUpgrade390) << "one outcome";

    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);
    rig.Run(OpUpgrade);
    DevicePipelineTestAccess::SetUploadRunning(*device, true);
    rig.ExpectUnchanged([&] {
        PostUpgradeCodeOf(device, first, 391);
        DevicePipelineTestAccess::ReportUpload(*device, nullptr, first, true);
    });
    DevicePipelineTestAccess::ReportUpload(*device, nullptr, rig.Running(), true);
    ASSERT_TRUE(PumpUntil([&] { return device->WorkCount() == 0; }));
    EXPECT_EQ(device->Status(), StatusUpgrade391);
}

// The export's step keeps the user (a save dialog) past the login deadline, and its road reports
// an alarm and a lost connection meanwhile: the step alone ends the operation, once.
void DeadlineAndAlarmDuringTheStep(StrayRig& rig)
{
    DeviceInfo* device = rig.Device();
    DevicePipeline::SetAnswerDeadlines(20, DevicePipeline::kUpgradeAnswerMs);
    bool stepRan = false;
    rig.Recorder().onExportParams = [&](DeviceInfo* d) {
        stepRan = true;
        rig.ExpectUnchanged([] { PumpUntil([] { return false; }, 200); });  // the deadline falls
        rig.ExpectUnchanged([d] {
            PostConnectCode(d, 113);
            PostConnectCode(d, 2);
        });
    };
    rig.Recorder().ClearJournal();
    rig.Run(OpExportParam);
    ASSERT_TRUE(stepRan);
    Journal journal = rig.Recorder().Journal(device);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "logout:2789@0"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "page3:1"), 1) << "told once";
    EXPECT_EQ(device->Status(), StatusLoggedIn) << "no login failure";
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    EXPECT_EQ(device->WorkCount(), 0);
}

// An export's step ends, an import takes the device; the export's step ending once more
// neither logs out nor gives back the import's hold.
void StepThatEndsTwice(StrayRig& rig)
{
    DeviceInfo* device = rig.Device();
    rig.Run(OpExportParam);
    const unsigned exportOperation = rig.Running();
    rig.Run(OpImportParam);  // its handler waits
    ASSERT_EQ(DeviceHolds::HolderOf(*device), int(OpImportParam));
    rig.ExpectUnchanged([&] { DevicePipelineTestAccess::EndStepAgain(*device, exportOperation); });
    EXPECT_EQ(rig.Recorder().RunQueuedOnWorker(), 1);
    PumpEvents();
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1) << "the import's handler gives it back";
}

void PrintTo(const StrayRow& row, std::ostream* out)
{
    *out << row.name;
}

const StrayRow kRows[] = {
    {"CodeOfAnEarlierOperation", false, &CodeOfAnEarlierOperation},
    {"CodeOfAnEarlierOperationKQNet", true, &CodeOfAnEarlierOperation},
    {"AlarmDuringASavePassword", true, &AlarmDuringASavePassword},
    {"SavePasswordReportingAgain", true, &SavePasswordReportingAgain},
    {"LateUploadAnswerAfterTheDeadline", false, &LateUploadAnswerAfterTheDeadline},
    {"DeadlineAndAlarmDuringTheStepHttp", false, &DeadlineAndAlarmDuringTheStep},
    {"DeadlineAndAlarmDuringTheStepKQNet", true, &DeadlineAndAlarmDuringTheStep},
    {"StepThatEndsTwice", false, &StepThatEndsTwice},
};

class StrayEvents : public ::testing::TestWithParam<StrayRow>
{
};

TEST_P(StrayEvents, LeaveTheCurrentOperationAsItIs)
{
    StrayRig rig(GetParam().kqnetRoad);
    GetParam().run(rig);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, StrayEvents, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StrayRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
