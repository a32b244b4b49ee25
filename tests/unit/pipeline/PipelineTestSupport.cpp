#include "PipelineTestSupport.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "platform/ThreadHandOff.h"
#include "tests/support/CoreApp.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/SharedEdition.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <utility>

// ---- DevicePipelineTestAccess ----

void DevicePipelineTestAccess::SetConnectionHandle(DeviceInfo& device, KQNetHandle handle)
{
    device.m_hConnection = handle;
}

KQNetHandle* DevicePipelineTestAccess::ConnectionHandleCell(DeviceInfo& device)
{
    return &device.m_hConnection;
}

void DevicePipelineTestAccess::SetUploadRunning(DeviceInfo& device, bool running)
{
    // A running upload holds its own mark on the device, as the real one does, and belongs to
    // the operation that runs now.
    static QThread* const marker = new QThread;
    // BeginWork and EndWork run only when the upload flag actually changes, so repeating a call
    // with the same value never adds or drops a second work mark.
    if (running && device.m_uploadThread == nullptr) {
        device.BeginWork();
    } else if (!running && device.m_uploadThread != nullptr) {
        device.EndWork();
    }
    device.m_uploadThread = running ? marker : nullptr;
    // The upload is tagged with the operation in the current phase word; clearing it resets the
    // tag to 0.
    device.m_uploadOperation = running ? RunningOperation(device) : 0;
}

void DevicePipelineTestAccess::ReportUpload(DeviceInfo& device, QThread* thread, unsigned operation,
                                            bool ok)
{
    DevicePipeline::OnUploadFinished(&device, thread, operation, ok);
}

void DevicePipelineTestAccess::SetSavePassword(DeviceInfo& device, KQNetHandle handle,
                                               unsigned operation)
{
    device.m_hSavePassword = handle;
    device.m_savePasswordOperation.store(operation);
}

void DevicePipelineTestAccess::EndStepAgain(DeviceInfo& device, unsigned operation)
{
    // Ends the step phase again for the given operation, so a test can deliver a second end for a
    // step that already ended.
    DevicePipeline::EndAfterLogin(&device,
                                  DevicePipeline::PhaseWord{DevicePipeline::PhaseStep, operation});
}

unsigned DevicePipelineTestAccess::RunningOperation(const DeviceInfo& device)
{
    // Only the operation half of the packed phase word is returned; the phase itself is read
    // through Phase().
    return DevicePipeline::PhaseWord::Unpack(device.m_pipelinePhase.load()).operation;
}

bool DevicePipelineTestAccess::IsUploadSet(const DeviceInfo& device)
{
    return device.m_uploadThread != nullptr;
}

int DevicePipelineTestAccess::Phase(const DeviceInfo& device)
{
    return DevicePipeline::CurrentPhase(&device);
}

void DevicePipelineTestAccess::SetResetKind(DeviceInfo& device, int kind)
{
    device.m_reset.kind = kind;
}

void DevicePipelineTestAccess::SetNetworkInputs(DeviceInfo& device, const QString& ip,
                                                const QString& netmask, const QString& gateway,
                                                uint16_t httpPort, int httpPortHttpRoad, int mode)
{
    device.m_network.ip = ip;
    device.m_network.netmask = netmask;
    device.m_network.gateway = gateway;
    device.m_network.mode = mode;
    device.m_newHttpPort = httpPort;
    device.m_newHttpPortHttpRoad = httpPortHttpRoad;
}

namespace pipeline_test {

namespace {

// Set by the StepRecorder constructor and cleared by its destructor. Current() dereferences it
// unchecked, so it needs a live recorder.
StepRecorder* g_recorder = nullptr;

// Set when a start posts a result itself: such a start has started, as a road that made its
// handle has.
thread_local bool t_postedDuringStart = false;

// Plays a road's start: it started when it posted a result or set the connection flag (the
// stand-in for a road handle); no behaviour at all is a start that failed.
bool RunStart(const std::function<void(DeviceInfo*)>& start, DeviceInfo* device)
{
    if (!start) {
        return false;
    }
    // Reset before each start, so an earlier post on this thread does not count as this start
    // having started.
    t_postedDuringStart = false;
    start(device);
    // For example, an onConnect that only posts code 103 without setting the flag still counts as
    // started. A null onConnect returns false, which the pipeline ends as a refused login.
    return t_postedDuringStart || device->IsConnected();
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

// A handler per operation, so the journal shows which one the pipeline picked.
template <int Operation>
void RecordingHandler(DeviceInfo* device)
{
    // The entry is recorded before the hook runs, so the journal shows "handler:N" ahead of
    // anything the hook records.
    StepRecorder::Current().Record(device, "handler:" + std::to_string(Operation));
    if (StepRecorder::Current().onHandler) {
        StepRecorder::Current().onHandler(device, Operation);
    }
}

template <std::size_t... Ops>
std::array<WorkTaskFunction, sizeof...(Ops)> MakeRecordingHandlers(std::index_sequence<Ops...>)
{
    // The pack expands to one distinct function per operation index from 0 to
    // kDeviceOperationCount - 1, so each slot names its own operation.
    return {&RecordingHandler<int(Ops)>...};
}

}  // namespace

void UseRoad(bool kqnetRoad)
{
    KQAppSetting* settings = kq_test::LoadEditionSettings(0);
    // Edition 0 offers both protocols: entry 0 is device protocol 0, entry 1 protocol 1.
    settings->ChangeProtocol(kqnetRoad ? 1 : 0);
}

std::unique_ptr<DeviceInfo> MakeDevice(const char* ip)
{
    // The MAC is derived from the address, so devices made at different addresses do not share a
    // MAC.
    return MakeDevice(ip, kq_test::MacFor(ip));
}

std::unique_ptr<DeviceInfo> MakeDevice(const char* ip, const std::string& mac)
{
    // The device is a QObject that receives posted events, so the core application must exist
    // before it is made.
    kq_test::EnsureCoreApplication();
    const SearchDevRsp record = kq_test::RecordBuilder(ip).Mac(mac).MediaPort(9000).WebPort(80);
    auto device = std::make_unique<DeviceInfo>();
    // False marks the record as not found by the ONVIF search; a test can pass true to select that
    // road.
    device->SetSearchInfo(&record, false);
    return device;
}

namespace {

// An operation's task entry run as a queued one runs: the work mark taken when it was submitted
// is let go once the entry has returned, so the device outlives what the entry posts to it (the
// login's deadline, after a road that may already have answered).
template <int Operation>
void RunBehindTheHold(DeviceInfo* device)
{
    DeviceTaskFunction(Operation)(device);
    // This balances the BeginWork taken in SubmitBehindTheHold, after the entry returns rather
    // than before it.
    device->EndWork();
}

template <std::size_t... Ops>
constexpr std::array<WorkTaskFunction, sizeof...(Ops)>
BehindTheHoldEntries(std::index_sequence<Ops...>)
{
    return {&RunBehindTheHold<int(Ops)>...};
}

const auto kBehindTheHoldEntries =
    BehindTheHoldEntries(std::make_index_sequence<kDeviceOperationCount>());

}  // namespace

void SubmitBehindTheHold(int operation, DeviceInfo* device)
{
    // The refused queue call may still write a status, so the status is saved and restored
    // afterwards.
    const int status = device->Status();
    EXPECT_FALSE(QueueDeviceTask(operation, device)) << "another operation holds the device";
    device->SetStatus(status);
    ASSERT_NE(DeviceTaskFunction(operation), nullptr);
    // The mark QueueDeviceTask takes for the task it queues.
    ASSERT_TRUE(device->BeginWork());
    // With a recorder installed, this lands in its queue and journals "queue:normal@status",
    // because false selects the normal queue.
    CurrentDeviceSteps().addTask(kBehindTheHoldEntries[std::size_t(operation)], device, false);
}

// ---- StepRecorder ----

StepRecorder::StepRecorder()
{
    g_recorder = this;
    // Starts from the default steps so that any step not overridden here keeps its real behaviour.
    m_table = DefaultDeviceSteps();
    m_table.connectDevice = [](DeviceInfo* device) {
        Current().Record(device, "connect");
        return RunStart(Current().onConnect, device);
    };
    m_table.checkFirstLogin = [](DeviceInfo* device) {
        Current().Record(device, "checkFirstLogin");
        return RunStart(Current().onCheckFirstLogin, device);
    };
    m_table.logout = [](DeviceInfo* device, int tag, unsigned) {
        // Records the tag and the status at logout, e.g. "logout:2789@6", then clears the
        // connection flag so tests see IsConnected() false.
        Current().Record(device,
                         "logout:" + std::to_string(tag) + "@" + std::to_string(device->Status()));
        device->SetConnected(false);
    };
    m_table.modifyNetwork = [](DeviceInfo* device) {
        Current().Record(device, "modifyNetwork");
        return 0;
    };
    m_table.upgradeFirmware = [](DeviceInfo* device) {
        Current().Record(device, "upgradeFirmware");
        if (Current().onUpgradeFirmware) {
            Current().onUpgradeFirmware(device);
        }
    };
    m_table.finishUpgrade = [](DeviceInfo* device) { Current().Record(device, "finishUpgrade"); };
    m_table.exportParams = [](DeviceInfo* device) {
        Current().Record(device, "exportParams");
        if (Current().onExportParams) {
            Current().onExportParams(device);
        }
    };
    m_table.setOnvifNetwork = [](DeviceInfo* device) {
        Current().Record(device, "setOnvifNetwork");
    };
    const auto recording = MakeRecordingHandlers(std::make_index_sequence<kDeviceOperationCount>());
    // Only slots that already had a handler are replaced. An operation without a queued handler
    // stays null, and the pipeline's choice remains visible in the journal.
    for (std::size_t op = 0; op < m_table.queuedHandlers.size(); ++op) {
        if (m_table.queuedHandlers[op] != nullptr) {
            m_table.queuedHandlers[op] = recording[op];
        }
    }
    m_table.addTask = [](WorkTaskFunction function, DeviceInfo* device, bool priority) {
        StepRecorder& recorder = Current();
        // Recorded before the lock is taken, because Record locks the same non-recursive mutex and
        // would otherwise deadlock.
        recorder.Record(device, std::string("queue:") + (priority ? "priority" : "normal") + "@" +
                                    std::to_string(device->Status()));
        std::lock_guard<std::mutex> lock(recorder.m_mutex);
        // The task is stored, not run; RunQueuedOnWorker runs it later on a separate thread.
        recorder.m_queued.push_back({function, device, priority});
    };
    m_table.taskStarting = [](DeviceInfo* device) {
        if (Current().onTaskStarting) {
            Current().onTaskStarting(device);
        }
    };
    SetDeviceSteps(&m_table);
}

StepRecorder::~StepRecorder()
{
    SetDeviceSteps(nullptr);
    g_recorder = nullptr;
}

StepRecorder& StepRecorder::Current()
{
    return *g_recorder;
}

void StepRecorder::Record(DeviceInfo* device, const std::string& what)
{
    // True only when the caller's thread is the device's QObject thread; a null device always
    // gives false.
    const bool onDeviceThread = device != nullptr && QThread::currentThread() == device->thread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({what, device, onDeviceThread});
}

std::vector<std::string> StepRecorder::Journal(DeviceInfo* device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const JournalEntry& entry : m_entries) {
        // A null device returns the whole journal.
        if (device == nullptr || entry.device == device) {
            out.push_back(entry.what);
        }
    }
    return out;
}

std::vector<JournalEntry> StepRecorder::Entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

void StepRecorder::ClearJournal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

std::vector<QueuedTask> StepRecorder::TakeQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<QueuedTask> tasks;
    // Swapping empties the queue under the lock, so tasks queued while these run are picked up in
    // the next round.
    tasks.swap(m_queued);
    return tasks;
}

int StepRecorder::RunQueuedOnWorker()
{
    int count = 0;
    // The worker loops until a round finds the queue empty, so tasks queued by running tasks also
    // run here. count covers every round, and it is read only after join.
    std::thread worker([this, &count] {
        for (;;) {
            std::vector<QueuedTask> tasks = TakeQueued();
            if (tasks.empty()) {
                return;
            }
            for (const QueuedTask& task : tasks) {
                task.function(task.device);
                ++count;
            }
        }
    });
    worker.join();
    return count;
}

// ---- The stand-in upload ----

FakeUpload* FakeUpload::Start(DeviceInfo* device, bool ok, Hold hold)
{
    auto* upload = new FakeUpload(device, ok, hold);
    return DevicePipeline::StartUpload(device, upload, device->UpgradeOperation()) ? upload
                                                                                   : nullptr;
}

void FakeUpload::run()
{
    // BeforeReport holds the thread before the result is emitted; AfterReport holds it after,
    // leaving the release in between to the test.
    if (m_hold == Hold::BeforeReport) {
        m_release.acquire();
    }
    emit taskFinished(m_ok);
    if (m_hold == Hold::AfterReport) {
        m_release.acquire();
    }
    kq::HandOffRelease(this);  // the last act, as the real upload's
}

// ---- Events ----

void PostConnectCode(DeviceInfo* device, int code)
{
    // Tags the code with the device's current road operation. The three-argument form lets a test
    // tag a code with an earlier operation instead.
    PostConnectCode(device, code, device->RoadOperation());
}

void PostConnectCode(DeviceInfo* device, int code, unsigned operation)
{
    // Marks the start as started for RunStart, even when the road never set the connection flag.
    t_postedDuringStart = true;
    QCoreApplication::postEvent(device, new QConnectEvent(code, operation));
}

void PostUpgradeCode(DeviceInfo* device, int code, int value)
{
    PostUpgradeCodeOf(device, device->RoadOperation(), code, value);
}

void PostUpgradeCodeOf(DeviceInfo* device, unsigned operation, int code, int value)
{
    auto* event = new QUpgradeEvent(UpgradeEventType, code, operation);
    event->SetValue(value);
    QCoreApplication::postEvent(device, event);
}

// ---- Pages ----

void RecordingPage::OnDeviceFinished(DeviceInfo* device, bool finished)
{
    StepRecorder::Current().Record(device, "page" + std::to_string(m_kind) + ":" + Flag(finished));
}

void RecordingSearchPage::OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished)
{
    StepRecorder::Current().Record(device, "search:" + Flag(wholeRow) + "," + Flag(finished));
}

AllPages::AllPages()
{
    // Only kinds that have a batch observer slot get a page. Observe walks the same range with the
    // same test, so index lines up with m_pages.
    for (int kind = TableUpgrade; kind < TableKindCount; ++kind) {
        if (HasBatchObserverSlot(kind)) {
            m_pages.push_back(std::make_unique<RecordingPage>(kind));
        }
    }
}

void AllPages::Observe(DeviceInfo& device)
{
    device.SetSearchObserver(&m_search);
    int index = 0;
    for (int kind = TableUpgrade; kind < TableKindCount; ++kind) {
        if (HasBatchObserverSlot(kind)) {
            device.SetObserver(DeviceTableKind(kind), m_pages[std::size_t(index++)].get());
        }
    }
}

// ---- Event delivery ----

void PumpEvents()
{
    // Posted events are delivered on the calling thread, which is the thread whose journal entries
    // count as on the device's thread.
    kq_test::DeliverPostedEvents();
}

}  // namespace pipeline_test
