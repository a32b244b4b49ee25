#pragma once

// Wipes a byte string that held a password or bytes derived from one when its scope ends, on
// every way out, so that no copy stays behind in freed memory.

#include <string>

namespace kq_crypto {

struct WipeString
{
    std::string& text;
    ~WipeString();
};

}  // namespace kq_crypto
