#pragma once

// The device side of the discovery protocol, for tests and benchmarks: builds encrypted replies
// the way a device does. (The Python simulator is the independent implementation; this one may
// use the generated messages.)

#include "base/crypto/X25519KeyPair.h"
#include "base/discovery/multicast.pb.h"

#include <cstdint>
#include <string>

namespace kq_discovery_test {

// A device description with every field set; `index` makes texts and numbers distinct.
multicast::DeviceInfo FullDeviceInfo(int index);

// The serialized plaintext of a search result carrying `info`.
std::string SearchResultPlaintext(const multicast::DeviceInfo& info);

// payload = one byte, AES-256-GCM ciphertext, 12-byte IV, 16-byte tag; the key agreed between
// `device` and the requester's key text, stretched with the shared HKDF label.
std::string EncryptPayload(const std::string& requesterKeyText,
                           const kq_crypto::X25519KeyPair& device, const std::string& plaintext);

// A whole reply datagram: prefix, then a message whose reply holds the payload and, unless
// `withKey` is false, the device's key text.
std::string ReplyDatagramBytes(const kq_crypto::X25519KeyPair& device, const std::string& payload,
                               bool withKey = true);

// A fixed key pair (the RFC 7748 test key of Bob) for requests with known bytes.
kq_crypto::X25519KeyPair FixedRequesterKey();

}  // namespace kq_discovery_test
