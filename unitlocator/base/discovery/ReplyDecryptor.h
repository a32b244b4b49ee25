#pragma once

#include "base/crypto/X25519KeyPair.h"
#include "base/discovery/MulticastDeviceRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kq_discovery {

using KeyPairFactory = std::function<std::optional<kq_crypto::X25519KeyPair>()>;

// Holds one search's key pair and turns encrypted replies into device records.
class ReplyDecryptor
{
public:
    // Makes the search's key pair (from `factory` when given) and its key text. False when no
    // key pair could be made; the key text then stays empty.
    bool NewKey(const KeyPairFactory& factory = {});

    // The key text sent in the request: empty before NewKey.
    const std::string& KeyText() const { return m_keyText; }

    // Decrypts one reply; no value when the reply yields no device. Each failing step writes its
    // debug line and ends the reply there.
    std::optional<MulticastDeviceRecord> Decrypt(const std::string& peerKeyText,
                                                 const std::string& encryptedPayload) const;

private:
    std::optional<kq_crypto::X25519KeyPair> m_keyPair;
    std::string m_keyText;
};

// Parses a decrypted reply (with the retry that skips the junk some devices put at offset 42)
// and copies its device description; no value when the reply carries no search result.
std::optional<MulticastDeviceRecord> DecodeReplyPlaintext(const uint8_t* plain, std::size_t size);

}  // namespace kq_discovery
