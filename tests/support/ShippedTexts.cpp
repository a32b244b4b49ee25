/*
 * Replaces the numbered fixture language files with the shipped ones, reloads the settings with
 * the chosen language and applies the shipped style sheet. It stops with false at the first file
 * that is empty, cannot be written or does not load.
 */
#include "tests/support/ShippedTexts.h"

#include "base/settings/KQAppSetting.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QFile>

namespace kq_test {

bool UseShippedTexts(EditionSettings& settings, int language)
{
    const QString resources = SourceDir() + QStringLiteral("/unitlocator/resources/");
    const QStringList languages{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    for (const QString& file : languages) {
        const QByteArray shipped = ReadFileBytes(resources + QStringLiteral("Language/") + file);
        if (shipped.isEmpty() || !settings.WriteLanguage(file, shipped)) {
            return false;
        }
    }
    // The language asked for, not one a user's config kept.
    QFile::remove(settings.Folders().UserConfigPath());
    if (!LoadSettingsFrom(settings.Folders(),
                          MakeConfigXml(settings.Edition(), languages, language)) ||
        KQAppSetting::Instance()->CurrentLanguageFile() != languages.value(language)) {
        return false;
    }
    const QByteArray look = ReadFileBytes(resources + QStringLiteral("UnitLocator.qss"));
    if (look.isEmpty()) {
        return false;
    }
    qApp->setStyleSheet(QString::fromUtf8(look));
    return true;
}

}  // namespace kq_test
