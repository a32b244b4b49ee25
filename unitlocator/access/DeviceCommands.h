#pragma once

// The commands of the devices' HTTP JSON interface that the batch handlers and the one-device
// panel both send: reboot, reset of parameter groups, the password change of the login user and
// the queries these need. Each takes the endpoint and plain values, sets up its own client and
// key exchange and reads the verdict; none knows a device record or a widget. Pages reach the
// device protocol only through this header.

#include "access/ApiEndpoint.h"
#include "access/PasswordRules.h"
#include "access/ResetGroups.h"

#include <QString>

#include <array>

// How a reboot request ended.
enum class RebootOutcome {
    Rebooting,      // the reply's "result" is "success"
    Refused,        // a readable reply that says anything else
    RequestFailed,  // key exchange failed, or a reply that is not JSON
};

// Salt exchange, authentication block of the login password, "/API/Maintenance/DeviceReboot/Set".
RebootOutcome SendReboot(const ApiEndpoint& endpoint, const QString& loginPassword);

// How a reset request ended.
enum class ResetOutcome {
    NotSent,     // key exchange failed, or (batch) a login password that cannot go as typed
    PostFailed,  // the reset request itself failed
    Accepted,    // the reply's "result" is "success"
    Refused,     // the reply carries a "result" other than "success"
    NoVerdict,   // posted, but the reply has no "result" or is not JSON
};

// Asks the device which groups it can reset ("/API/Maintenance/Reset/Range"); true when the
// reply was read, and `offered` then holds its answer.
bool FetchResetRange(const ApiEndpoint& endpoint, std::array<bool, kResetRangeGroupCount>& offered);

// The batch reset: the groups the reset page chose in the device record's order, sent where the
// device offers them. With `clearPassword` the login password goes as plain text instead of an
// authentication block (the key exchange runs all the same).
struct BatchResetRequest
{
    OfferedResetGroups offered{};
    HttpResetGroups groups{};
    bool clearPassword = false;
};
ResetOutcome SendReset(const ApiEndpoint& endpoint, const QString& loginPassword,
                       const BatchResetRequest& request);

// The panel's reset: its ticks, sent in the panel's own member order where the device offers
// them.
struct PanelResetRequest
{
    OfferedResetGroups offered{};
    PanelResetGroups groups{};
};
ResetOutcome SendReset(const ApiEndpoint& endpoint, const QString& loginPassword,
                       const PanelResetRequest& request);

// The password change of the login user over "/API/SystemConfig/User/Set". The switches are
// those of the last user-range query; with `emptyFlagFollowsPassword` "password_empty" says
// whether the new password is empty, else it is always false.
struct UserChangeRequest
{
    QString userName;
    QString newPassword;
    QString loginPassword;
    UserRangeFlags switches;
    bool emptyFlagFollowsPassword = false;
};
// True when the device took the new password.
bool SendUserChange(const ApiEndpoint& endpoint, const UserChangeRequest& request);
