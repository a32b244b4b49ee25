/*
 * Builds the table of steps the operation pipeline calls and lets another table be installed in
 * its place. Each default entry forwards to the DeviceInfo member of the same role.
 * CurrentDeviceSteps returns the installed table when there is one and the default table
 * otherwise.
 */
#include "core/device/DeviceSteps.h"

#include "base/pool/WorkThreadPool.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DevicePipeline.h"

#include <atomic>

namespace {

DeviceStepTable MakeDefaultTable()
{
    DeviceStepTable table{};
    table.connectDevice = [](DeviceInfo* device) { return device->ConnectDevice(); };
    table.checkFirstLogin = [](DeviceInfo* device) { return device->CheckFirstLogin(); };
    table.logout = [](DeviceInfo* device, int tag, unsigned operation) {
        device->Logout(tag, operation);
    };
    table.modifyNetwork = [](DeviceInfo* device) { return device->ModifyNetwork(); };
    table.upgradeFirmware = [](DeviceInfo* device) { device->UpgradeFirmware(); };
    table.finishUpgrade = [](DeviceInfo* device) { device->FinishUpgrade(); };
    table.exportParams = [](DeviceInfo* device) { device->ExportParams(); };
    table.setOnvifNetwork = [](DeviceInfo* device) { device->SetOnvifNetwork(); };

    // `table{}` value-initializes the array, so any operation code not assigned below keeps a null
    // handler.
    auto& queued = table.queuedHandlers;
    queued[OpRestoreDefault] = &DeviceInfo::RestoreDefaultParams;
    queued[OpImportParam] = &DeviceInfo::ImportParams;
    queued[OpChangePassword] = &DeviceInfo::ChangeUserPassword;
    queued[OpQueryStream] = &DeviceInfo::QueryStream;
    queued[OpSetStream] = &DeviceInfo::SetStream;
    queued[OpSetTime] = &DeviceInfo::SetDateTime;
    queued[OpSetOsd] = &DeviceInfo::SetOsd;
    queued[OpQueryOsd] = &DeviceInfo::QueryOsd;
    queued[OpRecovery] = &DeviceInfo::ResetDevice;
    queued[OpInitialize] = &DeviceInfo::InitializeDevice;
    queued[OpReboot] = &DeviceInfo::Reboot;
    queued[OpChangeDevice] = &DeviceInfo::ChangeDeviceName;
    queued[OpQueryDeveloperMode] = &DeviceInfo::QueryDeveloperMode;
    queued[OpSetDeveloperMode] = &DeviceInfo::SetDeveloperMode;

    table.addTask = [](WorkTaskFunction function, DeviceInfo* device, bool priority) {
        WorkThreadPool* pool = WorkThreadPool::Instance();
        // Every device task holds a mark; one the pool drops at its end still lets it go.
        static const bool dropHandled = (pool->SetDropHandler([](const WorkTask& task) {
            // A task the pool drops still reaches the pipeline, with its function and device.
            DevicePipeline::DropTask(task.function, task.device);
        }),
                                         true);
        (void)dropHandled;
        pool->AddTask(function, device, priority);
    };
    return table;
}

// Null means no table is installed, so CurrentDeviceSteps falls back to the default.
std::atomic<const DeviceStepTable*> g_installed{nullptr};

}  // namespace

const DeviceStepTable& DefaultDeviceSteps()
{
    // Built on the first call; C++ makes this initialization run once even when threads race.
    static const DeviceStepTable table = MakeDefaultTable();
    return table;
}

const DeviceStepTable& CurrentDeviceSteps()
{
    const DeviceStepTable* table = g_installed.load(std::memory_order_acquire);
    return table != nullptr ? *table : DefaultDeviceSteps();
}

void SetDeviceSteps(const DeviceStepTable* table)
{
    // The release store pairs with the acquire load in CurrentDeviceSteps, so a reader that sees
    // the pointer also sees the table's fields.
    g_installed.store(table, std::memory_order_release);
}
