// Device files of the simulated network SDK: any bytes give a table or a reason, never a crash.

#include "sdk/kqnet/KQNetTesting.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<kqnet_testing::SimDevice> devices;
    std::string error;
    const bool ok =
        kqnet_testing::ParseDevices(reinterpret_cast<const char*>(data), size, devices, error);
    if (!ok && error.empty()) {
        __builtin_trap();
    }
    return 0;
}
