/*
 * Gives every test of the program the same settings object, loaded for the asked edition from one
 * set of temporary folders made on the first call and reused on later ones.
 */
#include "tests/support/SharedEdition.h"

#include "base/settings/KQAppSetting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/TempAppFolders.h"

#include <QFile>

#include <memory>

namespace kq_test {

KQAppSetting* LoadEditionSettings(int edition)
{
    EnsureCoreApplication();
    static std::unique_ptr<TempAppFolders> folders;
    if (!folders) {
        folders = std::make_unique<TempAppFolders>(true);
    }
    QFile::remove(folders->UserConfigPath());
    LoadSettingsFrom(*folders, MakeConfigXml(edition));
    return KQAppSetting::Instance();
}

}  // namespace kq_test
