/*
 * Builds the password change in two forms. WriteUserRecord fills the network SDK's fixed user
 * record in its short or long layout, and MakeUserDocument builds the HTTP JSON document from
 * protection blocks prepared elsewhere. IsUserChangeAccepted reads the reply. Texts are turned
 * into bytes by PasswordBytes and checked against the field width before anything is written.
 */
#include "access/UserPasswordApi.h"

#include "access/JsonReply.h"
#include "access/PasswordBlocks.h"
#include "base/crypto/WipeString.h"

#include <cstring>

using kq_crypto::WipeString;

namespace {

// Zeroes the field and copies the bytes; the caller has checked they fit.
void PutField(uint8_t* record, std::size_t offset, std::size_t width, const std::string& bytes)
{
    // Zeroing first means a shorter text leaves none of the field's earlier bytes. No terminator
    // is added, so a text of exactly the field width fills it with no zero byte.
    std::memset(record + offset, 0, width);
    std::memcpy(record + offset, bytes.data(), bytes.size());
}

}  // namespace

bool FitsUserField(const QString& text, std::size_t fieldBytes)
{
    std::string bytes;
    WipeString wipe{bytes};
    // Example: 8 bytes fit an 8-byte field and 9 do not; a text that PasswordBytes refuses never
    // fits.
    return PasswordBytes(text, bytes) && bytes.size() <= fieldBytes;
}

bool WriteUserRecord(uint8_t* record, std::size_t size, bool longFields,
                     const UserRecordTexts& texts)
{
    if (record == nullptr || size < kUserRecordBytes) {
        return false;
    }
    const std::size_t width = longFields ? kLongUserFieldBytes : kShortUserFieldBytes;
    std::string password;
    std::string second;
    WipeString wipePassword{password};
    WipeString wipeSecond{second};
    // The second field depends on the layout: the long one carries the user name, the short one
    // the confirmation.
    const QString& secondText = longFields ? texts.userName : texts.confirmPassword;
    // Both texts are converted and checked before the first write, so a refusal leaves the record
    // untouched.
    if (!PasswordBytes(texts.newPassword, password) || password.size() > width ||
        !PasswordBytes(secondText, second) || second.size() > width) {
        return false;
    }
    if (longFields) {
        PutField(record, kLongPasswordOffset, width, password);
        PutField(record, kLongUserNameOffset, width, second);
    } else {
        PutField(record, kShortPasswordOffset, width, password);
        PutField(record, kShortConfirmOffset, width, second);
    }
    // The change flag is set only after both fields are written.
    record[kUserChangeFlagOffset] = 1;
    return true;
}

Json::Value MakeUserDocument(const QString& userName, bool userSwitchIsBool,
                             bool passwordSwitchIsBool, const ProtectionBlocks& blocks)
{
    Json::Value admin(Json::objectValue);
    admin["user_enable"] = true;
    admin["username"] = userName.toUtf8().toStdString();
    if (userSwitchIsBool) {
        admin["username_enable"] = true;
    }
    if (passwordSwitchIsBool) {
        admin["password_enable"] = true;
    }
    admin["password_empty"] = false;
    admin["base_enc_password"] = blocks.password;
    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    document["data"]["user_info"]["ADMIN"] = admin;
    document["data"]["type"] = "SavePassword";
    document["data"]["base_secondary_authentication"] = blocks.authentication;
    return document;
}

bool IsUserChangeAccepted(const char* text, std::size_t size)
{
    Json::Value root;
    return ParseJsonObject(text, size, root) && IsSuccessResult(root);
}
