/*
 * Reads single flags and fields at fixed offsets of a device-information block, each through one
 * bounds-checked reader.
 */
#include "access/PanelDeviceInfo.h"

#include <cstring>

namespace panel_info {

namespace {

template <class T>
T ReadAt(const uint8_t* block, std::size_t size, std::size_t offset)
{
    T value{};
    // offset <= size is tested first so that size - offset cannot wrap; a 230-byte block read at
    // offset 234 yields 0.
    if (block != nullptr && offset <= size && size - offset >= sizeof(T)) {
        std::memcpy(&value, block + offset, sizeof(T));
    }
    return value;
}

}  // namespace

bool LongUserFields(const uint8_t* block, std::size_t size)
{
    return (ReadAt<uint8_t>(block, size, kUserFlagsOffset) & 0x08) != 0;
}

int ResetKind(const uint8_t* block, std::size_t size)
{
    const uint8_t kind = ReadAt<uint8_t>(block, size, kResetKindOffset);
    return kind == '2' || kind == '4' ? kResetKindSplitAlarm : kResetKindPlain;
}

bool HasAnalysis(const uint8_t* block, std::size_t size)
{
    return (ReadAt<uint32_t>(block, size, kFeatureWordOffset) & 0x08u) != 0;
}

int NetworkKind(const uint8_t* block, std::size_t size)
{
    // A type of 0x00000A0000000000 gives 10.
    return int((ReadAt<uint64_t>(block, size, kDeviceTypeOffset) >> 40) & 0x0Fu);
}

int32_t HttpDeviceType(const uint8_t* block, std::size_t size)
{
    return ReadAt<int32_t>(block, size, kDeviceTypeOffset);
}

}  // namespace panel_info
