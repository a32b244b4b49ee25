#pragma once

// The password change of the device's main account: the network SDK's user record in its two
// layouts and the document and reply of "/API/SystemConfig/User/Set". A password goes out exactly
// as typed or not at all: a text that does not fit its field is refused, never cut.

#include <QString>

#include <json/value.h>

#include <cstddef>
#include <cstdint>

struct ProtectionBlocks;

constexpr const char* kUserSetPath = "/API/SystemConfig/User/Set";

constexpr std::size_t kUserRecordBytes = 272;
constexpr std::size_t kUserChangeFlagOffset = 34;
// Short layout: new password at 8 and its confirmation at 16, 8 bytes each.
constexpr std::size_t kShortPasswordOffset = 8;
constexpr std::size_t kShortConfirmOffset = 16;
constexpr std::size_t kShortUserFieldBytes = 8;
// Long layout: new password at 80 and the login user name at 112, 32 bytes each.
constexpr std::size_t kLongPasswordOffset = 80;
constexpr std::size_t kLongUserNameOffset = 112;
constexpr std::size_t kLongUserFieldBytes = 32;
// Bit of the device information's user flags (byte 228) that selects the long layout.
constexpr uint8_t kLongUserFieldsFlag = 0x08;

// True when the text fits a field of that many bytes as its Latin-1 bytes (no zero character).
bool FitsUserField(const QString& text, std::size_t fieldBytes);

struct UserRecordTexts
{
    QString newPassword;
    QString confirmPassword;  // short layout
    QString userName;         // long layout
};

// Zeroes and fills the fields of the layout and sets the change flag; the other layout's fields
// and every other byte stay. False, with nothing written, when the record is short or a text
// does not fit its field.
bool WriteUserRecord(uint8_t* record, std::size_t size, bool longFields,
                     const UserRecordTexts& texts);

// The user document with the password block and the authentication block; the switch members
// are present only where the device describes them as bool.
Json::Value MakeUserDocument(const QString& userName, bool userSwitchIsBool,
                             bool passwordSwitchIsBool, const ProtectionBlocks& blocks);

// A user reply is taken only when its "result" is the string "success".
bool IsUserChangeAccepted(const char* text, std::size_t size);
