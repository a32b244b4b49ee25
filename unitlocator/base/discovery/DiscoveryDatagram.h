#pragma once

#include "base/crypto/X25519KeyPair.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kq_discovery {

// The 33-byte key text that carries the requester's public key.
std::string KeyTextFor(const kq_crypto::X25519Key& publicKey);

// The search request datagram: prefix, then the serialized request message.
std::string BuildSearchRequest(const std::string& keyText);

// A received datagram, sorted by what the engine does with it.
struct ReplyDatagram
{
    enum class Kind {
        Reply,          // a reply carrying a public key: decrypt it
        UnknownPrefix,  // not a datagram of this protocol
        WrongFormat,    // of this protocol, but not a usable reply
    };
    Kind kind = Kind::UnknownPrefix;
    std::string publicKey;
    std::string encryptedPayload;
};

// Takes a whole datagram as received. Malformed input only changes the kind, never fails.
ReplyDatagram ParseReplyDatagram(const uint8_t* data, std::size_t size);

}  // namespace kq_discovery
