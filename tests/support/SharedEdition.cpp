#include "tests/support/SharedEdition.h"

#include "core/settings/KQAppSetting.h"
#include "tests/support/CoreApp.h"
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
    folders->WriteProgramConfig(MakeConfigXml(edition));
    QFile::remove(folders->UserConfigPath());
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->SetProgramFolder(folders->ProgramDir());
    settings->LoadConfig();
    settings->LoadLanguage();
    return settings;
}

}  // namespace kq_test
