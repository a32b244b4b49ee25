/*
 * Keeps an X25519 private key in an OpenSSL EVP_PKEY and caches its raw public key. Generate and
 * FromPrivateKey both read the public bytes before returning the pair. Agree builds a derive
 * context from the held key and a raw peer key. Failures come back as nullopt or an AgreeError.
 */
#include "base/crypto/X25519KeyPair.h"

#include "base/crypto/EvpHandles.h"

#include <openssl/evp.h>

namespace kq_crypto {

namespace {

bool ReadRawPublic(EVP_PKEY* key, X25519Key& out)
{
    // size goes in as the capacity and comes back as the key length, which must be exactly 32.
    size_t size = out.size();
    return EVP_PKEY_get_raw_public_key(key, out.data(), &size) == 1 && size == out.size();
}

}  // namespace

void X25519KeyPair::PkeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

X25519KeyPair::X25519KeyPair(EVP_PKEY* key) : m_key(key) {}

X25519KeyPair::~X25519KeyPair() = default;

std::optional<X25519KeyPair> X25519KeyPair::Generate()
{
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        return std::nullopt;
    }
    // Wrapped before the public key is read, so a failed read still frees the key.
    X25519KeyPair pair(key);
    if (!ReadRawPublic(key, pair.m_publicKey)) {
        return std::nullopt;
    }
    return pair;
}

std::optional<X25519KeyPair> X25519KeyPair::FromPrivateKey(const uint8_t* raw, std::size_t size)
{
    if (raw == nullptr || size != kX25519KeySize) {
        return std::nullopt;
    }
    // OpenSSL computes the public key from these private bytes.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw, size);
    if (key == nullptr) {
        return std::nullopt;
    }
    X25519KeyPair pair(key);
    if (!ReadRawPublic(key, pair.m_publicKey)) {
        return std::nullopt;
    }
    return pair;
}

X25519Key X25519KeyPair::PrivateKey() const
{
    X25519Key raw{};
    size_t size = raw.size();
    // A failed read yields thirty-two zero bytes rather than partial key material.
    if (EVP_PKEY_get_raw_private_key(m_key.get(), raw.data(), &size) != 1 || size != raw.size()) {
        raw.fill(0);
    }
    return raw;
}

AgreeError X25519KeyPair::Agree(const uint8_t* peerKey, std::size_t peerSize,
                                X25519Key& secret) const
{
    // Zeroed first, so every error return leaves an all-zero secret.
    secret.fill(0);
    if (peerKey == nullptr || peerSize != kX25519KeySize) {
        return AgreeError::PeerKey;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerKey, peerSize));
    if (!peer) {
        return AgreeError::PeerKey;
    }
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(m_key.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) {
        return AgreeError::Init;
    }
    if (EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        return AgreeError::SetPeer;
    }
    // A first derive with a null buffer only reports the secret length, which is 32 for X25519. A
    // longer length is refused, so the second call cannot write past the array.
    size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1) {
        return AgreeError::Length;
    }
    if (length < secret.size()) {
        return AgreeError::ShortSecret;
    }
    if (length > secret.size()) {
        return AgreeError::Length;
    }
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1) {
        secret.fill(0);
        return AgreeError::Derive;
    }
    if (length < secret.size()) {
        secret.fill(0);
        return AgreeError::ShortSecret;
    }
    return AgreeError::None;
}

}  // namespace kq_crypto
