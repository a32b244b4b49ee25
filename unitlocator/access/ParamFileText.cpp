#include "access/ParamFileText.h"

#include "access/HttpClient.h"

#include <cstring>

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
static_assert(sizeof kByteOrderMark - 1 == kByteOrderMarkSize, "the mark's size");
static_assert(kMaxParamTextBytes == HttpClient::kMaxBodyBytes,
              "an import carries what a device's reply may");

}  // namespace

bool Utf8Check::Feed(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size && !m_broken; ++i) {
        const std::uint8_t byte = bytes[i];
        if (m_pending > 0) {
            m_broken = byte < m_low || byte > m_high;
            m_low = 0x80;
            m_high = 0xBF;
            --m_pending;
            continue;
        }
        // The lead byte fixes the length and the range of the first continuation byte, which
        // refuses overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        if (byte < 0x80) {
            continue;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            m_pending = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            m_pending = 2;
            m_low = byte == 0xE0 ? 0xA0 : 0x80;
            m_high = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            m_pending = 3;
            m_low = byte == 0xF0 ? 0x90 : 0x80;
            m_high = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            m_broken = true;  // a stray continuation byte, C0, C1 or F5 to FF
        }
    }
    return !m_broken;
}

bool IsParamFileText(const char* data, std::size_t size)
{
    // The mark is UTF-8 itself: the check needs no case of its own.
    Utf8Check check;
    check.Feed(data, size);
    return check.IsWhole();
}

std::size_t ParamTextOffset(const char* data, std::size_t size)
{
    const bool marked =
        size >= kByteOrderMarkSize && std::memcmp(data, kByteOrderMark, kByteOrderMarkSize) == 0;
    return marked ? kByteOrderMarkSize : 0;
}

ParamTextSize CheckParamTextSize(std::size_t textBytes)
{
    if (textBytes == 0) {
        return ParamTextSize::Empty;
    }
    return textBytes > kMaxParamTextBytes ? ParamTextSize::TooLarge : ParamTextSize::Fits;
}
