// The stream query and set and the clock setting on both roads: records read from and sent to the
// network SDK stand-in, documents the simulated HTTP device receives and applies, refused and
// unreadable replies, and the end of every path (page hook, records emptied, logout).

#include "SettingsTestSupport.h"
#include "access/StreamApi.h"

#include <QTimeZone>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>

using namespace handler_test;

namespace {

// Matches the text HookRecorder lists for the stream table's page hook; every handler here is
// expected to fire it exactly once.
const std::string kStreamPage = "page" + std::to_string(int(TableStream)) + ":0";

// Stores the page's stream inputs the way the stream page does on the current road.
void StoreStreamInputs(DeviceInfo& device, int kind, const char* frameRate, const char* codec,
                       const char* resolution, int level, int bitrate, int mode)
{
    // Reorders the arguments into SetOperationParams' order; the password stored is the one the
    // simulated network SDK devices here are made with.
    device.SetOperationParams(QString::fromLatin1(kUser), QStringLiteral("S3cr3t"), QString(),
                              QString(), QString::fromLatin1(frameRate), QString::fromLatin1(codec),
                              QString::fromUtf8(resolution), kind, level, bitrate, mode);
}

// Texts an earlier HTTP-road query would have left.
void StoreEarlierTexts(DeviceInfo& device, int kind)
{
    // Switches to an HTTP edition only for the store and then back to edition 20 with protocol 1,
    // so the texts are left as an HTTP query would leave them while the handler under test still
    // takes the network SDK road.
    EXPECT_TRUE(UseEdition(43, 0));
    StoreStreamInputs(device, kind, "keep", "keep", "keep", 0, 0, 0);
    EXPECT_TRUE(UseEdition(20, 1));
}

class StreamHandlers : public HandlerTest
{
};

// ---- Network SDK road: stream ----

TEST_F(StreamHandlers, KQNetQueryReadsTheFirstRecordByKindAndLevel)
{
    // In mode 0 the bitrate field of 9999 is ignored and the expected bitrate follows the level
    // and kind: level 28 on main expects 3072, while level 0 expects 32 on main but 8 on sub.
    const struct
    {
        const char* name;
        int kind;
        kqnet_testing::Bytes record;
        int bitrate;
        const char* resolution;
        const char* codec;
    } cases[] = {
        {"main level 28", 0, StreamRecordBytes(0, 28, 9999, 25, 0, 1), 3072, "1920*1080", "H265"},
        {"main level 40", 0, StreamRecordBytes(0, 40, 9999, 25, 1, 0), 1024, "1280*960", "H264"},
        {"main level 0", 0, StreamRecordBytes(0, 0, 9999, 25, 2, 2), 32, "1280*720", "MJPEG"},
        {"sub level 30", 1, StreamRecordBytes(0, 30, 9999, 15, 3, 3), 512, "704*576", "H264+"},
        {"sub level 23", 1, StreamRecordBytes(0, 23, 9999, 15, 7, 4), 5120, "320*240", "H265+"},
        {"mobile level 3", 2, StreamRecordBytes(0, 3, 9999, 10, 6, 0), 32, "352*288", "H264"},
        {"user-defined 3500", 0, StreamRecordBytes(1, 5, 3500, 30, 0, 0), 3500, "1920*1080",
         "H264"},
        {"codec 7 keeps the text", 0, StreamRecordBytes(0, 17, 0, 25, 0, 7), 1024, "1920*1080",
         "keep"},
        {"index 9 keeps the resolution", 1, StreamRecordBytes(0, 0, 0, 25, 9, 0), 8, "keep",
         "H264"},
        {"index 8 keeps the resolution", 0, StreamRecordBytes(0, 0, 0, 25, 8, 0), 32, "keep",
         "H264"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.4.1", "S3cr3t");
        // Mobile (kind 2) is given sub-stream records just as sub is; only kind 0 maps to the
        // main-stream type.
        const int type = c.kind == 0 ? KQNET_PARAM_MAIN_STREAM : KQNET_PARAM_SUB_STREAM;
        // A second record of all-1 fields follows, so reading anything but the first record would
        // change the results.
        sim.records[type] = {c.record, StreamRecordBytes(1, 1, 1, 1, 1, 1)};
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.4.1", "S3cr3t");
        ASSERT_NE(device, nullptr);
        // The second store, made on the network SDK road, leaves the texts of the first in place,
        // as the keep cases require: an index 8 or 9 outside the table, or codec 7, reads back as
        // keep.
        StoreEarlierTexts(*device, c.kind);
        StoreStreamInputs(*device, c.kind, "1", "H264", "1920*1080", 0, 0, 0);
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream, TableOsd});
        DeviceInfo::QueryStream(device.get());

        EXPECT_EQ(device->Status(), StatusQueryDone);
        EXPECT_EQ(device->StreamBitrate(), c.bitrate);
        // Mode, level and frame rate are compared straight against the record's bytes 8, 9 and 17.
        EXPECT_EQ(device->StreamBitrateMode(), c.record[8]);
        EXPECT_EQ(device->StreamBitrateLevel(), c.record[9]);
        EXPECT_EQ(device->StreamFrameRateText(), QString::number(c.record[17]));
        EXPECT_EQ(device->StreamResolutionText(), c.resolution);
        EXPECT_EQ(device->StreamCodecText(), c.codec);
        // What the table shows: the device's answer; where the answer names no resolution or
        // codec, nothing the page stored earlier.
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        EXPECT_TRUE(held.known);
        EXPECT_EQ(held.kind, c.kind);
        EXPECT_EQ(held.bitrate, c.bitrate);
        EXPECT_EQ(held.bitrateLevel, c.record[9]);
        EXPECT_EQ(held.frameRate, QString::number(c.record[17]));
        EXPECT_EQ(held.resolution, QString::fromLatin1(c.resolution).remove("keep"));
        EXPECT_EQ(held.codec, QString::fromLatin1(c.codec).remove("keep"));
        // The fetched records are emptied and the device disconnected once the query ends.
        EXPECT_TRUE(device->StreamRecords().empty());
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_FALSE(device->IsConnected());
        KQNetQueryRecord query{};
        ASSERT_TRUE(kqnet_testing::CallsTo("KQNetQueryParam").at(0).As(query));
        EXPECT_EQ(query.nType, type);
        EXPECT_EQ(query.nRecordLength, KQNET_STREAM_RECORD_SIZE);
        // The query must name the type chosen by stream kind, one stream record's length and no
        // header.
        EXPECT_EQ(query.nHeaderLength, 0);
    }
}

TEST_F(StreamHandlers, KQNetSetChangesTheFirstRecordWithAndWithoutResolutionMatch)
{
    const struct
    {
        const char* name;
        const char* resolution;
        int mode;
        int resolutionIndex;         // expected in the record sent
        const char* heldResolution;  // what the device holds afterwards
        int heldBitrate;
        int status;  // the device took the rest but kept its own resolution: a text of its own
    } cases[] = {
        {"resolution matches entry 3", "704*576", 1, 3, "704*576", 3500, StatusDone},
        {"resolution matches entry 7", "320*240", 0, 7, "320*240", 256, StatusDone},
        {"no entry matches: index as delivered", "1024*768", 0, 5, "640*360", 256,
         StatusSetKeptResolution},
        {"no entry matches, user-defined", "999*999", 1, 5, "640*360", 3500,
         StatusSetKeptResolution},
    };
    ASSERT_TRUE(UseEdition(20, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.4.2", "S3cr3t");
        // The first sub-stream record starts in mode 0, level 17, bitrate 2048, frame rate 25 and
        // resolution index 5, the values the set has to keep or replace.
        const kqnet_testing::Bytes first = StreamRecordBytes(0, 17, 2048, 25, 5, 0);
        const kqnet_testing::Bytes second = StreamRecordBytes(1, 2, 700, 12, 1, 1);
        sim.records[KQNET_PARAM_SUB_STREAM] = {first, second};
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.4.2", "S3cr3t");
        ASSERT_NE(device, nullptr);
        // Page inputs: frame rate 30, codec H265+, level 12, bitrate 3500, and the case's
        // resolution and mode.
        StoreStreamInputs(*device, 1, "30", "H265+", c.resolution, 12, 3500, c.mode);
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        DeviceInfo::SetStream(device.get());

        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_TRUE(device->StreamRecords().empty());
        const auto stored =
            kqnet_testing::FindDevice("10.1.4.2")->records.at(KQNET_PARAM_SUB_STREAM);
        ASSERT_EQ(stored.size(), 2u);
        const kqnet_testing::Bytes& sent = stored[0];
        EXPECT_EQ(sent[17], 30);
        // H265+ is written as codec 4, the same number the query turns back into H265+.
        EXPECT_EQ(sent[118], 4);
        EXPECT_EQ(sent[8], c.mode);
        EXPECT_EQ(sent[18], c.resolutionIndex);
        // The mode decides which of level and bitrate the set writes: user-defined writes bitrate
        // 3500 and keeps level 17, predefined writes level 12 and keeps bitrate 2048.
        if (c.mode != 0) {
            EXPECT_EQ(FieldUint16(sent, 10), 3500);
            EXPECT_EQ(sent[9], 17) << "the level stays as delivered";
        } else {
            EXPECT_EQ(sent[9], 12);
            EXPECT_EQ(FieldUint16(sent, 10), 2048) << "the bitrate stays as delivered";
        }
        // Every byte outside mode, level, bitrate, frame rate, resolution index and codec must
        // come back exactly as the device delivered it.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (i != 8 && i != 9 && i != 10 && i != 11 && i != 17 && i != 18 && i != 118) {
                ASSERT_EQ(sent[i], first[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(stored[1], second);
        // The row shows the record the device took, not the texts the page stored.
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        EXPECT_TRUE(held.known);
        EXPECT_EQ(held.kind, 1);
        // Without a match the record keeps its index 5, so the row shows entry 5 of the table,
        // 640*360; in mode 0 the held bitrate is the 256 that level 12 gives, not the 3500 typed.
        EXPECT_EQ(held.resolution, c.heldResolution);
        EXPECT_EQ(held.frameRate, "30");
        EXPECT_EQ(held.codec, "H265+");
        EXPECT_EQ(held.bitrateMode, c.mode);
        EXPECT_EQ(held.bitrate, c.heldBitrate);
        const auto queries = kqnet_testing::CallsTo("KQNetQueryParam");
        // The set reads the records exactly once before writing, and that query names the
        // channels.
        ASSERT_EQ(queries.size(), 1u);
        ASSERT_EQ(queries[0].data.count("channels"), 1u);
    }
}

TEST_F(StreamHandlers, KQNetStreamFailuresEndWithTheFailureStatus)
{
    const struct
    {
        const char* name;
        const char* function;  // forced to 0; empty: no record
        bool set;
        int status;
    } cases[] = {
        {"query: query fails", "KQNetQueryParam", false, StatusQueryFailed},
        {"query: no record", "", false, StatusQueryFailed},
        {"set: query fails", "KQNetQueryParam", true, StatusFailed},
        {"set: no record", "", true, StatusFailed},
        {"set: set refused", "KQNetSetParam", true, StatusFailed},
    };
    // Edition 0 with protocol 1 takes the network SDK road.
    ASSERT_TRUE(UseEdition(0, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.4.3", "S3cr3t");
        // An empty function name makes the case leave the main stream with no records instead of
        // forcing a call to fail.
        if (*c.function == '\0') {
            sim.records[KQNET_PARAM_MAIN_STREAM] = {};
        } else {
            sim.results[c.function] = 0;
        }
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.4.3", "S3cr3t");
        ASSERT_NE(device, nullptr);
        StoreStreamInputs(*device, 0, "25", "H264", "1920*1080", 3, 0, 0);
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        if (c.set) {
            DeviceInfo::SetStream(device.get());
        } else {
            DeviceInfo::QueryStream(device.get());
        }
        EXPECT_EQ(device->Status(), c.status);
        // Level 3 from the inputs survives, so no failure path writes into the stored values.
        EXPECT_EQ(device->StreamBitrateLevel(), 3);
        // The device told nothing: the row shows nothing, the stored inputs least of all.
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        EXPECT_FALSE(held.known);
        EXPECT_TRUE(held.frameRate.isEmpty() && held.codec.isEmpty() && held.resolution.isEmpty());
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        // Every failure path still closes the connection it opened.
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        EXPECT_TRUE(device->StreamRecords().empty());
    }
}

// ---- Network SDK road: clock ----

TEST_F(StreamHandlers, KQNetClockWritesTheGeneralBlockAndKeepsTheRest)
{
    ASSERT_TRUE(UseEdition(20, 1));
    kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.4.4", "S3cr3t");
    // The block is filled with a 0x40-based pattern and starts with its own length as a 4-byte
    // int, so kept bytes can be told from written ones.
    kqnet_testing::Bytes general(KQNET_GENERAL_BLOCK_SIZE);
    for (std::size_t i = 0; i < general.size(); ++i) {
        general[i] = uint8_t(0x40 + i % 32);
    }
    const int32_t length = KQNET_GENERAL_BLOCK_SIZE;
    std::memcpy(general.data(), &length, 4);
    sim.blocks[KQNET_PARAM_GENERAL] = general;
    kqnet_testing::AddDevice(sim);
    auto device = ConnectKQNetDevice("10.1.4.4", "S3cr3t");
    ASSERT_NE(device, nullptr);
    HookRecorder hooks;
    hooks.Observe(*device, {TableStream});
    device->SetTimeParam(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::OffsetFromUTC, 8 * 3600));
    DeviceInfo::SetDateTime(device.get());

    EXPECT_EQ(device->Status(), StatusDone);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
    EXPECT_FALSE(device->IsConnected());
    const kqnet_testing::Bytes stored =
        kqnet_testing::FindDevice("10.1.4.4")->blocks.at(KQNET_PARAM_GENERAL);
    ASSERT_EQ(stored.size(), general.size());
    // Offset 8 holds the year less 2000 as a 16-bit field, and bytes 10 to 14 hold the remaining
    // clock fields in order, all taken from the time set above; bytes 16, 17 and 82 are set to the
    // values checked here.
    EXPECT_EQ(FieldUint16(stored, 8), 24);
    const uint8_t clock[] = {3, 5, 7, 8, 9};
    EXPECT_EQ(std::memcmp(stored.data() + 10, clock, sizeof clock), 0);
    EXPECT_EQ(stored[16], 0);
    EXPECT_EQ(stored[17], 1);
    EXPECT_EQ(stored[82], 1);
    // Byte 15, which sits between written fields, and every byte outside 8 to 17 other than 82
    // must stay as delivered.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if ((i < 8 || i > 17 || i == 15) && i != 82) {
            ASSERT_EQ(stored[i], general[i]) << "byte " << i;
        }
    }
    KQNetQueryExRecord query{};
    ASSERT_TRUE(kqnet_testing::CallsTo("KQNetQueryParamEx").at(0).As(query));
    EXPECT_EQ(query.nType, KQNET_PARAM_GENERAL);
    // The clock reads the block through the extended query, sized to the whole general block.
    EXPECT_EQ(query.nBufferLength, KQNET_GENERAL_BLOCK_SIZE);
}

TEST_F(StreamHandlers, KQNetClockFailures)
{
    // A failing extended query stops the handler before any set; a failing set is still the only
    // set made.
    const struct
    {
        const char* function;
        std::size_t sets;
    } cases[] = {{"KQNetQueryParamEx", 0u}, {"KQNetSetParam", 1u}};
    ASSERT_TRUE(UseEdition(20, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.4.5", "S3cr3t");
        sim.results[c.function] = 0;
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.4.5", "S3cr3t");
        ASSERT_NE(device, nullptr);
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        device->SetTimeParam(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        DeviceInfo::SetDateTime(device.get());
        EXPECT_EQ(device->Status(), StatusFailed);
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetSetParam").size(), c.sets);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    }
}

// ---- HTTP road: stream ----

TEST_F(StreamHandlers, HttpQueryReadsTheFirstChannelByKind)
{
    // Only the CH1 member is read: the last case names CH2 alone, so its fps 5 is ignored and
    // every field reads empty or 0; a lower-case userdefined reads as mode 0 with the plain
    // bitrate 768, not custom_bitrate, while the mode text is kept as written.
    const struct
    {
        const char* name;
        int kind;
        const char* path;
        Json::Value reply;  // null: the simulated device's own answer
        const char* resolution;
        const char* frameRate;
        const char* codec;
        int mode;
        int bitrate;
        const char* modeText;
    } cases[] = {
        {"main, device's answer", 0, "/API/StreamConfig/MainStream/Get", Json::Value(), "1920*1080",
         "25", "H264", 0, 4096, "Predefined"},
        {"sub, device's answer", 1, "/API/StreamConfig/SubStream/Get", Json::Value(), "704*576",
         "15", "H264", 0, 512, "Predefined"},
        {"mobile, device's answer", 2, "/API/StreamConfig/MobileStream/Get", Json::Value(),
         "352*288", "10", "H265", 1, 200, "UserDefined"},
        {"letter case differs: predefined", 0, "/API/StreamConfig/MainStream/Get",
         Document(R"({"data":{"channel_info":{"CH1":{"resolution":"640*480","fps":12,
             "video_encode_type":"MJPEG","bitrate_mode":"userdefined","bitrate":768,
             "custom_bitrate":999}}}})"),
         "640*480", "12", "MJPEG", 0, 768, "userdefined"},
        {"missing members read as empty and 0", 1, "/API/StreamConfig/SubStream/Get",
         Document(R"({"result":"success","data":{"channel_info":{"CH2":{"fps":5}}}})"), "", "0", "",
         0, 0, ""},
    };
    // Edition 43 with protocol 0 takes the HTTP road.
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", c.path, c.reply);
        auto device = MakeLoggedInDevice();
        // The keep texts would show through wherever the query left a field unset; every case
        // expects the reply's value or an empty one instead.
        StoreStreamInputs(*device, c.kind, "keep", "keep", "keep", 0, 0, 0);
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        DeviceInfo::QueryStream(device.get());
        EXPECT_EQ(device->Status(), StatusQueryDone);
        EXPECT_EQ(device->StreamResolutionText(), c.resolution);
        EXPECT_EQ(device->StreamFrameRateText(), c.frameRate);
        EXPECT_EQ(device->StreamCodecText(), c.codec);
        EXPECT_EQ(device->StreamBitrateMode(), c.mode);
        EXPECT_EQ(device->StreamBitrate(), c.bitrate);
        EXPECT_EQ(device->StreamBitrateModeText(), c.modeText);
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        EXPECT_TRUE(held.known);
        EXPECT_EQ(held.kind, c.kind);
        EXPECT_EQ(held.resolution, c.resolution);
        EXPECT_EQ(held.frameRate, c.frameRate);
        EXPECT_EQ(held.codec, c.codec);
        EXPECT_EQ(held.bitrateMode, c.mode);
        EXPECT_EQ(held.bitrate, c.bitrate);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_FALSE(device->IsConnected());
        const auto sent = Requests(c.path);
        ASSERT_EQ(sent.size(), 1u);
        // Every query sends the same fixed body, whatever the stream kind.
        EXPECT_EQ(sent[0]["body"].asString(), R"({"version":"1.0","data":{}})");
        // Restores the device's own answer, so later cases and tests are not served this reply.
        SetReply("dev", c.path, Json::Value());
    }
}

TEST_F(StreamHandlers, HttpQueryFailuresLeaveTheValues)
{
    // A refused result is not read even though it carries channel data; a body that is not JSON
    // and a 503 status fail the same way.
    const struct
    {
        const char* name;
        Json::Value reply;
    } cases[] = {
        {"refused", Document(R"({"result":"fail","data":{"channel_info":{"CH1":
             {"resolution":"1*1","fps":1,"bitrate":1}}}})")},
        {"not JSON", Text("fps=25")},
        {"request failed", Text(R"({"result":"success"})", 503)},
    };
    ASSERT_TRUE(UseEdition(44, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", "/API/StreamConfig/MainStream/Get", c.reply);
        auto device = MakeLoggedInDevice();
        // Bitrate 77 and the keep texts must still be exactly as stored.
        StoreStreamInputs(*device, 0, "keep", "keep", "keep", 0, 77, 0);
        DeviceInfo::QueryStream(device.get());
        EXPECT_EQ(device->Status(), StatusQueryFailed);
        EXPECT_EQ(device->StreamResolutionText(), "keep");
        EXPECT_EQ(device->StreamFrameRateText(), "keep");
        EXPECT_EQ(device->StreamBitrate(), 77);
        EXPECT_FALSE(device->HeldStreamSettings().known);
        EXPECT_FALSE(device->IsConnected());
    }
    SetReply("dev", "/API/StreamConfig/MainStream/Get", Json::Value());
}

TEST_F(StreamHandlers, HttpSetSendsTheDocumentAndTheDeviceAppliesIt)
{
    // The trailing space is part of the text too, and it must reach the device unchanged.
    QString resolution = QStringLiteral("1280*720 ");
    resolution += QChar(0x00E9);
    resolution += QChar(0x9AD8);  // a text outside Latin-1 goes as typed
    // Main derives its mode text from the mode, and frame rate x30 goes out as fps 0; sub and
    // mobile send the text an earlier query returned whatever the mode, so mobile sends Predefined
    // with mode 1.
    const struct
    {
        const char* name;
        int kind;
        const char* queriedMode;  // the mode text of a query before the set; null: no query
        const char* frameRate;
        int mode;
        const char* expectedMode;
        int fps;
        const char* stateKind;
    } cases[] = {
        {"main user-defined", 0, nullptr, "30", 1, "UserDefined", 30, "MainStream"},
        {"main predefined", 0, nullptr, "x30", 0, "Predefined", 0, "MainStream"},
        {"sub sends the queried text", 1, "userdefined", "15", 1, "userdefined", 15, "SubStream"},
        {"mobile sends the queried text", 2, "Predefined", "8", 1, "Predefined", 8, "MobileStream"},
    };
    // A device of its own: the others keep their streams as configured.
    const std::string id = SettingsDeviceId(19);
    const std::string ip = SettingsDeviceIp(19);
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        auto device = MakeLoggedInDevice(ip.c_str());
        const std::string getPath = StreamPath(c.kind, false);
        if (c.queriedMode != nullptr) {
            SetReply(id, getPath,
                     Document(std::string(R"({"data":{"channel_info":{"CH1":{"bitrate_mode":")") +
                              c.queriedMode + R"("}}}})"));
            // Empty inputs before the query, so only its answer supplies the mode text.
            StoreStreamInputs(*device, c.kind, "", "", "", 0, 0, 0);
            DeviceInfo::QueryStream(device.get());
            ASSERT_EQ(device->Status(), StatusQueryDone);
            // Clears the reply before the set; only the mode text the query stored carries over.
            SetReply(id, getPath, Json::Value());
        }
        device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                                   QString(), QString(), QString::fromLatin1(c.frameRate),
                                   QStringLiteral("H265"), resolution, c.kind, 0, 2500, c.mode);
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        DeviceInfo::SetStream(device.get());
        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_FALSE(device->IsConnected());
        const auto sent = Requests(StreamPath(c.kind, true));
        ASSERT_EQ(sent.size(), 1u);
        Json::Value expected =
            Document(R"({"version":"1.0","data":{"channel_info":{"CH1":{"bitrate":2500,
                  "custom_bitrate":2500,"video_encode_type":"H265","chn_index":"CH1"}}}})");
        Json::Value& channel = expected["data"]["channel_info"]["CH1"];
        // The resolution goes out as its UTF-8 bytes, and the request is compared as a whole JSON
        // document rather than as text.
        channel["resolution"] = resolution.toUtf8().toStdString();
        channel["fps"] = c.fps;
        channel["bitrate_mode"] = c.expectedMode;
        EXPECT_EQ(RequestDocument(sent[0]), expected);
        const Json::Value applied = DeviceState(id)["streams"][c.stateKind];
        EXPECT_EQ(QString::fromStdString(applied["resolution"].asString()), resolution);
        EXPECT_EQ(applied["bitrate_mode"].asString(), c.expectedMode);
        EXPECT_EQ(applied["fps"].asInt(), c.fps);
        // The row shows what the device accepted, as a query of it would read it.
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        EXPECT_TRUE(held.known);
        EXPECT_EQ(held.kind, c.kind);
        EXPECT_EQ(held.resolution, resolution);
        EXPECT_EQ(held.frameRate, QString::number(c.fps));
        EXPECT_EQ(held.codec, "H265");
        // Only the exact text UserDefined counts as mode 1, so the lower-case queried text holds
        // mode 0.
        EXPECT_EQ(held.bitrateMode, std::string(c.expectedMode) == "UserDefined" ? 1 : 0);
        EXPECT_EQ(held.bitrate, 2500);
    }
}

TEST_F(StreamHandlers, HttpSetSendsThePageValuesThoughAQueryAnsweredBetween)
{
    // A query between the page's store and the set writes its answer where the table reads it;
    // the set still sends what the page chose, with the mode text the query answered.
    const std::string id = SettingsDeviceId(19);
    const std::string ip = SettingsDeviceIp(19);
    ASSERT_TRUE(UseEdition(43, 0));
    ResetSimulator();
    auto device = MakeLoggedInDevice(ip.c_str());
    const std::string getPath = StreamPath(1, false);
    SetReply(id, getPath, Document(R"({"data":{"channel_info":{"CH1":{"resolution":"640*360",
        "fps":5,"video_encode_type":"H264","bitrate_mode":"userdefined","bitrate":300}}}})"));
    device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                               QString(), QString(), QStringLiteral("15"), QStringLiteral("H265"),
                               QStringLiteral("1280*720"), 1, 0, 2500, 1);
    // The query answers 640*360, fps 5 and bitrate 300, which the stream fields show next; the set
    // still sends 1280*720, 15 and 2500 from the store made before it.
    DeviceInfo::QueryStream(device.get());
    ASSERT_EQ(device->Status(), StatusQueryDone);
    SetReply(id, getPath, Json::Value());
    EXPECT_EQ(device->StreamResolutionText(), "640*360");
    EXPECT_EQ(device->StreamFrameRateText(), "5");
    EXPECT_EQ(device->StreamBitrate(), 300);

    DeviceInfo::SetStream(device.get());
    EXPECT_EQ(device->Status(), StatusDone);
    const auto sent = Requests(StreamPath(1, true));
    ASSERT_EQ(sent.size(), 1u);
    const Json::Value expected =
        Document(R"({"version":"1.0","data":{"channel_info":{"CH1":{"bitrate":2500,
              "custom_bitrate":2500,"video_encode_type":"H265","chn_index":"CH1",
              "resolution":"1280*720","fps":15,"bitrate_mode":"userdefined"}}}})");
    EXPECT_EQ(RequestDocument(sent[0]), expected);
    const DeviceInfo::HeldStream held = device->HeldStreamSettings();
    // The held row takes the values sent, not the query's answer.
    EXPECT_EQ(held.resolution, "1280*720");
    EXPECT_EQ(held.frameRate, "15");
    EXPECT_EQ(held.bitrate, 2500);
}

TEST_F(StreamHandlers, HttpSetStatusesByReply)
{
    // Only a non-200 status or a result other than success fails: a null result counts as refused,
    // while a 200 reply without a result member or with a body that is not JSON counts as done.
    const struct
    {
        const char* name;
        Json::Value reply;
        int status;
    } cases[] = {
        {"refused", Document(R"({"result":"fail"})"), StatusFailed},
        {"result null", Document(R"({"result":null})"), StatusFailed},
        {"request failed", Text(R"({"result":"success"})", 500), StatusFailed},
        {"200 without a result", Document(R"({"data":{}})"), StatusDone},
        {"200 not JSON", Text("OK"), StatusDone},
    };
    // Edition 0 with protocol 0 takes the HTTP road.
    ASSERT_TRUE(UseEdition(0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", "/API/StreamConfig/SubStream/Set", c.reply);
        auto device = MakeLoggedInDevice();
        StoreStreamInputs(*device, 1, "25", "H264", "704*576", 0, 512, 0);
        DeviceInfo::SetStream(device.get());
        EXPECT_EQ(device->Status(), c.status);
        // Exactly one set request goes out in every case, so no failure is retried.
        EXPECT_EQ(Requests("/API/StreamConfig/SubStream/Set").size(), 1u);
        EXPECT_FALSE(device->IsConnected());
        // Only a set the device took makes the stored values its own.
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        EXPECT_EQ(held.known, c.status == StatusDone);
        EXPECT_EQ(held.frameRate, c.status == StatusDone ? "25" : "");
        EXPECT_EQ(held.resolution, c.status == StatusDone ? "704*576" : "");
        EXPECT_EQ(held.bitrate, c.status == StatusDone ? 512 : 0);
    }
    SetReply("dev", "/API/StreamConfig/SubStream/Set", Json::Value());
}

// ---- HTTP road: clock ----

TEST_F(StreamHandlers, HttpClockTextsByZone)
{
    const QDate date(2024, 3, 5);
    const QTime time(7, 8, 9);
    // The zone text keeps only the whole hours of the offset, cut toward zero: +5:30 becomes
    // GMT+5:00 and -3:30 becomes GMT-3:00; a named zone uses its offset at that moment, +2 for
    // Berlin in summer.
    const struct
    {
        const char* name;
        QDateTime when;
        const char* zone;
    } cases[] = {
        {"UTC+8", QDateTime(date, time, Qt::OffsetFromUTC, 8 * 3600), "GMT+8:00"},
        {"UTC+5:30 keeps the whole hours", QDateTime(date, time, Qt::OffsetFromUTC, 19800),
         "GMT+5:00"},
        {"UTC-5", QDateTime(date, time, Qt::OffsetFromUTC, -5 * 3600), "GMT-5:00"},
        {"UTC-3:30", QDateTime(date, time, Qt::OffsetFromUTC, -12600), "GMT-3:00"},
        {"UTC", QDateTime(date, time, Qt::UTC), "GMT+0:00"},
        {"named zone in summer",
         QDateTime(QDate(2024, 7, 1), time, QTimeZone(QByteArrayLiteral("Europe/Berlin"))),
         "GMT+2:00"},
    };
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        device->SetTimeParam(c.when);
        DeviceInfo::SetDateTime(device.get());
        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_FALSE(device->IsConnected());
        const auto all = Requests();
        // The handler first reads the device's clock settings with an empty body, then sends the
        // set.
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0]["target"].asString(), kDateTimeGetPath);
        EXPECT_EQ(all[0]["body"].asString(), "");
        EXPECT_EQ(all[1]["target"].asString(), kDateTimeSetPath);
        Json::Value expected =
            Document(R"({"version":"1.0","data":{"synchronize_computer_time":true,
            "date_format":"DD/MM/YYYY","time_format":24,"time":"07:08:09"}})");
        // The date text is day, month, year of the time given, so the named-zone case has its
        // summer day.
        expected["data"]["date"] = c.when.date() == date ? "05/03/2024" : "01/07/2024";
        expected["data"]["time_zone"] = c.zone;
        EXPECT_EQ(RequestDocument(all[1]), expected);
        EXPECT_EQ(DeviceState("dev")["date_time"]["time_zone"].asString(), c.zone);
    }
    // An invalid QDateTime gives the zero-offset text.
    EXPECT_EQ(ClockZoneText(QDateTime()), "GMT+0:00");
}

TEST_F(StreamHandlers, HttpClockFailures)
{
    // A get that fails or is refused means no set is sent; a set that is refused or answered with
    // 500 is still sent exactly once.
    const struct
    {
        const char* name;
        const char* path;
        Json::Value reply;
        std::size_t sets;
    } cases[] = {
        {"get fails", kDateTimeGetPath, Text("", 500), 0u},
        {"get refused", kDateTimeGetPath, Document(R"({"result":"fail"})"), 0u},
        {"set refused", kDateTimeSetPath, Document(R"({"result":"error"})"), 1u},
        {"set fails", kDateTimeSetPath, Text(R"({"result":"success"})", 500), 1u},
    };
    ASSERT_TRUE(UseEdition(44, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", c.path, c.reply);
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TableStream});
        device->SetTimeParam(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        DeviceInfo::SetDateTime(device.get());
        EXPECT_EQ(device->Status(), StatusFailed);
        EXPECT_EQ(Requests(kDateTimeSetPath).size(), c.sets);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kStreamPage}));
        EXPECT_FALSE(device->IsConnected());
        // Restores the default answer, so the next case starts from the device's own replies.
        SetReply("dev", c.path, Json::Value());
    }
}

}  // namespace
