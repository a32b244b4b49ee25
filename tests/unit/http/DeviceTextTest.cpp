// Device texts cut to their field when read: the cut itself at character boundaries, and every
// reader of a reply text that a table shows or a request sends back, fed 1 MB of text.

#include "access/DeviceNameApi.h"
#include "access/DeviceText.h"
#include "access/JsonReply.h"
#include "access/OsdApi.h"
#include "access/PasswordRules.h"
#include "access/StreamApi.h"

#include <QString>

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cstddef>
#include <functional>
#include <string>

namespace {

const std::string kE = "\xC3\xA9";             // U+00E9, two bytes
const std::string kDoor = "\xE9\x97\xA8";      // U+95E8, three bytes
const std::string kFace = "\xF0\x9F\x98\x80";  // U+1F600, four bytes, a surrogate pair
const std::string kOverlong = "\xE0\x80\x80";  // the shape of a sequence, no character
const std::string kTruncated = "\xE9\x97";     // a sequence missing its last byte

std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Code points, counting a surrogate pair once.
int CodePoints(const QString& text)
{
    return int(text.toUcs4().size());
}

TEST(DeviceText, CutsAtCharacterBoundariesAndStopsAtZero)
{
    const struct
    {
        const char* name;
        std::string text;
        std::size_t width;
        std::string bytes;  // what the cut keeps
    } cases[] = {
        {"shorter than the width", "UserDefined", 32, "UserDefined"},
        {"exactly the width", "abcd", 4, "abcd"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"two-byte characters", Repeat(kE, 5), 3, Repeat(kE, 3)},
        {"three-byte after ascii", "ab" + kDoor + "c", 3, "ab" + kDoor},
        {"four-byte kept whole", "a" + kFace + kFace, 2, "a" + kFace},
        {"zero ends the text", std::string("ab\0cd", 5), 32, "ab"},
        {"zero before the width", std::string("a\0", 2) + Repeat("b", 40), 8, "a"},
        {"stray continuation bytes count one each", Repeat("\x80", 10), 4, Repeat("\x80", 4)},
        {"truncated sequence counts per byte", kTruncated + "xy", 2, kTruncated},
        {"truncated at the end", "a" + kTruncated, 8, "a" + kTruncated},
        {"width 0", "abc", 0, ""},
        {"empty", "", 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceTextBytes(c.text.data(), c.text.size(), c.width), c.bytes.size());
        EXPECT_EQ(CutDeviceBytes(c.text, c.width), c.bytes);
        const QString cut = CutDeviceText(c.text, c.width);
        EXPECT_EQ(cut, QString::fromUtf8(c.bytes.data(), int(c.bytes.size())));
        EXPECT_LE(CodePoints(cut), int(c.width));
    }
    // A decoded surrogate pair stays whole: two UTF-16 units for one character.
    EXPECT_EQ(CutDeviceText(Repeat(kFace, 3), 2).size(), 4);
    // Sequences of the right shape that are no character stay within the width when decoded.
    for (std::size_t width : {1u, 2u, 7u}) {
        EXPECT_LE(CodePoints(CutDeviceText(Repeat(kOverlong, 20), width)), int(width));
    }
    EXPECT_EQ(DeviceTextBytes(nullptr, 5, 5), 0u);
}

std::string Compact(const Json::Value& document)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, document);
}

// A reader of one reply text: the reply around the text, and the text as read.
struct TextReader
{
    const char* name;
    std::size_t width;
    std::function<Json::Value(const std::string& text)> reply;
    std::function<QString(const std::string& replyText)> read;
};

Json::Value StreamReply(const char* member, const std::string& text)
{
    Json::Value reply;
    reply["result"] = "success";
    Json::Value& channel = reply["data"]["channel_info"]["CH1"];
    channel["resolution"] = "1920*1080";
    channel["video_encode_type"] = "H264";
    channel["bitrate_mode"] = "Predefined";
    channel[member] = text;
    return reply;
}

StreamValues ReadStream(const std::string& replyText)
{
    StreamValues values;
    EXPECT_EQ(ReadStreamReply(replyText.data(), replyText.size(), values), ReplyVerdict::Accepted);
    return values;
}

Json::Value DeveloperReply(const char* member, const std::string& text)
{
    Json::Value reply;
    reply["result"] = "success";
    reply["data"]["telnet_switch"] = true;
    reply["data"]["export_disk_switch"] = false;
    reply["data"][member] = text;
    return reply;
}

QString ReadSwitch(const std::string& replyText, const char* member, std::size_t width)
{
    Json::Value root;
    EXPECT_TRUE(ParseJsonObject(replyText, root));
    return MemberText(JsonMember(root, "data"), member, width);
}

std::vector<TextReader> Readers()
{
    return {
        {"OSD name", kOsdNameTextWidth,
         [](const std::string& text) {
             Json::Value reply;
             reply["result"] = "success";
             reply["data"]["channel_info"]["CH1"]["name"]["text"] = text;
             return reply;
         },
         [](const std::string& replyText) {
             OsdValues values;
             EXPECT_EQ(ReadOsdReply(replyText.data(), replyText.size(), values),
                       ReplyVerdict::Accepted);
             return values.name;
         }},
        {"stream resolution", kStreamResolutionWidth,
         [](const std::string& text) { return StreamReply("resolution", text); },
         [](const std::string& replyText) { return ReadStream(replyText).resolution; }},
        {"stream codec", kStreamCodecWidth,
         [](const std::string& text) { return StreamReply("video_encode_type", text); },
         [](const std::string& replyText) { return ReadStream(replyText).codec; }},
        {"stream bitrate mode", kStreamBitrateModeWidth,
         [](const std::string& text) { return StreamReply("bitrate_mode", text); },
         [](const std::string& replyText) { return ReadStream(replyText).bitrateModeText; }},
        {"telnet switch", kTelnetSwitchTextWidth,
         [](const std::string& text) { return DeveloperReply("telnet_switch", text); },
         [](const std::string& replyText) {
             return ReadSwitch(replyText, "telnet_switch", kTelnetSwitchTextWidth);
         }},
        {"export-disk switch", kExportDiskSwitchTextWidth,
         [](const std::string& text) { return DeveloperReply("export_disk_switch", text); },
         [](const std::string& replyText) {
             return ReadSwitch(replyText, "export_disk_switch", kExportDiskSwitchTextWidth);
         }},
        {"password special characters", kPasswordSpecialsWidth,
         [](const std::string& text) {
             Json::Value reply;
             reply["result"] = "success";
             reply["data"]["password"]["character_combinations"].append("special");
             reply["data"]["password"]["special"] = text;
             return reply;
         },
         [](const std::string& replyText) {
             Json::Value root;
             EXPECT_TRUE(ParseJsonObject(replyText, root));
             const std::string specials = ReadPasswordRules(root).specials;
             return QString::fromUtf8(specials.data(), int(specials.size()));
         }},
    };
}

TEST(DeviceReplyTexts, AMegabyteTextIsReadAsItsFieldsWidth)
{
    // 1 MB of three-byte characters after one ASCII byte: every width ends inside the text, and
    // a cut by bytes would split a character.
    const std::string huge = "x" + Repeat(kDoor, 1024 * 1024 / 3);
    for (const TextReader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        const QString read = reader.read(Compact(reader.reply(huge)));
        const QString expected =
            QStringLiteral("x") + QString::fromUtf8(Repeat(kDoor, reader.width - 1).c_str());
        EXPECT_EQ(read.size(), int(reader.width));
        EXPECT_EQ(read, expected);
    }
}

TEST(DeviceReplyTexts, NormalTextsAreReadWhole)
{
    // What devices answer, and texts just at each width: nothing is lost, so a text sent back
    // (the OSD name, the sub stream's mode) goes out as it came.
    for (const TextReader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        for (const std::string& text : {std::string("UserDefined"), "door" + kDoor + kFace,
                                        std::string("!@#$%^&*()_+-="), Repeat(kE, reader.width)}) {
            EXPECT_EQ(reader.read(Compact(reader.reply(text))),
                      QString::fromUtf8(text.data(), int(text.size())));
        }
    }
    // The mode text read from a reply is the one the sub stream's set document carries.
    StreamDocumentSettings settings;
    settings.kind = kSubStream;
    settings.bitrateModeText =
        ReadStream(Compact(StreamReply("bitrate_mode", "UserDefined"))).bitrateModeText;
    EXPECT_EQ(MakeStreamSetDocument(settings)["data"]["channel_info"]["CH1"]["bitrate_mode"],
              "UserDefined");
}

}  // namespace
