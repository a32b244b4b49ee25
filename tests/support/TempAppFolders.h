#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kq_test {

// A throw-away per-user folder and program folder for one test:
//   <root>/appdata            APPDATA points here while the object lives
//   <root>/program            config.xml and Language/ (ENU.xml and CHS.xml numbered fixtures)
// The previous APPDATA value is restored on destruction. Point the settings at ProgramDir()
// (KQAppSetting::SetProgramFolder) or copy a built program there.
class TempAppFolders
{
public:
    // withDefaults: write the default program config (edition 0, ENU.xml and CHS.xml) and the
    // two numbered language files.
    explicit TempAppFolders(bool withDefaults = true);
    ~TempAppFolders();

    TempAppFolders(const TempAppFolders&) = delete;
    TempAppFolders& operator=(const TempAppFolders&) = delete;

    bool IsValid() const { return m_root.isValid(); }
    QString Root() const { return m_root.path(); }
    QString AppDataDir() const;
    QString ProgramDir() const;
    QString UserConfigPath() const;     // <appdata>/TEAL GLIMPSE/config.xml
    QString ProgramConfigPath() const;  // <program>/config.xml
    QString LanguagePath(const QString& fileName) const;

    bool WriteProgramConfig(const QByteArray& bytes) const;
    bool WriteUserConfig(const QByteArray& bytes) const;
    bool WriteLanguageFile(const QString& fileName, const QByteArray& bytes) const;

private:
    QTemporaryDir m_root;
    QByteArray m_savedAppData;
    bool m_hadAppData = false;
};

// A config.xml in the program's format: the edition id, the language file names in order and
// the stored language position ("cursel").
QByteArray MakeConfigXml(int edition, const QStringList& languageFiles = {"ENU.xml", "CHS.xml"},
                         int cursel = 0);

// Reads a whole file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

}  // namespace kq_test
