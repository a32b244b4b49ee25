/*
 * Fills a buffer from OpenSSL's RAND_bytes.
 */
#include "base/crypto/RandomBytes.h"

#include <openssl/rand.h>

#include <climits>

namespace kq_crypto {

bool RandomBytes(uint8_t* out, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    // RAND_bytes takes an int length, so larger requests fail; size zero succeeds even with a null
    // buffer.
    if (out == nullptr || size > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

}  // namespace kq_crypto
