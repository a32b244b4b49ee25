#include "access/DeviceText.h"

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte opens; 1 for ASCII and for a byte that opens none.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

// The length of the character at `at`: its whole sequence when every continuation byte is there.
std::size_t CharacterLength(const unsigned char* at, std::size_t left)
{
    const std::size_t length = SequenceLength(at[0]);
    if (length > left) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(at[i])) {
            return 1;
        }
    }
    return length;
}

}  // namespace

std::size_t DeviceTextBytes(const char* text, std::size_t size, std::size_t width)
{
    if (text == nullptr) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t at = 0;
    for (std::size_t characters = 0; characters < width && at < size && bytes[at] != 0;
         ++characters) {
        at += CharacterLength(bytes + at, size - at);
    }
    return at;
}

std::string CutDeviceBytes(const std::string& text, std::size_t width)
{
    return text.substr(0, DeviceTextBytes(text.data(), text.size(), width));
}

QString CutDeviceText(const std::string& text, std::size_t width)
{
    const std::size_t size = DeviceTextBytes(text.data(), text.size(), width);
    QString decoded = QString::fromUtf8(text.data(), int(size));
    // A sequence of the right shape that is no character (an overlong form, a surrogate) may
    // decode as several replacement characters: count code points once more.
    int units = 0;
    for (std::size_t points = 0; points < width && units < decoded.size(); ++points) {
        const bool pair = decoded.at(units).isHighSurrogate() && units + 1 < decoded.size() &&
                          decoded.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    decoded.truncate(units);
    return decoded;
}
