#pragma once

// The shared vocabulary of the device operations: operation codes, device statuses and the
// program's custom event numbers. The values are stored in devices and shown by number, so
// they never change.

#include <QEvent>

// The operation in work on a device, stored by the task entry function before it logs in.
enum DeviceOperation : int {
    OpModifyNetwork = 0,
    OpUpgrade = 1,
    OpSetDeviceParam = 2,
    OpRestoreDefault = 3,
    OpPtzDefault = 4,
    OpExportParam = 5,
    OpImportParam = 6,
    OpEnableNtp = 7,
    OpOnvifModifyNetwork = 8,
    OpOnvifQueryNetwork = 9,
    OpQueryVersion = 10,
    OpMatchVersion = 11,
    OpUnused12 = 12,
    OpChangePassword = 13,
    OpQueryStream = 14,
    OpSetStream = 15,
    OpSetTime = 16,
    OpSetOsd = 17,
    OpQueryOsd = 18,
    OpRecovery = 19,
    OpInitialize = 20,
    OpReboot = 21,
    OpChangeDevice = 22,
    OpQueryDeveloperMode = 23,
    OpSetDeveloperMode = 24,
};

// Result or state of a device's last operation.
enum DeviceStatus : int {
    StatusNone = -1,
    StatusLoggedIn = 0,
    StatusLoginFailed = 1,
    StatusBadLoginParams = 2,
    StatusLoginRefused = 3,
    StatusInWork = 4,
    StatusDone = 5,
    StatusFailed = 6,
    StatusUpgrade390 = 7,
    StatusUpgrade391 = 8,
    StatusUpgradeOther = 9,
    StatusUpgrade392 = 10,
    StatusUpgrade393 = 11,
    StatusUpgradeProgress = 12,  // text is followed by the progress value
    StatusUpgrade395 = 13,
    StatusUpgrade396 = 14,
    StatusUpgrade764 = 15,
    StatusExported = 16,
    StatusExportFailed = 17,
    StatusImported = 18,
    StatusImportFailed = 19,
    StatusQueryDone = 20,
    StatusQueryFailed = 21,
    StatusLogin125 = 22,
    StatusUnused23 = 23,
    StatusAlarm113 = 24,
    StatusRequestFailed = 25,
    StatusApiError = 26,
    StatusInitFailed = 27,
    StatusInitKeyExchangeFailed = 28,
    StatusInitialized = 29,
    StatusAwaitingFirstPassword = 30,
    StatusRebootFailed = 31,
    StatusRebootRequestFailed = 32,
    StatusRebooting = 33,
    StatusRebootQueued = 34,
    StatusRenameFailed = 35,
    StatusRenameRequestFailed = 36,
    StatusRenamed = 37,
    StatusRenameQueued = 38,
    StatusPasswordRulesMet = 39,
    StatusDeveloperQueryFailed = 40,
    StatusDeveloperQueryRequestFailed = 41,
    StatusDeveloperRead = 42,
    StatusDeveloperQueryQueued = 43,
    StatusUnused44 = 44,
    StatusUnused45 = 45,
    StatusUnused46 = 46,
    StatusDeveloperSetQueued = 47,
    StatusPasswordRule250 = 48,  // 48 to 56: API codes 250 to 258, in order
    StatusPasswordRule258 = 56,
    // Refused before anything was sent: the device's firmware upload runs or its answer to it is
    // awaited, and nothing else may reach the device until the upgrade ends.
    StatusBusyUpgrading = 57,
    // Refused before the login: the device's road has no call for the operation.
    StatusNotAvailable = 58,
    // Refused before anything was sent: another operation holds the device.
    StatusBusyOther = 59,
    // A stream set the device took but for the resolution, which its size table lacks: it kept
    // its own.
    StatusSetKeptResolution = 60,
    // Held for an import that waits for its turn: the batch's memory allows only so many
    // devices at once, and this one has not started its login yet.
    StatusImportWaiting = 61,
    // Nothing set: the new password is longer than the device's user field, which would keep
    // only its start. The text names the field's width (DeviceInfo::PasswordFieldLimit).
    StatusPasswordLongerThanField = 62,
};

// Whether a status says where an operation stands rather than how it ended: a refusal may show
// over it, but never over a result.
constexpr bool IsInterimStatus(int status)
{
    switch (status) {
    case StatusNone:
    case StatusLoggedIn:
    case StatusInWork:
    case StatusImportWaiting:
    case StatusUpgradeProgress:
    case StatusRebootQueued:
    case StatusRenameQueued:
    case StatusDeveloperQueryQueued:
    case StatusDeveloperSetQueued:
    case StatusBusyUpgrading:
    case StatusNotAvailable:
    case StatusBusyOther: return true;
    default: return false;
    }
}

// Custom event numbers of the program (QEvent::Type values).
enum DeviceEventType : int {
    ConnectEventType = 1000,  // QConnectEvent: login, connection or alarm code
    UpgradeEventType = 1001,  // QUpgradeEvent: upgrade code and value
    SearchDeliveredEventType = 1002,
    SearchWorkDoneEventType = 1003,
    PageWorkDoneEventType = 1004,
    LanguageChangedEventType = 1005,
    DeviceInfoWorkDoneEventType = 1006,
    RecoveryWorkDoneEventType = 1008,
    InitialWorkDoneEventType = 1010,
    RenameWorkDoneEventType = 1014,
    ControlsEnabledEventType = 1015,
    BusyEventType = 1016,
    ProtocolChangedEventType = 1017,
    DeveloperWorkDoneEventType = 1018,
};

static_assert(int(ConnectEventType) >= int(QEvent::User) &&
                  int(DeveloperWorkDoneEventType) < int(QEvent::MaxUser),
              "custom events lie in Qt's user range");
