#pragma once

// The facts the configuration panel reads from the session's device-information block. The block
// comes from the device, so every read checks that its offset lies inside the buffer; a block
// that is too short reads as zero there.

#include <cstddef>
#include <cstdint>

namespace panel_info {

constexpr std::size_t kDeviceTypeOffset = 0;     // 64-bit device type (bits 40..43: network kind)
constexpr std::size_t kUserFlagsOffset = 228;    // bit 3: 32-byte fields in user records
constexpr std::size_t kResetKindOffset = 234;    // the character '2' or '4': reset kind 50
constexpr std::size_t kFeatureWordOffset = 416;  // 32-bit word, bit 3: intelligent analysis

constexpr int kResetKindSplitAlarm = 50;
constexpr int kResetKindPlain = 3;

// The user records carry the long (32-byte) password and user fields.
bool LongUserFields(const uint8_t* block, std::size_t size);
// 50 when the reset kind byte is '2' or '4', else 3.
int ResetKind(const uint8_t* block, std::size_t size);
// The device has intelligent analysis (bit 3 of the feature word).
bool HasAnalysis(const uint8_t* block, std::size_t size);
// Bits 40 to 43 of the 64-bit device type (network SDK road).
int NetworkKind(const uint8_t* block, std::size_t size);
// The 32-bit device type the wrapper's login stored (HTTP JSON road).
int32_t HttpDeviceType(const uint8_t* block, std::size_t size);

}  // namespace panel_info
