/*
 * Maps a device status to the number of its language text through a fixed table indexed by the
 * status value, with one entry for each status from 0 up to StatusPasswordLongerThanField.
 */
#include "core/device/DeviceStatusText.h"

#include "core/device/DeviceCodes.h"

#include <iterator>

namespace {

// Indexed by status 0 to 62.
const int kStatusTexts[] = {
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,   // 0-9
    25,  26,  27,  28,  29,  30,  121, 122, 123, 124,  // 10-19
    140, 141, 162, 163, 186, 201, 202, 203, 204, 205,  // 20-29
    206, 76,  225, 75,  226, 230, 231, 232, 233, 237,  // 30-39
    248, 247, 140, 245, 78,  249, 77,  246,            // 40-47
    250, 251, 252, 253, 254, 255, 256, 257, 258,       // 48-56
    304, 305, 306, 308, 318, 319,                      // 57-62
};
// The build fails if a status is added or removed without its table entry changing to match.
static_assert(std::size(kStatusTexts) == StatusPasswordLongerThanField + 1, "one text per status");

}  // namespace

int DeviceStatusTextNumber(int status)
{
    // A negative status, or one past the last entry (for example 63), has no entry and returns -1.
    if (status < 0 || status >= int(std::size(kStatusTexts))) {
        return -1;
    }
    return kStatusTexts[status];
}
