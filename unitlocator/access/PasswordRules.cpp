/*
 * Reads the device's password rules from a parsed reply, checks a password against them, and reads
 * the user-range reply into switch flags. ReadPasswordRules gives EvaluatePassword the rules it
 * checks, and EvaluatePassword returns the first failing code or kPasswordPasses.
 */
#include "access/PasswordRules.h"

#include "access/DeviceText.h"
#include "access/JsonReply.h"

#include <QByteArray>

#include <algorithm>

namespace {

// A member that is missing or not an int keeps the fallback, which the caller passes as the
// current default.
int IntMember(const Json::Value& object, const char* name, int fallback)
{
    const Json::Value& member = JsonMember(object, name);
    return member.isInt() ? member.asInt() : fallback;
}

}  // namespace

PasswordRules ReadPasswordRules(const Json::Value& reply)
{
    PasswordRules rules;
    const Json::Value& password = JsonMember(JsonMember(reply, "data"), "password");
    // Without a "password" object every member keeps its default, so all four class flags stay
    // false.
    if (!password.isObject()) {
        return rules;
    }
    rules.minLength = IntMember(password, "min_length", rules.minLength);
    rules.maxLength = IntMember(password, "max_length", rules.maxLength);
    const Json::Value& same = JsonMember(password, "not_same_username");
    // Only a JSON true turns the rule on; a string "true" or a number leaves it off.
    rules.notSameUserName = same.isBool() && same.asBool();
    rules.combinations = IntMember(password, "character_combinations_num", rules.combinations);
    const Json::Value& classes = JsonMember(password, "character_combinations");
    // Names are matched case-sensitively, so "ALPHA" allows upper case and "alpha" lower case;
    // unknown names and non-string entries are skipped.
    if (classes.isArray()) {
        for (const Json::Value& entry : classes) {
            if (!entry.isString()) {
                continue;
            }
            const std::string name = entry.asString();
            rules.upperAllowed |= name == "ALPHA";
            rules.lowerAllowed |= name == "alpha";
            rules.digitAllowed |= name == "digit";
            rules.specialAllowed |= name == "special";
        }
    }
    // The list is read only when special characters are allowed; otherwise it stays empty.
    if (rules.specialAllowed) {
        rules.specials = CutDeviceBytes(JsonString(password, "special"), kPasswordSpecialsWidth);
    }
    return rules;
}

int EvaluatePassword(const PasswordRules& rules, const QString& user, const QString& password)
{
    // Checks run in a fixed order: user name, then length, then each byte's class, then the class
    // count.
    if (rules.notSameUserName && password == user) {
        return kPasswordIsUserName;
    }
    // Length counts QString characters: with the defaults, a 7-character password gives
    // kPasswordTooShort and a 17-character one gives kPasswordTooLong.
    if (password.size() < rules.minLength) {
        return kPasswordTooShort;
    }
    if (password.size() > rules.maxLength) {
        return kPasswordTooLong;
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool special = false;
    const QByteArray bytes = password.toLatin1();
    for (const char c : bytes) {
        if (c >= 'a' && c <= 'z') {
            if (!rules.lowerAllowed) {
                return kLowerCaseNotAllowed;
            }
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            if (!rules.upperAllowed) {
                return kUpperCaseNotAllowed;
            }
            upper = true;
        } else if (c >= '0' && c <= '9') {
            if (!rules.digitAllowed) {
                return kDigitNotAllowed;
            }
            digit = true;
        } else {
            // Every other byte, accented letters included, is a special character.
            if (!rules.specialAllowed) {
                return kSpecialNotAllowed;
            }
            // The byte must also appear in the device's list: with specials "!@", a '#' gives
            // kSpecialNotListed.
            if (rules.specials.find(c) == std::string::npos) {
                return kSpecialNotListed;
            }
            special = true;
        }
    }
    // Example: "abcd1234" has lower and digit, so present is 2 and it passes when combinations is
    // 2; when combinations is 3 it gives kTooFewCharacterClasses.
    const int present = int(lower) + int(upper) + int(digit) + int(special);
    return present < rules.combinations ? kTooFewCharacterClasses : kPasswordPasses;
}

bool ReadUserRangeReply(const std::string& text, UserRangeFlags& flags)
{
    std::string cleaned = text;
    // Zero bytes are stripped first so that a reply padded with terminators still parses.
    cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\0'), cleaned.end());
    Json::Value reply;
    if (!ParseJsonObject(cleaned, reply)) {
        return false;
    }
    const Json::Value& admin = JsonMember(
        JsonMember(JsonMember(JsonMember(JsonMember(reply, "data"), "user_info"), "items"),
                   "ADMIN"),
        "items");
    // Each flag is set only when the member's "type" is "bool"; otherwise it keeps the caller's
    // value.
    if (JsonString(JsonMember(admin, "user_enable"), "type") == "bool") {
        flags.userSwitch = true;
    }
    if (JsonString(JsonMember(admin, "password_enable"), "type") == "bool") {
        flags.passwordSwitch = true;
    }
    return true;
}
