// Bodies of the first-login query: any bytes.

#include "access/FirstLoginReply.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Exactly the input's bytes, without a terminator, so a read past the body is caught.
    const std::unique_ptr<char[]> body(new char[size == 0 ? 1 : size]);
    if (size != 0) {
        std::memcpy(body.get(), data, size);
    }
    const int flag = ReadFirstLoginFlag(body.get(), size);
    // A digit or 0.
    if (flag < 0 || flag > 9) {
        __builtin_trap();
    }
    return 0;
}
