// The strict address parse on arbitrary bytes: never reads past the buffer, and whatever it
// accepts prints back to exactly the same text.

#include "access/Ipv4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    uint8_t out[4];
    if (ParseIPv4(text, size, out) == 0) {
        return 0;
    }
    char printed[16];
    if (IpBytesToText(out, printed, sizeof printed) == nullptr || std::strlen(printed) != size ||
        std::memcmp(printed, text, size) != 0) {
        std::abort();
    }
    return 0;
}
