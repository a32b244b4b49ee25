#pragma once

// The two protected blocks of the HTTP JSON interface:
// - the password block "base_enc_password" {"seq", "cipher", "peer_key"} carries a new password
//   encrypted for the device (X25519, HKDF-SHA256, AES-256-GCM);
// - the authentication block "base_secondary_authentication" {"cipher", "seq"} proves the login
//   password: base64 of PBKDF2-HMAC-SHA256(password, device salt, device count, salt length).
// Passwords go out as their Latin-1 bytes, exactly as typed: a password with a character outside
// Latin-1, a zero character, or (for the password block) more bytes than the block holds is
// refused, never cut or replaced. Nothing here prints a password, a derived key or a cipher input.

#include "access/KeyExchange.h"
#include "access/PasswordText.h"

#include <QString>

#include <json/value.h>

#include <string>

class ApiClient;

// Posts the key exchange request on the handler's client and reads the reply.
KeyExchangeError FetchDeviceKeys(ApiClient& client, KeyRequest request, DeviceKeys& keys);

// True when the password can go out as typed in a password block: Latin-1, no zero character,
// at most kMaxSealedPasswordBytes bytes.
bool FitsPasswordBlock(const QString& password);

// The base64 parts of a password block for a device key text (format character removed):
// the own public key and ciphertext || IV || tag, each without the "0" prefix the block adds.
// False when the key text is not the base64 of a usable 32-byte key.
bool EncryptPasswordText(const std::string& deviceKeyText, const std::string& password,
                         std::string& peerKeyText, std::string& cipherText);

// The base64 PBKDF2 digest of the password for a salt text; as long as the salt. False for a
// salt that is not 1 to 32 bytes of base64 or a count outside 1..kMaxAuthIterations.
bool MakeAuthCipherText(const std::string& saltText, const std::string& password, int iterations,
                        std::string& cipherText);

// The blocks as JSON objects, from checked keys.
bool MakePasswordBlock(const DeviceKeys& keys, const QString& newPassword, Json::Value& block);
bool MakeAuthenticationBlock(const DeviceKeys& keys, const QString& loginPassword,
                             Json::Value& block);

enum class ProtectionError {
    None,
    KeyExchange,  // the exchange failed or its reply was unusable: nothing else was sent
    Block,        // a block could not be built: nothing else was sent
    Password,     // a password cannot be sent as typed: nothing at all was sent
};

struct ProtectionBlocks
{
    Json::Value password;        // null unless the request kind carries a public key
    Json::Value authentication;  // null unless the request kind carries a salt
};

// The key exchange of the given kind on the handler's client, then the blocks it allows: the
// password block of `newPassword` and/or the authentication block of `loginPassword`. The caller
// places them in its document and posts it on the same client. Both passwords are checked before
// anything is sent: one that cannot go out as typed gives ProtectionError::Password.
ProtectionError PrepareProtectionBlocks(ApiClient& client, KeyRequest request,
                                        const QString& newPassword, const QString& loginPassword,
                                        ProtectionBlocks& blocks);
