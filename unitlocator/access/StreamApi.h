#pragma once

// Stream settings and the clock of a device: the network SDK's per-channel stream record and
// general block, the bitrate tables and codec names, and the documents and replies of
// "/API/StreamConfig/<kind>/Get|Set" and "/API/SystemConfig/DateTime/Get|Set". Readers take byte
// buffers and do no I/O.

#include "access/ReplyVerdict.h"

#include <QDateTime>
#include <QString>

#include <json/value.h>

#include <cstddef>
#include <cstdint>

// Stream kinds as the device record keeps them; any kind above 1 is the mobile stream.
constexpr int kMainStream = 0;
constexpr int kSubStream = 1;

constexpr const char* kDateTimeGetPath = "/API/SystemConfig/DateTime/Get";
constexpr const char* kDateTimeSetPath = "/API/SystemConfig/DateTime/Set";
constexpr const char* kStreamGetDocument = "{\"version\":\"1.0\",\"data\":{}}";

// Fields of the stream record that the program owns; every other byte is the device's.
constexpr std::size_t kStreamRecordBytes = 132;
constexpr std::size_t kStreamModeOffset = 8;
constexpr std::size_t kStreamLevelOffset = 9;
constexpr std::size_t kStreamBitrateOffset = 10;
constexpr std::size_t kStreamFrameRateOffset = 17;
constexpr std::size_t kStreamResolutionOffset = 18;
constexpr std::size_t kStreamSizeTableOffset = 24;
constexpr std::size_t kStreamSizeEntryBytes = 12;
constexpr int kStreamSizeEntries = 8;
constexpr std::size_t kStreamCodecOffset = 118;

// Fields of the general block (292 bytes) that the clock setting writes.
constexpr std::size_t kGeneralBlockBytes = 292;

// The network SDK's parameter type of a stream kind (570 main, 571 any other).
int StreamParamType(int kind);
// "/API/StreamConfig/MainStream|SubStream|MobileStream/Get|Set".
const char* StreamPath(int kind, bool set);

// The bitrate of a level: the main stream's table (30 levels, else 1024) or the other kinds'
// (24 levels, else 512).
int BitrateOfLevel(int kind, int level);
// "H264", "H265", "MJPEG", "H264+", "H265+" for 0 to 4; null for any other number.
const char* CodecName(int number);

// The widest texts a get reply is read with, in characters (the stream page's columns show them,
// and the sub and mobile streams send the mode text back); devices answer a few characters.
constexpr std::size_t kStreamResolutionWidth = 32;
constexpr std::size_t kStreamCodecWidth = 32;
constexpr std::size_t kStreamBitrateModeWidth = 32;

struct StreamValues
{
    bool hasResolution = false;  // false: the resolution text stays as it was
    QString resolution;          // width "*" height
    QString frameRate;
    bool hasCodec = false;  // false: the codec text stays as it was
    QString codec;
    int bitrateMode = 0;
    int bitrate = 0;
    int bitrateLevel = 0;
    bool hasModeText = false;  // only the HTTP reply carries the mode's text
    QString bitrateModeText;
};

// The owned fields of a record of the stream kind. A resolution index of 8 or more names no
// table entry and leaves the resolution text alone; a codec above 4 leaves the codec text alone.
// False (values untouched) for a record shorter than the layout.
bool ReadStreamRecord(const uint8_t* record, std::size_t size, int kind, StreamValues& values);

// What a network SDK set writes into the first record.
struct StreamRecordSettings
{
    int frameRate = 0;
    int codecIndex = 0;
    int bitrateMode = 0;
    int bitrate = 0;       // sent when the mode is non-zero (cut to 16 bits)
    int bitrateLevel = 0;  // sent when the mode is 0
    QString resolution;    // the first table entry written as this text is chosen
};

enum class StreamRecordWrite {
    Short,           // nothing written: the record is shorter than the layout
    Written,         // every setting written
    KeptResolution,  // written but the resolution: no entry of the record's table names it
};

// Writes the settings; a resolution that names no entry keeps the delivered index. Other bytes
// stay.
StreamRecordWrite WriteStreamRecord(uint8_t* record, std::size_t size,
                                    const StreamRecordSettings& settings);

// What an HTTP set sends.
struct StreamDocumentSettings
{
    int kind = kMainStream;
    QString resolution;
    QString frameRate;  // read as a decimal integer, 0 when it is not one
    int bitrate = 0;
    int bitrateMode = 0;      // decides the main stream's mode text
    QString bitrateModeText;  // the sub and mobile streams send the last queried text
    QString codec;
};

Json::Value MakeStreamSetDocument(const StreamDocumentSettings& settings);

// The values of "data"."channel_info"."CH1" of a get reply; a missing member reads as 0 or "", a
// text is cut to its width above. `values` is written only when the verdict is Accepted.
ReplyVerdict ReadStreamReply(const char* text, std::size_t size, StreamValues& values);
// The values a set document carries, read as a get reply with the same members is read: what a
// device that accepted the document holds.
StreamValues StreamDocumentValues(const Json::Value& document);

// The clock in the general block: year minus 2000, month, day, hour, minute, second and the fixed
// bytes at 16, 17 and 82. Other bytes stay. False for a short block.
bool WriteClockBlock(uint8_t* block, std::size_t size, const QDateTime& time);

// "DD/MM/YYYY", "hh:mm:ss" and the zone text: "GMT+" or "GMT-" and the whole hours of the offset
// from UTC (truncated toward zero), then ":00"; "GMT+0:00" for a time without a valid zone.
QString ClockDateText(const QDateTime& time);
QString ClockTimeText(const QDateTime& time);
QString ClockZoneText(const QDateTime& time);

Json::Value MakeDateTimeDocument(const QDateTime& time);
