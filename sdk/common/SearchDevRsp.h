#pragma once

// The fixed-layout record of one found device. It crosses the boundary to the network SDK and
// to the ONVIF library, so its byte layout is a format: every writer and reader uses exactly
// these offsets (452 bytes, little-endian, texts zero-terminated within their field).

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 4)
struct SearchDevRsp
{
    char szIp[16];          //   0 "ip"
    char szHostName[36];    //  16 "host name"
    char szNetmask[16];     //  52 "netmask"
    char szGateway[16];     //  68 "gateway"
    char szDns1[16];        //  84 "dns1"
    char szDns2[16];        // 100 "dns2"
    int32_t nMediaPort;     // 116 "media port"
    int32_t nWebPort;       // 120 "web port"
    int32_t nNetworkMode;   // 124 "network mode": 0 DHCP, 1 PPPoE, 2 static, 3 3G, 4 Wi-Fi, 5 other
    char szDeviceType[28];  // 128 "device type"
    uint64_t ullDeviceType;       // 156 "device type ull"
    char szDeviceVersion[36];     // 164 "device version"
    int32_t nDeviceId;            // 200 "device id"
    char szDeviceName[36];        // 204 "device name"
    char szMacAddr[36];           // 240 "mac addr"
    int32_t nChannelNumber;       // 276 "channel number"
    uint8_t byVersion;            // 280 "version"
    uint8_t byNetInterface;       // 281 "net interface"
    char szP2pId[38];             // 282 "p2p id"
    char szManufacture[32];       // 320 "manufacture"
    uint16_t wRtspPort;           // 352 "rtsp port"
    int8_t chSecondChannels;      // 354 shown instead of the channel number when above 0
    uint8_t byUnused1;            // 355
    uint16_t wYear;               // 356
    uint8_t byMonth;              // 358
    uint8_t byDay;                // 359
    uint8_t byUnused2[4];         // 360
    uint8_t byIsFirstLogin;       // 364 "is first login"
    uint8_t byInputPinCount;      // 365 "input pin count"
    uint8_t byOutputPinCount;     // 366 "output pin count"
    uint8_t bySupportTwoWayTalk;  // 367 "support two way talk"
    uint8_t byReserved[84];       // 368
};
#pragma pack(pop)

static_assert(sizeof(SearchDevRsp) == 452, "SearchDevRsp is a 452-byte wire record");
static_assert(offsetof(SearchDevRsp, szHostName) == 16);
static_assert(offsetof(SearchDevRsp, szNetmask) == 52);
static_assert(offsetof(SearchDevRsp, szGateway) == 68);
static_assert(offsetof(SearchDevRsp, szDns1) == 84);
static_assert(offsetof(SearchDevRsp, szDns2) == 100);
static_assert(offsetof(SearchDevRsp, nMediaPort) == 116);
static_assert(offsetof(SearchDevRsp, nWebPort) == 120);
static_assert(offsetof(SearchDevRsp, nNetworkMode) == 124);
static_assert(offsetof(SearchDevRsp, szDeviceType) == 128);
static_assert(offsetof(SearchDevRsp, ullDeviceType) == 156);
static_assert(offsetof(SearchDevRsp, szDeviceVersion) == 164);
static_assert(offsetof(SearchDevRsp, nDeviceId) == 200);
static_assert(offsetof(SearchDevRsp, szDeviceName) == 204);
static_assert(offsetof(SearchDevRsp, szMacAddr) == 240);
static_assert(offsetof(SearchDevRsp, nChannelNumber) == 276);
static_assert(offsetof(SearchDevRsp, byVersion) == 280);
static_assert(offsetof(SearchDevRsp, byNetInterface) == 281);
static_assert(offsetof(SearchDevRsp, szP2pId) == 282);
static_assert(offsetof(SearchDevRsp, szManufacture) == 320);
static_assert(offsetof(SearchDevRsp, wRtspPort) == 352);
static_assert(offsetof(SearchDevRsp, chSecondChannels) == 354);
static_assert(offsetof(SearchDevRsp, wYear) == 356);
static_assert(offsetof(SearchDevRsp, byMonth) == 358);
static_assert(offsetof(SearchDevRsp, byDay) == 359);
static_assert(offsetof(SearchDevRsp, byIsFirstLogin) == 364);
static_assert(offsetof(SearchDevRsp, bySupportTwoWayTalk) == 367);
static_assert(offsetof(SearchDevRsp, byReserved) == 368);

// Where a UTF-8 text of `length` bytes may be cut to at most `limit` bytes: at `limit` unless
// that falls inside a multi-byte character, then before that character's lead byte, so no half
// character is left. Bytes that are not well-formed UTF-8 around the cut are cut where they
// fall (at most three bytes are looked back at).
inline std::size_t Utf8CutLength(const char* text, std::size_t length, std::size_t limit)
{
    if (length <= limit) {
        return length;
    }
    const auto byteAt = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if ((byteAt(limit) & 0xC0) != 0x80) {
        return limit;  // the next byte starts a character: the cut is on a boundary
    }
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
        const unsigned char lead = byteAt(limit - back);
        if ((lead & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t size = (lead & 0xE0) == 0xC0   ? 2
                                 : (lead & 0xF0) == 0xE0 ? 3
                                 : (lead & 0xF8) == 0xF0 ? 4
                                                         : 0;
        return size > back ? limit - back : limit;
    }
    return limit;
}

// Writes a text into a fixed field: cut to the field's width less one (never inside a UTF-8
// character), always terminated, the bytes after the terminator zero.
template <std::size_t N>
inline void SetRecordText(char (&field)[N], const char* text, std::size_t length)
{
    static_assert(N > 0);
    std::memset(field, 0, N);
    if (text == nullptr) {
        return;
    }
    std::memcpy(field, text, Utf8CutLength(text, length, N - 1));
}

template <std::size_t N>
inline void SetRecordText(char (&field)[N], const char* text)
{
    SetRecordText(field, text, text ? std::strlen(text) : 0);
}

// Reads a fixed text field: stops at the first zero or at the field's end, whichever is first,
// so a field written without a terminator is never read past.
template <std::size_t N>
inline std::size_t RecordTextLength(const char (&field)[N])
{
    const void* zero = std::memchr(field, 0, N);
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : N;
}
