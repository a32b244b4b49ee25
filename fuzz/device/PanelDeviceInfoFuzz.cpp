// Device-information blocks of any length and content, as the panel reads them.

#include "access/PanelDeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Exactly the input's bytes, so a read past the block is caught.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) {
        std::memcpy(block.get(), data, size);
    }
    const int kind = panel_info::ResetKind(block.get(), size);
    const int network = panel_info::NetworkKind(block.get(), size);
    (void)panel_info::LongUserFields(block.get(), size);
    (void)panel_info::HasAnalysis(block.get(), size);
    (void)panel_info::HttpDeviceType(block.get(), size);
    if ((kind != 3 && kind != 50) || network < 0 || network > 15) {
        __builtin_trap();
    }
    return 0;
}
