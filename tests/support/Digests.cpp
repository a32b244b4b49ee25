/*
 * Hashes the string's bytes with SHA-256 through OpenSSL's one-shot EVP_Digest, then writes the
 * digest in lower-case hex, two characters per byte, high nibble first.
 */
#include "tests/support/Digests.h"

#include <openssl/evp.h>

namespace kq_test {

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}

}  // namespace kq_test
