/*
 * Wraps OpenSSL's PKCS5_PBKDF2_HMAC with SHA-256. Sizes are checked against int first, and the
 * output is zeroed when the derivation cannot run or fails.
 */
#include "base/crypto/Pbkdf2.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

namespace kq_crypto {

bool Pbkdf2HmacSha256(const uint8_t* password, std::size_t passwordSize, const uint8_t* salt,
                      std::size_t saltSize, int iterations, uint8_t* out, std::size_t outSize)
{
    // Returns before any write: with no usable buffer there is nothing to clear.
    if (out == nullptr || outSize == 0 || outSize > INT_MAX) {
        return false;
    }
    // Given to OpenSSL in place of a null pointer when the password or salt is empty.
    static const uint8_t kEmpty = 0;
    const bool usable = iterations >= 1 && passwordSize <= INT_MAX && saltSize <= INT_MAX &&
                        (password != nullptr || passwordSize == 0) &&
                        (salt != nullptr || saltSize == 0);
    if (!usable || PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password ? password : &kEmpty),
                                     int(passwordSize), salt ? salt : &kEmpty, int(saltSize),
                                     iterations, EVP_sha256(), int(outSize), out) != 1) {
        OPENSSL_cleanse(out, outSize);
        return false;
    }
    return true;
}

}  // namespace kq_crypto
