// The operation inputs as values: the setters with the long argument lists store exactly what
// the value setters store (every field in its place, on both roads), and the values the
// handlers read back carry the device's own values where the page left a field empty.

#include "DeviceTestSupport.h"
#include "access/RecordText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using device_test::MakeDevice;

// Everything a page's inputs may reach, as the table and the handlers read it.
std::string Stored(const DeviceInfo& d)
{
    // Each field becomes "name=value;", for example "user=admin;". Two devices compare equal only
    // if every read matches, and a failing EXPECT_EQ shows the whole string where the two differ.
    std::string out;
    const auto add = [&out](const char* name, const QString& value) {
        out += std::string(name) + "=" + value.toStdString() + ";";
    };
    // Numbers and bools go through QString::number, so true prints as "1" and port 9000 as "9000".
    const auto number = [&add](const char* name, long long value) {
        add(name, QString::number(value));
    };
    add("user", d.LoginUser());
    add("password", d.LoginPassword());
    add("new", d.NewPassword());
    add("confirm", d.ConfirmPassword());
    add("ip", d.NewIp());
    number("mediaPort", d.NewMediaPort());
    number("httpPort", d.NewHttpPort());
    number("httpPortHttpRoad", d.NewHttpPortHttpRoad());
    add("gateway", d.NewGateway());
    add("netmask", d.NewNetmask());
    number("mode", d.NewNetworkMode());
    add("dns1", d.NewDns1());
    add("dns2", d.NewDns2());
    add("codecText", d.StreamCodecText());
    add("resolutionText", d.StreamResolutionText());
    add("frameRateText", d.StreamFrameRateText());
    add("resolutionTextNet", d.StreamResolutionTextNet());
    number("kind", d.StreamKind());
    number("bitrate", d.StreamBitrate());
    number("bitrateMode", d.StreamBitrateMode());
    number("bitrateLevel", d.StreamBitrateLevel());
    number("codecIndex", d.StreamCodecIndex());
    number("resolutionIndex", d.StreamResolutionIndex());
    number("frameRate", d.StreamFrameRate());
    const PasswordInputs& change = d.PasswordChange();
    add("changeNew", change.newPassword);
    add("changeConfirm", change.confirmPassword);
    const StreamInputs& chosen = d.StreamChoice();
    add("chosenFrameRate", chosen.frameRate);
    add("chosenCodec", chosen.codec);
    add("chosenResolution", chosen.resolution);
    number("chosenKind", chosen.kind);
    number("chosenLevel", chosen.bitrateLevel);
    number("chosenBitrate", chosen.bitrate);
    number("chosenMode", chosen.bitrateMode);
    // One entry is added per element under the same name, so a difference in count or order shows
    // up too.
    for (int p : d.OsdPositions()) {
        number("osd", p);
    }
    add("osdName", d.OsdChannelName());
    number("resetKind", d.ResetKind());
    for (bool g : d.MediaResetGroups()) {
        number("media", g);
    }
    for (bool g : d.HttpResetGroups()) {
        number("http", g);
    }
    return out;
}

TEST(OperationInputsTest, NamedSettersStoreWhatTheValuesStore)
{
    for (bool kqnetRoad : {false, true}) {
        SCOPED_TRACE(kqnetRoad ? "network SDK road" : "HTTP JSON road");
        // The road is chosen before both devices are made, so each pass compares two fresh devices
        // under that road.
        kqnetRoad ? device_test::UseKQNetRoad() : device_test::UseHttpRoad();
        auto named = MakeDevice("10.0.0.5");
        auto valued = MakeDevice("10.0.0.5");

        // The eleven arguments map in order onto login, password and stream values. Frame rate
        // "25", codec and resolution are followed by kind 1, level 3, bitrate 2048 and mode 1, as
        // the checks below trace field by field.
        named->SetOperationParams("admin", "pw", "new-pw", "confirm-pw", "25", "H265", "1920*1080",
                                  1, 3, 2048, 1);
        valued->SetOperationInputs(LoginInputs{"admin", "pw"},
                                   PasswordInputs{"new-pw", "confirm-pw"},
                                   StreamInputs{"25", "H265", "1920*1080", 1, 3, 2048, 1});
        EXPECT_EQ(Stored(*named), Stored(*valued));
        // The handlers read the page's values back whole, on either road, exactly as typed.
        EXPECT_EQ(valued->PasswordChange().newPassword, "new-pw");
        EXPECT_EQ(valued->PasswordChange().confirmPassword, "confirm-pw");
        const StreamInputs& chosen = valued->StreamChoice();
        EXPECT_EQ(chosen.frameRate, "25");
        EXPECT_EQ(chosen.codec, "H265");
        EXPECT_EQ(chosen.resolution, "1920*1080");
        EXPECT_EQ(chosen.kind, 1);
        EXPECT_EQ(chosen.bitrateLevel, 3) << "kept on the HTTP road too";
        EXPECT_EQ(chosen.bitrate, 2048);
        EXPECT_EQ(chosen.bitrateMode, 1);

        // The named setter with two DNS texts is matched by a value with setsDns true.
        named->SetNetworkParams("10.0.0.9", 9000, 8080, "10.0.0.1", "255.255.0.0", 0, "8.8.8.8",
                                "9.9.9.9");
        valued->SetNetworkInputs(NetworkInputs{"10.0.0.9", 9000, 8080, "10.0.0.1", "255.255.0.0", 0,
                                               true, "8.8.8.8", "9.9.9.9"});
        EXPECT_EQ(Stored(*named), Stored(*valued));

        // The setter without DNS arguments is matched by setsDns false with empty DNS texts; mode
        // 2 is stored in both.
        named->SetDeviceInfoNetwork("10.0.0.10", 0, 0, "", "", 2);
        valued->SetNetworkInputs(
            NetworkInputs{"10.0.0.10", 0, 0, "", "", 2, /*setsDns=*/false, "", ""});
        EXPECT_EQ(Stored(*named), Stored(*valued));

        named->SetOsdParams(1, 2, 3, 4, "Gate");
        valued->SetOsdInputs(OsdInputs{{1, 2, 3, 4}, "Gate"});
        EXPECT_EQ(Stored(*named), Stored(*valued));

        // Eleven media flags here against nine HTTP flags below; each list is matched element for
        // element by the value store.
        named->SetMediaResetItems(true, false, true, false, false, false, false, false, true, false,
                                  true);
        // Starting from the current choice keeps the fields this store does not set.
        ResetInputs media = valued->ResetChoice();
        media.kind = ResetInputs::MediaGroups;
        media.media = {true, false, true, false, false, false, false, false, true, false, true};
        valued->SetResetInputs(media);
        EXPECT_EQ(Stored(*named), Stored(*valued));

        named->SetHttpResetItems(false, true, false, false, true, false, false, false, true);
        ResetInputs http = valued->ResetChoice();
        http.kind = ResetInputs::HttpGroups;
        http.http = {false, true, false, false, true, false, false, false, true};
        valued->SetResetInputs(http);
        EXPECT_EQ(Stored(*named), Stored(*valued));
        // Storing the HTTP groups leaves the media groups from the step above in place.
        EXPECT_EQ(valued->ResetChoice().media[0], true) << "the other road's groups stay";

        // A login-only store clears the stream values and the new password, as the named
        // setter with empty texts and zeros does.
        named->SetOperationParams("u2", "p2", "", "", "", "", "", 0, 0, 0, 0);
        // The login-only overload has to match the named setter called with empty texts and zeros.
        valued->SetOperationInputs(LoginInputs{"u2", "p2"});
        EXPECT_EQ(Stored(*named), Stored(*valued));
    }
}

// The cases cover a null string, spaces at both ends, non-ASCII characters, a 200-character text
// and control characters.
TEST(OperationInputsTest, PasswordChangeComesBackAsTyped)
{
    // Whatever the handlers may later refuse, the value they read is the text the user typed.
    QString wide = QStringLiteral(" p\u00e4ss ");
    wide += QChar(0x9AD8);
    const QString cases[] = {
        QString(),
        QStringLiteral("  spaces kept  "),
        wide,
        QString(200, QChar('x')),
        QStringLiteral("a\tb\nc"),
    };
    for (bool kqnetRoad : {false, true}) {
        SCOPED_TRACE(kqnetRoad ? "network SDK road" : "HTTP JSON road");
        kqnetRoad ? device_test::UseKQNetRoad() : device_test::UseHttpRoad();
        for (const QString& typed : cases) {
            SCOPED_TRACE(typed.toStdString());
            auto device = MakeDevice("10.0.0.5");
            // The confirmation is the typed text plus '!', so swapping the two fields would fail
            // the checks.
            device->SetOperationInputs(LoginInputs{"admin", "pw"},
                                       PasswordInputs{typed, typed + QChar('!')});
            EXPECT_EQ(device->PasswordChange().newPassword, typed);
            EXPECT_EQ(device->PasswordChange().confirmPassword, typed + QChar('!'));
            // NewPassword must read the same text as PasswordChange().newPassword.
            EXPECT_EQ(device->NewPassword(), typed);
        }
    }
}

TEST(OperationInputsTest, NetworkTargetTakesTheRecordWhereThePageLeftFieldsEmpty)
{
    device_test::UseHttpRoad();
    // Each case pairs the entered inputs with the target expected after the fallbacks.
    struct Case
    {
        const char* name;
        NetworkInputs entered;
        const char* ip;
        uint16_t mediaPort;
        const char* gateway;
        const char* netmask;
        const char* dns1;
        const char* dns2;
    };
    // keepDns sets only the IP and setsDns false, so DNS should keep the earlier change rather
    // than take the record's. oneDns sets only dns2, so dns1 should fall back to the record.
    NetworkInputs keepDns;
    keepDns.ip = "10.0.0.77";
    keepDns.setsDns = false;
    NetworkInputs oneDns;
    oneDns.dns2 = "9.9.9.9";
    // The record holds 10.0.0.5, media port 6000, gateway 10.0.0.254, netmask 255.255.255.0
    // and DNS 3.3.3.3 / 8.8.4.4; an earlier change left DNS 4.4.4.4 / 5.5.5.5.
    const Case cases[] = {
        {"all empty", NetworkInputs{}, "10.0.0.5", 6000, "10.0.0.254", "255.255.255.0", "3.3.3.3",
         "8.8.4.4"},
        {"all given",
         NetworkInputs{"10.0.0.6", 7000, 81, "10.0.0.1", "255.0.0.0", 0, true, "1.1.1.1",
                       "2.2.2.2"},
         "10.0.0.6", 7000, "10.0.0.1", "255.0.0.0", "1.1.1.1", "2.2.2.2"},
        {"DNS left as they were", keepDns, "10.0.0.77", 6000, "10.0.0.254", "255.255.255.0",
         "4.4.4.4", "5.5.5.5"},
        {"one DNS given", oneDns, "10.0.0.5", 6000, "10.0.0.254", "255.255.255.0", "3.3.3.3",
         "9.9.9.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchDevRsp record = device_test::MakeRecord("10.0.0.5");
        SetRecordText(record.szGateway, "10.0.0.254");
        SetRecordText(record.szDns1, "3.3.3.3");
        record.nMediaPort = 6000;
        DeviceInfo device;
        device.SetSearchInfo(&record, false);
        device.SetNetworkParams("", 0, 0, "", "", 2, "4.4.4.4", "5.5.5.5");
        device.SetNetworkInputs(c.entered);
        const NetworkTarget& target = device.NetworkChangeTarget();
        EXPECT_EQ(target.ip, QString::fromLatin1(c.ip));
        EXPECT_EQ(target.mediaPort, c.mediaPort);
        EXPECT_EQ(target.gateway, QString::fromLatin1(c.gateway));
        EXPECT_EQ(target.netmask, QString::fromLatin1(c.netmask));
        // Mode has no fallback: it is expected exactly as entered.
        EXPECT_EQ(target.mode, c.entered.mode);
        EXPECT_EQ(target.dns1, QString::fromLatin1(c.dns1));
        EXPECT_EQ(target.dns2, QString::fromLatin1(c.dns2));
        // A zero web port becomes 80, so "all given" expects 81 and every other case 80.
        EXPECT_EQ(device.NewHttpPortHttpRoad(), c.entered.httpPort != 0 ? c.entered.httpPort : 80)
            << "the web port goes to the road's cell";
    }
}

}  // namespace
