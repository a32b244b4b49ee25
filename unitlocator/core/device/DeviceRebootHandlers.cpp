// Reboot (operation 21) and reset of chosen parameter groups (operation 19). Both run on a
// worker, set the device's final status, redraw their page's row and log the device out.

#include "access/DeviceCommands.h"
#include "access/MaintenanceApi.h"
#include "access/PasswordBlocks.h"
#include "base/crypto/WipeString.h"
#include "base/edition/RoadEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"

static_assert(DeviceInfo::kMediaResetGroupCount == int(MediaResetGroupCount), "media groups");
static_assert(DeviceInfo::kHttpResetGroupCount == int(HttpResetGroupCount), "HTTP groups");
static_assert(DeviceInfo::kOfferedResetGroupCount == int(OfferedResetGroupCount), "offered");

namespace {

void FinishQueued(DeviceInfo* device, DeviceTableKind page, int tag)
{
    NotifyDeviceFinished(device->Observer(page), device, false);
    device->Logout(tag);
}

int RebootOverHttp(DeviceInfo& device)
{
    switch (SendReboot(EndpointOf(device), device.LoginPassword())) {
    case RebootOutcome::Rebooting: return StatusRebooting;
    case RebootOutcome::Refused: return StatusRebootFailed;
    case RebootOutcome::RequestFailed: break;
    }
    return StatusRebootRequestFailed;
}

int ResetOverHttp(DeviceInfo& device)
{
    std::string password;
    kq_crypto::WipeString wipe{password};
    // A login password that cannot go out as typed: nothing is sent, not even the range query.
    if (!PasswordBytes(device.LoginPassword(), password)) {
        return StatusRequestFailed;
    }
    device.QueryResetRange();
    BatchResetRequest request;
    request.offered = device.OfferedResetGroups();
    request.groups = device.ResetChoice().http;
    request.clearPassword =
        RoadEditionFor(KQAppSetting::Instance()->EditionId()).resetSendsLoginPassword;
    switch (SendReset(EndpointOf(device), device.LoginPassword(), request)) {
    case ResetOutcome::NotSent: return StatusRequestFailed;
    case ResetOutcome::PostFailed:
    case ResetOutcome::Refused:
        // A readable reply that says anything but "success" is the device refusing the reset.
        return StatusFailed;
    case ResetOutcome::Accepted:
    case ResetOutcome::NoVerdict: break;
    }
    return StatusDone;
}

}  // namespace

void DeviceInfo::Reboot(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    if (IsKQNetRoad()) {
        KQNetRemoteCommandRecord record{};
        record.nCommand = KQNET_REMOTE_REBOOT;
        record.pUser = device;
        record.pfnNotify = &NoOpCallback;
        device->SetStatus(KQNetRemoteTest(device->m_hConnection, &record) != 0
                              ? StatusRebooting
                              : StatusRebootFailed);
    } else {
        device->SetStatus(RebootOverHttp(*device));
    }
    FinishQueued(device, TableReboot, OpReboot);
}

void DeviceInfo::ResetDevice(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    // The reset follows the device protocol alone, whatever the edition.
    if (KQAppSetting::Instance()->DeviceProtocol() != 0) {
        const KQNetDefaultsBlock block = MakeResetDefaultsBlock(device->ResetChoice().media);
        KQNetSetRecord request{};
        request.nType = KQNET_PARAM_DEFAULTS;
        request.pBlock = &block;
        device->SetStatus(KQNetSetParam(device->m_hConnection, &request) != 0 ? StatusDone
                                                                              : StatusFailed);
    } else {
        device->SetStatus(ResetOverHttp(*device));
    }
    FinishQueued(device, TableRecovery, OpRecovery);
}
