// Device initialisation (operation 20: the first password of a device that has never been set
// up) and default restore (operation 3: every parameter group back to its defaults). Both run on
// a worker.

#include "access/ApiClient.h"
#include "access/JsonReply.h"
#include "access/MaintenanceApi.h"
#include "access/PasswordBlocks.h"
#include "access/SavePasswordRecord.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"

namespace {

// The save-password operation's port when the found record has none.
constexpr int kDefaultMediaPort = 9000;

int InitializeOverHttp(DeviceInfo& device, const PasswordInputs& change)
{
    // A password the block cannot carry as typed is refused before any request.
    if (!FitsPasswordBlock(change.newPassword)) {
        return StatusInitFailed;
    }
    const int rules = DeviceInfo::MapApiError(device.CheckPasswordRules(change));
    if (rules != StatusPasswordRulesMet) {
        return rules;
    }
    // Before the first password the device has no session: an empty cookie and a fixed token.
    ApiEndpoint endpoint = EndpointOf(device);
    endpoint.cookie.clear();
    endpoint.token = kFirstLoginToken;
    ApiClient client(endpoint);
    DeviceKeys keys;
    if (FetchDeviceKeys(client, KeyRequest::LoginPublicKey, keys) != KeyExchangeError::None) {
        return StatusInitKeyExchangeFailed;
    }
    Json::Value block;
    if (!MakePasswordBlock(keys, change.newPassword, block)) {
        return StatusInitKeyExchangeFailed;
    }
    Json::Value reply;
    if (!client.Post(kFirstPasswordPath, MakeFirstPasswordDocument(block)) ||
        (ParseJsonObject(client.LastResponse(), reply) && RepliesRefusal(reply))) {
        return StatusInitFailed;
    }
    // The first password may be set already when this fails.
    reply = Json::Value();
    if (!client.Post(kRecoverFlagsPath, MakeRecoverFlagsDocument()) ||
        (ParseJsonObject(client.LastResponse(), reply) && RepliesRefusal(reply))) {
        return StatusInitFailed;
    }
    return StatusInitialized;
}

}  // namespace

void DeviceInfo::StopSavePassword()
{
    if (m_hSavePassword != nullptr) {
        KQNetStopSavePasword(&m_hSavePassword);
        m_hSavePassword = nullptr;
    }
}

void DeviceInfo::InitializeDevice(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    // The first password as the page stored it, read once and sent as typed.
    const PasswordInputs change = device->PasswordChange();
    if (!IsKQNetRoad()) {
        device->SetStatus(InitializeOverHttp(*device, change));
        NotifyDeviceFinished(device->Observer(TableInitial), device, false);
        device->Logout(OpInitialize);
        return;
    }
    // The SDK reports the operation's end through OnConnectStatus; nothing is logged out here.
    if (!change.newPassword.isEmpty()) {
        const int port =
            device->m_record.nMediaPort != 0 ? int(device->m_record.nMediaPort) : kDefaultMediaPort;
        SavePasswordRequest request;
        if (!BuildSavePasswordRequest(device->GetIP().toLatin1().toStdString(), port, device,
                                      &DeviceInfo::OnConnectStatus, change.newPassword, request)) {
            device->SetStatus(StatusInitFailed);
        } else {
            device->StopSavePassword();
            // Its reports come under this operation's number; they end this initialisation only.
            device->m_savePasswordOperation.store(device->m_roadOperation.load());
            device->m_hSavePassword = KQNetStartSavePasword(request.Record());
            device->SetStatus(device->m_hSavePassword != nullptr ? StatusAwaitingFirstPassword
                                                                 : StatusInitFailed);
        }
    }
    NotifyDeviceFinished(device->Observer(TableInitial), device, false);
}

void DeviceInfo::RestoreDefaultParams(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    // Only a network SDK connection can carry the request; the HTTP interface has none.
    if (device->m_hConnection == nullptr) {
        device->SetStatus(StatusFailed);
    } else {
        const KQNetDefaultsBlock block = MakeRestoreAllDefaultsBlock();
        KQNetSetRecord request{};
        request.nType = KQNET_PARAM_DEFAULTS;
        request.pBlock = &block;
        device->SetStatus(KQNetSetParam(device->m_hConnection, &request) != 0 ? StatusDone
                                                                              : StatusFailed);
    }
    NotifyDeviceFinished(device->Observer(TableUpgrade), device, false);
    device->Logout(OpRestoreDefault);
}
