#pragma once

// The on-screen display of a device: the network SDK's per-channel OSD record (positions and the
// channel name) and the documents and replies of "/API/ChannelConfig/OSD/Set" and ".../Get".
// Readers take byte buffers and do no I/O.

#include "access/ReplyVerdict.h"

#include <QDateTime>
#include <QString>

#include <json/value.h>

#include <array>
#include <cstddef>
#include <cstdint>

constexpr const char* kOsdSetPath = "/API/ChannelConfig/OSD/Set";
constexpr const char* kOsdGetPath = "/API/ChannelConfig/OSD/Get";

// Fields of the OSD record that the program owns; every other byte is the device's.
constexpr std::size_t kOsdRecordBytes = 1696;
constexpr std::size_t kOsdPositionOffset = 8;  // four unsigned 16-bit values
constexpr std::size_t kOsdNameOffset = 16;
constexpr std::size_t kOsdNameBytes = 40;

// The widest channel name a get reply is read with, in characters (the OSD column shows it and a
// set may send it back); devices keep far shorter names.
constexpr std::size_t kOsdNameTextWidth = 256;

struct OsdValues
{
    // Channel name X and Y, then date X and Y.
    std::array<int, 4> positions{};
    QString name;
};

// "x,y" in decimal.
QString OsdPositionText(int x, int y);

// The owned fields of a record. False (values untouched) for a record shorter than the layout.
bool ReadOsdRecord(const uint8_t* record, std::size_t size, OsdValues& values);
// Writes the positions (each cut to 16 bits) and the name as UTF-8, zero-filled; a name of 40
// bytes or more fills the field. Other bytes stay. False for a short record.
bool WriteOsdRecord(uint8_t* record, std::size_t size, const OsdValues& values);

// The set document naming "CH1"; the name goes as the text typed, the clock from `time`.
Json::Value MakeOsdSetDocument(const OsdValues& values, const QDateTime& time);
// {"version":"1.0","channel":["CH1",...]}; no "channel" for a count of 0 or less.
Json::Value MakeOsdGetDocument(int channelCount);

// The values of "data"."channel_info"."CH1" of a get reply; a missing member reads as 0 or "", the
// name is cut to kOsdNameTextWidth. `values` is written only when the verdict is Accepted.
ReplyVerdict ReadOsdReply(const char* text, std::size_t size, OsdValues& values);
