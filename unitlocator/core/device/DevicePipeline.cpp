#include "core/device/DevicePipeline.h"

#include "access/httpRequest.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceResultCodes.h"
#include "core/device/DeviceSteps.h"
#include "core/device/DeviceTasks.h"
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <utility>

namespace {

// Logout tags of the debug output: after a login result, after an upgrade.
constexpr int kLogoutAfterLogin = 2789;
constexpr int kLogoutAfterUpgrade = 2859;

// The code a start that reaches nobody ends with: a refused login.
constexpr int kLoginRefusedCode = 105;
// The network SDK connection's alarm code.
constexpr int kAlarmCode = 113;

// A handler queued after the login. It runs the handler the step table names for its
// operation (fixed per trampoline, since the device may already carry the next operation's
// code) and then lets go of the device.
template <int Operation>
void RunQueuedHandler(DeviceInfo* device)
{
    DevicePipeline::RunQueuedStep(device, Operation);
    device->EndWork();
}

template <std::size_t... Ops>
constexpr std::array<WorkTaskFunction, sizeof...(Ops)> MakeTrampolines(std::index_sequence<Ops...>)
{
    return {&RunQueuedHandler<int(Ops)>...};
}

constexpr auto kTrampolines = MakeTrampolines(std::make_index_sequence<kDeviceOperationCount>());

// A deadline as a timer takes it.
int TimerMs(unsigned long milliseconds)
{
    return int(std::min<unsigned long>(milliseconds, INT32_MAX));
}

std::atomic<unsigned long> g_uploadStopWaitMs{DevicePipeline::kUploadStopWaitMs};
std::atomic<unsigned long> g_loginAnswerMs{DevicePipeline::kLoginAnswerMs};
std::atomic<unsigned long> g_upgradeAnswerMs{DevicePipeline::kUpgradeAnswerMs};
std::atomic<DevicePipeline::UploadStopWindowHook> g_uploadStopWindowHook{nullptr};
std::atomic<DevicePipeline::UploadStartHook> g_uploadStartHook{nullptr};

}  // namespace

void DevicePipeline::SetUploadStopWait(unsigned long milliseconds)
{
    g_uploadStopWaitMs.store(milliseconds);
}

void DevicePipeline::SetUploadStopWindowHook(UploadStopWindowHook hook)
{
    g_uploadStopWindowHook.store(hook);
}

void DevicePipeline::SetUploadStartHook(UploadStartHook hook)
{
    g_uploadStartHook.store(hook);
}

void DevicePipeline::SetAnswerDeadlines(unsigned long loginMs, unsigned long upgradeMs)
{
    g_loginAnswerMs.store(loginMs);
    g_upgradeAnswerMs.store(upgradeMs);
}

unsigned long DevicePipeline::LoginAnswerDeadline()
{
    return g_loginAnswerMs.load();
}

DevicePipeline::PhaseWord DevicePipeline::LoadOwner(const DeviceInfo* device)
{
    return PhaseWord::Unpack(device->m_pipelinePhase.load());
}

int DevicePipeline::CurrentPhase(const DeviceInfo* device)
{
    return LoadOwner(device).phase;
}

// ---- Task side ----

bool DevicePipeline::BeginOperation(DeviceInfo* device, uint64_t hold)
{
    if (!device->BeginWork()) {
        return false;
    }
    // A new operation count, so that a start check or event of an earlier operation cannot end
    // this one.
    uint32_t word = device->m_pipelinePhase.load();
    while (!device->m_pipelinePhase.compare_exchange_weak(
        word, PhaseWord::Unpack(word).NextOperation().Pack())) {
    }
    {
        // Nothing of this operation ends before its login starts, below on this thread.
        std::lock_guard<std::mutex> lock(device->m_roadHandlesLock);
        device->m_operationHold =
            DeviceInfo::OperationHold{PhaseWord::Unpack(word).NextOperation().operation, hold};
    }
    const Phase left = PhaseWord::Unpack(word).phase;
    if (left != PhaseIdle) {
        // The previous operation never reached its outcome (its road was abandoned): its road
        // mark goes with it.
        device->EndWork();
    }
    return true;
}

void DevicePipeline::StartLogin(DeviceInfo* device, bool firstLoginCheck)
{
    const PhaseWord owner = LoadOwner(device);
    const DeviceStepTable& steps = CurrentDeviceSteps();
    // The road started below reports under this operation's number, once every earlier
    // operation has let go of the device's road.
    bool started = false;
    if (HandOverRoad(device, owner.operation)) {
        // The start says itself whether a result event will come. When it will, that event ends
        // the operation, however soon it lands; the connection flag says nothing about it.
        started = firstLoginCheck ? steps.checkFirstLogin(device) : steps.connectDevice(device);
    } else {
        qDebug() << "a step of an earlier operation still uses the road; no login started";
        firstLoginCheck = false;  // the check has set no status of its own
    }
    if (started) {
        // A road that never answers must not hold the device for good.
        const unsigned long deadline = g_loginAnswerMs.load();
        InvokeOnThreadOf(device,
                         [device, owner, deadline] { ArmDeadline(device, owner, deadline); });
        return;
    }
    // Nothing will report: the operation ends as a refused login, on the device's thread.
    InvokeOnThreadOf(device, [device, owner, firstLoginCheck] {
        OnStartFailed(device, owner, firstLoginCheck);
    });
}

void DevicePipeline::OnStartFailed(DeviceInfo* device, PhaseWord owner, bool firstLoginCheck)
{
    if (LoadOwner(device) != owner) {
        return;
    }
    if (!firstLoginCheck) {
        device->SetStatus(ConnectCodeStatus(kLoginRefusedCode));
    }  // the first-login check has set the status it failed with
    EndAfterLogin(device, owner);
}

void DevicePipeline::ArmDeadline(DeviceInfo* device, PhaseWord owner, unsigned long milliseconds)
{
    QTimer::singleShot(TimerMs(milliseconds), device,
                       [device, owner] { OnDeadline(device, owner); });
}

void DevicePipeline::OnDeadline(DeviceInfo* device, PhaseWord owner)
{
    if (LoadOwner(device) != owner) {
        return;  // answered in time
    }
    if (owner.phase == PhaseUpgrade) {
        qDebug() << "no final upgrade code within the deadline; the upgrade ends failed";
        OnUpgradeEvent(device, kUpgradeFailedCode, 0, owner.operation);
        return;
    }
    qDebug() << "no login answer within the deadline; the operation ends failed";
    device->SetStatus(StatusLoginFailed);
    EndAfterLogin(device, owner);
}

bool DevicePipeline::LeavePhase(DeviceInfo* device, PhaseWord owner, Phase next)
{
    uint32_t expected = owner.Pack();
    return device->m_pipelinePhase.compare_exchange_strong(expected, owner.InPhase(next).Pack());
}

void DevicePipeline::EndOutcome(DeviceInfo* device, PhaseWord owner)
{
    if (LeavePhase(device, owner)) {
        device->EndWork();
    }
}

uint64_t DevicePipeline::HoldOf(DeviceInfo* device, unsigned operation)
{
    std::lock_guard<std::mutex> lock(device->m_roadHandlesLock);
    const DeviceInfo::OperationHold& noted = device->m_operationHold;
    return noted.operation == operation ? noted.serial : 0;
}

// ---- Login and connection results ----

void DevicePipeline::OnConnectEvent(DeviceInfo* device, int code, unsigned operation)
{
    const PhaseWord owner = LoadOwner(device);
    if (owner.phase != PhaseLogin) {
        // The operation has already ended, or its step, a handler or the upgrade owns the
        // device now: its status stands and nobody logs it out under the step.
        OnLateConnectCode(device, code, operation);
        return;
    }
    if (operation != owner.operation) {
        // Still queued from the road of an earlier operation: it says nothing about this login.
        qDebug() << "connection code" << code << "of operation" << operation << "ignored; operation"
                 << owner.operation << "is logging in";
        return;
    }
    if (code != kLoginSucceededCode) {
        // Only this operation's road is closed: a newer operation may have begun since the
        // check above and opened its own.
        device->SetStatus(ConnectCodeStatus(code));
        EndAfterLogin(device, owner);
        return;
    }
    // The step calls the SDKs on the login's road: it holds the road, so that no newer login
    // closes it under the step.
    if (!BeginRoadStep(device, owner.operation)) {
        qDebug() << "login of operation" << owner.operation
                 << "answered after a newer operation began; its step does not run";
        CurrentDeviceSteps().logout(device, kLogoutAfterLogin, owner.operation);
        return;
    }
    // The answer is taken: from here the step ends the operation, however long it takes (a save
    // dialog may stay open for minutes); the login deadline and later codes of the road find
    // the login phase left.
    const PhaseWord step = owner.InPhase(PhaseStep);
    if (!LeavePhase(device, owner, PhaseStep)) {
        EndRoadStep(device);
        return;
    }
    device->SetStatus(StatusLoggedIn);
    RunStepAfterLogin(device, step);
    EndRoadStep(device);
}

void DevicePipeline::OnLateConnectCode(DeviceInfo* device, int code, unsigned operation)
{
    // A first initialisation ends with its save-password operation's report (through the
    // connection status callback, under the initialisation's number), which gives the device
    // back; an alarm is no such report.
    if (code != kAlarmCode && device->SavePasswordHandle() != nullptr &&
        device->m_savePasswordOperation.load() == operation) {
        DeviceHolds::Give(device, HoldOf(device, operation));
    }
    qDebug() << "late connection code" << code << "of operation" << operation << "ignored";
}

void DevicePipeline::RunStepAfterLogin(DeviceInfo* device, PhaseWord owner)
{
    const DeviceStepTable& steps = CurrentDeviceSteps();
    const int operation = device->Operation();

    switch (operation) {
    case OpUpgrade:
        // From here the upgrade codes report; the road stays open until the final one.
        LeavePhase(device, owner, PhaseUpgrade);
        // Its codes and its upload's carry its number.
        device->m_upgradeOperation.store(owner.operation);
        // A device that never gives its final code must not hold the device for good; the
        // deadline leaves room for a real flash write.
        ArmDeadline(device, owner.InPhase(PhaseUpgrade), g_upgradeAnswerMs.load());
        steps.upgradeFirmware(device);
        NotifyPages(device, false);
        return;
    case OpRestoreDefault:
    case OpImportParam:
        QueueHandler(device, owner, operation, true);
        NotifyPages(device, true);
        EndOutcome(device, owner);
        return;
    case OpChangePassword:
    case OpQueryStream:
        QueueHandler(device, owner, operation, true);
        NotifyPages(device, false);
        EndOutcome(device, owner);
        return;
    case OpReboot:
    case OpChangeDevice:
    case OpQueryDeveloperMode:
    case OpSetDeveloperMode: {
        static constexpr int kQueuedStatus[] = {StatusRebootQueued, StatusRenameQueued,
                                                StatusDeveloperQueryQueued,
                                                StatusDeveloperSetQueued};
        device->SetStatus(kQueuedStatus[operation - OpReboot]);
        QueueHandler(device, owner, operation, false);
        NotifyPages(device, false);
        EndOutcome(device, owner);
        return;
    }
    case OpSetStream:
    case OpSetTime:
    case OpSetOsd:
    case OpQueryOsd:
    case OpRecovery:
    case OpInitialize:
        QueueHandler(device, owner, operation, false);
        NotifyPages(device, false);
        EndOutcome(device, owner);
        return;
    default: break;
    }

    // Steps that run here and end the operation.
    switch (operation) {
    case OpModifyNetwork: steps.modifyNetwork(device); break;
    case OpExportParam: steps.exportParams(device); break;
    case OpOnvifModifyNetwork: steps.setOnvifNetwork(device); break;
    case OpSetDeviceParam: device->SetStatus(SetDeviceParam(device)); break;
    case OpPtzDefault: device->SetStatus(PtzDefault(device)); break;
    case OpEnableNtp: device->SetStatus(EnableNtp(device)); break;
    case OpOnvifQueryNetwork: device->SetStatus(QueryOnvifNetwork(device)); break;
    case OpQueryVersion: device->SetStatus(QueryVersion(device)); break;
    default: break;  // the version match shows its column; unknown codes end as logged in
    }
    EndAfterLogin(device, owner);
}

void DevicePipeline::EndAfterLogin(DeviceInfo* device, PhaseWord owner)
{
    // The phase is left first, so that this end happens once: a deadline or a second end of
    // the same step finds it left.
    if (!LeavePhase(device, owner)) {
        qDebug() << "operation" << owner.operation << "has ended already";
        return;
    }
    // Only this operation's road is closed, and the device is free before any page hears the
    // end, so that no page goes idle while it is held.
    CurrentDeviceSteps().logout(device, kLogoutAfterLogin, owner.operation);
    DeviceHolds::Give(device, HoldOf(device, owner.operation));
    NotifyPages(device, true);
    device->EndWork();
}

void DevicePipeline::QueueHandler(DeviceInfo* device, PhaseWord owner, int operation, bool priority)
{
    // The handler's own mark: the page may be told "finished" (operations 3 and 6) and a new
    // search may drop the device while the handler still waits or runs.
    const uint64_t hold = HoldOf(device, owner.operation);
    if (!device->BeginWork()) {
        qDebug() << "device is being deleted; handler of operation" << operation << "dropped";
        CurrentDeviceSteps().logout(device, kLogoutAfterLogin, owner.operation);
        DeviceHolds::Give(device, hold);
        return;
    }
    NoteQueuedStep(device, owner.operation, operation, hold);
    CurrentDeviceSteps().addTask(kTrampolines[std::size_t(operation)], device, priority);
}

void DevicePipeline::RunQueuedStep(DeviceInfo* device, int code)
{
    unsigned operation = 0;
    uint64_t hold = 0;
    if (!TakeQueuedStep(device, code, operation, hold)) {
        // Another worker runs this handler; it gives the device back.
        return;
    }
    if (!BeginRoadStep(device, operation)) {
        // A newer operation has the device: its inputs and its road are not this handler's.
        qDebug() << "handler of operation code" << code << "of an earlier operation not run";
        DeviceHolds::Give(device, hold);
        return;
    }
    if (const WorkTaskFunction handler = CurrentDeviceSteps().queuedHandlers[std::size_t(code)]) {
        handler(device);
    }
    EndRoadStep(device);
    if (code == OpInitialize && device->SavePasswordHandle() != nullptr &&
        device->m_savePasswordOperation.load() == operation) {
        // A first initialisation that started its save-password operation keeps the device
        // until that operation reports, or no longer than a login's answer is awaited.
        const unsigned long deadline = g_loginAnswerMs.load();
        InvokeOnThreadOf(device, [device, hold, deadline] {
            QTimer::singleShot(TimerMs(deadline), device,
                               [device, hold] { OnSavePasswordDeadline(device, hold); });
        });
        return;
    }
    DeviceHolds::Give(device, hold);
}

void DevicePipeline::OnSavePasswordDeadline(DeviceInfo* device, uint64_t serial)
{
    if (serial != 0 && DeviceHolds::SerialOf(*device) == serial) {
        qDebug() << "no save-password report within the deadline; the device is free again";
        DeviceHolds::Give(device, serial);
    }
}

void DevicePipeline::DropTask(WorkTaskFunction function, DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    const auto trampoline = std::find(kTrampolines.begin(), kTrampolines.end(), function);
    unsigned operation = 0;
    uint64_t hold = 0;
    if (trampoline != kTrampolines.end() &&
        TakeQueuedStep(device, int(trampoline - kTrampolines.begin()), operation, hold)) {
        qDebug() << "queued handler dropped; logging out";
        CurrentDeviceSteps().logout(device, kLogoutAfterLogin, operation);
        DeviceHolds::Give(device, hold);
    } else if (IsDeviceTaskEntry(function)) {
        // A queued operation that never started gives back the hold its queueing took (the
        // only one this record holds until it starts).
        DeviceHolds::Give(device, DeviceHolds::SerialOf(*device));
    }
    device->EndWork();
}

// ---- Upgrade results ----

void DevicePipeline::OnUpgradeEvent(DeviceInfo* device, int code, int value, unsigned operation)
{
    const PhaseWord owner = LoadOwner(device);
    if (owner.phase != PhaseUpgrade || owner.operation != operation) {
        // An earlier upgrade's code (a late upload answer, a callback still queued) or one after
        // the end: it changes nothing of the operation that runs now.
        qDebug() << "upgrade code" << code << "of operation" << operation << "ignored";
        return;
    }
    const UpgradeCodeResult result = UpgradeCodeStatus(code);
    if (result.final) {
        EndUpgrade(device, owner, result.status);
        return;
    }
    if (code == kUpgradeProgressCode) {
        device->SetProgress(value);
    }
    device->SetStatus(result.status);
    NotifyUpgradePage(device, false);
}

void DevicePipeline::EndUpgrade(DeviceInfo* device, PhaseWord owner, int status)
{
    // The end of the upgrade closes its road: it holds the road while it does, and ends once.
    if (!BeginRoadStep(device, owner.operation)) {
        return;
    }
    if (!LeavePhase(device, owner)) {
        EndRoadStep(device);
        return;
    }
    CurrentDeviceSteps().finishUpgrade(device);
    CurrentDeviceSteps().logout(device, kLogoutAfterUpgrade, owner.operation);
    EndRoadStep(device);
    const uint64_t hold = HoldOf(device, owner.operation);
    QThread* upload = device->m_uploadThread;
    if (upload != nullptr && device->m_uploadOperation == owner.operation) {
        // Its upload still runs (the upgrade ended by its deadline or an early answer): it is
        // asked to stop, which it does within about a second, and keeps the device until its
        // thread has ended, so that no second upload runs beside it.
        if (upload->metaObject()->indexOfMethod("SetQuitFlag()") >= 0) {
            QMetaObject::invokeMethod(upload, "SetQuitFlag", Qt::DirectConnection);
        }
        device->m_uploadKeepsHold = hold;
    } else {
        DeviceHolds::Give(device, hold);
    }
    device->SetStatus(status);
    NotifyUpgradePage(device, true);
    // A running upload holds its own mark until it has ended.
    device->EndWork();
}

bool DevicePipeline::StartUpload(DeviceInfo* device, httpRequest* upload, unsigned operation)
{
    if (!device->BeginWork()) {
        delete upload;
        return false;
    }
    device->m_uploadThread = upload;
    device->m_uploadOperation = operation;
    device->m_uploadKeepsHold = 0;
    // Connected before the start, so that an upload that ends at once is still heard.
    QObject::connect(
        upload, &httpRequest::taskFinished, device,
        [device, upload, operation](bool ok) { OnUploadFinished(device, upload, operation, ok); });
    if (const UploadStartHook hook = g_uploadStartHook.load()) {
        hook(upload);
    } else {
        upload->start(QThread::InheritPriority);
    }
    if (upload->isRunning() || upload->isFinished()) {
        return true;
    }
    // QThread::start only warns when it cannot make the thread: such an upload never reports
    // and never ends, so it is undone here, before anything else of the upgrade runs, and the
    // upgrade ends now instead of leaving its hold to a thread that never ran.
    qWarning() << "upload thread could not be started";
    device->m_uploadThread = nullptr;
    device->m_uploadOperation = 0;
    delete upload;
    // The upgrade's road keeps its own mark until its end: this is never the device's last.
    device->EndWork();
    return false;
}

void DevicePipeline::OnUploadFinished(DeviceInfo* device, QThread* upload, unsigned operation,
                                      bool ok)
{
    PostDeviceEvent(device,
                    new QUpgradeEvent(UpgradeEventType,
                                      ok ? kUpgradeAcceptedCode : kUpgradeFailedCode, operation));
    if (device->m_uploadThread == nullptr || device->m_uploadOperation != operation) {
        return;  // reported already
    }
    device->m_uploadThread = nullptr;
    ReleaseUploadThread(device, upload, std::exchange(device->m_uploadKeepsHold, 0));
}

void DevicePipeline::ReleaseUploadThread(DeviceInfo* device, QThread* thread, uint64_t keptHold)
{
    // The upload thread is made with the device as its parent. It reports its end as its last
    // act, so it ends at once; a thread that does not is kept until it does, since deleting a
    // running thread ends the program. The upload's mark on the device (and the hold its ended
    // upgrade left to it) goes once the thread has ended, so the thread never outlives the
    // device it reports to and no other upload starts beside it.
    auto release = [device, keptHold] {
        DeviceHolds::Give(device, keptHold);
        device->EndWork();
    };
    if (thread == nullptr) {
        release();
        return;
    }
    if (thread->metaObject()->indexOfMethod("SetQuitFlag()") >= 0) {
        QMetaObject::invokeMethod(thread, "SetQuitFlag", Qt::DirectConnection);
    }
    thread->quit();
    if (thread->wait(g_uploadStopWaitMs.load())) {
        kq::HandOffAcquire(thread);
        delete thread;
        release();
        return;
    }
    qWarning() << "upload thread still running; deleted when it ends";
    thread->setParent(nullptr);
    if (const UploadStopWindowHook hook = g_uploadStopWindowHook.load()) {
        hook(thread);
    }
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto ended = [thread, once, release] {
        if (!once->exchange(true)) {
            kq::HandOffAcquire(thread);
            thread->deleteLater();
            release();
        }
    };
    QObject::connect(thread, &QThread::finished, device, ended, Qt::QueuedConnection);
    // It may have ended before the connection was made.
    if (thread->isFinished()) {
        ended();
    }
}

// ---- Pages ----

void DevicePipeline::NotifyPages(DeviceInfo* device, bool finished)
{
    NotifyDeviceFinished(device->SearchObserver(), device, finished, true);
    // The developer page hears only from its own operations.
    static constexpr DeviceTableKind kOrder[] = {
        TableUpgrade, TableImportExport, TablePassword, TableDeviceInfo, TableStream,
        TableOsd,     TableRecovery,     TableInitial,  TableReboot,     TableRename,
    };
    for (DeviceTableKind kind : kOrder) {
        NotifyDeviceFinished(device->Observer(kind), device, finished);
    }
}

void DevicePipeline::NotifyUpgradePage(DeviceInfo* device, bool finished)
{
    NotifyDeviceFinished(device->Observer(TableUpgrade), device, finished);
}

// ---- DeviceInfo members of the pipeline ----

void DeviceInfo::customEvent(QEvent* event)
{
    AcceptPostedEvent(event);
    switch (int(event->type())) {
    case ConnectEventType: {
        const auto* connect = static_cast<QConnectEvent*>(event);
        DevicePipeline::OnConnectEvent(this, connect->Code(), connect->Operation());
        break;
    }
    case UpgradeEventType: {
        const auto* upgrade = static_cast<QUpgradeEvent*>(event);
        DevicePipeline::OnUpgradeEvent(this, upgrade->Code(), upgrade->Value(),
                                       upgrade->Operation());
        break;
    }
    default: QObject::customEvent(event); break;
    }
}
