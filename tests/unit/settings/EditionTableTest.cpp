// What each OEM edition offers, read through a real config.xml.
#include "SettingsTestFixture.h"
#include "tests/support/TempAppFolders.h"

#include <QDir>
#include <QFile>

namespace {

// Every language file the edition tables know, so each edition's list resolves.
const QStringList kAllLanguageFiles = {"ENU.xml", "CHS.xml", "CHT.xml", "GER.xml", "RUS.xml",
                                       "KOR.xml", "JPN.xml", "TUR.xml", "POR.xml"};

// One edition's expected outcome of LoadConfig when config.xml names that edition; `offeredFiles`
// is compared in order with the language menu the settings build.
struct EditionRow
{
    int edition;
    QVector<int> protocols;
    int currentProtocol;
    QString password;
    QStringList offeredFiles;  // menu order; the last one is stored as "cursel"
    QString qtTranslation;
};

// gtest prints a failing parameter through this operator, so a failure names only the edition
// number of its row.
std::ostream& operator<<(std::ostream& os, const EditionRow& row)
{
    return os << "edition " << row.edition;
}

class EditionTableTest : public SettingsTest, public ::testing::WithParamInterface<EditionRow>
{
};

TEST_P(EditionTableTest, OffersTheEditionsProtocolsLanguagesAndPassword)
{
    const EditionRow& row = GetParam();
    // `cursel` is an index into the full nine-file list, not into the menu; for edition 4 the last
    // offered file RUS.xml gives 4.
    const int cursel = kAllLanguageFiles.indexOf(row.offeredFiles.last());
    // Every edition gets the same nine language files, so only the edition number decides which of
    // them are offered.
    ASSERT_TRUE(
        folders->WriteUserConfig(kq_test::MakeConfigXml(row.edition, kAllLanguageFiles, cursel)));
    // Only the config is loaded; all checks below are on values derived from it, and no language
    // table is needed.
    settings->LoadConfig();

    EXPECT_EQ(settings->EditionId(), row.edition);
    EXPECT_EQ(settings->ProtocolList(), row.protocols);
    EXPECT_EQ(settings->DeviceProtocol(), row.currentProtocol);
    EXPECT_EQ(settings->DefaultUser(), "admin");
    EXPECT_EQ(settings->DefaultPassword(), row.password);

    // OfferedLanguages yields positions in the file list; they are mapped back to file names to
    // compare with the row.
    QStringList offered;
    for (int position : settings->OfferedLanguages()) {
        offered << kAllLanguageFiles.at(position);
    }
    EXPECT_EQ(offered, row.offeredFiles);
    // CurrentLanguage is the menu position of the stored selection: edition 4 wrote cursel 4 and
    // must read back 1, the last of its two entries.
    EXPECT_EQ(settings->CurrentLanguage(), row.offeredFiles.size() - 1);
    EXPECT_EQ(settings->CurrentLanguageFile(), row.offeredFiles.last());
    EXPECT_EQ(settings->QtTranslationFile(), row.qtTranslation);
    // Nine numbers, as many as the listed files, and the same for every edition.
    EXPECT_EQ(settings->LanguageTextNumbers(),
              (QVector<int>{89, 93, 92, 90, 91, 94, 157, 135, 170}));
}

// The -1 row expects the same outcome as editions 34 and 47.
INSTANTIATE_TEST_SUITE_P(
    Editions, EditionTableTest,
    ::testing::Values(
        EditionRow{0, {0, 1}, 0, "qutel", {"ENU.xml", "CHS.xml"}, "/qt_zh_CN.qm"},
        EditionRow{4, {0, 1}, 0, "60391547", {"ENU.xml", "RUS.xml"}, "/qt_ru.qm"},
        EditionRow{8, {0, 1}, 0, "240915", {"ENU.xml", "KOR.xml"}, "/qt_ko.qm"},
        EditionRow{20, {1}, 1, "qutel", {"ENU.xml", "GER.xml", "CHT.xml"}, "/qt_zh_TW.qm"},
        EditionRow{22, {1}, 1, "qutel", {"ENU.xml"}, "/qt_en.qm"},
        EditionRow{34, {0, 1}, 0, "qutel", {"ENU.xml"}, "/qt_en.qm"},
        EditionRow{40, {0, 1}, 0, "5092816k", {"ENU.xml", "JPN.xml"}, "/qt_ja.qm"},
        EditionRow{42, {1}, 1, "qutel", {"ENU.xml", "TUR.xml", "POR.xml"}, "/qt_en.qm"},
        EditionRow{43, {0}, 0, "qutel", {"ENU.xml"}, "/qt_en.qm"},
        EditionRow{44, {0}, 0, "qutel", {"ENU.xml"}, "/qt_en.qm"},
        EditionRow{47, {0, 1}, 0, "qutel", {"ENU.xml"}, "/qt_en.qm"},
        EditionRow{-1, {0, 1}, 0, "qutel", {"ENU.xml"}, "/qt_en.qm"}),
    [](const ::testing::TestParamInfo<EditionRow>& info) {
        // gtest parameter names may not hold '-', so edition -1 is named "minus_1".
        return info.param.edition < 0 ? std::string("minus_") + std::to_string(-info.param.edition)
                                      : std::to_string(info.param.edition);
    });

// The default passwords live in config.xml; the shipped file must agree with the factory values
// the program falls back to for per-user files written before the entries existed.
TEST_F(SettingsTest, ShippedConfigCarriesTheSameDefaultPasswords)
{
    const QByteArray shipped = kq_test::ReadFileBytes(
        QString::fromLocal8Bit(qgetenv("KQ_SOURCE_DIR")) + "/unitlocator/resources/config.xml");
    // The replace below rewrites this exact element; asserting it first keeps a changed shipped
    // file from being loaded unmodified as edition 0 for every row.
    ASSERT_TRUE(shipped.contains("<Company>0</Company>"));

    const QList<QPair<int, QString>> rows = {
        {0, "qutel"}, {4, "60391547"}, {8, "240915"}, {40, "5092816k"}, {22, "qutel"}};
    for (const auto& row : rows) {
        // Each row starts from a fresh copy, since replace changes the array in place and a second
        // pass would no longer find the edition-0 element.
        QByteArray config = shipped;
        config.replace("<Company>0</Company>",
                       "<Company>" + QByteArray::number(row.first) + "</Company>");
        ASSERT_TRUE(folders->WriteUserConfig(config));
        settings->LoadConfig();
        EXPECT_EQ(settings->EditionId(), row.first);
        EXPECT_EQ(settings->DefaultPassword(), row.second) << "edition " << row.first;
    }
}

TEST_F(SettingsTest, ConfigPasswordEntriesOverrideTheFactoryValues)
{
    struct Row
    {
        int edition;
        QByteArray entries;
        QString expected;
    };
    const Row rows[] = {
        // The edition's own entry wins over everything.
        {4,
         "<DefaultPassword edition=\"4\">site-4</DefaultPassword>"
         "<DefaultPassword>common</DefaultPassword>",
         "site-4"},
        // An edition with a factory value of its own keeps it over the common entry.
        {8, "<DefaultPassword>common</DefaultPassword>", "240915"},
        // Every other edition takes the common entry.
        {0, "<DefaultPassword>common</DefaultPassword>", "common"},
        {0, "<DefaultPassword edition=\"4\">site-4</DefaultPassword>", "qutel"},
    };
    for (const Row& row : rows) {
        QByteArray config = kq_test::MakeConfigXml(row.edition);
        config.replace("</config>", "<DefaultPasswords>" + row.entries +
                                        "</DefaultPasswords>"
                                        "</config>");
        ASSERT_TRUE(folders->WriteUserConfig(config));
        settings->LoadConfig();
        EXPECT_EQ(settings->DefaultPassword(), row.expected) << row.entries.constData();
        EXPECT_TRUE(settings->LanguageFileNames() == (QStringList{"ENU.xml", "CHS.xml"}))
            << "password entries must not count as language files";
    }
}

}  // namespace
