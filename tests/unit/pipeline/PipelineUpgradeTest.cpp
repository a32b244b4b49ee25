// The firmware upgrade through the pipeline: progress and final upgrade codes, the end of the
// upload thread, and what a connection code does while the upgrade runs.

#include "PipelineTestSupport.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "tests/support/LanguageFixture.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pipeline_test;

namespace {

using Journal = std::vector<std::string>;

using Hold = FakeUpload::Hold;

class PipelineUpgradeTest : public ::testing::Test
{
protected:
    void SetUp() override { UseRoad(false); }

    // Runs operation 1 up to its logged-in upgrade step; the journal starts empty after it.
    std::unique_ptr<DeviceInfo> StartUpgrade()
    {
        auto device = MakeDevice();
        m_pages.Observe(*device);
        device->SetStatus(StatusInWork);
        m_recorder.onConnect = [](DeviceInfo* d) {
            d->SetConnected(true);
            PostConnectCode(d, 101);
        };
        EXPECT_TRUE(QueueDeviceTask(OpUpgrade, device.get()));
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
        EXPECT_EQ(device->Status(), StatusLoggedIn);
        m_recorder.ClearJournal();
        return device;
    }

    StepRecorder m_recorder;
    AllPages m_pages;
};

TEST_F(PipelineUpgradeTest, ProgressTellsOnlyTheUpgradePageAndKeepsTheLogin)
{
    auto device = StartUpgrade();
    PostUpgradeCode(device.get(), 394, 57);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusUpgradeProgress);
    EXPECT_EQ(device->Progress(), 57);
    EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(27) + "57");
    EXPECT_EQ(m_recorder.Journal(device.get()), (Journal{"page1:0"}));
    EXPECT_TRUE(device->IsConnected()) << "no logout while the upgrade runs";

    PostUpgradeCode(device.get(), 764);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusUpgrade764);
    EXPECT_EQ(device->Progress(), 57) << "only code 394 carries progress";
    EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(30));
    EXPECT_EQ(m_recorder.Journal(device.get()), (Journal{"page1:0", "page1:0"}));
    EXPECT_EQ(device->WorkCount(), 1) << "the upgrade still holds the device";
}

TEST_F(PipelineUpgradeTest, FinalCodesFinishLogOutAndTellTheUpgradePage)
{
    struct Case
    {
        int code;
        int status;
        int text;
    };
    const Case cases[] = {
        {390, 7, 22},  {391, 8, 23}, {392, 10, 25}, {393, 11, 26}, {395, 13, 28},
        {396, 14, 29}, {500, 9, 24}, {0, 9, 24},    {-1, 9, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto device = StartUpgrade();
        PostUpgradeCode(device.get(), 394, 40);
        PumpEvents();
        PostUpgradeCode(device.get(), c.code);
        PumpEvents();
        EXPECT_EQ(m_recorder.Journal(device.get()),
                  (Journal{"page1:0", "finishUpgrade", "logout:2859@12", "page1:1"}))
            << "finish, log out, then the status, then the upgrade page alone";
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(c.text));
        EXPECT_EQ(device->WorkCount(), 0);

        // Codes after the end change nothing and tell nobody.
        PostUpgradeCode(device.get(), 394, 99);
        PostUpgradeCode(device.get(), 391);
        PostConnectCode(device.get(), 2);
        PumpEvents();
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(m_recorder.Journal(device.get()).size(), 4u);
    }
}

TEST_F(PipelineUpgradeTest, ConnectionCodesDuringTheUpgradeLeaveItToItsOwnEnd)
{
    auto device = StartUpgrade();
    for (int code : {2, 3, 104, 113, 101}) {
        PostConnectCode(device.get(), code);
    }
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusLoggedIn);
    EXPECT_TRUE(m_recorder.Journal(device.get()).empty()) << "no logout, no page told";

    PostUpgradeCode(device.get(), 393);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusUpgrade393);
    EXPECT_EQ(m_recorder.Journal(device.get()),
              (Journal{"finishUpgrade", "logout:2859@0", "page1:1"}));
}

TEST_F(PipelineUpgradeTest, UploadEndPostsItsCodeAndDeletesTheThread)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        auto device = StartUpgrade();
        QPointer<FakeUpload> upload = FakeUpload::Start(device.get(), ok);
        ASSERT_FALSE(upload.isNull());

        ASSERT_TRUE(PumpUntil([&] { return upload.isNull() && device->WorkCount() == 0; }));
        EXPECT_EQ(device->Status(), ok ? StatusUpgrade391 : StatusUpgrade390);
        EXPECT_FALSE(DevicePipelineTestAccess::IsUploadSet(*device));
        EXPECT_EQ(m_recorder.Journal(device.get()),
                  (Journal{"finishUpgrade", "logout:2859@0", "page1:1"}));
    }
}

TEST_F(PipelineUpgradeTest, UploadThreadThatDoesNotEndIsKeptUntilItDoes)
{
    DevicePipeline::SetUploadStopWait(20);
    auto device = StartUpgrade();
    QPointer<FakeUpload> upload = FakeUpload::Start(device.get(), true, Hold::AfterReport);
    ASSERT_FALSE(upload.isNull());

    ASSERT_TRUE(PumpUntil([&] { return device->Status() == StatusUpgrade391; }));
    // No event marks "kept": a short grace lets a wrong deletion of the running thread show.
    PumpUntil([] { return false; }, 50);
    ASSERT_FALSE(upload.isNull()) << "a running thread is never deleted";
    EXPECT_EQ(upload->parent(), nullptr) << "nor freed with its device";
    EXPECT_TRUE(upload->isRunning());
    EXPECT_EQ(device->WorkCount(), 1) << "the running upload holds its device";

    QPointer<DeviceInfo> watched = device.get();
    device.release()->DeleteWhenIdle();  // a new search drops the device
    PumpEvents();
    EXPECT_FALSE(watched.isNull()) << "not deleted under its upload thread";
    upload->Release();
    EXPECT_TRUE(PumpUntil([&] { return upload.isNull() && watched.isNull(); }))
        << "both go once the thread has ended";
    DevicePipeline::SetUploadStopWait(DevicePipeline::kUploadStopWaitMs);
}

// The upload thread ends after its stop has timed out but before the pipeline listens for its
// end, so its `finished` goes to nobody: the thread object is deleted all the same and the
// device let go.
TEST_F(PipelineUpgradeTest, UploadThreadEndingBeforeItsEndIsWatchedIsStillDeleted)
{
    struct Restore
    {
        ~Restore()
        {
            DevicePipeline::SetUploadStopWindowHook(nullptr);
            DevicePipeline::SetUploadStopWait(DevicePipeline::kUploadStopWaitMs);
        }
    } restore;
    DevicePipeline::SetUploadStopWait(20);
    DevicePipeline::SetUploadStopWindowHook([](QThread* thread) {
        static_cast<FakeUpload*>(thread)->Release();
        thread->wait();  // ended, and its `finished` already emitted
    });
    auto device = StartUpgrade();
    QPointer<FakeUpload> upload = FakeUpload::Start(device.get(), true, Hold::AfterReport);
    ASSERT_FALSE(upload.isNull());
    int destroyed = 0;
    QObject::connect(upload.data(), &QObject::destroyed, [&destroyed] { ++destroyed; });

    ASSERT_TRUE(PumpUntil([&] { return upload.isNull(); })) << "the ended thread is deleted";
    PumpEvents();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(device->Status(), StatusUpgrade391);
    EXPECT_EQ(device->WorkCount(), 0) << "the upload's mark is let go";
}

// A stalled upload, another operation on the same device, then a new search: the device lives
// until the upload has ended, the upgrade's page hears its result once, and the device is
// freed afterwards.
TEST_F(PipelineUpgradeTest, StalledUploadOutlivesTheUpgradeAndANewSearch)
{
    auto device = MakeDevice();
    m_pages.Observe(*device);
    m_recorder.onConnect = [](DeviceInfo* d) {
        d->SetConnected(true);
        PostConnectCode(d, 101);
    };
    ASSERT_TRUE(QueueDeviceTask(OpUpgrade, device.get()));
    m_recorder.RunQueuedOnWorker();
    // Another operation asked while the upgrade still waits for its login answer is refused:
    // the upgrade holds the device from its queueing on.
    device->SetStatus(StatusInWork);
    EXPECT_FALSE(QueueDeviceTask(OpExportParam, device.get()));
    EXPECT_EQ(device->Status(), StatusBusyUpgrading);
    EXPECT_TRUE(m_recorder.TakeQueued().empty());
    PumpEvents();
    ASSERT_EQ(device->Status(), StatusLoggedIn);
    QPointer<FakeUpload> upload = FakeUpload::Start(device.get(), true, Hold::BeforeReport);
    ASSERT_FALSE(upload.isNull());

    // The upload stalls and the upgrade ends by the device's answer while it still runs.
    PostUpgradeCode(device.get(), 390);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusUpgrade390);
    EXPECT_EQ(device->WorkCount(), 1) << "only the upload still holds the device";
    EXPECT_EQ(DeviceHolds::HolderOf(*device), int(OpUpgrade))
        << "kept for the upload until it has ended: no second upload beside it";
    Journal journal = m_recorder.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "page1:1"), 1);

    QPointer<DeviceInfo> watched = device.get();
    device.release()->DeleteWhenIdle();
    PumpEvents();
    ASSERT_FALSE(watched.isNull()) << "not deleted under its upload thread";
    m_recorder.ClearJournal();
    upload->Release();
    ASSERT_TRUE(PumpUntil([&] { return watched.isNull(); })) << "freed after the upload ended";
    journal = m_recorder.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "page1:1"), 0)
        << "the upgrade's result reached its page once";
}

// From the upgrade's login answer until its final code (the upload running, then the device's
// answer to it awaited) the device takes no other operation: nothing is queued, the refusal
// says why, and the upgrade ends by its own answer. Afterwards operations are queued again.
TEST_F(PipelineUpgradeTest, DeviceBeingUpgradedTakesNoOtherOperation)
{
    auto device = StartUpgrade();
    QPointer<FakeUpload> upload = FakeUpload::Start(device.get(), true, Hold::BeforeReport);
    ASSERT_FALSE(upload.isNull());
    const int held = device->WorkCount();
    for (int progress : {40, 99}) {
        PostUpgradeCode(device.get(), 394, progress);
        PumpEvents();
        for (int operation = 0; operation < kDeviceOperationCount; ++operation) {
            if (DeviceTaskFunction(operation) == nullptr) {
                continue;
            }
            SCOPED_TRACE(operation);
            device->SetStatus(StatusInWork);  // as the asking page marks it
            EXPECT_FALSE(QueueDeviceTask(operation, device.get()));
            // What this road can never carry says so first, busy or not.
            const bool networkSdkCall =
                std::set<int>{OpSetDeviceParam, OpRestoreDefault, OpPtzDefault,
                              OpEnableNtp,      OpQueryVersion,   OpMatchVersion}
                    .count(operation) != 0;
            EXPECT_EQ(device->Status(), networkSdkCall ? StatusNotAvailable : StatusBusyUpgrading);
            EXPECT_EQ(device->GetStatusText(), kq_test::NumberedText(networkSdkCall ? 305 : 304));
        }
    }
    EXPECT_TRUE(m_recorder.TakeQueued().empty()) << "nothing queued";
    EXPECT_EQ(device->WorkCount(), held) << "a refusal takes no mark";
    EXPECT_TRUE(device->IsConnected());

    upload->Release();
    ASSERT_TRUE(PumpUntil([&] { return upload.isNull() && device->WorkCount() == 0; }));
    EXPECT_EQ(device->Status(), StatusUpgrade391);
    EXPECT_EQ(m_recorder.Journal(device.get()),
              (Journal{"page1:0", "page1:0", "finishUpgrade", "logout:2859@57", "page1:1"}))
        << "no other step ran and no other page was told";

    EXPECT_TRUE(QueueDeviceTask(OpReboot, device.get()));
    EXPECT_EQ(m_recorder.RunQueuedOnWorker(), 1);
    PumpEvents();
}

// An upload whose thread could not be made never reports: nothing of it may stay in the device,
// so that the upgrade's end (here its deadline) gives the device back instead of leaving it to a
// thread that never ran.
TEST_F(PipelineUpgradeTest, UploadThatCannotStartLeavesTheDeviceToItsUpgrade)
{
    struct Restore
    {
        ~Restore()
        {
            DevicePipeline::SetUploadStartHook(nullptr);
            DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                               DevicePipeline::kUpgradeAnswerMs);
        }
    } restore;
    DevicePipeline::SetUploadStartHook([](QThread*) {});  // the thread is never made
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs, 100);
    auto device = StartUpgrade();
    const int work = device->WorkCount();
    EXPECT_EQ(FakeUpload::Start(device.get(), true), nullptr);
    EXPECT_FALSE(DevicePipelineTestAccess::IsUploadSet(*device));
    EXPECT_EQ(device->WorkCount(), work) << "the upload's mark is let go";

    ASSERT_TRUE(PumpUntil([&] { return device->Status() == StatusUpgrade390; }));
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    EXPECT_EQ(device->WorkCount(), 0);
    EXPECT_EQ(m_recorder.Journal(device.get()),
              (Journal{"finishUpgrade", "logout:2859@0", "page1:1"}));
}

TEST_F(PipelineUpgradeTest, FinalCodeBeforeTheUploadEndsKeepsTheDeviceForTheUpload)
{
    auto device = StartUpgrade();
    QPointer<FakeUpload> upload = FakeUpload::Start(device.get(), true, Hold::BeforeReport);
    ASSERT_FALSE(upload.isNull());
    PostUpgradeCode(device.get(), 390);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusUpgrade390);
    EXPECT_EQ(device->WorkCount(), 1) << "the running upload still reports to the device";
    EXPECT_EQ(DeviceHolds::HolderOf(*device), int(OpUpgrade)) << "and keeps it";

    upload->Release();  // the upload ends
    ASSERT_TRUE(PumpUntil([&] { return upload.isNull() && device->WorkCount() == 0; }));
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    EXPECT_EQ(device->Status(), StatusUpgrade390) << "one outcome";
    EXPECT_EQ(m_recorder.Journal(device.get()),
              (Journal{"finishUpgrade", "logout:2859@0", "page1:1"}));
}

}  // namespace
