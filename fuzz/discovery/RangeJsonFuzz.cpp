// Arbitrary bytes as one address-range search text.

#include "base/discovery/SearchDevRspConversion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SearchDevRsp rsp;
    kq_discovery::SearchDevRspFromRangeJson(reinterpret_cast<const char*>(data), size, rsp);
    return 0;
}
