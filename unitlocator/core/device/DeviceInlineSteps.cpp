// The short SDK calls that the pipeline makes itself after the login, on the device's thread:
// the device parameter set, the PTZ default, the time-server switch, the ONVIF network query
// and the version query.

#include "access/Ipv4.h"
#include "access/RecordText.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DevicePipeline.h"
#include "onvif/KQOnvifs.h"
#include "sdk/kqnet/KQNet.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Each extended set request carries one block.
constexpr int kParamExCount = 1;
// The board id may take the whole field; a shorter one is followed by zeros, since the identity
// block is value-initialised.
constexpr std::size_t kBoardIdBytes = sizeof(KQNetIdentityBlock::szBoardId);
constexpr uint8_t kIdentityMarker = 0xFF;
constexpr std::size_t kNtpSwitchOffset = 56;
// KQNetQueryParamEx and KQNetSetParam answer 2 for a failure of their own.
constexpr int kSdkFailure2 = 2;

// Fills a set request under the extended main type; the block is pointed to, not copied, so it
// must outlive the KQNetSetParamEx call.
KQNetSetExRecord MakeSetExRecord(int subType, const void* block, int length)
{
    KQNetSetExRecord request{};
    request.nMainType = KQNET_PARAMEX_MAIN;
    request.nSubType = subType;
    request.pBlock = block;
    request.nBlockLength = length;
    request.nCount = kParamExCount;
    return request;
}

KQNetQueryExRecord MakeQueryExRecord(int type, void* buffer, int length)
{
    KQNetQueryExRecord request{};
    request.nType = type;
    request.pBuffer = buffer;
    request.nBufferLength = length;
    return request;
}

// The key id: a hexadecimal number with or without "0x"; 0 when it is none.
uint32_t ParseKeyId(const QString& text)
{
    bool ok = false;
    // Base 16 accepts an optional 0x prefix; empty or non-hex text fails the conversion and gives
    // 0, e.g. "1A" gives 26 and "zz" gives 0.
    const uint value = text.toUInt(&ok, 16);
    return ok ? uint32_t(value) : 0u;
}

// At most `limit` bytes of UTF-8, never ending inside a character.
QByteArray Utf8Prefix(const QString& text, std::size_t limit)
{
    QByteArray bytes = text.toUtf8();
    if (std::size_t(bytes.size()) <= limit) {
        return bytes;
    }
    int end = int(limit);
    // bytes[limit] exists because the text is longer than limit. Example: "aéb" with limit 2 has
    // the bytes a, two bytes of é, then b; bytes[2] is é's second byte, a continuation, so end
    // drops to 1 and the result is "a".
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80) {
        --end;  // bytes[end] continues a character that started before the cut
    }
    bytes.truncate(end);
    return bytes;
}

template <std::size_t N>
void WriteIpText(char (&field)[N], const uint8_t bytes[4])
{
    // Sixteen bytes hold the longest dotted address with its terminating zero; clearing first
    // removes any older, longer text.
    static_assert(N >= 16, "an address text needs 16 bytes");
    std::memset(field, 0, N);
    IpBytesToText(bytes, field, N);
}

}  // namespace

int DevicePipeline::SetDeviceParam(DeviceInfo* device)
{
    const KQNetHandle handle = device->m_hConnection;
    const KQNetSetExRecord blockRequest = MakeSetExRecord(
        KQNET_PARAMEX_DEVICE_BLOCK, device->m_paramBlock.data(), int(device->m_paramBlock.size()));
    // A nonzero answer means success. The identity block is sent only after the parameter block is
    // accepted and only when either identity text is set, and its answer then decides the result.
    int result = KQNetSetParamEx(handle, &blockRequest);

    if (result != 0 && (!device->m_identityText1.isEmpty() || !device->m_identityText2.isEmpty())) {
        // The trimmed texts are stored back on the device, not only used here.
        device->m_identityText1 = device->m_identityText1.trimmed();
        device->m_identityText2 = device->m_identityText2.trimmed();

        KQNetIdentityBlock identity{};
        identity.nLength = int32_t(sizeof identity);
        identity.dwKeyId = ParseKeyId(device->m_identityText1);
        const QByteArray boardId = Utf8Prefix(device->m_identityText2, kBoardIdBytes);
        std::memcpy(identity.szBoardId, boardId.constData(), std::size_t(boardId.size()));
        identity.byMarker = kIdentityMarker;

        const KQNetSetExRecord identityRequest =
            MakeSetExRecord(KQNET_PARAMEX_IDENTITY, &identity, int(sizeof identity));
        result = KQNetSetParamEx(handle, &identityRequest);
    }
    return result != 0 ? StatusDone : StatusFailed;
}

int DevicePipeline::PtzDefault(DeviceInfo* device)
{
    const KQNetPtzRecord record{};
    return KQNetPTZControl(device->m_hConnection, KQNET_PTZ_DEFAULT, &record) != 0 ? StatusDone
                                                                                   : StatusFailed;
}

int DevicePipeline::EnableNtp(DeviceInfo* device)
{
    // The block's first four bytes carry its own length before the query.
    std::array<uint8_t, KQNET_GENERAL_BLOCK_SIZE> general{};
    const int32_t length = KQNET_GENERAL_BLOCK_SIZE;
    std::memcpy(general.data(), &length, sizeof length);

    const KQNetQueryExRecord query =
        MakeQueryExRecord(KQNET_PARAM_GENERAL, general.data(), int(general.size()));
    const int queried = KQNetQueryParamEx(device->m_hConnection, &query);
    // Success here is any answer other than 0 and 2.
    if (queried == 0 || queried == kSdkFailure2) {
        return StatusFailed;
    }
    // Only the switch byte changes; the rest of the queried block is written back as the device
    // sent it.
    general[kNtpSwitchOffset] = 1;

    KQNetSetRecord set{};
    set.nType = KQNET_PARAM_GENERAL;
    set.pBlock = general.data();
    const int stored = KQNetSetParam(device->m_hConnection, &set);
    return (stored == 0 || stored == kSdkFailure2) ? StatusFailed : StatusDone;
}

int DevicePipeline::QueryOnvifNetwork(DeviceInfo* device)
{
    kq_onvifs::network_param network;
    std::memset(&network, 0, sizeof network);
    network.size = int32_t(sizeof network);

    kq_onvifs::param_request request{};
    request.type = kq_onvifs::param_type_network;
    request.query_record = &network;
    // The ONVIF query counts as done only when it answers 1; on any other answer the record is
    // left unchanged.
    if (KQOnvifQueryParamEx(&device->m_hOnvif, &request) != 1) {
        return StatusQueryFailed;
    }
    SearchDevRsp& record = device->m_record;
    WriteIpText(record.szIp, network.ip);
    WriteIpText(record.szNetmask, network.netmask);
    WriteIpText(record.szGateway, network.gateway);
    record.nWebPort = network.http_port;
    // A static address gives network mode 2, any other gives 0.
    record.nNetworkMode = network.is_static != 0 ? 2 : 0;
    return StatusQueryDone;
}

int DevicePipeline::QueryVersion(DeviceInfo* device)
{
    std::array<uint8_t, KQNET_SYSTEM_BLOCK_SIZE> system{};
    const int32_t length = KQNET_SYSTEM_BLOCK_SIZE;
    std::memcpy(system.data(), &length, sizeof length);

    const KQNetQueryExRecord query =
        MakeQueryExRecord(KQNET_PARAM_SYSTEM, system.data(), int(system.size()));
    // Unlike EnableNtp, only 0 counts as a failure here.
    if (KQNetQueryParamEx(device->m_hConnection, &query) == 0) {
        return StatusQueryFailed;
    }
    // The device writes the text; it is read no further than the block's end.
    const char* text = reinterpret_cast<const char*>(system.data()) + KQNET_SYSTEM_VERSION_OFFSET;
    const std::size_t room = system.size() - KQNET_SYSTEM_VERSION_OFFSET;
    const void* zero = std::memchr(text, 0, room);
    // Without a zero byte the whole rest of the block becomes the version, so a text filling all
    // the room is taken in full.
    const std::size_t size = zero ? std::size_t(static_cast<const char*>(zero) - text) : room;
    device->m_deviceVersionText = QString::fromLatin1(text, int(size));
    return StatusQueryDone;
}
