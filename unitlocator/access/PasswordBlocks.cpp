/*
 * Builds the JSON blocks that protect passwords on the HTTP road: the new password sealed under
 * the device's public key, and a PBKDF2 cipher from the login password and the device's salt.
 * PrepareProtectionBlocks checks both passwords, fetches the keys through FetchDeviceKeys, then
 * builds whichever blocks the keys allow. Password bytes sit in strings guarded by WipeString, and
 * temporary buffers are cleansed with OPENSSL_cleanse.
 */
#include "access/PasswordBlocks.h"

#include "access/ApiClient.h"
#include "base/crypto/Base64.h"
#include "base/crypto/PasswordSeal.h"
#include "base/crypto/Pbkdf2.h"
#include "base/crypto/WipeString.h"

#include <QByteArray>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using kq_crypto::WipeString;

bool PasswordBytes(const QString& password, std::string& bytes)
{
    // Cleared first so that a refused password leaves `bytes` empty.
    bytes.clear();
    for (const QChar c : password) {
        // NUL and characters above U+00FF have no Latin-1 byte, so they are refused before
        // toLatin1 could substitute them. For example, "é" (U+00E9) passes as one byte.
        if (c.unicode() == 0 || c.unicode() > 0xFF) {
            return false;
        }
    }
    QByteArray latin1 = password.toLatin1();
    bytes.assign(latin1.constData(), std::size_t(latin1.size()));
    if (!latin1.isEmpty()) {
        // Wipes the temporary Latin-1 copy once its bytes are in `bytes`.
        OPENSSL_cleanse(latin1.data(), std::size_t(latin1.size()));
    }
    return true;
}

bool FitsPasswordBlock(const QString& password)
{
    std::string bytes;
    WipeString wipe{bytes};
    return PasswordBytes(password, bytes) && bytes.size() <= kMaxSealedPasswordBytes;
}

bool EncryptPasswordText(const std::string& deviceKeyText, const std::string& password,
                         std::string& peerKeyText, std::string& cipherText)
{
    std::string deviceKey;
    if (!DecodePublicKeyText(deviceKeyText, deviceKey)) {
        std::printf("password block: unusable device key\n");
        return false;
    }
    // Checked before sealing, so an oversized password is refused before the key is used.
    if (password.size() > kMaxSealedPasswordBytes) {
        std::printf("password block: password longer than the block holds\n");
        return false;
    }
    const std::size_t size = password.size();
    kq_crypto::SealedPassword sealed;
    const kq_crypto::SealError error = kq_crypto::SealPassword(
        reinterpret_cast<const uint8_t*>(deviceKey.data()), deviceKey.size(),
        reinterpret_cast<const uint8_t*>(password.data()), size, sealed);
    if (error != kq_crypto::SealError::None) {
        std::printf("password block: sealing failed (%d)\n", int(error));
        return false;
    }
    peerKeyText = kq_crypto::Base64Encode(sealed.peerPublicKey.data(), sealed.peerPublicKey.size());
    cipherText = kq_crypto::Base64Encode(sealed.sealed.data(), sealed.sealed.size());
    // An empty encoding of either part counts as failure.
    return !peerKeyText.empty() && !cipherText.empty();
}

bool MakeAuthCipherText(const std::string& saltText, const std::string& password, int iterations,
                        std::string& cipherText)
{
    cipherText.clear();
    std::string salt;
    // A salt that does not decode is refused here, as is a count of 0, a negative count or one
    // above kMaxAuthIterations.
    if (!DecodeSaltText(saltText, salt) || iterations < 1 || iterations > kMaxAuthIterations) {
        std::printf("authentication block: unusable salt or count\n");
        return false;
    }
    std::array<uint8_t, kMaxSaltBytes> digest{};
    // The derived key is as long as the salt, so a 16-byte salt gives a 16-byte digest and its
    // Base64 text.
    const bool ok =
        kq_crypto::Pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>(password.data()),
                                    password.size(), reinterpret_cast<const uint8_t*>(salt.data()),
                                    salt.size(), iterations, digest.data(), salt.size());
    if (ok) {
        cipherText = kq_crypto::Base64Encode(digest.data(), salt.size());
    }
    // The digest is wiped whether or not derivation succeeded.
    OPENSSL_cleanse(digest.data(), digest.size());
    return ok && !cipherText.empty();
}

bool MakePasswordBlock(const DeviceKeys& keys, const QString& newPassword, Json::Value& block)
{
    if (!keys.hasPublicKey) {
        return false;
    }
    std::string password;
    WipeString wipe{password};
    if (!PasswordBytes(newPassword, password)) {
        return false;
    }
    std::string peerKey;
    std::string cipher;
    if (!EncryptPasswordText(keys.publicKeyText, password, peerKey, cipher)) {
        return false;
    }
    block = Json::Value(Json::objectValue);
    block["seq"] = keys.publicKeySeq;
    // Both texts go out with a leading "0" before the Base64; `block` is replaced only after
    // encryption succeeds.
    block["cipher"] = "0" + cipher;
    block["peer_key"] = "0" + peerKey;
    return true;
}

bool MakeAuthenticationBlock(const DeviceKeys& keys, const QString& loginPassword,
                             Json::Value& block)
{
    if (!keys.hasSalt) {
        return false;
    }
    std::string password;
    WipeString wipe{password};
    if (!PasswordBytes(loginPassword, password)) {
        return false;
    }
    std::string cipher;
    if (!MakeAuthCipherText(keys.saltText, password, keys.iterations, cipher)) {
        return false;
    }
    block = Json::Value(Json::objectValue);
    block["cipher"] = cipher;
    block["seq"] = keys.saltSeq;
    return true;
}

ProtectionError PrepareProtectionBlocks(ApiClient& client, KeyRequest request,
                                        const QString& newPassword, const QString& loginPassword,
                                        ProtectionBlocks& blocks)
{
    // Blocks are reset up front, so every early return hands back empty blocks.
    blocks = ProtectionBlocks();
    std::string loginBytes;
    WipeString wipe{loginBytes};
    // Both passwords are checked before any request, so a password that cannot be sent causes no
    // key exchange.
    if (!FitsPasswordBlock(newPassword) || !PasswordBytes(loginPassword, loginBytes)) {
        std::printf("password protection: a password cannot be sent as typed; nothing sent\n");
        return ProtectionError::Password;
    }
    DeviceKeys keys;
    if (FetchDeviceKeys(client, request, keys) != KeyExchangeError::None) {
        return ProtectionError::KeyExchange;
    }
    // Each block is built only when the device supplied its material. With neither salt nor public
    // key, the result is None and both blocks stay empty.
    if (keys.hasSalt && !MakeAuthenticationBlock(keys, loginPassword, blocks.authentication)) {
        return ProtectionError::Block;
    }
    if (keys.hasPublicKey && !MakePasswordBlock(keys, newPassword, blocks.password)) {
        // Clearing again drops the authentication block already built, so a failure never returns
        // one block without the other.
        blocks = ProtectionBlocks();
        return ProtectionError::Block;
    }
    return ProtectionError::None;
}

KeyExchangeError FetchDeviceKeys(ApiClient& client, KeyRequest request, DeviceKeys& keys)
{
    if (!client.PostText(KeyRequestPath(request), KeyRequestDocument(request))) {
        std::printf("key exchange: request failed\n");
        return KeyExchangeError::Request;
    }
    // The reply is read from the client's last response right after the post.
    const std::string& reply = client.LastResponse();
    const KeyExchangeError error = ReadKeyExchangeReply(reply.data(), reply.size(), request, keys);
    if (error != KeyExchangeError::None) {
        std::printf("key exchange: unusable reply (%d)\n", int(error));
    }
    return error;
}
