/*
 * Turns the codes a device reports into statuses: login and connection codes into a status,
 * upgrade codes into a status plus whether the upgrade has ended, and API error codes into a
 * status.
 */
#include "core/device/DeviceResultCodes.h"

#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"

int ConnectCodeStatus(int code)
{
    switch (code) {
    case kLoginSucceededCode: return StatusLoggedIn;
    case 103: return StatusBadLoginParams;
    case 104:
    case 112: return StatusLoginRefused;
    case 113: return StatusAlarm113;
    case 125: return StatusLogin125;
    default: return StatusLoginFailed;  // 2, 3, 4, 105 to 109 and anything unknown
    }
}

UpgradeCodeResult UpgradeCodeStatus(int code)
{
    // Only the progress and preparing codes leave the upgrade running; every other code, listed or
    // not, ends it.
    switch (code) {
    case 390: return {StatusUpgrade390, true};
    case 391: return {StatusUpgrade391, true};
    case 392: return {StatusUpgrade392, true};
    case 393: return {StatusUpgrade393, true};
    case kUpgradeProgressCode: return {StatusUpgradeProgress, false};
    case 395: return {StatusUpgrade395, true};
    case 396: return {StatusUpgrade396, true};
    case kUpgradePreparingCode: return {StatusUpgrade764, false};
    default: return {StatusUpgradeOther, true};
    }
}

int DeviceInfo::MapApiError(int code)
{
    if (code == 79) {
        return StatusPasswordRulesMet;
    }
    if (code >= 250 && code <= 258) {
        // Code 253, for example, gives StatusPasswordRule250 + 3, so these statuses must stay
        // consecutive in code order.
        return StatusPasswordRule250 + (code - 250);
    }
    return StatusApiError;
}
