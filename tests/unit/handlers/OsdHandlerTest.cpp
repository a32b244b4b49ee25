// The OSD set and query on both roads: the records sent back to the network SDK stand-in, the
// documents the simulated HTTP device receives and applies, the statuses of refused and
// unreadable replies, and the end of every path (page hook, records emptied, logout).

#include "SettingsTestSupport.h"
#include "access/OsdApi.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>

using namespace handler_test;

namespace {

// The one hook call that every OSD path is expected to make, built from the numeric value of
// TableOsd, so it follows that value if the table numbering changes.
const std::string kOsdPage = "page" + std::to_string(int(TableOsd)) + ":0";

// "Café" and a Chinese gate name: one character inside Latin-1, two outside.
QString MixedName()
{
    // In UTF-8 the result takes 12 bytes ("Caf" 3, the accented letter 2, the space 1, two Chinese
    // characters 3 each), so it fits the 40-byte OSD name field with 28 zero bytes after it.
    QString name = QStringLiteral("Caf");
    name += QChar(0xE9);
    name += QLatin1Char(' ');
    name += QChar(0x5317);
    name += QChar(0x95E8);
    return name;
}

// The fixture adds nothing; all setup comes from HandlerTest.
class OsdHandlers : public HandlerTest
{
};

// ---- Network SDK road ----

TEST_F(OsdHandlers, KQNetSetChangesOnlyTheFirstOfThreeRecordsAndSendsAllBack)
{
    // Five bytes longer than the 40-byte name field, so the expected field is 40 'n' with no
    // terminating zero.
    const std::string fortyFive(45, 'n');
    // Each case pairs the text handed to SetOsdParams with the exact bytes expected at offset 16
    // of the first record sent back.
    const struct
    {
        const char* name;
        QString text;
        std::string field;  // the 40 bytes expected
    } cases[] = {
        {"short name", QStringLiteral("Gate"), std::string("Gate") + std::string(36, '\0')},
        {"name as UTF-8", MixedName(),
         MixedName().toUtf8().toStdString() +
             std::string(40 - std::size_t(MixedName().toUtf8().size()), '\0')},
        {"40 bytes and more fill the field", QString::fromStdString(fortyFive),
         std::string(40, 'n')},
    };
    ASSERT_TRUE(UseEdition(20, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.3.1", "S3cr3t");
        sim.search.nChannelNumber = 3;
        // The last argument differs for each record, so a record sent back in the wrong slot or
        // altered shows up in the byte comparisons.
        const std::vector<kqnet_testing::Bytes> delivered = {
            OsdRecordBytes("CH1", 1, 2, 3, 4, 0x11), OsdRecordBytes("CH2", 5, 6, 7, 8, 0x22),
            OsdRecordBytes("CH3", 9, 9, 9, 9, 0x33)};
        sim.records[KQNET_PARAM_OSD] = delivered;
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.3.1", "S3cr3t");
        ASSERT_NE(device, nullptr);
        HookRecorder hooks;
        // The stream table is observed too, so a stray hook to that page would appear in the
        // recorded calls; only the OSD page is expected.
        hooks.Observe(*device, {TableOsd, TableStream});
        // 0x12345 does not fit 16 bits; the record keeps the low 16 bits, 0x12345 & 0xFFFF =
        // 0x2345.
        device->SetOsdParams(10, 20, 30, 0x12345, c.text);
        // A time is set as well, yet the checks below expect every byte outside offsets 8 to 55
        // unchanged, so this road does not write the time into the record.
        device->SetTimeParam(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        DeviceInfo::SetOsd(device.get());

        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kOsdPage}));
        // Every path, successful or not, ends with the device logged out.
        EXPECT_FALSE(device->IsConnected());
        EXPECT_TRUE(device->OsdRecords().empty());
        // The network SDK road leaves the position texts to the next query.
        EXPECT_TRUE(device->OsdNamePositionText().isEmpty());
        // Splits the data of the last set call into records of KQNET_OSD_RECORD_SIZE bytes each.
        const auto sent = LastSetRecords(KQNET_OSD_RECORD_SIZE);
        ASSERT_EQ(sent.size(), 3u);
        // Offsets 8, 10, 12 and 14 hold the four position values in the order SetOsdParams takes
        // them.
        EXPECT_EQ(FieldUint16(sent[0], 8), 10);
        EXPECT_EQ(FieldUint16(sent[0], 10), 20);
        EXPECT_EQ(FieldUint16(sent[0], 12), 30);
        EXPECT_EQ(FieldUint16(sent[0], 14), 0x2345) << "cut to 16 bits";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data() + 16), 40), c.field);
        // Only offsets 8 to 55 of the first record change; its first 8 bytes and everything from
        // 56 on are copied from the delivered record.
        EXPECT_TRUE(std::equal(sent[0].begin() + 56, sent[0].end(), delivered[0].begin() + 56));
        EXPECT_TRUE(std::equal(sent[0].begin(), sent[0].begin() + 8, delivered[0].begin()));
        // The second and third records go back byte for byte as delivered.
        EXPECT_EQ(sent[1], delivered[1]);
        EXPECT_EQ(sent[2], delivered[2]);
        KQNetSetRecord call{};
        ASSERT_TRUE(kqnet_testing::CallsTo("KQNetSetParam").back().As(call));
        EXPECT_EQ(call.nType, KQNET_PARAM_OSD);
        // The records travel as a record list with a count of 3, not in the block argument.
        EXPECT_EQ(call.pBlock, nullptr);
        EXPECT_EQ(call.nRecordCount, 3);
    }
}

TEST_F(OsdHandlers, KQNetQueryReadsTheFirstRecord)
{
    // The network SDK road again, under a different edition.
    ASSERT_TRUE(UseEdition(0, 1));
    kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.3.2", "S3cr3t");
    const std::string utf8 = MixedName().toUtf8().toStdString();
    // 65535 is the largest 16-bit value; the date position text shows it unsigned. The second
    // record must be ignored.
    sim.records[KQNET_PARAM_OSD] = {OsdRecordBytes(utf8, 10, 20, 65535, 0, 0x5A),
                                    OsdRecordBytes("Other", 1, 1, 1, 1, 0)};
    kqnet_testing::AddDevice(sim);
    auto device = ConnectKQNetDevice("10.1.3.2", "S3cr3t");
    ASSERT_NE(device, nullptr);
    HookRecorder hooks;
    hooks.Observe(*device, {TableOsd});
    DeviceInfo::QueryOsd(device.get());
    EXPECT_EQ(device->Status(), StatusQueryDone);
    // The name position comes from the first two values of the first record, the date position
    // from the next two.
    EXPECT_EQ(device->OsdNamePositionText(), "10,20");
    EXPECT_EQ(device->OsdDatePositionText(), "65535,0");
    EXPECT_EQ(device->OsdChannelName(), MixedName());
    EXPECT_TRUE(device->OsdRecords().empty());
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kOsdPage}));
    EXPECT_FALSE(device->IsConnected());
    // A query never sends a set.
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetSetParam").empty());

    // A name that fills its 40 bytes is read no further than the field.
    kqnet_testing::Reset();
    // A name of exactly 40 bytes with no terminating zero inside the field.
    sim.records[KQNET_PARAM_OSD] = {OsdRecordBytes(std::string(40, 'x'), 0, 0, 0, 0, 'y')};
    kqnet_testing::AddDevice(sim);
    device = ConnectKQNetDevice("10.1.3.2", "S3cr3t");
    ASSERT_NE(device, nullptr);
    DeviceInfo::QueryOsd(device.get());
    EXPECT_EQ(device->OsdChannelName(), QString(40, QLatin1Char('x')));
}

TEST_F(OsdHandlers, KQNetFailuresEndWithTheFailureStatus)
{
    const struct
    {
        const char* name;
        const char* function;  // forced to 0; empty: the device has no OSD record
        bool set;
        int status;
    } cases[] = {
        {"set: query fails", "KQNetQueryParam", true, StatusFailed},
        {"set: no record", "", true, StatusFailed},
        {"set: set refused", "KQNetSetParam", true, StatusFailed},
        {"query: query fails", "KQNetQueryParam", false, StatusQueryFailed},
        {"query: no record", "", false, StatusQueryFailed},
    };
    // One edition serves every case; only the forced failure and the operation vary.
    ASSERT_TRUE(UseEdition(20, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.3.3", "S3cr3t");
        // An empty function name means the device has no OSD record at all; any other name makes
        // that SDK function return 0, which the handler treats as failure.
        if (*c.function == '\0') {
            sim.records[KQNET_PARAM_OSD] = {};
        } else {
            sim.results[c.function] = 0;
        }
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.3.3", "S3cr3t");
        ASSERT_NE(device, nullptr);
        HookRecorder hooks;
        hooks.Observe(*device, {TableOsd});
        // Positions are set even before a query, so the empty position text checked below shows a
        // failed path fills in nothing.
        device->SetOsdParams(1, 2, 3, 4, QStringLiteral("n"));
        if (c.set) {
            DeviceInfo::SetOsd(device.get());
        } else {
            DeviceInfo::QueryOsd(device.get());
        }
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kOsdPage}));
        EXPECT_FALSE(device->IsConnected());
        // Each failure path closes the SDK handle it opened.
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        EXPECT_TRUE(device->OsdRecords().empty());
        EXPECT_EQ(device->OsdNamePositionText(), "");
        const bool setSent = !kqnet_testing::CallsTo("KQNetSetParam").empty();
        EXPECT_EQ(setSent, std::strcmp(c.function, "KQNetSetParam") == 0);
    }
}

// ---- HTTP road ----

TEST_F(OsdHandlers, HttpSetSendsTheDocumentAndTheDeviceAppliesIt)
{
    // Protocol 0 selects the HTTP road to the simulated device.
    ASSERT_TRUE(UseEdition(43, 0));
    auto device = MakeLoggedInDevice();
    HookRecorder hooks;
    hooks.Observe(*device, {TableOsd});
    device->SetOsdParams(10, 20, 30, 40, MixedName());
    device->SetTimeParam(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    DeviceInfo::SetOsd(device.get());

    EXPECT_EQ(device->Status(), StatusDone);
    // On this road a successful set fills the position texts from the values sent, unlike the
    // network SDK road.
    EXPECT_EQ(device->OsdNamePositionText(), "10,20");
    EXPECT_EQ(device->OsdDatePositionText(), "30,40");
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kOsdPage}));
    EXPECT_FALSE(device->IsConnected());
    const auto sent = Requests(kOsdSetPath);
    ASSERT_EQ(sent.size(), 1u);
    // The name text is left empty in the literal and filled afterwards, so the expected UTF-8
    // bytes come from MixedName and not from the source file's encoding.
    Json::Value expected = Document(R"({"version":"1.0","data":{"channel_max":1,"support_copy":true,
        "channel_info":{"CH1":{"status":"Online",
          "name":{"show":true,"text":"","pos":{"x":10,"y":20}},
          "alarm":{"show":true,"text":"Alarm Pos","pos":{"x":0,"y":0}},
          "datetime":{"show":true,"date_format":"YYYY-MM-DD","time_format":24,
            "time":{"year":2024,"month":3,"day":5,"hour":7,"minute":8,"second":9},
            "pos":{"x":30,"y":40}}}}}})");
    expected["data"]["channel_info"]["CH1"]["name"]["text"] = MixedName().toUtf8().toStdString();
    EXPECT_EQ(RequestDocument(sent[0]), expected);
    // The characters reach the device as typed, never as question marks.
    const Json::Value osd = DeviceState("dev")["osd"]["CH1"];
    EXPECT_EQ(QString::fromStdString(osd["name"].asString()), MixedName());
    EXPECT_EQ(osd["name_pos"][1].asInt(), 20);
    EXPECT_EQ(osd["date_pos"][0].asInt(), 30);
}

TEST_F(OsdHandlers, HttpSetFailuresKeepThePositionTexts)
{
    // A null reply keeps the simulator's own answer; requested tells whether a request reached the
    // set path at all.
    const struct
    {
        const char* name;
        QString text;
        Json::Value reply;  // null: the device's own answer
        bool requested;
    } cases[] = {
        {"empty name sends nothing", QString(), Json::Value(), false},
        {"refused", QStringLiteral("n"), Document(R"({"result":"fail"})"), true},
        {"refused with an error", QStringLiteral("n"), Document(R"({"result":"error","data":{}})"),
         true},
        {"not JSON", QStringLiteral("n"), Text("<html>busy</html>"), true},
        {"request failed", QStringLiteral("n"), Text(R"({"result":"success"})", 500), true},
    };
    ASSERT_TRUE(UseEdition(44, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        // Set for every case, so one case's forced reply never carries over to the next.
        SetReply("dev", kOsdSetPath, c.reply);
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TableOsd});
        device->SetOsdParams(1, 2, 3, 4, c.text);
        DeviceInfo::SetOsd(device.get());
        EXPECT_EQ(device->Status(), StatusFailed);
        // After any failure the position texts stay empty; only success fills them.
        EXPECT_EQ(device->OsdNamePositionText(), "");
        EXPECT_EQ(device->OsdDatePositionText(), "");
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kOsdPage}));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(Requests(kOsdSetPath).size(), c.requested ? 1u : 0u);
    }
    // Restores the simulator's own answer so later tests see its default behaviour.
    SetReply("dev", kOsdSetPath, Json::Value());
}

TEST_F(OsdHandlers, HttpQueryNamesEveryChannelAndReadsOnlyTheFirst)
{
    ASSERT_TRUE(UseEdition(0, 0));
    auto device = MakeLoggedInDevice();
    SearchDevRsp record = device->SearchInfo();
    // Four channels make the query name CH1 to CH4 in its request.
    record.nChannelNumber = 4;
    device->SetSearchInfo(&record, false);
    QString name = QStringLiteral("Quai ");
    name += QChar(0x6E2F);
    // CH2 comes before CH1 in the reply; only CH1 is read, whatever the order.
    SetReply("dev", kOsdGetPath,
             Document(R"({"result":"success","data":{"channel_info":{
                 "CH2":{"name":{"text":"second","pos":{"x":7,"y":7}}},
                 "CH1":{"name":{"text":")" +
                      name.toUtf8().toStdString() + R"(","pos":{"x":12,"y":34}},
                        "datetime":{"pos":{"x":56,"y":78}}}}}})"));
    HookRecorder hooks;
    hooks.Observe(*device, {TableOsd});
    DeviceInfo::QueryOsd(device.get());
    EXPECT_EQ(device->Status(), StatusQueryDone);
    EXPECT_EQ(device->OsdChannelName(), name);
    EXPECT_EQ(device->OsdNamePositionText(), "12,34");
    EXPECT_EQ(device->OsdDatePositionText(), "56,78");
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kOsdPage}));
    const auto sent = Requests(kOsdGetPath);
    ASSERT_EQ(sent.size(), 1u);
    // Compared as a string, so member order and the absence of spaces both matter.
    EXPECT_EQ(sent[0]["body"].asString(),
              R"({"channel":["CH1","CH2","CH3","CH4"],"version":"1.0"})");

    // The simulated device's own answer: what it holds for CH1.
    SetReply("dev", kOsdGetPath, Json::Value());
    device->SetOsdParams(3, 4, 5, 6, QStringLiteral("Dock"));
    DeviceInfo::SetOsd(device.get());
    // Parameters are cleared before the query, so the name and positions checked next can only
    // come from the device.
    device->SetOsdParams(0, 0, 0, 0, QString());
    DeviceInfo::QueryOsd(device.get());
    EXPECT_EQ(device->Status(), StatusQueryDone);
    EXPECT_EQ(device->OsdChannelName(), "Dock");
    EXPECT_EQ(device->OsdNamePositionText(), "3,4");
    EXPECT_EQ(device->OsdDatePositionText(), "5,6");
}

TEST_F(OsdHandlers, HttpQueryOfNoChannelsAndItsFailures)
{
    const struct
    {
        const char* name;
        Json::Value reply;
        int status;
        const char* namePosition;
        const char* channelName;
    } cases[] = {
        {"missing members read as 0 and empty", Document(R"({"data":{"channel_info":{}}})"),
         StatusQueryDone, "0,0", ""},
        {"wrong types read as missing",
         Document(R"({"data":{"channel_info":{"CH1":{"name":{"text":5,"pos":{"x":"1"}}}}}})"),
         StatusQueryDone, "0,0", ""},
        {"refused", Document(R"({"result":"fail","data":{"channel_info":{"CH1":{"name":
             {"text":"x","pos":{"x":1,"y":1}}}}}})"),
         StatusQueryFailed, "keep", "keep"},
        {"not JSON", Text("[1,2]"), StatusQueryFailed, "keep", "keep"},
        {"request failed", Text(R"({"result":"success"})", 404), StatusQueryFailed, "keep", "keep"},
    };
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", kOsdGetPath, c.reply);
        auto device = MakeLoggedInDevice();
        // The name "keep" is set before the query: failures leave it as it was, while a successful
        // read with no name replaces it with an empty one.
        device->SetOsdParams(0, 0, 0, 0, QStringLiteral("keep"));
        DeviceInfo::QueryOsd(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(device->OsdChannelName(), c.channelName);
        // A failed query leaves the position text empty, whatever it was given.
        if (c.status == StatusQueryDone) {
            EXPECT_EQ(device->OsdNamePositionText(), c.namePosition);
        } else {
            EXPECT_EQ(device->OsdNamePositionText(), "");
        }
        // A device without channels: the document names none.
        EXPECT_EQ(Requests(kOsdGetPath).at(0)["body"].asString(), R"({"version":"1.0"})");
        EXPECT_FALSE(device->IsConnected());
    }
    // Restores the simulator's own answer after the last case.
    SetReply("dev", kOsdGetPath, Json::Value());
}

}  // namespace
