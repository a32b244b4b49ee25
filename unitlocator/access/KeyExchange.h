#pragma once

// The key exchange that precedes every password block and authentication block: the device
// hands out its PBKDF2 salt with an iteration count, and/or its X25519 public key, each with a
// sequence number that the block echoes.
//
// Every value comes from the network and is checked before any cryptography runs: the salt
// must decode to 1 to 32 bytes, the count must lie in 1..kMaxAuthIterations, the public key
// must be one format character followed by the base64 of exactly 32 bytes.

#include <cstddef>
#include <string>

// Which keys a request asks for (the entries of "Key_lists" come in this order).
enum class KeyRequest {
    Salt,              // maintenance exchange: salt
    SaltAndPublicKey,  // maintenance exchange: salt, then public key
    LoginPublicKey,    // exchange before the first login: public key
};

// The upper bound of the iteration count a device may ask for: one authentication block stays
// well under a second of a desktop CPU, and PBKDF2 may run on the GUI thread. A reply above it
// is refused by the reader, before any derivation.
constexpr int kMaxAuthIterations = 1000000;
constexpr std::size_t kMaxSaltBytes = 32;
constexpr std::size_t kDevicePublicKeyBytes = 32;

enum class KeyExchangeError {
    None,
    Request,        // no HTTP 200
    NotJson,        // the reply is not a JSON object
    Malformed,      // "data" / "Key_lists" / an entry or member missing or of the wrong type
    BadSalt,        // not base64, empty, or longer than 32 bytes
    BadIterations,  // below 1 or above kMaxAuthIterations
    BadPublicKey,   // no format character, not base64, or not 32 bytes
};

struct DeviceKeys
{
    bool hasSalt = false;
    std::string saltText;  // base64 as sent
    std::string salt;      // decoded
    int iterations = 0;
    int saltSeq = 0;

    bool hasPublicKey = false;
    std::string publicKeyText;  // base64 as sent, without the format character
    std::string publicKey;      // decoded, 32 bytes
    int publicKeySeq = 0;
};

// The path and fixed document of a request.
const char* KeyRequestPath(KeyRequest request);
const char* KeyRequestDocument(KeyRequest request);

// Reads a key exchange reply (a byte buffer, no I/O). `keys` is only written on success.
KeyExchangeError ReadKeyExchangeReply(const char* text, std::size_t size, KeyRequest request,
                                      DeviceKeys& keys);

// Checks and decodes single values (used by the readers above and by the block routines).
bool DecodeSaltText(const std::string& text, std::string& salt);
bool DecodePublicKeyText(const std::string& text, std::string& key);
