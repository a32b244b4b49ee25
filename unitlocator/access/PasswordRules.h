#pragma once

// The device's password rules ("/API/AccountRules/Get") and the user-range query
// ("/API/SystemConfig/User/Range"), with the result codes of these checks.

#include "access/ApiEndpoint.h"

#include <QString>

#include <json/value.h>

#include <cstddef>
#include <string>

// Result codes of the checks.
enum PasswordCheckCode : int {
    kPasswordPasses = 79,  // also returned where the check does not apply
    kDeviceRequestFailed = 202,
    kUserRangeDone = 237,
    kPasswordIsUserName = 250,
    kPasswordTooShort = 251,
    kPasswordTooLong = 252,
    kLowerCaseNotAllowed = 253,
    kUpperCaseNotAllowed = 254,
    kDigitNotAllowed = 255,
    kSpecialNotAllowed = 256,
    kSpecialNotListed = 257,
    kTooFewCharacterClasses = 258,
};

// The longest list of special characters a rules reply is read with, in characters: more than
// every byte that is neither a letter nor a digit, so no real list loses one.
constexpr std::size_t kPasswordSpecialsWidth = 256;

struct PasswordRules
{
    int minLength = 8;
    int maxLength = 16;
    bool notSameUserName = false;
    int combinations = 2;
    bool lowerAllowed = false;    // "alpha"
    bool upperAllowed = false;    // "ALPHA"
    bool digitAllowed = false;    // "digit"
    bool specialAllowed = false;  // "special"
    std::string specials;         // the allowed special characters
};

// The rules of a reply ("data" / "password"); missing or wrongly typed members keep their
// defaults, and without a "password" object no class is allowed. The special characters are
// kept as sent, cut to kPasswordSpecialsWidth.
PasswordRules ReadPasswordRules(const Json::Value& reply);

// Checks a password against rules; the first broken rule wins.
int EvaluatePassword(const PasswordRules& rules, const QString& user, const QString& password);

// The rules check, for the editions whose road record asks for it (checksPasswordRules); every
// other edition passes at once.
int CheckPasswordRules(const ApiEndpoint& endpoint, int editionId, const QString& user,
                       const QString& password);

// Which switches of the account "ADMIN" the device offers as bool. Only set, never cleared.
struct UserRangeFlags
{
    bool userSwitch = false;
    bool passwordSwitch = false;
};

// Reads a user-range reply text (zero bytes removed first); false when it is not JSON.
bool ReadUserRangeReply(const std::string& text, UserRangeFlags& flags);

// The user-range query; on the network SDK road it returns 79 at once without a request.
int QueryUserRange(const ApiEndpoint& endpoint, bool kqnetRoad, UserRangeFlags& flags);
