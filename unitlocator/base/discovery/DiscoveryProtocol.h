#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kq_discovery {

// Where the devices listen for the search request.
inline constexpr char kGroupAddress[] = "239.255.255.250";
inline constexpr uint16_t kGroupPort = 9555;

// Every datagram of the protocol starts with these two bytes.
inline constexpr uint8_t kPrefix0 = 0x11;
inline constexpr uint8_t kPrefix1 = 0xAA;

// The requester's key text: this byte, then the 32-byte X25519 public key.
inline constexpr uint8_t kKeyTextLead = 0xB0;
inline constexpr std::size_t kKeyTextSize = 33;

// Replies that arrive later than this after the request are not received.
inline constexpr std::chrono::milliseconds kSearchWindow{3000};

// Largest datagram accepted; longer ones are dropped whole.
inline constexpr std::size_t kMaxDatagramSize = 1024;

// Encrypted payload: one unexamined byte, the ciphertext, a 12-byte IV and a 16-byte tag.
inline constexpr std::size_t kPayloadOverhead = 1 + 12 + 16;
inline constexpr std::size_t kPlaintextBufferSize = 1024;
inline constexpr std::size_t kMaxCiphertextSize = kPlaintextBufferSize - 1;

// A plaintext that does not parse is tried again without the bytes at this offset, which some
// device firmware fills with junk.
inline constexpr std::size_t kJunkOffset = 42;
inline constexpr std::size_t kJunkMaxSize = 31;

}  // namespace kq_discovery
