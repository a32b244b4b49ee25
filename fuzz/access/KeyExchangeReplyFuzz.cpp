// The key exchange reply reader and the strict base64 decoder on arbitrary bytes: every input
// ends in a result, keys come out only whole and checked.

#include "access/KeyExchange.h"
#include "base/crypto/Base64.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (KeyRequest request :
         {KeyRequest::Salt, KeyRequest::SaltAndPublicKey, KeyRequest::LoginPublicKey}) {
        DeviceKeys keys;
        if (ReadKeyExchangeReply(text, size, request, keys) == KeyExchangeError::None) {
            const bool saltOk =
                !keys.hasSalt || (!keys.salt.empty() && keys.salt.size() <= 32 &&
                                  keys.iterations >= 1 && keys.iterations <= kMaxAuthIterations);
            const bool keyOk = !keys.hasPublicKey || keys.publicKey.size() == 32;
            if (!saltOk || !keyOk) {
                std::abort();
            }
        }
    }
    if (const auto decoded = kq_crypto::Base64Decode(text, size)) {
        // What decodes strictly encodes back to the same text.
        if (decoded->size() <= kq_crypto::kBase64MaxInput &&
            kq_crypto::Base64Encode(*decoded) != std::string(text, size)) {
            std::abort();
        }
    }
    return 0;
}
