#pragma once

// Test kit of the operation pipeline: a step table that records every road, step, handler and
// pool submission, pages that record their hooks, and the settings of either road.

#include "access/httpRequest.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceSteps.h"
#include "tests/support/CoreApp.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Reaches the device members that only the login roads and the upload set.
struct DevicePipelineTestAccess
{
    static void SetConnectionHandle(DeviceInfo& device, KQNetHandle handle);
    static KQNetHandle* ConnectionHandleCell(DeviceInfo& device);
    // Marks the upgrade's upload as running for the current operation, as a thread that never
    // runs.
    static void SetUploadRunning(DeviceInfo& device, bool running);
    // The upload of `operation` reports its end, as the upload's own connection does.
    static void ReportUpload(DeviceInfo& device, QThread* thread, unsigned operation, bool ok);
    // A save-password operation started by the initialisation `operation` (null: none).
    static void SetSavePassword(DeviceInfo& device, KQNetHandle handle, unsigned operation);
    // The step of `operation` ends once more, as a second end of one step would.
    static void EndStepAgain(DeviceInfo& device, unsigned operation);
    static bool IsUploadSet(const DeviceInfo& device);
    // The number of the device's current operation.
    static unsigned RunningOperation(const DeviceInfo& device);
    static int Phase(const DeviceInfo& device);
    static void SetResetKind(DeviceInfo& device, int kind);
    // The inputs of a network change exactly as given (the page's setter fills empty ones from
    // the device's record).
    static void SetNetworkInputs(DeviceInfo& device, const QString& ip, const QString& netmask,
                                 const QString& gateway, uint16_t httpPort, int httpPortHttpRoad,
                                 int mode);
};

namespace pipeline_test {

// Loads edition 0 with numbered language texts (text n reads "T<n>") on the network SDK road
// (device protocol 1) or the HTTP road (device protocol 0).
void UseRoad(bool kqnetRoad);

// The address of the device MakeDevice makes unless told, and the password the tests log in
// with (also the marker their output scans look for).
constexpr const char* kDeviceAddress = "10.1.1.20";
constexpr const char* kDevicePassword = "S3cr3t-1";

std::unique_ptr<DeviceInfo> MakeDevice(const char* ip = kDeviceAddress);
// A device of its own MAC at `ip`: factory-fresh devices share one address.
std::unique_ptr<DeviceInfo> MakeDevice(const char* ip, const std::string& mac);

// The pipeline's own guards (the phase word, the road hand-over, the late-event checks) stand
// behind the device holds, which refuse a second operation while the first holds the device.
// Tests reach them by submitting an operation's task entry to the pool as QueueDeviceTask would,
// with the work mark of a queued task but without taking the device. Checks that QueueDeviceTask
// refuses it first.
void SubmitBehindTheHold(int operation, DeviceInfo* device);

// What happened, in order: "<what>" plus where it ran.
struct JournalEntry
{
    std::string what;
    DeviceInfo* device = nullptr;
    bool onDeviceThread = false;
};

struct QueuedTask
{
    WorkTaskFunction function = nullptr;
    DeviceInfo* device = nullptr;
    bool priority = false;
};

// Installs the recording step table for its lifetime. Roads, direct steps and handlers only
// record themselves (and the logout clears the connection flag); `onConnect` and friends let a
// test play the device's part. Submitted tasks wait in Queued() until the test runs them.
class StepRecorder
{
public:
    StepRecorder();
    ~StepRecorder();

    static StepRecorder& Current();

    void Record(DeviceInfo* device, const std::string& what);
    std::vector<std::string> Journal(DeviceInfo* device = nullptr) const;
    std::vector<JournalEntry> Entries() const;
    void ClearJournal();

    std::vector<QueuedTask> TakeQueued();
    // Runs the submitted tasks, oldest first, on a thread of their own (as a pool thread would),
    // including tasks they submit; returns how many ran.
    int RunQueuedOnWorker();

    std::function<void(DeviceInfo*)> onConnect;          // default: the start fails
    std::function<void(DeviceInfo*)> onCheckFirstLogin;  // default: nothing
    std::function<void(DeviceInfo*)> onUpgradeFirmware;  // default: nothing
    std::function<void(DeviceInfo*)> onExportParams;     // default: nothing
    std::function<void(DeviceInfo*, int op)> onHandler;  // default: nothing
    std::function<void(DeviceInfo*)> onTaskStarting;     // default: nothing

private:
    DeviceStepTable m_table{};
    mutable std::mutex m_mutex;
    std::vector<JournalEntry> m_entries;
    std::vector<QueuedTask> m_queued;
};

// Stands in for an upgrade's upload thread: the upload's own class with its transfer replaced by
// a report of `ok`, started and wired as the upgrade starts the real one (DevicePipeline::
// StartUpload), so it reports its end exactly as the real one does. The report is its last act;
// the thread may be held until released, before its report (a stalled upload) or after it (a
// thread that does not end). It ignores a stop.
class FakeUpload : public httpRequest
{
public:
    enum class Hold { None, BeforeReport, AfterReport };
    // Makes the upload (a child of the device) and starts it for the device's upgrade; null when
    // the start was refused or failed (the upload is then gone).
    static FakeUpload* Start(DeviceInfo* device, bool ok, Hold hold = Hold::None);
    void Release() { m_release.release(); }

protected:
    void run() override;

private:
    FakeUpload(DeviceInfo* device, bool ok, Hold hold) : httpRequest(device), m_ok(ok), m_hold(hold)
    {
    }

    bool m_ok;
    Hold m_hold;
    QSemaphore m_release;
};

// Posts a login or connection code to the device, as a road's callback does: for the operation
// whose road was started last, or for the given operation.
void PostConnectCode(DeviceInfo* device, int code);
void PostConnectCode(DeviceInfo* device, int code, unsigned operation);
// An upgrade code of the operation whose road was started last, or of the given operation.
void PostUpgradeCode(DeviceInfo* device, int code, int value = 0);
void PostUpgradeCodeOf(DeviceInfo* device, unsigned operation, int code, int value = 0);

// A batch page or the search page that records each hook call in the recorder's journal as
// "page<kind>:<finished>" or "search:<wholeRow>,<finished>".
class RecordingPage : public DeviceBatchObserver
{
public:
    explicit RecordingPage(int kind) : m_kind(kind) {}
    void OnDeviceFinished(DeviceInfo* device, bool finished) override;

private:
    int m_kind;
};

class RecordingSearchPage : public DeviceSearchObserver
{
public:
    void OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished) override;
};

// Every page of the program observing one device (the developer page included).
class AllPages
{
public:
    AllPages();
    void Observe(DeviceInfo& device);

private:
    RecordingSearchPage m_search;
    std::vector<std::unique_ptr<RecordingPage>> m_pages;
};

// Delivers posted events (and deferred deletes) until `done` holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return kq_test::PumpUntil(done, timeoutMs);
}
void PumpEvents();

}  // namespace pipeline_test
