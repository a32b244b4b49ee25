/*
 * Clears the referenced string's bytes with OPENSSL_cleanse when the scope ends.
 */
#include "base/crypto/WipeString.h"

#include <openssl/crypto.h>

namespace kq_crypto {

WipeString::~WipeString()
{
    if (!text.empty()) {
        OPENSSL_cleanse(&text[0], text.size());
    }
}

}  // namespace kq_crypto
