// The password change of the main account on both roads: the user record in its two layouts on
// the network SDK stand-in, the protected user document on the simulated HTTP device (which opens
// the new password, verifies the old one and from then on verifies against the new one), the
// refusals of passwords that cannot go out as typed, and the statuses of every failure.

#include "SettingsTestSupport.h"
#include "access/UserPasswordApi.h"
#include "base/settings/KQAppSetting.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>
#include <json/reader.h>

using namespace handler_test;

namespace {

// The hook name every password change is expected to fire exactly once, whatever the outcome,
// built as "page" plus the numeric value of TablePassword plus ":0".
const std::string kPasswordPage = "page" + std::to_string(int(TablePassword)) + ":0";
// HTTP request paths; the tests compare the ordered list of request targets against these, so
// their order in each expectation is the order the road must follow.
constexpr const char* kTransKeyPath = "/API/Maintenance/TransKey/Get";
constexpr const char* kUserRangePath = "/API/SystemConfig/User/Range";
constexpr const char* kRulesPath = "/API/AccountRules/Get";

// A password of `size` bytes carrying the scan's marker.
QString PasswordOfSize(int size)
{
    QString password = QStringLiteral("S3cr3t");
    // The loop appends one letter per pass, chosen by the current length modulo 26: for size 8,
    // length 6 adds 'g' and length 7 adds 'h', giving "S3cr3tgh". For sizes under 6 the loop never
    // runs and left() cuts the prefix, so size 3 gives "S3c".
    while (password.size() < size) {
        password += QChar('a' + password.size() % 26);
    }
    return password.left(size);
}

// A password with one character above 0xFF, so it has no Latin-1 form; both roads are expected to
// end in StatusFailed without setting anything.
QString OutsideLatin1()
{
    QString password = QStringLiteral("S3cr3t-");
    password += QChar(0x5BC6);
    return password;
}

// kUser goes first, then the value each caller passes as the current password, then the new
// password and its confirmation; every remaining text is empty and every number zero.
void StorePasswords(DeviceInfo& device, const QString& login, const QString& newPassword,
                    const QString& confirm)
{
    device.SetOperationParams(QString::fromLatin1(kUser), login, newPassword, confirm, QString(),
                              QString(), QString(), 0, 0, 0, 0);
}

// Hex of the Latin-1 bytes, the form in which the simulated HTTP device records a stored password;
// "ab" gives "6162".
std::string Hex(const QString& latin1)
{
    return QByteArray(latin1.toLatin1()).toHex().toStdString();
}

class UserPassword : public HandlerTest
{
};

// ---- Network SDK road ----

TEST_F(UserPassword, KQNetRecordLayoutsByTheDeviceInformation)
{
    // One case per layout and size. The two flags record how far the road got: the query can run
    // and the set still be skipped, as with 9 bytes on an 8-byte device, while 33 bytes and a
    // non-Latin-1 password are refused before the query.
    const struct
    {
        const char* name;
        bool longFields;
        QString password;
        int status;
        bool queried;  // the user query ran
        bool set;      // KQNetSetParam was called
    } cases[] = {
        {"8 bytes fill the short field", false, PasswordOfSize(8), StatusDone, true, true},
        {"32 bytes fill the long field", true, PasswordOfSize(32), StatusDone, true, true},
        {"short password, long layout", true, PasswordOfSize(6), StatusDone, true, true},
        {"9 bytes on an 8-byte device", false, PasswordOfSize(9), StatusPasswordLongerThanField,
         true, false},
        {"33 bytes, long layout", true, PasswordOfSize(33), StatusPasswordLongerThanField, false,
         false},
        {"33 bytes, short layout", false, PasswordOfSize(33), StatusPasswordLongerThanField, false,
         false},
        {"outside Latin-1", true, OutsideLatin1(), StatusFailed, false, false},
    };
    // Every network SDK test passes 1 as the second argument and every HTTP test passes 0.
    ASSERT_TRUE(UseEdition(20, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the simulator so the call counts below cover only this case.
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.6.1", "S3cr3t");
        if (c.longFields) {
            // Setting bit 0x08 of the user flags is what makes the case expect the 32-byte layout
            // checked further down.
            sim.info.byUserFlags |= 0x08;
        }
        // The first record gets a repeating pattern with no zero bytes, so any byte the change
        // touches outside its own fields shows up as a mismatch in the loop at the end.
        kqnet_testing::Bytes first(KQNET_USER_RECORD_SIZE);
        for (std::size_t i = 0; i < first.size(); ++i) {
            first[i] = uint8_t(0x61 + i % 20);
        }
        const kqnet_testing::Bytes second(KQNET_USER_RECORD_SIZE, 0x7E);
        // Two user records. Only the first may be edited; the second, all 0x7E, must go back byte
        // for byte.
        sim.records[KQNET_PARAM_USER] = {first, second};
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.6.1", "S3cr3t");
        ASSERT_NE(device, nullptr);
        HookRecorder hooks;
        hooks.Observe(*device, {TablePassword});
        // Kept apart because the short layout writes the confirmation into its second field, and
        // the check below reads it back from there.
        QString confirm = c.password;
        StorePasswords(*device, QStringLiteral("S3cr3t"), c.password, confirm);
        DeviceInfo::ChangeUserPassword(device.get());

        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kPasswordPage}));
        // Every outcome, success or refusal, ends disconnected, with no SDK handle left open and
        // the fetched user records dropped.
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        EXPECT_TRUE(device->UserRecords().empty());
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetQueryParam").size(), c.queried ? 1u : 0u);
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetSetParam").size(), c.set ? 1u : 0u);
        const auto changed = kqnet_testing::FindDevice("10.1.6.1");
        // The simulated device holds the new password only when the status is StatusDone; every
        // other case leaves "S3cr3t" in place.
        const std::string expectedPassword =
            c.status == StatusDone ? c.password.toStdString() : std::string("S3cr3t");
        EXPECT_TRUE(changed->password == expectedPassword) << "the device's password";
        // Cases that never call the set have no sent record to inspect.
        if (!c.set) {
            continue;
        }
        KQNetQueryRecord query{};
        ASSERT_TRUE(kqnet_testing::CallsTo("KQNetQueryParam").at(0).As(query));
        EXPECT_EQ(query.nType, KQNET_PARAM_USER);
        EXPECT_EQ(query.nHeaderLength, KQNET_PARAM_HEADER_SIZE);
        EXPECT_EQ(query.pChannels, nullptr);
        const auto sent = LastSetRecords(KQNET_USER_RECORD_SIZE);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], second);
        // Byte 34 of the edited record is written as 1 in every case that sets.
        EXPECT_EQ(sent[0][34], 1);
        // Short layout: password at bytes 8 to 15 and second field at 16 to 23. Long layout:
        // password at 80 to 111 and second field at 112 to 143.
        const std::size_t width = c.longFields ? 32 : 8;
        const std::size_t passwordAt = c.longFields ? 80 : 8;
        const std::size_t secondAt = c.longFields ? 112 : 16;
        const std::string field(reinterpret_cast<const char*>(sent[0].data() + passwordAt), width);
        std::string padded = c.password.toStdString();
        // The field is padded with NUL bytes up to the width, so a 6-character password in the
        // long layout is followed by 26 zero bytes.
        padded.resize(width, '\0');
        EXPECT_TRUE(field == padded) << "the password field";
        // The long layout's second field carries the user name, and the short layout's carries the
        // confirmation.
        if (c.longFields) {
            EXPECT_EQ(FieldText(sent[0], secondAt, width), kUser);
        } else {
            EXPECT_TRUE(FieldText(sent[0], secondAt, width) == confirm.toStdString());
        }
        // The other layout's fields and every byte the program does not own stay.
        for (std::size_t i = 0; i < sent[0].size(); ++i) {
            // Only byte 34 and the two fields of the chosen layout may differ from the original
            // pattern.
            const bool owned = i == 34 || (i >= passwordAt && i < passwordAt + width) ||
                               (i >= secondAt && i < secondAt + width);
            if (!owned) {
                ASSERT_EQ(sent[0][i], first[i]) << "byte " << i;
            }
        }
    }
}

// A password longer than the device's user field is not cut: nothing is set, and the row says
// how many characters this device keeps, in the program's own texts.
TEST_F(UserPassword, KQNetPasswordLongerThanTheDeviceFieldNamesItsWidth)
{
    // The width comes from the device file's "long password fields" flag. The "9" and "11" cases
    // reach the user query before refusing, while both 33-character cases are refused before it.
    const struct
    {
        const char* name;
        const char* longFields;  // the device file's "long password fields"
        int size;                // of the new password
        int limit;               // the width the row names
        bool queried;            // the user query ran
    } cases[] = {
        {"11 characters, 8-byte fields", "false", 11, 8, true},
        {"9 characters, 8-byte fields", "false", 9, 8, true},
        {"33 characters, 8-byte fields", "false", 33, 8, false},
        {"33 characters, 32-byte fields", "true", 33, 32, false},
    };
    // The shipped language files are copied into a temporary application folder, and each is made
    // the current language in turn.
    const QString folder =
        kq_test::SourceDir() + QStringLiteral("/unitlocator/resources/Language/");
    const QStringList languages = {QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        // The shipped language files, the one under test chosen.
        kq_test::TempAppFolders folders(false);
        for (const QString& file : languages) {
            const QByteArray shipped = kq_test::ReadFileBytes(folder + file);
            ASSERT_FALSE(shipped.isEmpty()) << (folder + file).toStdString();
            ASSERT_TRUE(folders.WriteLanguageFile(file, shipped));
        }
        // The configuration lists both files and selects the one under test by its index in the
        // list.
        ASSERT_TRUE(kq_test::LoadSettingsFrom(
            folders, kq_test::MakeConfigXml(0, languages, languages.indexOf(language))));
        KQAppSetting* settings = KQAppSetting::Instance();
        ASSERT_EQ(settings->CurrentLanguageFile(), language);
        // Switches to protocol 1 by passing that protocol's position in the protocol list.
        settings->ChangeProtocol(settings->ProtocolList().indexOf(1));
        ASSERT_EQ(settings->DeviceProtocol(), 1);
        // Text 319 of the current language must carry a %1 placeholder, because the expected row
        // text is this text with the width put in, e.g. arg(8).
        const QString shipped = KQAppSetting::GetText(319);
        ASSERT_TRUE(shipped.contains(QStringLiteral("%1"))) << shipped.toStdString();

        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            kqnet_testing::Reset();
            std::string error;
            // Devices here come from a JSON description, so the long-fields flag is set through
            // the device file rather than through the user flag bits.
            ASSERT_TRUE(kqnet_testing::LoadDevices(
                std::string(R"({"devices": [{"ip": "10.1.6.4", "password": "S3cr3t", )") +
                    R"("long password fields": )" + c.longFields + "}]}",
                error))
                << error;
            auto device = ConnectKQNetDevice("10.1.6.4", "S3cr3t");
            ASSERT_NE(device, nullptr);
            HookRecorder hooks;
            hooks.Observe(*device, {TablePassword});
            const QString password = PasswordOfSize(c.size);
            StorePasswords(*device, QStringLiteral("S3cr3t"), password, password);
            DeviceInfo::ChangeUserPassword(device.get());

            EXPECT_EQ(device->Status(), StatusPasswordLongerThanField);
            EXPECT_EQ(device->GetStatusText(), shipped.arg(c.limit));
            EXPECT_TRUE(device->GetStatusText().contains(QString::number(c.limit)));
            EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kPasswordPage}));
            EXPECT_FALSE(device->IsConnected());
            EXPECT_EQ(kqnet_testing::CallsTo("KQNetQueryParam").size(), c.queried ? 1u : 0u);
            // The device information is read once in every case, including those where the user
            // query is skipped.
            EXPECT_EQ(kqnet_testing::CallsTo("KQNetGetDevInfo").size(), 1u);
            EXPECT_TRUE(kqnet_testing::CallsTo("KQNetSetParam").empty()) << "nothing set";
            EXPECT_TRUE(kqnet_testing::FindDevice("10.1.6.4")->password == "S3cr3t");
        }
    }
}

// A set answering 2 or 0, or a query answering 0, each end in StatusFailed and a closed
// connection.
TEST_F(UserPassword, KQNetSetSucceedsOnlyOnOne)
{
    const struct
    {
        const char* name;
        const char* function;
        int result;
        int status;
    } cases[] = {
        {"set answers 2", "KQNetSetParam", 2, StatusFailed},
        {"set answers 0", "KQNetSetParam", 0, StatusFailed},
        {"query fails", "KQNetQueryParam", 0, StatusFailed},
    };
    ASSERT_TRUE(UseEdition(0, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.1.6.2", "S3cr3t");
        // Overrides what the named SDK function returns for this simulated device.
        sim.results[c.function] = c.result;
        kqnet_testing::AddDevice(sim);
        auto device = ConnectKQNetDevice("10.1.6.2", "S3cr3t");
        ASSERT_NE(device, nullptr);
        StorePasswords(*device, QStringLiteral("S3cr3t"), QStringLiteral("S3cr3t9"),
                       QStringLiteral("S3cr3t9"));
        DeviceInfo::ChangeUserPassword(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_FALSE(device->IsConnected());
    }
}

// ---- HTTP road ----

TEST_F(UserPassword, HttpChangeIsOpenedVerifiedAndAppliedByTheDevice)
{
    const std::string id = SettingsDeviceId(18);
    const std::string ip = SettingsDeviceIp(18);
    const QString original = QString::fromLatin1(kPassword);
    const QString changed = QStringLiteral("N3w-S3cr3t");
    ASSERT_TRUE(UseEdition(43, 0));  // checks the device's rules first

    auto device = MakeLoggedInDevice(ip.c_str());
    HookRecorder hooks;
    hooks.Observe(*device, {TablePassword});
    StorePasswords(*device, original, changed, changed);
    DeviceInfo::ChangeUserPassword(device.get());
    ASSERT_EQ(device->Status(), StatusDone);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kPasswordPage}));
    EXPECT_FALSE(device->IsConnected());

    std::vector<std::string> targets;
    for (const Json::Value& entry : Requests()) {
        targets.push_back(entry["target"].asString());
    }
    // Under edition 43 the account rules are requested right after the user range, and the key
    // exchange comes before the user document is sent.
    EXPECT_EQ(targets,
              (std::vector<std::string>{kUserRangePath, kRulesPath, kTransKeyPath, kUserSetPath}));
    const Json::Value document = RequestDocument(Requests(kUserSetPath).at(0));
    const Json::Value& admin = document["data"]["user_info"]["ADMIN"];
    EXPECT_EQ(document["version"].asString(), "1.0");
    EXPECT_EQ(document["data"]["type"].asString(), "SavePassword");
    EXPECT_EQ(admin["username"].asString(), kUser);
    EXPECT_TRUE(admin["user_enable"].asBool());
    // Only the type of these two switches is checked, not their value.
    EXPECT_TRUE(admin["password_enable"].isBool());
    EXPECT_TRUE(admin["username_enable"].isBool());
    EXPECT_FALSE(admin["password_empty"].asBool());
    const Json::Value state = DeviceState(id);
    ASSERT_EQ(state["user_changes"].size(), 1u);
    // The device records the new password, which must match the Latin-1 hex of the one that was
    // typed.
    EXPECT_TRUE(state["user_changes"][0]["password_hex"].asString() == Hex(changed));
    // The newest authentication block belongs to the user document request and was verified
    // against the password the device held at the time.
    const Json::Value auth = state["auth_blocks"][state["auth_blocks"].size() - 1];
    EXPECT_EQ(auth["path"].asString(), kUserSetPath);
    EXPECT_TRUE(auth["ok"].asBool()) << "verified against the old password";

    // The old password no longer proves the login: the device refuses the request. (The rest
    // runs where no rules apply: the original password is longer than the rules allow.)
    ASSERT_TRUE(UseEdition(0, 0));
    auto stale = MakeLoggedInDevice(ip.c_str());
    // The current password sent is still the original one, while the device now holds the changed
    // one, so the device refuses with "mismatch" and records no change.
    StorePasswords(*stale, original, original, original);
    DeviceInfo::ChangeUserPassword(stale.get());
    EXPECT_EQ(stale->Status(), StatusFailed);
    const Json::Value refused = DeviceState(id)["auth_blocks"];
    EXPECT_EQ(refused[refused.size() - 1]["error"].asString(), "mismatch");

    // An authentication block made with the new password is verified.
    auto back = MakeLoggedInDevice(ip.c_str());
    // With the changed password given as the current one, the device accepts and sets the original
    // back; the refused attempt added nothing, so the list holds two changes.
    StorePasswords(*back, changed, original, original);
    DeviceInfo::ChangeUserPassword(back.get());
    EXPECT_EQ(back->Status(), StatusDone);
    EXPECT_EQ(DeviceState(id)["user_changes"].size(), 2u);
}

// A switch member goes into the user document only when the user range describes it with type
// "bool"; an empty description leaves out both.
TEST_F(UserPassword, HttpSwitchMembersFollowTheUserRange)
{
    const struct
    {
        const char* name;
        const char* range;
        bool userSwitch;
        bool passwordSwitch;
    } cases[] = {
        {"both bool", R"({"user_enable":{"type":"bool"},"password_enable":{"type":"bool"}})", true,
         true},
        {"password switch not bool",
         R"({"user_enable":{"type":"bool"},"password_enable":{"type":"string"}})", true, false},
        {"none described", R"({})", false, false},
    };
    ASSERT_TRUE(UseEdition(0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        // The scripted range puts the case's description under user_info, items, ADMIN, items.
        SetReply("dev", kUserRangePath,
                 Document(std::string(R"({"result":"success","data":{"user_info":{"items":{"ADMIN":
                     {"items":)") +
                          c.range + "}}}}}"));
        // The device accepts without applying, so its password stays.
        SetReply("dev", kUserSetPath, Document(R"({"result":"success"})"));
        auto device = MakeLoggedInDevice();
        // The confirmation is left empty, yet the change still ends in StatusDone on this road.
        StorePasswords(*device, QString::fromLatin1(kPassword), QStringLiteral("S3cr3t-x1"),
                       QString());
        DeviceInfo::ChangeUserPassword(device.get());
        EXPECT_EQ(device->Status(), StatusDone);
        const Json::Value admin =
            RequestDocument(Requests(kUserSetPath).at(0))["data"]["user_info"]["ADMIN"];
        EXPECT_EQ(admin.isMember("username_enable"), c.userSwitch);
        EXPECT_EQ(admin.isMember("password_enable"), c.passwordSwitch);
        // Outside editions 43 and 44 the rules are not asked for.
        EXPECT_TRUE(Requests(kRulesPath).empty());
        // The blocks were opened and verified even though the device did not apply them.
        const Json::Value state = DeviceState("dev");
        EXPECT_TRUE(state["password_blocks"][state["password_blocks"].size() - 1]["ok"].asBool());
    }
    // Both scripted replies are set back to null so they do not outlast this test.
    SetReply("dev", kUserRangePath, Json::Value());
    SetReply("dev", kUserSetPath, Json::Value());
}

TEST_F(UserPassword, HttpFailuresAndWhatWasSent)
{
    // A key exchange reply whose public key is 31 bytes.
    const std::string shortKey(std::string(R"({"result":"success","data":{"Key_lists":[)") +
                               R"({"key":"AAAAAAAAAAAAAAAAAAAAAA==","iter":1000,"seq":1},)" +
                               R"({"key":"0)" + std::string(40, 'A') + "AA==" + R"(","seq":2}]}})");
    // The targets show where each failure stops the road. A rules failure stops after the rules
    // request, an unreadable range stops after the first request, key failures stop before the
    // user document, and the 128-byte and non-Latin-1 passwords are refused before any request at
    // all.
    const struct
    {
        const char* name;
        int edition;
        QString password;
        const char* path;  // scripted path, null for none
        Json::Value reply;
        int status;
        std::vector<std::string> targets;  // requests in order
    } cases[] = {
        {"rule 251: too short",
         43,
         QStringLiteral("S3c"),
         nullptr,
         Json::Value(),
         49,
         {kUserRangePath, kRulesPath}},
        {"rules answered 500",
         44,
         QStringLiteral("S3cr3t-ok"),
         kRulesPath,
         Text("", 500),
         26,
         {kUserRangePath, kRulesPath}},
        {"user range not JSON",
         43,
         QStringLiteral("S3cr3t-ok"),
         kUserRangePath,
         Text("<x/>"),
         StatusQueryFailed,
         {kUserRangePath}},
        {"public key of 31 bytes",
         0,
         QStringLiteral("S3cr3t-ok"),
         kTransKeyPath,
         Document(shortKey),
         StatusFailed,
         {kUserRangePath, kTransKeyPath}},
        {"key exchange fails",
         0,
         QStringLiteral("S3cr3t-ok"),
         kTransKeyPath,
         Text("", 500),
         StatusFailed,
         {kUserRangePath, kTransKeyPath}},
        {"user reply not JSON",
         0,
         QStringLiteral("S3cr3t-ok"),
         kUserSetPath,
         Text("saved"),
         StatusFailed,
         {kUserRangePath, kTransKeyPath, kUserSetPath}},
        {"user reply refused",
         0,
         QStringLiteral("S3cr3t-ok"),
         kUserSetPath,
         Document(R"({"result":"fail"})"),
         StatusFailed,
         {kUserRangePath, kTransKeyPath, kUserSetPath}},
        {"user reply without a result",
         0,
         QStringLiteral("S3cr3t-ok"),
         kUserSetPath,
         Document(R"({"data":{}})"),
         StatusFailed,
         {kUserRangePath, kTransKeyPath, kUserSetPath}},
        {"128 bytes", 0, PasswordOfSize(128), nullptr, Json::Value(), StatusFailed, {}},
        {"outside Latin-1", 43, OutsideLatin1(), nullptr, Json::Value(), StatusFailed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Editions 43 and 44 add the rules request; edition 0 skips it.
        ASSERT_TRUE(UseEdition(c.edition, 0));
        ResetSimulator();
        if (c.path != nullptr) {
            SetReply("dev", c.path, c.reply);
        }
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TablePassword});
        StorePasswords(*device, QString::fromLatin1(kPassword), c.password, c.password);
        DeviceInfo::ChangeUserPassword(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{kPasswordPage}));
        EXPECT_FALSE(device->IsConnected());
        std::vector<std::string> targets;
        for (const Json::Value& entry : Requests()) {
            targets.push_back(entry["target"].asString());
        }
        EXPECT_EQ(targets, c.targets);
        if (c.path != nullptr) {
            // The scripted reply is cleared so the next case starts with the simulator's default
            // answer for that path.
            SetReply("dev", c.path, Json::Value());
        }
    }
    // The device's password is what it was: nothing was applied.
    EXPECT_TRUE(DeviceState("dev")["user_changes"].empty());
}

// 127 bytes is accepted and stored whole, since the recorded hex matches the full password, while
// the previous test shows that 128 bytes is refused before any request.
TEST_F(UserPassword, HttpPasswordOf127BytesGoesWhole)
{
    const std::string id = SettingsDeviceId(17);
    const std::string ip = SettingsDeviceIp(17);
    const QString original = QString::fromLatin1(kPassword);
    const QString longest = PasswordOfSize(127);
    ASSERT_TRUE(UseEdition(0, 0));
    auto device = MakeLoggedInDevice(ip.c_str());
    StorePasswords(*device, original, longest, longest);
    DeviceInfo::ChangeUserPassword(device.get());
    ASSERT_EQ(device->Status(), StatusDone);
    const Json::Value changes = DeviceState(id)["user_changes"];
    ASSERT_GE(changes.size(), 1u);
    EXPECT_TRUE(changes[changes.size() - 1]["password_hex"].asString() == Hex(longest));

    // Changing back with the 127-byte password as the current one shows that the device verifies
    // against the full long password.
    auto back = MakeLoggedInDevice(ip.c_str());
    StorePasswords(*back, longest, original, original);
    DeviceInfo::ChangeUserPassword(back.get());
    EXPECT_EQ(back->Status(), StatusDone);
}

TEST_F(UserPassword, FieldFitIsDecidedOnLatin1Bytes)
{
    // "S3cr3t" plus two accented characters is 8 characters, each one Latin-1 byte, so it fills an
    // 8-byte field exactly; one more character makes 9 and does not fit.
    QString accented = QStringLiteral("S3cr3t");
    accented += QChar(0xE9);
    accented += QChar(0xFF);
    EXPECT_TRUE(FitsUserField(accented, 8));
    EXPECT_FALSE(FitsUserField(accented + QLatin1Char('x'), 8));
    // A lone NUL character does not fit, while the empty string does.
    EXPECT_FALSE(FitsUserField(QString(QChar(0)), 8));
    EXPECT_TRUE(FitsUserField(QString(), 8));
}

}  // namespace
