#include "core/device/DeviceTasks.h"

#include "core/device/DeviceInfo.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceRoad.h"
#include "core/device/DeviceSteps.h"

#include <array>
#include <utility>

namespace {

enum class LoginKind { Connect, FirstLoginCheck };

// Steps 2 and 3 of every task: the operation code, then the login. A device that is being
// deleted starts nothing.
void StartOperation(DeviceInfo* device, int operation, LoginKind login = LoginKind::Connect)
{
    if (device == nullptr || !DevicePipeline::BeginOperation(device)) {
        return;
    }
    device->SetOperation(operation);
    DevicePipeline::StartLogin(device, login == LoginKind::FirstLoginCheck);
}

// The task a page queues: the entry function, then the queue mark is let go.
template <WorkTaskFunction Task>
void RunMarkedTask(DeviceInfo* device)
{
    Task(device);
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

bool QueueDeviceTask(int operation, DeviceInfo* device)
{
    if (device == nullptr || !IsKnownOperation(operation)) {
        return false;
    }
    // What the road can never carry is refused first, before the login, so nothing reaches the
    // device; the row says why.
    if (!RoadCarriesOperation(*device, operation)) {
        device->SetStatus(StatusNotAvailable);
        return false;
    }
    // Pages queue on the device's thread, where the upgrade's phase begins with its login answer
    // and ends with its final code. Nothing reaches the device meanwhile; the row says why.
    if (DevicePipeline::CurrentPhase(device) == DevicePipeline::PhaseUpgrade) {
        device->SetStatus(StatusBusyUpgrading);
        return false;
    }
    const WorkTaskFunction marked = kTasks[std::size_t(operation)].marked;
    if (marked == nullptr || !device->BeginWork()) {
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
