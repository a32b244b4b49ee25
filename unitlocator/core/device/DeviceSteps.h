#pragma once

// What the operation pipeline hands work to: the login roads, the operation handlers and the
// worker pool. The program always runs the default table; tests install their own to stand in
// for devices and handlers and to watch the order of the calls.

#include "base/pool/WorkTask.h"
#include "core/device/DeviceCodes.h"

#include <array>

class DeviceInfo;

constexpr int kDeviceOperationCount = OpSetDeveloperMode + 1;

struct DeviceStepTable
{
    // Login roads. Each says whether it started: true when a result event will reach the
    // device (a road handle was made or an event was posted), false when nothing will.
    bool (*connectDevice)(DeviceInfo* device);
    bool (*checkFirstLogin)(DeviceInfo* device);
    // Closes what the login of `operation` (the pipeline's operation number) opened.
    void (*logout)(DeviceInfo* device, int tag, unsigned operation);

    // Steps called directly on the device's thread after the login.
    int (*modifyNetwork)(DeviceInfo* device);
    void (*upgradeFirmware)(DeviceInfo* device);
    void (*finishUpgrade)(DeviceInfo* device);
    void (*exportParams)(DeviceInfo* device);
    void (*setOnvifNetwork)(DeviceInfo* device);

    // Handler queued on the pool after the login, by operation code; null where none.
    std::array<WorkTaskFunction, kDeviceOperationCount> queuedHandlers;

    // Submits a task to the worker pool.
    void (*addTask)(WorkTaskFunction function, DeviceInfo* device, bool priority);

    // For tests: called as a queued operation's task entry starts on its worker, before it
    // checks that nothing else holds the device. Null (the default) calls nothing.
    void (*taskStarting)(DeviceInfo* device);
};

const DeviceStepTable& DefaultDeviceSteps();
const DeviceStepTable& CurrentDeviceSteps();

// Installs a table (null restores the default). The table must outlive its use; change it only
// while no operation runs.
void SetDeviceSteps(const DeviceStepTable* table);
