// The device record's password protection: the blocks of its pending new password and of its
// login password, the password-rule check and the user-range query, over its own endpoint.

#include "access/ApiClient.h"
#include "access/PasswordBlocks.h"
#include "access/PasswordRules.h"
#include "base/crypto/WipeString.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"

using kq_crypto::WipeString;

// Encrypts the pending new password, not the login password, with the device's key text; returns 0
// when both the byte conversion and the encryption succeed, and -1 otherwise, leaving the outputs
// to EncryptPasswordText.
int DeviceInfo::EncryptPassword(const std::string& deviceKeyText, std::string& peerKeyText,
                                std::string& cipherText) const
{
    std::string password;
    // The password bytes are kept only in this local copy, tied to a WipeString, for the length of
    // the call.
    WipeString wipe{password};
    if (!PasswordBytes(m_password.newPassword, password)) {
        return -1;
    }
    return EncryptPasswordText(deviceKeyText, password, peerKeyText, cipherText) ? 0 : -1;
}

// Builds the authentication cipher from the login password, salt and iteration count; false when
// the password bytes cannot be made.
bool DeviceInfo::MakeAuthCipher(const std::string& saltText, std::string& cipherText,
                                int iterations) const
{
    std::string password;
    WipeString wipe{password};
    if (!PasswordBytes(m_login.password, password)) {
        return false;
    }
    return MakeAuthCipherText(saltText, password, iterations, cipherText);
}

int DeviceInfo::CheckPasswordRules() const
{
    return CheckPasswordRules(m_password);
}

int DeviceInfo::CheckPasswordRules(const PasswordInputs& change) const
{
    return ::CheckPasswordRules(EndpointOf(*this), KQAppSetting::Instance()->EditionId(),
                                m_login.user, change.newPassword);
}

int DeviceInfo::QueryUserRange()
{
    // The current switch flags go in, and whatever the query leaves in them is stored back, even
    // when the code reports a failure.
    UserRangeFlags flags{m_userEnableIsBool, m_passwordEnableIsBool};
    const int code = ::QueryUserRange(EndpointOf(*this), IsKQNetRoad(), flags);
    m_userEnableIsBool = flags.userSwitch;
    m_passwordEnableIsBool = flags.passwordSwitch;
    return code;
}
