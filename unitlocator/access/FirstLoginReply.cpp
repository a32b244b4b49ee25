/*
 * Finds the first-login flag in a reply body by a byte search for its key, then reads the single
 * digit after it.
 */
#include "access/FirstLoginReply.h"

#include <algorithm>
#include <cstring>

namespace {

const char kKey[] = "FirstLoginFlag";
constexpr std::size_t kKeyLength = sizeof kKey - 1;

}  // namespace

int ReadFirstLoginFlag(const char* body, std::size_t size)
{
    if (body == nullptr) {
        return 0;
    }
    const char* end = body + size;
    const char* key = std::search(body, end, kKey, kKey + kKeyLength);
    if (key == end) {
        return 0;
    }
    // The key, one separator, then the value.
    const std::size_t valueOffset = std::size_t(key - body) + kKeyLength + 1;
    // In "FirstLoginFlag=1" (size 16), the key at 0 gives offset 15, which is in range, so 1 is
    // read.
    if (valueOffset >= size) {
        return 0;
    }
    const char value = body[valueOffset];
    return value >= '0' && value <= '9' ? value - '0' : 0;
}
