// The stream query and set and the clock setting (operations 14, 15 and 16). On the network SDK
// road the stream records of every channel are read and the first one changed, and the clock goes
// into the general block; on the HTTP road one document per request names "CH1". Every path
// empties the stream records, tells the stream page and logs out.

#include "access/ApiClient.h"
#include "access/StreamApi.h"
#include "core/device/ChannelSelection.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "core/device/ResolutionTable.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>

static_assert(DeviceInfo::kStreamRecordSize == kStreamRecordBytes, "stream record layout");
static_assert(KQNET_GENERAL_BLOCK_SIZE == kGeneralBlockBytes, "general block layout");

namespace {

// True when the request went through and its reply does not refuse.
bool ReplyAccepts(ApiClient& client, bool sent)
{
    if (!sent) {
        return false;
    }
    Json::Value reply;
    const std::string& body = client.LastResponse();
    return JudgeReply(body.data(), body.size(), reply) != ReplyVerdict::Refused;
}

// What the device holds after it answered or accepted `values` for the stream kind; a value the
// answer leaves out stays as the device was known to hold it.
DeviceInfo::HeldStream HeldAfter(DeviceInfo::HeldStream held, int kind, const StreamValues& values)
{
    held.known = true;
    ++held.answers;
    held.kind = kind;
    held.frameRate = values.frameRate;
    if (values.hasResolution) {
        held.resolution = values.resolution;
    }
    if (values.hasCodec) {
        held.codec = values.codec;
    }
    held.bitrateMode = values.bitrateMode;
    held.bitrate = values.bitrate;
    held.bitrateLevel = values.bitrateLevel;
    return held;
}

// The record fields of the page's stream settings. A codec the table does not name sends
// `lastCodecIndex`, what an earlier page value named; a frame rate that is no number sends 0.
StreamRecordSettings RecordSettingsOf(const StreamInputs& chosen, int lastCodecIndex)
{
    StreamRecordSettings settings;
    bool ok = false;
    const int rate = chosen.frameRate.toInt(&ok, 10);
    settings.frameRate = ok ? rate : 0;
    const int codecIndex = CodecIndex(chosen.codec);
    settings.codecIndex = codecIndex >= 0 ? codecIndex : lastCodecIndex;
    settings.bitrateMode = chosen.bitrateMode;
    settings.bitrate = chosen.bitrate;
    settings.bitrateLevel = chosen.bitrateLevel;
    settings.resolution = chosen.resolution;
    return settings;
}

}  // namespace

// Reads the stream records of the device's stream kind; true when at least one came.
static bool QueryStreamRecords(DeviceInfo* device, KQNetHandle connection, int kind,
                               const char* label)
{
    const KQNetChannelSelection channels = AllChannels();
    KQNetQueryRecord query{};
    query.nType = StreamParamType(kind);
    query.pChannels = &channels;
    query.nRecordLength = int32_t(DeviceInfo::kStreamRecordSize);
    query.pfnRecord = &DeviceInfo::OnStreamRecord;
    query.pUser = device;
    const int result = KQNetQueryParam(connection, &query);
    qDebug() << label << result;
    return result != 0 && !device->StreamRecords().empty();
}

void DeviceInfo::QueryStream(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    const int kind = device->StreamChoice().kind;
    StreamValues values;
    bool read = false;
    if (IsKQNetRoad()) {
        read = QueryStreamRecords(device, device->m_hConnection, kind, "query===") &&
               ReadStreamRecord(device->m_streamRecords.front().data(),
                                device->m_streamRecords.front().size(), kind, values);
        if (read) {
            device->m_streamBitrateLevel = values.bitrateLevel;
        }
    } else {
        ApiClient client(EndpointOf(*device));
        const bool sent = client.PostText(StreamPath(kind, false), kStreamGetDocument);
        const std::string& body = client.LastResponse();
        read = sent && ReadStreamReply(body.data(), body.size(), values) == ReplyVerdict::Accepted;
    }
    if (read) {
        device->m_streamFrameRateText = values.frameRate;
        if (values.hasResolution) {
            device->m_streamResolutionText = values.resolution;
        }
        if (values.hasCodec) {
            device->m_streamCodecText = values.codec;
        }
        if (values.hasModeText) {
            device->m_streamBitrateModeText = values.bitrateModeText;
        }
        device->m_streamBitrateMode = values.bitrateMode;
        device->m_streamBitrate = values.bitrate;
        device->SetHeldStream(HeldAfter(device->HeldStreamSettings(), kind, values));
        device->SetStatus(StatusQueryDone);
    } else {
        device->SetStatus(StatusQueryFailed);
    }
    device->m_streamRecords.clear();
    NotifyDeviceFinished(device->Observer(TableStream), device, false);
    device->Logout(OpQueryStream);
}

void DeviceInfo::SetStream(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    // The page's value, read once: the stream fields also hold what a query read meanwhile.
    const StreamInputs chosen = device->StreamChoice();
    const int kind = chosen.kind;
    bool done = false;
    // The device's size table lacks the chosen resolution: it gets the rest and keeps its own.
    bool keptResolution = false;
    std::optional<StreamValues> accepted;
    if (IsKQNetRoad()) {
        if (QueryStreamRecords(device, device->m_hConnection, kind, "set:query===")) {
            const StreamRecordSettings settings =
                RecordSettingsOf(chosen, device->StreamCodecIndex());
            StreamRecord& first = device->m_streamRecords.front();
            keptResolution = WriteStreamRecord(first.data(), first.size(), settings) ==
                             StreamRecordWrite::KeptResolution;
            KQNetSetRecord set{};
            set.nType = StreamParamType(kind);
            set.pRecords = device->m_streamRecords.data();
            set.nRecordCount = int32_t(device->m_streamRecords.size());
            done = KQNetSetParam(device->m_hConnection, &set) != 0;
            // The device holds the record as it was sent.
            StreamValues sent;
            if (done && ReadStreamRecord(first.data(), first.size(), kind, sent)) {
                accepted = sent;
            }
        }
    } else {
        StreamDocumentSettings settings;
        settings.kind = kind;
        settings.resolution = chosen.resolution;
        settings.frameRate = chosen.frameRate;
        settings.bitrate = chosen.bitrate;
        settings.bitrateMode = chosen.bitrateMode;
        // The sub and mobile streams send the mode text the device's last query answered.
        settings.bitrateModeText = device->StreamBitrateModeText();
        settings.codec = chosen.codec;
        const Json::Value document = MakeStreamSetDocument(settings);
        ApiClient client(EndpointOf(*device));
        done = ReplyAccepts(client, client.Post(StreamPath(kind, true), document));
        if (done) {
            accepted = StreamDocumentValues(document);
        }
    }
    // Only what the device took becomes its settings; a refused set leaves them as they were.
    if (done && accepted) {
        device->SetHeldStream(HeldAfter(device->HeldStreamSettings(), kind, *accepted));
    }
    device->SetStatus(!done ? StatusFailed : keptResolution ? StatusSetKeptResolution : StatusDone);
    device->m_streamRecords.clear();
    NotifyDeviceFinished(device->Observer(TableStream), device, false);
    device->Logout(OpSetStream);
}

void DeviceInfo::SetDateTime(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    bool done = false;
    if (IsKQNetRoad()) {
        std::array<uint8_t, kGeneralBlockBytes> general{};
        const int32_t length = int32_t(general.size());
        std::memcpy(general.data(), &length, sizeof length);
        KQNetQueryExRecord query{};
        query.nType = KQNET_PARAM_GENERAL;
        query.pBuffer = general.data();
        query.nBufferLength = length;
        if (KQNetQueryParamEx(device->m_hConnection, &query) != 0) {
            WriteClockBlock(general.data(), general.size(), device->TimeToWrite());
            KQNetSetRecord set{};
            set.nType = KQNET_PARAM_GENERAL;
            set.pBlock = general.data();
            done = KQNetSetParam(device->m_hConnection, &set) != 0;
        }
    } else {
        ApiClient client(EndpointOf(*device));
        // The clock is set only when the device answered its get.
        if (ReplyAccepts(client, client.Post(kDateTimeGetPath))) {
            done = ReplyAccepts(
                client, client.Post(kDateTimeSetPath, MakeDateTimeDocument(device->TimeToWrite())));
        }
    }
    device->SetStatus(done ? StatusDone : StatusFailed);
    NotifyDeviceFinished(device->Observer(TableStream), device, false);
    device->Logout(OpSetTime);
}
