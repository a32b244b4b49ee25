// The checks of what the user typed or chose before anything is sent: the network panel's
// addresses and ports, the login of a batch reset, the upgrade page's firmware file and the range
// of an address-range search, with the range limit of each search road.

#include "core/search/SearchRules.h"
#include "sdk/kqsdkwrapper/RangeExchange.h"
#include "ui/InputRules.h"

#include <gtest/gtest.h>

#include <functional>

// How gtest shows a verdict that differs.
void PrintTo(const InputVerdict& verdict, std::ostream* out)
{
    *out << "{text " << verdict.text << ", field " << int(verdict.field) << "}";
}

namespace {

TEST(InputRulesTest, EachRuleGivesTheTextAndTheFieldOfTheFirstFault)
{
    // A default verdict means valid. Otherwise a verdict carries the message text and the field to
    // mark. The same text can point at different fields, as with the ports and the three
    // addresses.
    const InputVerdict valid;
    const InputVerdict badMedia{kBadPortText, InputField::MediaPort};
    const InputVerdict badWeb{kBadPortText, InputField::WebPort};
    const InputVerdict noFile{kNoFirmwareFileText, InputField::FirmwareFile};
    const InputVerdict emptyFile{kEmptyFirmwareText, InputField::FirmwareFile};
    const InputVerdict badStart{kBadRangeStartText, InputField::RangeStart};
    const InputVerdict badStop{kBadRangeStopText, InputField::RangeStop};
    const InputVerdict reversed{kReversedRangeText, InputField::RangeStart};
    const InputVerdict tooLarge{kRangeTooLargeText, InputField::RangeStop};
    const InputVerdict badAddress{kBadAddressText, InputField::Address};
    const InputVerdict badGateway{kBadAddressText, InputField::Gateway};
    const InputVerdict badNetmask{kBadAddressText, InputField::Netmask};
    const InputVerdict noUser{kMissingLoginText, InputField::LoginUser};
    const InputVerdict noPassword{kMissingLoginText, InputField::LoginPassword};
    const uint32_t limit = 4096;
    // Each factory captures its arguments by value and returns a std::function, so rules taking
    // different arguments share one table. The C strings are literals that outlive the table.
    auto addresses = [](const char* address, const char* gateway, const char* netmask) {
        return [=] {
            return CheckPanelAddresses(QString::fromUtf8(address), QString::fromUtf8(gateway),
                                       QString::fromUtf8(netmask));
        };
    };
    auto login = [](const char* user, const char* password) {
        return
            [=] { return CheckResetLogin(QString::fromUtf8(user), QString::fromUtf8(password)); };
    };
    // The web port is taken as a QString so a full-width string can be passed. With mediaSent
    // false the media port is not checked at all, so 70000 passes.
    auto ports = [](const char* media, bool mediaSent, const QString& web) {
        return [=] { return CheckPanelPorts(QString::fromUtf8(media), mediaSent, web); };
    };
    auto file = [](const char* path, bool isFile, qint64 size) {
        return [=] { return CheckFirmwareFile(QString::fromUtf8(path), isFile, size); };
    };
    auto range = [](const char* start, const char* stop, uint32_t max) {
        return [=] {
            return CheckAddressRange(QString::fromUtf8(start), QString::fromUtf8(stop), max);
        };
    };
    const struct
    {
        const char* name;
        std::function<InputVerdict()> check;
        InputVerdict expected;
    } cases[] = {
        // Addresses: empty keeps the device's own; otherwise a dotted address, first fault wins.
        {"addresses empty", addresses("", "", ""), valid},
        {"addresses given", addresses("192.168.1.20", "192.168.1.1", "255.255.255.0"), valid},
        {"address of three parts", addresses("192.168.1", "", ""), badAddress},
        {"address with a blank", addresses(" 10.0.0.1", "", ""), badAddress},
        {"gateway above 255", addresses("", "10.0.0.256", ""), badGateway},
        {"netmask in full-width digits", addresses("", "", "２５５.0.0.0"), badNetmask},
        {"all bad: address first", addresses("x", "y", "z"), badAddress},
        {"gateway and netmask bad: gateway first", addresses("", "y", "z"), badGateway},
        // Reset login: both fields needed, the user named first.
        {"login given", login("admin", "secret"), valid},
        {"no user", login("", "secret"), noUser},
        {"no password", login("admin", ""), noPassword},
        {"neither", login("", ""), noUser},
        {"blank password counts as given", login("admin", " "), valid},
        // Ports: empty keeps the device's own; otherwise digits only, 1 to 65535.
        {"ports empty", ports("", true, ""), valid},
        {"ports given", ports("9000", true, "80"), valid},
        {"ports at both ends", ports("1", true, "65535"), valid},
        {"leading zeros", ports("00080", true, "0443"), valid},
        {"media 0", ports("0", true, "80"), badMedia},
        {"media above 16 bits", ports("70000", true, "80"), badMedia},
        {"media 65536", ports("65536", true, ""), badMedia},
        {"media with a letter", ports("90a0", true, ""), badMedia},
        {"media of many digits", ports("99999999999999999999999", true, ""), badMedia},
        {"web with a blank", ports("", true, " 80"), badWeb},
        {"web with a sign", ports("", true, "+80"), badWeb},
        {"web negative", ports("", true, "-1"), badWeb},
        {"web in full-width digits", ports("", true, QString::fromUtf8("８０")), badWeb},
        {"both bad: media first", ports("x", true, "y"), badMedia},
        {"media not sent", ports("70000", false, "8080"), valid},
        {"media not sent, web bad", ports("70000", false, "70000"), badWeb},
        // Firmware file: a regular file with at least one byte.
        {"no path", file("", false, 0), noFile},
        {"missing file or a folder", file("/fw/camera.sw", false, 4096), noFile},
        {"empty file", file("/fw/camera.sw", true, 0), emptyFile},
        {"one byte", file("/fw/camera.sw", true, 1), valid},
        {"beyond 4 GiB", file("/fw/camera.sw", true, 5LL << 30), valid},
        // Ranges: two addresses in order, within the road's limit.
        {"plain range", range("192.168.1.1", "192.168.1.254", limit), valid},
        {"one address", range("10.0.0.7", "10.0.0.7", limit), valid},
        {"empty start", range("", "10.0.0.1", limit), badStart},
        {"start with a leading zero", range("010.0.0.1", "10.0.0.9", limit), badStart},
        {"start in full-width digits", range("１０.0.0.1", "10.0.0.9", limit), badStart},
        {"stop of three parts", range("10.0.0.1", "10.0.0", limit), badStop},
        {"start above stop", range("10.0.0.9", "10.0.0.1", limit), reversed},
        {"exactly the limit", range("10.0.0.0", "10.0.15.255", limit), valid},
        {"one above the limit", range("10.0.0.0", "10.0.16.0", limit), tooLarge},
        {"every address", range("0.0.0.0", "255.255.255.255", limit), tooLarge},
        {"every address without a limit", range("0.0.0.0", "255.255.255.255", 0), valid},
    };
    for (const auto& c : cases) {
        // The row name identifies the failing case; PrintTo above shows both verdicts.
        EXPECT_EQ(c.check(), c.expected) << c.name;
    }
}

TEST(InputRulesTest, AResetChoiceNamesAGroupUnlessOnlyItsRefinementIsSet)
{
    using Flags = std::array<bool, 4>;
    const struct
    {
        const char* name;
        Flags flags;
        std::size_t refinement;
        bool names;
    } cases[] = {
        {"nothing", {false, false, false, false}, 4, false},
        {"one group", {false, true, false, false}, 4, true},
        {"the last flag without a refinement", {false, false, false, true}, 4, true},
        {"the refinement alone", {false, false, true, false}, 2, false},
        {"the refinement and a group", {true, false, true, false}, 2, true},
        {"a group beside the refinement", {false, false, false, true}, 2, true},
    };
    // A refinement of 4 in the table selects the one-argument ChoiceNamesGroup. A group is named
    // when any flag is set, unless the only set flag is the refinement's index. With refinement 2,
    // flags {2} alone name nothing, while {0, 2} or {3} do.
    for (const auto& c : cases) {
        const bool names =
            c.refinement == 4 ? ChoiceNamesGroup(c.flags) : ChoiceNamesGroup(c.flags, c.refinement);
        EXPECT_EQ(names, c.names) << c.name;
    }
}

TEST(InputRulesTest, OnlyTheWrapperRoadLimitsTheRangeAndToWhatItTakes)
{
    // Only the wrapper road has a range limit, and it equals kMaxRangeAddresses. The KQNet road's
    // 0 means unlimited in CheckAddressRange.
    EXPECT_EQ(RangeAddressLimit(SearchRoad::WrapperRange), kqsdkwrapper::kMaxRangeAddresses);
    EXPECT_EQ(RangeAddressLimit(SearchRoad::KQNetRange), 0u);
    // The wrapper takes a range of exactly the limit and refuses one address more.
    const auto request = [](const char* stop) {
        return std::string("{\"start ip\":\"10.0.0.0\",\"stop ip\":\"") + stop + "\"}";
    };
    const std::string atLimit = request("10.0.15.255");
    const std::string aboveLimit = request("10.0.16.0");
    EXPECT_TRUE(kqsdkwrapper::ParseRangeRequest(atLimit.data(), atLimit.size()));
    EXPECT_FALSE(kqsdkwrapper::ParseRangeRequest(aboveLimit.data(), aboveLimit.size()));
}

}  // namespace
