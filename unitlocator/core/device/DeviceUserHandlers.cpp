// The password change of the device's main account (operation 13). On the network SDK road the
// first user record takes the new password in the layout the device information selects; on the
// HTTP road the new password travels only inside a password block, next to an authentication
// block of the login password. A password that cannot go out exactly as typed is refused before
// anything of it is sent: a cut password would lock the user out.

#include "access/DeviceCommands.h"
#include "access/PasswordBlocks.h"
#include "access/UserPasswordApi.h"
#include "base/crypto/WipeString.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"

#include <cstddef>
#include <cstring>
#include <limits>

using kq_crypto::WipeString;

static_assert(DeviceInfo::kUserRecordSize == kUserRecordBytes, "user record layout");

namespace {

// The status of the HTTP road's change; nothing is sent for a password that cannot go out.
int ChangeOverHttp(DeviceInfo* device, const PasswordInputs& change)
{
    std::string loginBytes;
    WipeString wipe{loginBytes};
    if (!FitsPasswordBlock(change.newPassword) ||
        !PasswordBytes(device->LoginPassword(), loginBytes)) {
        return StatusFailed;
    }
    if (device->QueryUserRange() != kUserRangeDone) {
        return StatusQueryFailed;
    }
    const int rules = DeviceInfo::MapApiError(device->CheckPasswordRules(change));
    if (rules != StatusPasswordRulesMet) {
        return rules;
    }
    UserChangeRequest request;
    request.userName = device->LoginUser();
    request.newPassword = change.newPassword;
    request.loginPassword = device->LoginPassword();
    request.switches.userSwitch = device->UserEnableIsBool();
    request.switches.passwordSwitch = device->PasswordEnableIsBool();
    return SendUserChange(EndpointOf(*device), request) ? StatusDone : StatusFailed;
}

// Whether the device keeps the long user fields, by the user flags of its information. A failed
// read leaves the flags clear: the short fields.
bool UsesLongUserFields(KQNetHandle connection)
{
    KQNetDeviceInfo information;
    std::memset(&information, 0, sizeof information);
    KQNetGetDevInfo(connection, &information, int(sizeof information));
    return (information.byUserFlags & kLongUserFieldsFlag) != 0;
}

std::size_t UserFieldBytes(bool longFields)
{
    return longFields ? kLongUserFieldBytes : kShortUserFieldBytes;
}

// A password longer than the device's field is refused, not cut: the device would keep only its
// start and the user could no longer log in. The row names the width so the user can choose a
// password that fits.
int LongerThanField(DeviceInfo* device, bool longFields)
{
    device->SetPasswordFieldLimit(int(UserFieldBytes(longFields)));
    return StatusPasswordLongerThanField;
}

}  // namespace

void DeviceInfo::ChangeUserPassword(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    // The new password as the page stored it, read once and sent as typed.
    const PasswordInputs change = device->PasswordChange();
    device->m_userRecords.clear();
    int status = StatusFailed;
    if (!IsKQNetRoad()) {
        status = ChangeOverHttp(device, change);
    } else if (!FitsUserField(change.newPassword, kLongUserFieldBytes)) {
        // Longer than any device keeps, or not Latin-1: nothing is asked of the user records. A
        // password that is only too long is told with the width this device keeps.
        if (FitsUserField(change.newPassword, std::numeric_limits<std::size_t>::max())) {
            status = LongerThanField(device, UsesLongUserFields(device->m_hConnection));
        }
    } else {
        KQNetQueryRecord query{};
        query.nType = KQNET_PARAM_USER;
        query.nHeaderLength = int32_t(kParamHeaderSize);
        query.pfnHeader = &DeviceInfo::OnParamHeader;
        query.nRecordLength = int32_t(kUserRecordSize);
        query.pfnRecord = &DeviceInfo::OnUserRecord;
        query.pUser = device;
        if (KQNetQueryParam(device->m_hConnection, &query) != 0 && !device->m_userRecords.empty()) {
            UserRecordTexts texts;
            texts.newPassword = change.newPassword;
            texts.confirmPassword = change.confirmPassword;
            texts.userName = device->m_login.user;
            const bool longFields = UsesLongUserFields(device->m_hConnection);
            UserRecord& first = device->m_userRecords.front();
            if (!FitsUserField(change.newPassword, UserFieldBytes(longFields))) {
                status = LongerThanField(device, longFields);
            } else if (WriteUserRecord(first.data(), first.size(), longFields, texts)) {
                KQNetSetRecord set{};
                set.nType = KQNET_PARAM_USER;
                set.pRecords = device->m_userRecords.data();
                set.nRecordCount = int32_t(device->m_userRecords.size());
                if (KQNetSetParam(device->m_hConnection, &set) == 1) {
                    status = StatusDone;
                }
            }
        }
    }
    device->m_userRecords.clear();
    device->SetStatus(status);
    NotifyDeviceFinished(device->Observer(TablePassword), device, false);
    device->Logout(OpChangePassword);
}
