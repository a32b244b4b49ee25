#include "core/device/DeviceTasks.h"

#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceRoad.h"
#include "core/device/DeviceSteps.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

enum class LoginKind { Connect, FirstLoginCheck };

// Set by a task entry that handed its device to the pipeline, which gives the device back when
// the operation's last step has returned.
thread_local bool t_handedToPipeline = false;
// The serial of the hold the running task entry's queueing took; 0 for an entry run without
// one.
thread_local uint64_t t_taskHold = 0;

// Steps 2 and 3 of every task: the operation code, then the login. A device that is being
// deleted starts nothing.
void StartOperation(DeviceInfo* device, int operation, LoginKind login = LoginKind::Connect)
{
    if (device == nullptr || !DevicePipeline::BeginOperation(device, t_taskHold)) {
        return;
    }
    t_handedToPipeline = true;
    device->SetOperation(operation);
    DevicePipeline::StartLogin(device, login == LoginKind::FirstLoginCheck);
}

// The task a page queues: the entry function, then the queue mark is let go. A panel action
// that took the device's address since the task was queued ends it refused, before anything
// is sent.
template <WorkTaskFunction Task>
void RunMarkedTask(DeviceInfo* device)
{
    if (const auto seam = CurrentDeviceSteps().taskStarting) {
        seam(device);
    }
    // The hold QueueDeviceTask took for this entry: the record holds no other until the
    // operation has ended.
    const uint64_t hold = DeviceHolds::SerialOf(*device);
    if (DeviceHolds::AddressHeld(*device)) {
        ShowRefusal(device, StatusBusyOther);
        DeviceHolds::Give(device, hold);
        DevicePipeline::TellRefused(device);
    } else {
        t_handedToPipeline = false;
        t_taskHold = hold;
        Task(device);
        if (!t_handedToPipeline) {
            DeviceHolds::Give(device, hold);  // nothing started, or the step ran here
        }
        t_handedToPipeline = false;
        t_taskHold = 0;
    }
    device->EndWork();
}

struct TaskEntry
{
    WorkTaskFunction task;
    WorkTaskFunction marked;
};

template <WorkTaskFunction Task>
constexpr TaskEntry Entry()
{
    return {Task, &RunMarkedTask<Task>};
}

const std::array<TaskEntry, kDeviceOperationCount> kTasks = {{
    Entry<&TaskModifyNetwork>(),
    Entry<&TaskUpgrade>(),
    Entry<&TaskSetDeviceParam>(),
    Entry<&TaskRestoreDefault>(),
    Entry<&TaskPtzDefault>(),
    Entry<&TaskExportParam>(),
    Entry<&TaskImportParam>(),
    Entry<&TaskEnableNtp>(),
    Entry<&TaskOnvifModifyNetwork>(),
    Entry<&TaskOnvifQueryNetwork>(),
    Entry<&TaskQueryVersion>(),
    Entry<&TaskMatchVersion>(),
    {nullptr, nullptr},  // 12 is not used
    Entry<&TaskChangePassword>(),
    Entry<&TaskQueryStream>(),
    Entry<&TaskSetStream>(),
    Entry<&TaskSetTime>(),
    Entry<&TaskSetOsd>(),
    Entry<&TaskQueryOsd>(),
    Entry<&TaskRecovery>(),
    Entry<&TaskInitialize>(),
    Entry<&TaskReboot>(),
    Entry<&TaskChangeDevice>(),
    Entry<&TaskQueryDeveloperMode>(),
    Entry<&TaskSetDeveloperMode>(),
}};

bool IsKnownOperation(int operation)
{
    return operation >= 0 && operation < kDeviceOperationCount;
}

}  // namespace

void TaskModifyNetwork(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    if (!IsKQNetRoad()) {
        StartOperation(device, OpModifyNetwork);
        return;
    }
    // The network SDK changes the network without a login, here on the pool thread, and the
    // change tells the search page itself. No login result is awaited.
    if (!device->BeginWork()) {
        return;
    }
    device->SetOperation(OpModifyNetwork);
    CurrentDeviceSteps().modifyNetwork(device);
    device->EndWork();
}

void TaskUpgrade(DeviceInfo* device)
{
    StartOperation(device, OpUpgrade);
}
void TaskSetDeviceParam(DeviceInfo* device)
{
    StartOperation(device, OpSetDeviceParam);
}
void TaskRestoreDefault(DeviceInfo* device)
{
    StartOperation(device, OpRestoreDefault);
}
void TaskPtzDefault(DeviceInfo* device)
{
    StartOperation(device, OpPtzDefault);
}
void TaskExportParam(DeviceInfo* device)
{
    StartOperation(device, OpExportParam);
}
void TaskImportParam(DeviceInfo* device)
{
    StartOperation(device, OpImportParam);
}
void TaskEnableNtp(DeviceInfo* device)
{
    StartOperation(device, OpEnableNtp);
}
void TaskOnvifModifyNetwork(DeviceInfo* device)
{
    StartOperation(device, OpOnvifModifyNetwork);
}
void TaskOnvifQueryNetwork(DeviceInfo* device)
{
    StartOperation(device, OpOnvifQueryNetwork);
}
void TaskQueryVersion(DeviceInfo* device)
{
    StartOperation(device, OpQueryVersion);
}
void TaskMatchVersion(DeviceInfo* device)
{
    StartOperation(device, OpMatchVersion);
}
void TaskChangePassword(DeviceInfo* device)
{
    StartOperation(device, OpChangePassword);
}
void TaskQueryStream(DeviceInfo* device)
{
    StartOperation(device, OpQueryStream);
}
void TaskSetStream(DeviceInfo* device)
{
    StartOperation(device, OpSetStream);
}
void TaskSetTime(DeviceInfo* device)
{
    StartOperation(device, OpSetTime);
}
void TaskSetOsd(DeviceInfo* device)
{
    StartOperation(device, OpSetOsd);
}
void TaskQueryOsd(DeviceInfo* device)
{
    StartOperation(device, OpQueryOsd);
}

void TaskRecovery(DeviceInfo* device)
{
    // Only the two reset kinds a page can choose start anything.
    if (device != nullptr && (device->ResetChoice().kind == ResetInputs::MediaGroups ||
                              device->ResetChoice().kind == ResetInputs::HttpGroups)) {
        StartOperation(device, OpRecovery);
    }
}

void TaskInitialize(DeviceInfo* device)
{
    StartOperation(device, OpInitialize, LoginKind::FirstLoginCheck);
}

void TaskReboot(DeviceInfo* device)
{
    StartOperation(device, OpReboot);
}
void TaskChangeDevice(DeviceInfo* device)
{
    StartOperation(device, OpChangeDevice);
}
void TaskQueryDeveloperMode(DeviceInfo* device)
{
    StartOperation(device, OpQueryDeveloperMode);
}
void TaskSetDeveloperMode(DeviceInfo* device)
{
    StartOperation(device, OpSetDeveloperMode);
}

WorkTaskFunction DeviceTaskFunction(int operation)
{
    return IsKnownOperation(operation) ? kTasks[std::size_t(operation)].task : nullptr;
}

int TaskRefusal(int operation, const DeviceInfo& device)
{
    // What the road can never carry is refused first, before the login, so nothing reaches the
    // device; then what another operation holds.
    if (!RoadCarriesOperation(device, operation)) {
        return StatusNotAvailable;
    }
    switch (DeviceHolds::HolderOf(device)) {
    case -1: return -1;
    case OpUpgrade: return StatusBusyUpgrading;
    default: return StatusBusyOther;
    }
}

void ShowRefusal(DeviceInfo* device, int status)
{
    // A refusal shows over where the holding operation stands, never over its result.
    if (DeviceHolds::HolderOf(*device) == -1 || IsInterimStatus(device->Status())) {
        device->SetStatus(status);
    }
}

bool IsDeviceTaskEntry(WorkTaskFunction function)
{
    return function != nullptr &&
           std::any_of(kTasks.begin(), kTasks.end(),
                       [function](const TaskEntry& entry) { return entry.marked == function; });
}

bool QueueDeviceTask(int operation, DeviceInfo* device)
{
    const uint64_t hold = HoldDeviceTask(operation, device);
    return hold != 0 && QueueHeldDeviceTask(operation, device, hold);
}

uint64_t HoldDeviceTask(int operation, DeviceInfo* device)
{
    if (device == nullptr || !IsKnownOperation(operation) ||
        kTasks[std::size_t(operation)].marked == nullptr) {
        return 0;
    }
    const int refusal = TaskRefusal(operation, *device);
    if (refusal != -1) {
        ShowRefusal(device, refusal);
        return 0;
    }
    // One operation per device: nothing reaches a device that another operation holds.
    const uint64_t hold = DeviceHolds::Take(device, operation);
    if (hold == 0) {
        ShowRefusal(device, StatusBusyOther);
    }
    return hold;
}

bool QueueHeldDeviceTask(int operation, DeviceInfo* device, uint64_t hold)
{
    if (device == nullptr || !IsKnownOperation(operation) || hold == 0) {
        return false;
    }
    const WorkTaskFunction marked = kTasks[std::size_t(operation)].marked;
    // The task's entry reads the hold back from the record: it must still be this one.
    if (marked == nullptr || DeviceHolds::SerialOf(*device) != hold) {
        DeviceHolds::Give(device, hold);
        return false;
    }
    if (!device->BeginWork()) {
        DeviceHolds::Give(device, hold);
        return false;
    }
    CurrentDeviceSteps().addTask(marked, device, false);
    return true;
}

void MarkRefused(DeviceInfo* device, int failure)
{
    if (device->Status() == StatusInWork) {
        device->SetStatus(failure);
    }
}
