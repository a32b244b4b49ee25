/*
 * Builds the byte images a simulated device answers with when it holds no data of its own. It
 * checks record and block query requests the way a device would and converts between IPv4 text and
 * numbers. Records are zero-filled vectors of fixed size, and the local Put helpers write integers
 * in host byte order and text at fixed offsets into them. Any byte not written stays zero, so
 * short text stays zero-terminated. Per-channel lists get one record per channel, and the device's
 * 0x08 user flag decides the user record's layout, both when it is built and when a password is
 * read back.
 */
#include "sdk/kqnet/SimDeviceData.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kqnet_sim {

namespace {

// Writes in host byte order with no bounds check; the caller must keep offset plus the value's
// size within bytes.
void PutInt32(Bytes& bytes, std::size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PutUint16(Bytes& bytes, std::size_t offset, uint16_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Copies at most width bytes and adds no terminator: "CH1" in a 40-byte field relies on the 37
// zero bytes after it.
void PutText(Bytes& bytes, std::size_t offset, std::size_t width, const std::string& text)
{
    const std::size_t n = std::min(text.size(), width);
    std::memcpy(bytes.data() + offset, text.data(), n);
}

int ChannelCount(const SimDevice& device)
{
    // A device listing 0 channels still gets one record, and one listing 256 gets 64.
    return std::clamp(device.search.nChannelNumber, 1, 64);
}

// Latin-1 text of a fixed field: up to its first zero or its end.
std::string FieldText(const Bytes& record, std::size_t offset, std::size_t width)
{
    if (record.size() < offset + width) {
        return {};
    }
    const char* begin = reinterpret_cast<const char*>(record.data() + offset);
    // strnlen stops at width, so a field filled to its end yields all width bytes.
    return std::string(begin, strnlen(begin, width));
}

Bytes StreamRecord(int type)
{
    Bytes r(KQNET_STREAM_RECORD_SIZE, 0);
    const bool main = type == KQNET_PARAM_MAIN_STREAM;
    r[8] = 0;               // bitrate by level
    r[9] = main ? 17 : 12;  // 1024 / 256 kbit/s
    PutUint16(r, 10, main ? 2048 : 512);
    r[17] = 25;            // frames per second
    r[18] = main ? 0 : 3;  // resolution index
    static const uint16_t sizes[8][2] = {{1920, 1080}, {1280, 960}, {1280, 720}, {704, 576},
                                         {640, 480},   {640, 360},  {352, 288},  {320, 240}};
    // Eight width/height pairs, 12 bytes apart from offset 24: pair 3, 704 by 576, sits at offsets
    // 60 and 62.
    for (int i = 0; i < 8; ++i) {
        PutUint16(r, 24 + 12 * i, sizes[i][0]);
        PutUint16(r, 24 + 12 * i + 2, sizes[i][1]);
    }
    r[118] = 0;  // H264
    return r;
}

Bytes OsdRecord(int channel)
{
    Bytes r(KQNET_OSD_RECORD_SIZE, 0);
    PutUint16(r, 8, 16);
    PutUint16(r, 10, 16);
    PutUint16(r, 12, 400);
    PutUint16(r, 14, 16);
    PutText(r, 16, 40, "CH" + std::to_string(channel));
    return r;
}

}  // namespace

std::optional<uint32_t> ParseIpv4(const std::string& text)
{
    uint32_t value = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        std::size_t digits = 0;
        unsigned number = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            number = number * 10 + unsigned(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || number > 255) {
            return std::nullopt;
        }
        value = (value << 8) | number;
    }
    // Trailing text, such as a fifth part, is rejected.
    if (pos != text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string Ipv4Text(const uint8_t bytes[4])
{
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

std::size_t RecordLength(int type)
{
    switch (type) {
    case KQNET_PARAM_USER: return KQNET_USER_RECORD_SIZE;
    case KQNET_PARAM_MAIN_STREAM:
    case KQNET_PARAM_SUB_STREAM: return KQNET_STREAM_RECORD_SIZE;
    case KQNET_PARAM_OSD: return KQNET_OSD_RECORD_SIZE;
    default: return 0;
    }
}

bool QueryRequestValid(const KQNetQueryRecord& request)
{
    const std::size_t recordLength = RecordLength(request.nType);
    // Types outside the record lists have length 0 and skip this check.
    if (recordLength > 0 && std::size_t(request.nRecordLength) != recordLength) {
        return false;
    }
    if (request.nHeaderLength != 0 && request.nHeaderLength != KQNET_PARAM_HEADER_SIZE) {
        return false;
    }
    const bool perChannel = request.nType == KQNET_PARAM_MAIN_STREAM ||
                            request.nType == KQNET_PARAM_SUB_STREAM ||
                            request.nType == KQNET_PARAM_OSD;
    if (!perChannel) {
        return true;
    }
    if (request.pChannels == nullptr) {
        return false;
    }
    KQNetChannelSelection channels;
    std::memcpy(&channels, request.pChannels, sizeof channels);
    if (channels.nLength != int32_t(sizeof channels)) {
        return false;
    }
    // Every selection word must be all ones, so a request naming only some channels fails.
    return std::all_of(std::begin(channels.dwChannels), std::end(channels.dwChannels),
                       [](uint32_t word) { return word == 0xFFFFFFFFu; });
}

bool QueryExRequestValid(const KQNetQueryExRecord& request)
{
    if (request.nType != KQNET_PARAM_GENERAL) {
        // Only the general block is checked; every other type passes.
        return true;
    }
    if (request.pBuffer == nullptr || request.nBufferLength != KQNET_GENERAL_BLOCK_SIZE) {
        return false;
    }
    int32_t leading = 0;
    std::memcpy(&leading, request.pBuffer, sizeof leading);
    return leading == KQNET_GENERAL_BLOCK_SIZE;
}

std::optional<Bytes> DefaultBlock(int type, const SimDevice& device)
{
    switch (type) {
    case KQNET_PARAM_SYSTEM: {
        Bytes b(KQNET_SYSTEM_BLOCK_SIZE, 0);
        PutInt32(b, 0, KQNET_SYSTEM_BLOCK_SIZE);
        // The version width leaves the block's last byte unwritten, so the text stays
        // zero-terminated.
        const std::size_t width = KQNET_SYSTEM_BLOCK_SIZE - KQNET_SYSTEM_VERSION_OFFSET - 1;
        PutText(b, KQNET_SYSTEM_VERSION_OFFSET, std::min<std::size_t>(width, 64),
                std::string(device.search.szDeviceVersion,
                            RecordTextLength(device.search.szDeviceVersion)));
        return b;
    }
    case KQNET_PARAM_GENERAL: {
        Bytes b(KQNET_GENERAL_BLOCK_SIZE, 0);
        PutInt32(b, 0, KQNET_GENERAL_BLOCK_SIZE);
        return b;
    }
    case KQNET_PARAM_DEFAULTS: {
        Bytes b(sizeof(KQNetDefaultsBlock), 0);
        PutInt32(b, 0, sizeof(KQNetDefaultsBlock));
        return b;
    }
    default: return std::nullopt;
    }
}

std::optional<std::vector<Bytes>> DefaultRecords(int type, const SimDevice& device)
{
    std::vector<Bytes> records;
    switch (type) {
    case KQNET_PARAM_MAIN_STREAM:
    case KQNET_PARAM_SUB_STREAM:
        for (int i = 0; i < ChannelCount(device); ++i) {
            records.push_back(StreamRecord(type));
        }
        return records;
    case KQNET_PARAM_OSD:
        for (int i = 0; i < ChannelCount(device); ++i) {
            records.push_back(OsdRecord(i + 1));
        }
        return records;
    case KQNET_PARAM_USER: {
        Bytes r(KQNET_USER_RECORD_SIZE, 0);
        // With the 0x08 flag the user name goes into the 32-byte field at 112; otherwise the
        // record stays all zeros.
        if (device.info.byUserFlags & 0x08) {
            PutText(r, 112, 32, device.user);
        }
        records.push_back(r);
        return records;
    }
    default: return std::nullopt;
    }
}

Bytes DefaultExport(const SimDevice& device)
{
    const std::string text =
        "[parameters]\nip=" +
        std::string(device.search.szIp, RecordTextLength(device.search.szIp)) + "\nname=" +
        std::string(device.search.szDeviceName, RecordTextLength(device.search.szDeviceName)) +
        "\n";
    // Holds the bytes of the text only, with no trailing zero.
    return Bytes(text.begin(), text.end());
}

std::optional<std::string> PasswordFromUserRecords(const std::vector<Bytes>& records,
                                                   const KQNetDeviceInfo& info)
{
    // Needs a full-size first record whose byte 34 is 1; otherwise no password is returned.
    if (records.empty() || records[0].size() < KQNET_USER_RECORD_SIZE || records[0][34] != 1) {
        return std::nullopt;
    }
    const bool longFields = (info.byUserFlags & 0x08) != 0;
    // The 0x08 flag picks the 32-byte field at 80; without it the 8-byte field at 8 is read.
    return longFields ? FieldText(records[0], 80, 32) : FieldText(records[0], 8, 8);
}

}  // namespace kqnet_sim
