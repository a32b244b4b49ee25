// Where config.xml comes from and what a language switch writes back.
#include "SettingsTestFixture.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/TempAppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Reads the config.xml kept in the source tree under KQ_SOURCE_DIR. The callers assert that it is
// non-empty before using it.
QByteArray ShippedConfig()
{
    return kq_test::ReadFileBytes(QString::fromLocal8Bit(qgetenv("KQ_SOURCE_DIR")) +
                                  "/unitlocator/resources/config.xml");
}

TEST_F(SettingsTest, MissingUserConfigIsCopiedFromTheProgramFolder)
{
    const QByteArray shipped = ShippedConfig();
    ASSERT_FALSE(shipped.isEmpty());
    ASSERT_TRUE(folders->WriteProgramConfig(shipped));
    // The program-folder file is made read-only, as an installed file would be. The user copy must
    // still come out writable.
    ASSERT_TRUE(QFile::setPermissions(folders->ProgramConfigPath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_FALSE(QFileInfo::exists(folders->UserConfigPath()));

    Load();

    EXPECT_EQ(kq_test::ReadFileBytes(folders->UserConfigPath()), shipped);
    EXPECT_TRUE(QFile::permissions(folders->UserConfigPath()) & QFile::WriteOwner)
        << "a copy of an installed read-only file must still take the language write-back";
    EXPECT_EQ(settings->EditionId(), 0);
    EXPECT_EQ(settings->LanguageFileNames(), (QStringList{"ENU.xml", "CHS.xml"}));
    EXPECT_EQ(settings->OfferedLanguages(), (QVector<int>{0, 1}));
    // The text comes from the language files the fixture provides, which shows the copied config
    // selected them.
    EXPECT_EQ(KQAppSetting::GetText(7), kq_test::NumberedText(7));
}

// The per-user copy cannot be made (a regular file stands where the vendor folder must go; as
// root, permission bits would not stop the copy): the shipped file is read as it is, and a
// language switch writes nothing anywhere.
TEST_F(SettingsTest, ShippedConfigHoldsWhenThePerUserCopyFails)
{
    const QByteArray shipped = kq_test::MakeConfigXml(43, {"ENU.xml", "CHS.xml"}, 0);
    ASSERT_TRUE(folders->WriteProgramConfig(shipped));
    // A plain file is created where the folder holding the user config must go, so the per-user
    // copy cannot be created.
    const QString vendorFolder = QFileInfo(folders->UserConfigPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(vendorFolder).absolutePath()));
    {
        QFile blocker(vendorFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    ASSERT_TRUE(folders->WriteLanguageFile("CHS.xml", "<l><string>zh0</string></l>"));

    Load();
    EXPECT_EQ(settings->EditionId(), 43);
    EXPECT_EQ(settings->LanguageFileNames(), (QStringList{"ENU.xml", "CHS.xml"}));

    settings->ChangeLanguage(1);
    settings->SaveConfig();
    // After ChangeLanguage and SaveConfig, neither the shipped file nor the blocking file has
    // changed.
    EXPECT_EQ(kq_test::ReadFileBytes(folders->ProgramConfigPath()), shipped)
        << "the shipped file is only read";
    EXPECT_EQ(kq_test::ReadFileBytes(vendorFolder), QByteArray("not a folder"));
}

TEST_F(SettingsTest, ExistingUserConfigIsNeverReplaced)
{
    const QByteArray own = kq_test::MakeConfigXml(8, {"ENU.xml", "CHS.xml"}, 1);
    ASSERT_TRUE(folders->WriteUserConfig(own));
    ASSERT_TRUE(folders->WriteProgramConfig(kq_test::MakeConfigXml(0)));

    // The user's own config (edition 8) wins over the program-folder one (edition 0), and loading
    // does not overwrite it.
    settings->LoadConfig();

    EXPECT_EQ(settings->EditionId(), 8);
    EXPECT_EQ(kq_test::ReadFileBytes(folders->UserConfigPath()), own);
}

// The user's file differs from the original only in the "cursel" value, byte for byte.
TEST_F(SettingsTest, LanguageSwitchRewritesOnlyTheCurselValue)
{
    const QByteArray shipped = ShippedConfig();
    // The expected bytes below are built by replacing this exact substring, so it must be present.
    ASSERT_TRUE(shipped.contains("cursel=\"0\""));
    ASSERT_TRUE(folders->WriteProgramConfig(shipped));
    ASSERT_TRUE(folders->WriteLanguageFile("CHS.xml", "<l><string>zh0</string></l>"));
    Load();
    ASSERT_EQ(KQAppSetting::GetText(0), "T0");

    settings->ChangeLanguage(1);

    QByteArray expected = shipped;
    expected.replace("cursel=\"0\"", "cursel=\"1\"");
    EXPECT_EQ(kq_test::ReadFileBytes(folders->UserConfigPath()), expected);
    EXPECT_EQ(settings->CurrentLanguage(), 1);
    EXPECT_EQ(KQAppSetting::GetText(0), "zh0");

    // And back again: the original bytes.
    settings->ChangeLanguage(0);
    EXPECT_EQ(kq_test::ReadFileBytes(folders->UserConfigPath()), shipped);
    EXPECT_EQ(KQAppSetting::GetText(0), "T0");

    // The next start reads the saved choice.
    settings->ChangeLanguage(1);
    // A fresh instance with the same program folder reads the user copy, so the saved choice
    // survives a restart.
    KQAppSetting next;
    next.SetProgramFolder(folders->ProgramDir());
    next.LoadConfig();
    EXPECT_EQ(next.CurrentLanguage(), 1);
    // Position 1 (CHS.xml) selects the Chinese Qt translation.
    EXPECT_EQ(next.QtTranslationFile(), "/qt_zh_CN.qm");
}

// Menu index 1 is the second offered language, GER.xml at file position 3. The two-digit "12"
// becomes the one-digit "3", so the file is exactly one byte shorter. The CRLFs, tabs and comment
// are kept.
TEST_F(SettingsTest, ShorterCurselValueShortensTheFileByThatMuch)
{
    // Position 12 is stored; the edition offers English at position 0 and German at position 3.
    QByteArray config =
        "<?xml version=\"1.0\"?>\r\n<config>\r\n\t<Company>2</Company>\r\n"
        "\t<L cursel=\"12\">\r\n\t\t<f name=\"ENU.xml\"/><f name=\"a.xml\"/><f name=\"b.xml\"/>"
        "<f name=\"GER.xml\"/>\r\n\t</L>\r\n<!-- keep -->\r\n</config>";
    ASSERT_TRUE(folders->WriteUserConfig(config));
    Load();
    ASSERT_EQ(settings->OfferedLanguages(), (QVector<int>{0, 3}));
    ASSERT_EQ(settings->CurrentLanguage(), 0) << "12 matches no offered language";

    settings->ChangeLanguage(1);

    const QByteArray written = kq_test::ReadFileBytes(folders->UserConfigPath());
    EXPECT_EQ(written.size(), config.size() - 1);
    EXPECT_EQ(written, QByteArray(config).replace("cursel=\"12\"", "cursel=\"3\""));
}

TEST_F(SettingsTest, UnchangedOrInvalidLanguageChoiceLeavesTheFileAlone)
{
    ASSERT_TRUE(folders->WriteUserConfig(kq_test::MakeConfigXml(0, {"ENU.xml", "CHS.xml"}, 1)));
    Load();
    const QByteArray before = kq_test::ReadFileBytes(folders->UserConfigPath());
    const QDateTime stamp = QFileInfo(folders->UserConfigPath()).lastModified();

    // 1 is already current. 2, -1 and 100 fall outside the two offered languages. No choice here
    // changes anything.
    for (int index : {1, 2, -1, 100}) {
        settings->ChangeLanguage(index);
        EXPECT_EQ(settings->CurrentLanguage(), 1) << index;
    }
    EXPECT_EQ(kq_test::ReadFileBytes(folders->UserConfigPath()), before);
    // Both the bytes and the modification time are unchanged, which shows the file was not
    // rewritten at all.
    EXPECT_EQ(QFileInfo(folders->UserConfigPath()).lastModified(), stamp);
}

// Restores environment variables and the working directory a test changes.
class EnvironmentGuard
{
public:
    // Saves, for each named variable, whether it was set and its value, along with the current
    // working directory.
    EnvironmentGuard(std::initializer_list<const char*> names) : m_cwd(QDir::currentPath())
    {
        for (const char* name : names) {
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
    }
    // Variables that were unset are unset again rather than set to an empty value, so the two
    // cases are restored correctly.
    ~EnvironmentGuard()
    {
        for (const Saved& s : m_saved) {
            if (s.wasSet) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
        QDir::setCurrent(m_cwd);
    }

private:
    struct Saved
    {
        // The name pointer is stored, not copied. It must outlive the guard, as the string
        // literals passed here do.
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QVector<Saved> m_saved;
    QString m_cwd;
};

bool IsEmptyFolder(const QString& path)
{
    // Hidden entries count as content. The "." and ".." entries do not.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

// Without APPDATA the per-user folder is the XDG config folder; the working directory is never
// written, whatever APPDATA holds.
TEST_F(SettingsTest, ConfigIsNeverWrittenIntoTheWorkingDirectory)
{
    EnvironmentGuard guard{"APPDATA", "XDG_CONFIG_HOME"};
    struct Row
    {
        const char* name;
        const char* appData;  // null: unset
        bool savedInXdg;
    };
    // An unset or empty APPDATA saves to the XDG folder. A relative APPDATA, including ".", saves
    // nowhere: not to XDG, and not to the working directory.
    const Row rows[] = {
        {"unset", nullptr, true},
        {"empty", "", true},
        {"relative", "relative/appdata", false},
        {"dot", ".", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh working directory and XDG folder, so one row's output cannot
        // satisfy the next row's checks.
        QTemporaryDir cwd;
        QTemporaryDir xdg;
        ASSERT_TRUE(cwd.isValid() && xdg.isValid());
        ASSERT_TRUE(QDir::setCurrent(cwd.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.path()));
        if (row.appData) {
            qputenv("APPDATA", row.appData);
        } else {
            qunsetenv("APPDATA");
        }

        KQAppSetting local;
        local.SetProgramFolder(folders->ProgramDir());
        local.LoadConfig();
        local.LoadLanguage();
        local.ChangeLanguage(1);
        local.SaveConfig();

        EXPECT_TRUE(IsEmptyFolder(cwd.path()))
            << QDir(cwd.path())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .join(",")
                   .toStdString();
        EXPECT_EQ(local.EditionId(), 0);
        EXPECT_EQ(local.OfferedLanguages(), (QVector<int>{0, 1})) << "the shipped config is read";
        const QString xdgConfig = xdg.path() + "/TEAL GLIMPSE/config.xml";
        if (row.savedInXdg) {
            // The saved copy is the shipped edition-0 config, with only the language position
            // changed to 1.
            EXPECT_EQ(kq_test::ReadFileBytes(xdgConfig),
                      kq_test::MakeConfigXml(0, {"ENU.xml", "CHS.xml"}, 1));
        } else {
            EXPECT_FALSE(QFileInfo::exists(xdgConfig));
            EXPECT_EQ(kq_test::ReadFileBytes(folders->ProgramConfigPath()),
                      kq_test::MakeConfigXml(0))
                << "the shipped file is only read";
        }
        // Drops the loaded texts before the next row creates another instance.
        local.UnloadLanguage();
    }
}

}  // namespace
