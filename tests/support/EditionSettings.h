#pragma once

#include "tests/support/TempAppFolders.h"

#include <QByteArray>
#include <QString>

namespace kq_test {

// Loads the program's settings (KQAppSetting::Instance) for one OEM edition, as the program
// would at start-up: a fresh per-user and program folder with a config.xml of that edition
// listing the edition's own language files, each a numbered fixture (text n reads "T<n>").
// Widgets built afterwards see that edition. The folders live as long as this object.
class EditionSettings
{
public:
    explicit EditionSettings(int edition, int cursel = 0);

    bool IsValid() const { return m_valid; }
    TempAppFolders& Folders() { return m_folders; }
    int Edition() const { return m_edition; }

    // Replaces a language file of the program folder, e.g. with PrefixedLanguageXml("Z"), so a
    // test can see texts change when that language is chosen.
    bool WriteLanguage(const QString& fileName, const QByteArray& xml);

private:
    TempAppFolders m_folders;
    int m_edition;
    bool m_valid = false;
};

// A language file whose text n reads "<prefix><n>".
QByteArray PrefixedLanguageXml(const QString& prefix);

// Writes `configXml` as the program config of `folders` and loads the program's settings
// (KQAppSetting::Instance) from there, configuration and language, as the program does at
// start-up. Every way a test loads an edition's settings ends here. False when the config
// could not be written.
bool LoadSettingsFrom(TempAppFolders& folders, const QByteArray& configXml);

}  // namespace kq_test
