#pragma once

// The channel selection of the network SDK's per-channel record requests.

#include "sdk/kqnet/KQNet.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// Every channel of the device.
inline KQNetChannelSelection AllChannels()
{
    KQNetChannelSelection channels{};
    channels.nLength = int32_t(sizeof channels);
    std::fill(std::begin(channels.dwChannels), std::end(channels.dwChannels), 0xFFFFFFFFu);
    return channels;
}
