/*
 * Converts device descriptions into the fixed-size SearchDevRsp record from two sources: a
 * decrypted multicast reply and a JSON text of the address-range search. Both start from an
 * all-zero record and copy texts through CopyText, which cuts at the first zero byte. The
 * multicast path rewrites dotted-quad addresses in canonical form. On the JSON path, keys that are
 * absent or of the wrong type leave their fields zero.
 */
#include "base/discovery/SearchDevRspConversion.h"

#include <json/json.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace kq_discovery {

namespace {

// Texts stop at their first zero byte: the record's bytes after a terminator must stay zero.
template <std::size_t N>
void CopyText(char (&field)[N], const char* bytes, std::size_t size)
{
    // Size zero skips the search; otherwise the length ends at the first zero byte, or is the
    // whole size when there is none.
    const void* zero = size ? std::memchr(bytes, 0, size) : nullptr;
    const std::size_t length = zero ? static_cast<const char*>(zero) - bytes : size;
    SetRecordText(field, bytes, length);
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text)
{
    CopyText(field, text.data(), text.size());
}

// One "%d" conversion as sscanf does it: blanks skipped, optional sign, at least one digit.
// Values beyond int are clamped instead of overflowing.
bool ScanInt(const char*& p, int& value)
{
    // Blanks are the isspace set of the C locale: space, and tab through carriage return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits beyond INT_MAX+1 are still consumed but no longer added, so the long long never
        // overflows; "99999999999" becomes INT_MAX and "-2147483648" exactly INT_MIN.
        if (magnitude <= static_cast<long long>(INT_MAX) + 1) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    value = signedValue > INT_MAX   ? INT_MAX
            : signedValue < INT_MIN ? INT_MIN
                                    : static_cast<int>(signedValue);
    return true;
}

// Four numbers separated by points are printed again, which drops leading zeros and blanks;
// anything else is kept as it came.
template <std::size_t N>
void CopyAddress(char (&field)[N], const std::string& text)
{
    // Copying through c_str cuts the text at an embedded zero, so digits after it are not scanned.
    const std::string terminated(text.c_str());  // as a C string: up to the first zero
    const char* p = terminated.c_str();
    int parts[4] = {};
    bool allFour = true;
    for (int i = 0; i < 4 && allFour; ++i) {
        if (i > 0) {
            if (*p != '.') {
                allFour = false;
                break;
            }
            ++p;
        }
        allFour = ScanInt(p, parts[i]);
    }
    if (!allFour) {
        CopyText(field, text);
        return;
    }
    // 64 bytes hold four clamped ints with their signs, three points and the terminator.
    char printed[64];
    std::snprintf(printed, sizeof printed, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    CopyText(field, printed, std::strlen(printed));
}

const Json::Value* Member(const Json::Value& root, const char* key)
{
    return root.find(key, key + std::strlen(key));
}

template <std::size_t N>
void ReadText(const Json::Value& root, const char* key, char (&field)[N])
{
    const Json::Value* value = Member(root, key);
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString gives the raw bytes, so embedded zeros reach CopyText and cut the text there.
    if (value != nullptr && value->isString() && value->getString(&begin, &end)) {
        CopyText(field, begin, static_cast<std::size_t>(end - begin));
    }
}

int ReadInt(const Json::Value& root, const char* key)
{
    const Json::Value* value = Member(root, key);
    // Numbers outside int, fractional numbers and texts read as 0.
    return value != nullptr && value->isInt() ? value->asInt() : 0;
}

uint64_t ReadUInt64(const Json::Value& root, const char* key)
{
    const Json::Value* value = Member(root, key);
    return value != nullptr && value->isUInt64() ? value->asUInt64() : 0;
}

int32_t NetworkModeFromText(const Json::Value& root)
{
    // Missing, non-text or unknown modes give 5; the known names map to fixed codes, with dhcp 0
    // and static 2 as on the multicast path.
    const Json::Value* value = Member(root, "network mode");
    if (value == nullptr || !value->isString()) {
        return 5;
    }
    const std::string mode = value->asString();
    if (mode == "static")
        return 2;
    if (mode == "dhcp")
        return 0;
    if (mode == "pppoe")
        return 1;
    if (mode == "3g")
        return 3;
    if (mode == "wifi")
        return 4;
    return 5;
}

}  // namespace

SearchDevRsp SearchDevRspFromMulticast(const MulticastDeviceRecord& record)
{
    SearchDevRsp rsp;
    // Zeroing the whole record gives the zero bytes after each terminator that CopyText relies on,
    // and zero for every field not set below.
    std::memset(&rsp, 0, sizeof rsp);
    CopyText(rsp.szDeviceType, record.deviceType);
    CopyText(rsp.szDeviceVersion, record.deviceVersion);
    CopyText(rsp.szDeviceName, record.deviceName);
    CopyText(rsp.szMacAddr, record.macAddr);
    CopyText(rsp.szHostName, record.hostName);
    CopyText(rsp.szManufacture, record.manufacture);
    CopyText(rsp.szP2pId, record.p2pId);
    CopyText(rsp.szDns1, record.dns1);
    CopyText(rsp.szDns2, record.dns2);
    CopyAddress(rsp.szIp, record.ip);
    CopyAddress(rsp.szNetmask, record.netmask);
    CopyAddress(rsp.szGateway, record.gateway);
    rsp.nChannelNumber = static_cast<int32_t>(record.channelNumber);
    // The signed id is widened through uint32_t, so -1 becomes 4294967295, not all ones in 64
    // bits.
    rsp.ullDeviceType = static_cast<uint64_t>(static_cast<uint32_t>(record.deviceTypeId));
    rsp.nWebPort = static_cast<int32_t>(record.webPort);
    rsp.nMediaPort = static_cast<int32_t>(record.mediaPort);
    rsp.nNetworkMode = record.dhcp ? 0 : 2;
    // activated is inverted: an activated device is not a first login.
    rsp.byIsFirstLogin = record.activated ? 0 : 1;
    return rsp;
}

bool SearchDevRspFromRangeJson(const char* text, std::size_t size, SearchDevRsp& out)
{
    // Zeroed before any check, so out holds no stale data when false is returned.
    std::memset(&out, 0, sizeof out);
    if (text == nullptr) {
        return false;
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // Deep nesting makes the reader throw instead of failing.
        if (!reader->parse(text, text + size, &root, &errors) || !root.isObject()) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    ReadText(root, "ip", out.szIp);
    ReadText(root, "host name", out.szHostName);
    ReadText(root, "netmask", out.szNetmask);
    ReadText(root, "gateway", out.szGateway);
    ReadText(root, "dns1", out.szDns1);
    ReadText(root, "dns2", out.szDns2);
    out.nMediaPort = ReadInt(root, "media port");
    out.nWebPort = ReadInt(root, "web port");
    out.nNetworkMode = NetworkModeFromText(root);
    ReadText(root, "device type", out.szDeviceType);
    out.ullDeviceType = ReadUInt64(root, "device type ull");
    ReadText(root, "device version", out.szDeviceVersion);
    out.nDeviceId = ReadInt(root, "device id");
    ReadText(root, "device name", out.szDeviceName);
    ReadText(root, "mac addr", out.szMacAddr);
    out.nChannelNumber = ReadInt(root, "channel number");
    // Only the low byte is kept: 300 becomes 44.
    out.byVersion = static_cast<uint8_t>(ReadInt(root, "version") & 0xFF);
    out.byNetInterface = static_cast<uint8_t>(ReadInt(root, "net interface") & 0xFF);
    ReadText(root, "p2p id", out.szP2pId);
    ReadText(root, "manufacture", out.szManufacture);
    out.wRtspPort = static_cast<uint16_t>(ReadInt(root, "rtsp port") & 0xFFFF);
    out.byIsFirstLogin = static_cast<uint8_t>(ReadInt(root, "is first login") & 0xFF);
    out.byInputPinCount = static_cast<uint8_t>(ReadInt(root, "input pin count") & 0xFF);
    out.byOutputPinCount = static_cast<uint8_t>(ReadInt(root, "output pin count") & 0xFF);
    out.bySupportTwoWayTalk = static_cast<uint8_t>(ReadInt(root, "support two way talk") & 0xFF);
    return true;
}

}  // namespace kq_discovery
