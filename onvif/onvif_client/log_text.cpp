// Device text for the log lines (log_text.h).

#include "onvif/onvif_client/log_text.h"

#include <cstdio>

namespace nvc {

std::string LogText(const char* text)
{
    static const char kCut[] = "...";
    // Leaves room for the "..." mark: 297 bytes of text plus 3 gives the 300-byte bound.
    constexpr size_t kRoom = kLogTextBytes - (sizeof(kCut) - 1);
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char piece[5] = {char(c), '\0'};
        if (c == '\\') {
            piece[1] = '\\';
            piece[2] = '\0';
        } else if (c < 0x20 || c > 0x7e) {
            std::snprintf(piece, sizeof piece, "\\x%02X", unsigned(c));
        }
        const std::string next(piece);
        // A piece that would not fit is dropped whole, so an escape is never split; at 296 bytes,
        // a 4-byte `\xHH` ends the text with "...".
        if (out.size() + next.size() > kRoom) {
            return out + kCut;
        }
        out += next;
    }
    return out;
}

}  // namespace nvc
