#pragma once

#include <cstddef>

namespace kq_crypto {

// HKDF info label shared with the devices: the multicast discovery derives its reply key with it,
// and the password protection of the HTTP JSON interface derives its AES key with it. A device
// uses the same ten bytes, so this value is part of the protocol and must not change.
inline constexpr char kKeyLabelA[] = "KQTransKey";
inline constexpr std::size_t kKeyLabelASize = sizeof(kKeyLabelA) - 1;
static_assert(kKeyLabelASize == 10, "label A is ten ASCII bytes");

// Second HKDF info label, used only by the password block: the block's IV is derived with label
// A followed by this label. Shared with the devices like label A.
inline constexpr char kKeyLabelB[] = "KQTransIV";
inline constexpr std::size_t kKeyLabelBSize = sizeof(kKeyLabelB) - 1;
static_assert(kKeyLabelBSize == 9, "label B is nine ASCII bytes");

}  // namespace kq_crypto
