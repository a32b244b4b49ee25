#pragma once

// The playback address of a recording: the device's replay address with its time range replaced
// by the caller's. No I/O.

#include "onvif/KQOnvifs.h"

#include <string>

namespace kq_onvifs {

// False when the replay address carries no readable "&starttime=...&endtime=..." range (each a
// "%d-%d-%dT%d:%d:%dZ" time); else the address up to "&starttime" followed by the caller's
// start and end times (numbers without leading zeros).
bool playback_address(const std::string& replay, const stream_time& start, const stream_time& end,
                      std::string* out);

}  // namespace kq_onvifs
