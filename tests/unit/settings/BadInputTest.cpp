// Broken or odd config.xml and language files: working defaults, never a crash.
#include "SettingsTestFixture.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/TempAppFolders.h"

#include <QDir>
#include <QFile>

namespace {

// One parameterised case: the bytes to plant as the user config and as ENU.xml, and the values the
// loaded settings must then report.
struct BadInputRow
{
    const char* name;
    QByteArray userConfig;   // empty: none (and no shipped one either)
    QByteArray englishFile;  // "dir": a folder where the file should be; empty: fixture
    int edition;
    // Expected OfferedLanguages(). It is {0} when the config cannot be used, {0, 1} when the
    // two-file config is read, and empty when no listed file is known.
    QVector<int> offered;
    int currentLanguage;
    // Expected QtTranslationFile(). It is empty in the rows where no usable config was read, and
    // "/qt_en.qm" in every other row.
    QString qtTranslation;
    QString text0;  // expected GetText(0)
};

// Lets gtest print a failing row by its name rather than dumping its byte arrays.
std::ostream& operator<<(std::ostream& os, const BadInputRow& row)
{
    return os << row.name;
}

class BadInputTest : public SettingsTest, public ::testing::WithParamInterface<BadInputRow>
{
};

TEST_P(BadInputTest, LeavesWorkingDefaults)
{
    const BadInputRow& row = GetParam();
    // An empty userConfig also deletes the program-folder config, so Load() finds no config file
    // anywhere.
    if (row.userConfig.isEmpty()) {
        QFile::remove(folders->ProgramConfigPath());
    } else {
        ASSERT_TRUE(folders->WriteUserConfig(row.userConfig));
    }
    // For "dir", ENU.xml is replaced by a folder of the same name, so the path exists but cannot
    // be read as a file. The file must be removed first, or mkpath would find it in the way.
    if (row.englishFile == "dir") {
        ASSERT_TRUE(QFile::remove(folders->LanguagePath("ENU.xml")));
        ASSERT_TRUE(QDir().mkpath(folders->LanguagePath("ENU.xml")));
    } else if (!row.englishFile.isEmpty()) {
        ASSERT_TRUE(folders->WriteLanguageFile("ENU.xml", row.englishFile));
    }

    Load();

    EXPECT_EQ(settings->EditionId(), row.edition);
    EXPECT_EQ(settings->OfferedLanguages(), row.offered);
    EXPECT_EQ(settings->CurrentLanguage(), row.currentLanguage);
    // In every row, even with no config or no known file, the current language file stays ENU.xml.
    EXPECT_EQ(settings->CurrentLanguageFile(), "ENU.xml");
    EXPECT_EQ(settings->QtTranslationFile(), row.qtTranslation);
    EXPECT_EQ(settings->DefaultUser(), "admin");
    EXPECT_EQ(settings->DefaultPassword(), "qutel");
    EXPECT_FALSE(settings->ProtocolList().isEmpty());
    // Index 0 gives "T0" when the fixture's English file loads, and "" when ENU.xml is a folder,
    // malformed, truncated or empty.
    EXPECT_EQ(KQAppSetting::GetText(0), row.text0);
    // Indices below zero or past the table give an empty string instead of reading out of range.
    EXPECT_EQ(KQAppSetting::GetText(-1), QString());
    EXPECT_EQ(KQAppSetting::GetText(100000), QString());

    // Later calls keep working.
    settings->ChangeLanguage(1);
    settings->ChangeProtocol(1);
    settings->SaveConfig();
    EXPECT_EQ(KQAppSetting::GetText(-1), QString());
}

// Edition 0, two language files, cursel 0. The rows below build bad variants by replacing its
// cursel="0" or <Company>0< bytes.
const QByteArray kGoodConfig = kq_test::MakeConfigXml(0, {"ENU.xml", "CHS.xml"}, 0);

// A config that is unreadable (malformed, blank, binary or absent) gives edition 0, only language
// 0 and no Qt translation. A readable config with a bad Company or cursel value keeps edition 0
// and language 0, but still offers both files.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInputRow{"malformed_config",
                    "<config><Company>4</Company><Languages cursel=\"1\">"
                    "<Language name=\"ENU.xml\"></config>",
                    {},
                    0,
                    {0},
                    0,
                    "",
                    "T0"},
        BadInputRow{"empty_config", "\n", {}, 0, {0}, 0, "", "T0"},
        BadInputRow{"binary_config", QByteArray("\0\xff\xfe<", 4), {}, 0, {0}, 0, "", "T0"},
        BadInputRow{"no_config_anywhere", {}, {}, 0, {0}, 0, "", "T0"},
        BadInputRow{"non_numeric_cursel",
                    QByteArray(kGoodConfig).replace("cursel=\"0\"", "cursel=\"two\""),
                    {},
                    0,
                    {0, 1},
                    0,
                    "/qt_en.qm",
                    "T0"},
        BadInputRow{"non_numeric_company",
                    QByteArray(kGoodConfig).replace("<Company>0<", "<Company>acme<"),
                    {},
                    0,
                    {0, 1},
                    0,
                    "/qt_en.qm",
                    "T0"},
        BadInputRow{"cursel_past_the_list",
                    QByteArray(kGoodConfig).replace("cursel=\"0\"", "cursel=\"7\""),
                    {},
                    0,
                    {0, 1},
                    0,
                    "/qt_en.qm",
                    "T0"},
        BadInputRow{"negative_cursel",
                    QByteArray(kGoodConfig).replace("cursel=\"0\"", "cursel=\"-1\""),
                    {},
                    0,
                    {0, 1},
                    0,
                    "/qt_en.qm",
                    "T0"},
        BadInputRow{"no_known_language_file",
                    kq_test::MakeConfigXml(0, {"XYZ.xml"}, 0),
                    {},
                    0,
                    {},
                    0,
                    "/qt_en.qm",
                    "T0"},
        BadInputRow{"unreadable_language_file", kGoodConfig, "dir", 0, {0, 1}, 0, "/qt_en.qm", ""},
        BadInputRow{"malformed_language_file",
                    kGoodConfig,
                    "<l><string>a</string><string>b<string>c</string></l>",
                    0,
                    {0, 1},
                    0,
                    "/qt_en.qm",
                    ""},
        BadInputRow{"truncated_language_file",
                    kGoodConfig,
                    "<l><string>a</string><str",
                    0,
                    {0, 1},
                    0,
                    "/qt_en.qm",
                    ""},
        BadInputRow{"empty_language_file", kGoodConfig, "<l/>", 0, {0, 1}, 0, "/qt_en.qm", ""}),
    [](const ::testing::TestParamInfo<BadInputRow>& info) { return info.param.name; });

// After UnloadLanguage there is no text table, so every index, valid or negative, reads as empty.
TEST_F(SettingsTest, TextsAreEmptyWithoutATable)
{
    settings->UnloadLanguage();
    EXPECT_EQ(KQAppSetting::GetText(0), QString());
    EXPECT_EQ(KQAppSetting::GetText(-5), QString());
}

}  // namespace
