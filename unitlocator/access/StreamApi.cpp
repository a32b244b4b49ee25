/*
 * Converts stream settings among three forms: the device's binary parameter record, the HTTP JSON
 * stream documents and the StreamValues a page shows. ReadStreamRecord and WriteStreamRecord work
 * on the binary record, and MakeStreamSetDocument builds the set document. ReadStreamReply and
 * StreamDocumentValues read documents through one channel reader. The clock functions fill the
 * general block's date and time bytes, and they build the date-time document from the matching
 * date, time and zone texts.
 */
#include "access/StreamApi.h"

#include "access/DeviceText.h"
#include "access/JsonReply.h"
#include "access/JsonText.h"
#include "access/RecordUint16.h"

#include <array>
#include <cstdlib>

namespace {

// Main-stream bitrates indexed by the record's level byte; BitrateOfLevel falls back to 1024 for a
// level outside the table.
constexpr std::array<int, 30> kMainBitrates = {
    32,  48,  64,   80,   96,   128,  160,  192,  224,  256,  320,  384,   448,   512,  640,
    768, 896, 1024, 1280, 1536, 1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288, 3072, 16384,
};
// Bitrates by level for every other stream kind, with 512 as the fallback.
constexpr std::array<int, 24> kOtherBitrates = {
    8,   16,  24,  32,  48,  64,  80,   96,   128,  160,  192,  224,
    256, 320, 384, 448, 512, 768, 1024, 1536, 2048, 3072, 4096, 5120,
};
// Codec names by the record's codec number; a number outside 0 to 4 has no name.
constexpr std::array<const char*, 5> kCodecNames = {"H264", "H265", "MJPEG", "H264+", "H265+"};

QString SizeEntryText(const uint8_t* record, int index)
{
    // Each size entry holds two little-endian 16-bit numbers, joined with '*': bytes 80 07 38 04
    // give "1920*1080". Callers keep the index below kStreamSizeEntries.
    const uint8_t* entry = record + kStreamSizeTableOffset + kStreamSizeEntryBytes * index;
    return QString::number(GetUint16(entry)) + QLatin1Char('*') +
           QString::number(GetUint16(entry + 2));
}

}  // namespace

int StreamParamType(int kind)
{
    // The main stream maps to 570 and every other kind maps to 571.
    return kind == kMainStream ? 570 : 571;
}

const char* StreamPath(int kind, bool set)
{
    if (kind == kMainStream) {
        return set ? "/API/StreamConfig/MainStream/Set" : "/API/StreamConfig/MainStream/Get";
    }
    if (kind == kSubStream) {
        return set ? "/API/StreamConfig/SubStream/Set" : "/API/StreamConfig/SubStream/Get";
    }
    // Any kind that is neither main nor sub gets the mobile-stream path.
    return set ? "/API/StreamConfig/MobileStream/Set" : "/API/StreamConfig/MobileStream/Get";
}

int BitrateOfLevel(int kind, int level)
{
    if (kind == kMainStream) {
        // Example: main level 5 gives 128, main level 40 gives 1024, and sub level 0 gives 8.
        return level >= 0 && level < int(kMainBitrates.size()) ? kMainBitrates[level] : 1024;
    }
    return level >= 0 && level < int(kOtherBitrates.size()) ? kOtherBitrates[level] : 512;
}

const char* CodecName(int number)
{
    return number >= 0 && number < int(kCodecNames.size()) ? kCodecNames[number] : nullptr;
}

bool ReadStreamRecord(const uint8_t* record, std::size_t size, int kind, StreamValues& values)
{
    // A null or short record gives false and leaves values untouched.
    if (record == nullptr || size < kStreamRecordBytes) {
        return false;
    }
    values.frameRate = QString::number(record[kStreamFrameRateOffset]);
    const int index = record[kStreamResolutionOffset];
    // A resolution index at or past the table's end sets hasResolution false and leaves the
    // resolution text as it was.
    values.hasResolution = index < kStreamSizeEntries;
    if (values.hasResolution) {
        values.resolution = SizeEntryText(record, index);
    }
    values.bitrateMode = record[kStreamModeOffset];
    values.bitrateLevel = record[kStreamLevelOffset];
    // A nonzero mode reads the stored 16-bit bitrate; mode 0 derives the bitrate from the level
    // byte through the kind's table.
    values.bitrate = values.bitrateMode != 0 ? GetUint16(record + kStreamBitrateOffset)
                                             : BitrateOfLevel(kind, values.bitrateLevel);
    const char* codec = CodecName(record[kStreamCodecOffset]);
    values.hasCodec = codec != nullptr;
    if (codec != nullptr) {
        values.codec = QString::fromLatin1(codec);
    }
    // The binary record carries no bitrate-mode text, unlike a JSON reply.
    values.hasModeText = false;
    return true;
}

StreamRecordWrite WriteStreamRecord(uint8_t* record, std::size_t size,
                                    const StreamRecordSettings& settings)
{
    if (record == nullptr || size < kStreamRecordBytes) {
        return StreamRecordWrite::Short;
    }
    record[kStreamFrameRateOffset] = uint8_t(settings.frameRate);
    record[kStreamCodecOffset] = uint8_t(settings.codecIndex);
    record[kStreamModeOffset] = uint8_t(settings.bitrateMode);
    StreamRecordWrite written = StreamRecordWrite::KeptResolution;
    // The resolution is written only when its text exactly matches a size entry; otherwise the old
    // index stays and the result is KeptResolution.
    for (int i = 0; i < kStreamSizeEntries; ++i) {
        if (SizeEntryText(record, i) == settings.resolution) {
            record[kStreamResolutionOffset] = uint8_t(i);
            written = StreamRecordWrite::Written;
            break;
        }
    }
    // Only the field the mode uses is written: the 16-bit bitrate for a nonzero mode, the level
    // byte for mode 0.
    if (settings.bitrateMode != 0) {
        PutUint16(record + kStreamBitrateOffset, settings.bitrate);
    } else {
        record[kStreamLevelOffset] = uint8_t(settings.bitrateLevel);
    }
    return written;
}

Json::Value MakeStreamSetDocument(const StreamDocumentSettings& settings)
{
    Json::Value channel(Json::objectValue);
    channel["resolution"] = Utf8(settings.resolution);
    bool ok = false;
    // A frame rate that is not a decimal number goes out as 0.
    const int fps = settings.frameRate.toInt(&ok, 10);
    channel["fps"] = ok ? fps : 0;
    channel["bitrate"] = settings.bitrate;
    if (settings.kind == kMainStream) {
        // The main stream's mode word comes from the number; other kinds send their stored mode
        // text as it is.
        channel["bitrate_mode"] = settings.bitrateMode != 0 ? "UserDefined" : "Predefined";
    } else {
        channel["bitrate_mode"] = Utf8(settings.bitrateModeText);
    }
    // The same bitrate goes into both "bitrate" and "custom_bitrate", so the reader finds it under
    // either mode.
    channel["custom_bitrate"] = settings.bitrate;
    channel["video_encode_type"] = Utf8(settings.codec);
    channel["chn_index"] = "CH1";
    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    document["data"]["channel_info"]["CH1"] = channel;
    return document;
}

namespace {

void ReadStreamChannel(const Json::Value& root, StreamValues& values)
{
    const Json::Value& channel =
        JsonMember(JsonMember(JsonMember(root, "data"), "channel_info"), "CH1");
    values.hasResolution = true;
    values.resolution = CutDeviceText(JsonString(channel, "resolution"), kStreamResolutionWidth);
    values.frameRate = QString::number(JsonInt(channel, "fps"));
    values.hasCodec = true;
    values.codec = CutDeviceText(JsonString(channel, "video_encode_type"), kStreamCodecWidth);
    const std::string mode = JsonString(channel, "bitrate_mode");
    values.bitrateMode = mode == "UserDefined" ? 1 : 0;
    // The bitrate is read from "custom_bitrate" for "UserDefined" and from "bitrate" for any other
    // mode.
    values.bitrate = JsonInt(channel, values.bitrateMode != 0 ? "custom_bitrate" : "bitrate");
    values.hasModeText = true;
    values.bitrateModeText = CutDeviceText(mode, kStreamBitrateModeWidth);
}

}  // namespace

ReplyVerdict ReadStreamReply(const char* text, std::size_t size, StreamValues& values)
{
    Json::Value root;
    const ReplyVerdict verdict = JudgeReply(text, size, root);
    // Only an accepted reply fills values; a refused or unreadable one leaves them as they were.
    if (verdict == ReplyVerdict::Accepted) {
        ReadStreamChannel(root, values);
    }
    return verdict;
}

StreamValues StreamDocumentValues(const Json::Value& document)
{
    StreamValues values;
    // Reads a built document with the same rules as a reply, starting from default values.
    ReadStreamChannel(document, values);
    return values;
}

bool WriteClockBlock(uint8_t* block, std::size_t size, const QDateTime& time)
{
    if (block == nullptr || size < kGeneralBlockBytes) {
        return false;
    }
    const QDate date = time.date();
    const QTime clock = time.time();
    // The year is stored as an offset from 2000: 2024 becomes 24 in bytes 8 and 9.
    PutUint16(block + 8, date.year() - 2000);
    block[10] = uint8_t(date.month());
    block[11] = uint8_t(date.day());
    block[12] = uint8_t(clock.hour());
    block[13] = uint8_t(clock.minute());
    block[14] = uint8_t(clock.second());
    block[16] = 0;
    block[17] = 1;
    block[82] = 1;
    return true;
}

QString ClockDateText(const QDateTime& time)
{
    const QDate date = time.date();
    // The day comes first, so 5 March 2024 gives "05/03/2024", matching the document's
    // "DD/MM/YYYY".
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString ClockTimeText(const QDateTime& time)
{
    const QTime clock = time.time();
    return QStringLiteral("%1:%2:%3")
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.second(), 2, 10, QLatin1Char('0'));
}

QString ClockZoneText(const QDateTime& time)
{
    // The zone keeps whole hours only, cut toward zero: +5:30 gives "GMT+5:00", -3:30 gives
    // "GMT-3:00", and an invalid time gives "GMT+0:00".
    const int hours = time.isValid() ? time.offsetFromUtc() / 3600 : 0;
    return QStringLiteral("GMT%1%2:00")
        .arg(hours < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(hours));
}

Json::Value MakeDateTimeDocument(const QDateTime& time)
{
    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    Json::Value& data = document["data"];
    data["date"] = Utf8(ClockDateText(time));
    data["time"] = Utf8(ClockTimeText(time));
    data["synchronize_computer_time"] = true;
    data["date_format"] = "DD/MM/YYYY";
    data["time_format"] = 24;
    data["time_zone"] = Utf8(ClockZoneText(time));
    return document;
}
