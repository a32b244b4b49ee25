#pragma once

// The task entry functions of the device operations: what a page queues on the worker pool for
// one device. Each stores its operation code in the device and starts the login by the device's
// road; the result arrives as an event on the device's thread, which runs the operation's step.

#include "base/pool/WorkTask.h"
#include "core/device/DeviceCodes.h"

#include <cstdint>

class DeviceInfo;

void TaskModifyNetwork(DeviceInfo* device);
void TaskUpgrade(DeviceInfo* device);
void TaskSetDeviceParam(DeviceInfo* device);
void TaskRestoreDefault(DeviceInfo* device);
void TaskPtzDefault(DeviceInfo* device);
void TaskExportParam(DeviceInfo* device);
void TaskImportParam(DeviceInfo* device);
void TaskEnableNtp(DeviceInfo* device);
void TaskOnvifModifyNetwork(DeviceInfo* device);
void TaskOnvifQueryNetwork(DeviceInfo* device);
void TaskQueryVersion(DeviceInfo* device);
void TaskMatchVersion(DeviceInfo* device);
void TaskChangePassword(DeviceInfo* device);
void TaskQueryStream(DeviceInfo* device);
void TaskSetStream(DeviceInfo* device);
void TaskSetTime(DeviceInfo* device);
void TaskSetOsd(DeviceInfo* device);
void TaskQueryOsd(DeviceInfo* device);
void TaskRecovery(DeviceInfo* device);
void TaskInitialize(DeviceInfo* device);
void TaskReboot(DeviceInfo* device);
void TaskChangeDevice(DeviceInfo* device);
void TaskQueryDeveloperMode(DeviceInfo* device);
void TaskSetDeveloperMode(DeviceInfo* device);

// The task entry function of an operation; null for 12 and unknown codes.
WorkTaskFunction DeviceTaskFunction(int operation);
// Whether `function` is what QueueDeviceTask queued for some operation (a dropped one gives its
// device back).
bool IsDeviceTaskEntry(WorkTaskFunction function);

// How a page starts an operation on a device (after storing its parameters, setting status 4
// and registering its observer slot), on the GUI thread: takes the device (DeviceHolds), queues
// the operation's task on the pool's normal queue and keeps the device alive until the task has
// run, even when a new search drops it meanwhile. False, with nothing queued, for an operation
// without a task or a device that is being deleted; also for an operation the device's road has
// no call for, which shows StatusNotAvailable, and for any operation on a device that another
// operation holds, which shows StatusBusyUpgrading when that is an upgrade and StatusBusyOther
// otherwise. A refusal's status never replaces a result the holding operation has set.
bool QueueDeviceTask(int operation, DeviceInfo* device);
// The two halves of QueueDeviceTask, for a page that holds a batch's devices from the click but
// queues them in turns: HoldDeviceTask refuses as QueueDeviceTask does and takes the device,
// returning the hold's serial (0 when refused); QueueHeldDeviceTask queues the task under that
// hold later. False, with the hold given back, when the hold is no longer the device's (a new
// search dropped it) or the device is being deleted.
uint64_t HoldDeviceTask(int operation, DeviceInfo* device);
bool QueueHeldDeviceTask(int operation, DeviceInfo* device, uint64_t hold);
// The status QueueDeviceTask would refuse the operation with now (the road first, then another
// operation's hold), or -1 when it would queue it. Pages ask before they store their inputs, so
// that a refused action changes nothing the running operation reads.
int TaskRefusal(int operation, const DeviceInfo& device);
// Shows a refusal's status on the device, unless it would replace a result of the operation
// that holds the device.
void ShowRefusal(DeviceInfo* device, int status);
// Gives a device whose task was not queued the page's `failure` status, unless the refusal has
// given it a status of its own.
void MarkRefused(DeviceInfo* device, int failure);
