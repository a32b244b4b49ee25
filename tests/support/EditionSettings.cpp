/*
 * Sets up the program's settings singleton for one edition inside temporary folders. The
 * constructor writes each of the edition's language files, loads a config that names them, and
 * then checks that the singleton took that edition. LoadSettingsFrom is the shared load path, and
 * PrefixedLanguageXml builds replacement language files.
 */
#include "tests/support/EditionSettings.h"

#include "base/settings/EditionProfiles.h"
#include "base/settings/KQAppSetting.h"
#include "tests/support/LanguageFixture.h"

namespace kq_test {

EditionSettings::EditionSettings(int edition, int cursel) : m_folders(false), m_edition(edition)
{
    if (!m_folders.IsValid()) {
        return;
    }
    const QStringList languages = ProfileForEdition(edition).languageFiles;
    bool ok = true;
    for (const QString& file : languages) {
        ok = ok && m_folders.WriteLanguageFile(file, NumberedLanguageXml());
    }
    // The load runs even when a language file failed to write. Its call comes first so that the &&
    // cannot skip it, and any earlier failure still leaves the object invalid.
    ok = LoadSettingsFrom(m_folders, MakeConfigXml(edition, languages, cursel)) && ok;
    m_valid = ok && KQAppSetting::Instance()->EditionId() == edition;
}

bool EditionSettings::WriteLanguage(const QString& fileName, const QByteArray& xml)
{
    return m_folders.WriteLanguageFile(fileName, xml);
}

bool LoadSettingsFrom(TempAppFolders& folders, const QByteArray& configXml)
{
    const bool written = folders.WriteProgramConfig(configXml);
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->SetProgramFolder(folders.ProgramDir());
    settings->LoadConfig();
    settings->LoadLanguage();
    return written;
}

QByteArray PrefixedLanguageXml(const QString& prefix)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>\n");
    for (int n = 0; n < kNumberedTextCount; ++n) {
        xml += "  <string>" + (prefix + QString::number(n)).toUtf8() + "</string>\n";
    }
    xml += "</language>\n";
    return xml;
}

}  // namespace kq_test
