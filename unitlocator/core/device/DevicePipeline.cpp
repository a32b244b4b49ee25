#include "core/device/DevicePipeline.h"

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

}  // namespace

void DevicePipeline::SetUploadStopWait(unsigned long milliseconds)
{
    g_uploadStopWaitMs.store(milliseconds);
}

void DevicePipeline::SetUploadStopWindowHook(UploadStopWindowHook hook)
{
    g_uploadStopWindowHook.store(hook);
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

bool DevicePipeline::BeginOperation(DeviceInfo* device)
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
    const Phase left = PhaseWord::Unpack(word).phase;
    if (left == PhaseLogin || left == PhaseUpgrade) {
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
        OnUpgradeEvent(device, kUpgradeFailedCode, 0);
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

// ---- Login and connection results ----

void DevicePipeline::OnConnectEvent(DeviceInfo* device, int code, unsigned operation)
{
    const PhaseWord owner = LoadOwner(device);
    if (owner.phase != PhaseLogin) {
        // The operation has already ended, or a handler or the upgrade owns the device now:
        // its status stands and nobody logs it out under the handler. A first initialisation
        // ends with its save-password operation's report, which gives the device back.
        if (device->SavePasswordHandle() != nullptr &&
            DeviceHolds::HolderOf(*device) == OpInitialize) {
            DeviceHolds::Give(device);
        }
        qDebug() << "late connection code" << code << "ignored";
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
    device->SetStatus(StatusLoggedIn);
    RunStepAfterLogin(device, owner);
    EndRoadStep(device);
}

void DevicePipeline::RunStepAfterLogin(DeviceInfo* device, PhaseWord owner)
{
    const DeviceStepTable& steps = CurrentDeviceSteps();
    const int operation = device->Operation();

    switch (operation) {
    case OpUpgrade:
        // From here the upgrade codes report; the road stays open until the final one.
        LeavePhase(device, owner, PhaseUpgrade);
        device->m_upgradePending = true;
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
    // Only this operation's road is closed, and the device is free before any page hears the
    // end, so that no page goes idle while it is held.
    CurrentDeviceSteps().logout(device, kLogoutAfterLogin, owner.operation);
    DeviceHolds::Give(device);
    NotifyPages(device, true);
    EndOutcome(device, owner);
}

void DevicePipeline::QueueHandler(DeviceInfo* device, PhaseWord owner, int operation, bool priority)
{
    // The handler's own mark: the page may be told "finished" (operations 3 and 6) and a new
    // search may drop the device while the handler still waits or runs.
    if (!device->BeginWork()) {
        qDebug() << "device is being deleted; handler of operation" << operation << "dropped";
        CurrentDeviceSteps().logout(device, kLogoutAfterLogin, owner.operation);
        DeviceHolds::Give(device);
        return;
    }
    NoteQueuedStep(device, owner.operation, operation);
    CurrentDeviceSteps().addTask(kTrampolines[std::size_t(operation)], device, priority);
}

void DevicePipeline::RunQueuedStep(DeviceInfo* device, int code)
{
    unsigned operation = 0;
    if (!TakeQueuedStep(device, code, operation)) {
        // Another worker runs this handler; it gives the device back.
        return;
    }
    if (!BeginRoadStep(device, operation)) {
        // A newer operation has the device: its inputs and its road are not this handler's.
        qDebug() << "handler of operation code" << code << "of an earlier operation not run";
        DeviceHolds::Give(device);
        return;
    }
    if (const WorkTaskFunction handler = CurrentDeviceSteps().queuedHandlers[std::size_t(code)]) {
        handler(device);
    }
    EndRoadStep(device);
    if (code == OpInitialize && device->SavePasswordHandle() != nullptr) {
        // A first initialisation that started its save-password operation keeps the device
        // until that operation reports, or no longer than a login's answer is awaited.
        const uint64_t serial = DeviceHolds::SerialOf(*device);
        const unsigned long deadline = g_loginAnswerMs.load();
        InvokeOnThreadOf(device, [device, serial, deadline] {
            QTimer::singleShot(TimerMs(deadline), device,
                               [device, serial] { OnSavePasswordDeadline(device, serial); });
        });
        return;
    }
    DeviceHolds::Give(device);
}

void DevicePipeline::OnSavePasswordDeadline(DeviceInfo* device, uint64_t serial)
{
    if (serial != 0 && DeviceHolds::SerialOf(*device) == serial) {
        qDebug() << "no save-password report within the deadline; the device is free again";
        DeviceHolds::Give(device);
    }
}

void DevicePipeline::DropTask(WorkTaskFunction function, DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    const auto trampoline = std::find(kTrampolines.begin(), kTrampolines.end(), function);
    unsigned operation = 0;
    if (trampoline != kTrampolines.end() &&
        TakeQueuedStep(device, int(trampoline - kTrampolines.begin()), operation)) {
        qDebug() << "queued handler dropped; logging out";
        CurrentDeviceSteps().logout(device, kLogoutAfterLogin, operation);
        DeviceHolds::Give(device);
    } else if (IsDeviceTaskEntry(function)) {
        // A queued operation that never started gives its device back.
        DeviceHolds::Give(device);
    }
    device->EndWork();
}

// ---- Upgrade results ----

void DevicePipeline::OnUpgradeEvent(DeviceInfo* device, int code, int value)
{
    const PhaseWord owner = LoadOwner(device);
    const UpgradeCodeResult result = UpgradeCodeStatus(code);
    // The end of the upgrade closes its road: it holds the road while it does.
    const bool ending = result.final && owner.phase == PhaseUpgrade;
    if (owner.phase != PhaseUpgrade || (ending && !BeginRoadStep(device, owner.operation))) {
        if (result.final && device->m_upgradePending) {
            // Another operation took the device while the upload ran; the upgrade's page still
            // hears how it ended. The new operation's login closes the upgrade's road.
            device->m_upgradePending = false;
            device->SetStatus(result.status);
            NotifyUpgradePage(device, true);
            return;
        }
        qDebug() << "late upgrade code" << code << "ignored";
        return;
    }
    if (ending) {
        device->m_upgradePending = false;
        CurrentDeviceSteps().finishUpgrade(device);
        CurrentDeviceSteps().logout(device, kLogoutAfterUpgrade, owner.operation);
        EndRoadStep(device);
        DeviceHolds::Give(device);
        device->SetStatus(result.status);
        NotifyUpgradePage(device, true);
        // A running upload holds its own mark until it has ended.
        EndOutcome(device, owner);
        return;
    }
    if (code == kUpgradeProgressCode) {
        device->SetProgress(value);
    }
    device->SetStatus(result.status);
    NotifyUpgradePage(device, false);
}

bool DevicePipeline::UploadStarting(DeviceInfo* device, httpRequest* upload)
{
    if (!device->BeginWork()) {
        return false;
    }
    device->m_uploadThread = upload;
    return true;
}

void DevicePipeline::OnUploadFinished(DeviceInfo* device, bool ok)
{
    auto* event =
        new QUpgradeEvent(UpgradeEventType, ok ? kUpgradeAcceptedCode : kUpgradeFailedCode);
    PostDeviceEvent(device, event);
    if (device->m_uploadThread == nullptr) {
        return;  // reported already
    }
    ReleaseUploadThreads(device);
}

void DevicePipeline::ReleaseUploadThreads(DeviceInfo* device)
{
    // The upload thread is made with the device as its parent. It reports its end as its last
    // act, so it ends at once; a thread that does not is kept until it does, since deleting a
    // running thread ends the program. The upload's mark on the device goes once every such
    // thread has ended, so the thread never outlives the device it reports to.
    device->m_uploadThread = nullptr;
    const auto threads = device->findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly);
    auto running = std::make_shared<std::atomic<int>>(1);
    auto releaseOne = [device, running] {
        if (running->fetch_sub(1) == 1) {
            device->EndWork();
        }
    };
    for (QThread* thread : threads) {
        if (thread->metaObject()->indexOfMethod("SetQuitFlag()") >= 0) {
            QMetaObject::invokeMethod(thread, "SetQuitFlag", Qt::DirectConnection);
        }
        thread->quit();
        if (thread->wait(g_uploadStopWaitMs.load())) {
            kq::HandOffAcquire(thread);
            delete thread;
            continue;
        }
        qWarning() << "upload thread still running; deleted when it ends";
        thread->setParent(nullptr);
        if (const UploadStopWindowHook hook = g_uploadStopWindowHook.load()) {
            hook(thread);
        }
        running->fetch_add(1);
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto ended = [thread, once, releaseOne] {
            if (!once->exchange(true)) {
                kq::HandOffAcquire(thread);
                thread->deleteLater();
                releaseOne();
            }
        };
        QObject::connect(thread, &QThread::finished, device, ended, Qt::QueuedConnection);
        // It may have ended before the connection was made.
        if (thread->isFinished()) {
            ended();
        }
    }
    releaseOne();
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
        DevicePipeline::OnUpgradeEvent(this, upgrade->Code(), upgrade->Value());
        break;
    }
    default: QObject::customEvent(event); break;
    }
}

void DeviceInfo::checkUpgradeResult(bool ok)
{
    DevicePipeline::OnUploadFinished(this, ok);
}
