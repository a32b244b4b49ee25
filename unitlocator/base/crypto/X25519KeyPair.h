#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace kq_crypto {

inline constexpr std::size_t kX25519KeySize = 32;
using X25519Key = std::array<uint8_t, kX25519KeySize>;

// The step of a key agreement that failed; callers report each step in their own words.
enum class AgreeError {
    None,
    PeerKey,      // the peer bytes are not a usable X25519 public key
    Init,         // derivation context could not be made or initialised
    SetPeer,      // the peer key was refused (e.g. a low-order point)
    Length,       // the secret length could not be queried
    Derive,       // deriving the secret failed
    ShortSecret,  // the secret is shorter than 32 bytes
};

// An X25519 key pair held by OpenSSL. Move-only; the private key never leaves the object except
// through PrivateKey(), which the password protection needs in raw form.
class X25519KeyPair
{
public:
    static std::optional<X25519KeyPair> Generate();
    static std::optional<X25519KeyPair> FromPrivateKey(const uint8_t* raw, std::size_t size);

    X25519KeyPair(X25519KeyPair&&) noexcept = default;
    X25519KeyPair& operator=(X25519KeyPair&&) noexcept = default;
    ~X25519KeyPair();

    const X25519Key& PublicKey() const { return m_publicKey; }
    X25519Key PrivateKey() const;

    // Derives the 32-byte shared secret with a peer's raw public key.
    AgreeError Agree(const uint8_t* peerKey, std::size_t peerSize, X25519Key& secret) const;

private:
    struct PkeyFree
    {
        void operator()(EVP_PKEY* key) const;
    };
    explicit X25519KeyPair(EVP_PKEY* key);

    std::unique_ptr<EVP_PKEY, PkeyFree> m_key;
    X25519Key m_publicKey{};
};

}  // namespace kq_crypto
