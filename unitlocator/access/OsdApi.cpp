/*
 * Moves a channel's OSD settings (name and date positions, plus the channel name) between
 * OsdValues and three forms: the SDK's raw record, the HTTP set document and the HTTP get reply.
 * Record readers and writers touch only the owned offsets and leave the other bytes as the device
 * sent them. The set document and the reply reader both handle CH1 only.
 */
#include "access/OsdApi.h"

#include "access/DeviceText.h"
#include "access/JsonReply.h"
#include "access/JsonText.h"
#include "access/RecordText.h"
#include "access/RecordUint16.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

Json::Value Position(int x, int y)
{
    Json::Value pos(Json::objectValue);
    pos["x"] = x;
    pos["y"] = y;
    return pos;
}

}  // namespace

QString OsdPositionText(int x, int y)
{
    return QString::number(x) + QLatin1Char(',') + QString::number(y);
}

bool ReadOsdRecord(const uint8_t* record, std::size_t size, OsdValues& values)
{
    // Null and short buffers return before anything is read, so `values` keeps its old content.
    if (record == nullptr || size < kOsdRecordBytes) {
        return false;
    }
    for (std::size_t i = 0; i < values.positions.size(); ++i) {
        // Position i lies at offset 8 + 2i, so the date Y (i = 3) comes from bytes 14 and 15, just
        // before the name at 16.
        values.positions[i] = GetUint16(record + kOsdPositionOffset + 2 * i);
    }
    values.name = RecordText(reinterpret_cast<const char*>(record + kOsdNameOffset), kOsdNameBytes);
    return true;
}

bool WriteOsdRecord(uint8_t* record, std::size_t size, const OsdValues& values)
{
    if (record == nullptr || size < kOsdRecordBytes) {
        return false;
    }
    for (std::size_t i = 0; i < values.positions.size(); ++i) {
        PutUint16(record + kOsdPositionOffset + 2 * i, values.positions[i]);
    }
    const QByteArray name = values.name.toUtf8();
    // The copy is capped at the 40-byte field. A 5-byte name leaves bytes 21 to 55 zero from the
    // memset.
    const std::size_t length = std::min(std::size_t(name.size()), kOsdNameBytes);
    std::memset(record + kOsdNameOffset, 0, kOsdNameBytes);
    std::memcpy(record + kOsdNameOffset, name.constData(), length);
    return true;
}

Json::Value MakeOsdSetDocument(const OsdValues& values, const QDateTime& time)
{
    Json::Value channel(Json::objectValue);
    channel["status"] = "Online";
    Json::Value& name = channel["name"];
    name["show"] = true;
    name["text"] = Utf8(values.name);
    // Positions 0 and 1 place the name and 2 and 3 the date below; the alarm text and its 0,0
    // position are fixed.
    name["pos"] = Position(values.positions[0], values.positions[1]);
    Json::Value& alarm = channel["alarm"];
    alarm["show"] = true;
    alarm["text"] = "Alarm Pos";
    alarm["pos"] = Position(0, 0);
    Json::Value& datetime = channel["datetime"];
    datetime["show"] = true;
    datetime["date_format"] = "YYYY-MM-DD";
    datetime["time_format"] = 24;
    // The stamp is taken from the caller's time as given, in its own time spec, with no
    // conversion.
    const QDate date = time.date();
    const QTime clock = time.time();
    Json::Value& stamp = datetime["time"];
    stamp["year"] = date.year();
    stamp["month"] = date.month();
    stamp["day"] = date.day();
    stamp["hour"] = clock.hour();
    stamp["minute"] = clock.minute();
    stamp["second"] = clock.second();
    datetime["pos"] = Position(values.positions[2], values.positions[3]);

    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    document["data"]["channel_max"] = 1;
    document["data"]["support_copy"] = true;
    document["data"]["channel_info"]["CH1"] = channel;
    return document;
}

Json::Value MakeOsdGetDocument(int channelCount)
{
    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    if (channelCount > 0) {
        Json::Value& channels = document["channel"];
        channels = Json::Value(Json::arrayValue);
        // A count of 3 gives ["CH1","CH2","CH3"].
        for (int n = 1; n <= channelCount; ++n) {
            channels.append("CH" + std::to_string(n));
        }
    }
    return document;
}

ReplyVerdict ReadOsdReply(const char* text, std::size_t size, OsdValues& values)
{
    Json::Value root;
    const ReplyVerdict verdict = JudgeReply(text, size, root);
    // Any verdict other than Accepted is passed back unchanged, and `values` stays untouched.
    if (verdict != ReplyVerdict::Accepted) {
        return verdict;
    }
    const Json::Value& channel =
        JsonMember(JsonMember(JsonMember(root, "data"), "channel_info"), "CH1");
    const Json::Value& name = JsonMember(channel, "name");
    const Json::Value& namePos = JsonMember(name, "pos");
    const Json::Value& datePos = JsonMember(JsonMember(channel, "datetime"), "pos");
    // Only CH1 is read, whatever channels the get request asked for.
    values.positions = {JsonInt(namePos, "x"), JsonInt(namePos, "y"), JsonInt(datePos, "x"),
                        JsonInt(datePos, "y")};
    values.name = CutDeviceText(JsonString(name, "text"), kOsdNameTextWidth);
    return verdict;
}
