#include "tests/support/EditionSettings.h"

#include "core/settings/EditionProfiles.h"
#include "core/settings/KQAppSetting.h"
#include "tests/support/LanguageFixture.h"

namespace kq_test {

EditionSettings::EditionSettings(int edition, int cursel)
    : m_folders(false)
    , m_edition(edition)
{
    if (!m_folders.IsValid()) {
        return;
    }
    const QStringList languages = ProfileForEdition(edition).languageFiles;
    bool ok = m_folders.WriteProgramConfig(MakeConfigXml(edition, languages, cursel));
    for (const QString& file : languages) {
        ok = ok && m_folders.WriteLanguageFile(file, NumberedLanguageXml());
    }
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->SetProgramFolder(m_folders.ProgramDir());
    settings->LoadConfig();
    settings->LoadLanguage();
    m_valid = ok && settings->EditionId() == edition;
}

bool EditionSettings::WriteLanguage(const QString& fileName, const QByteArray& xml)
{
    return m_folders.WriteLanguageFile(fileName, xml);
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
