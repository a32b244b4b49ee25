/*
 * Gives each settings test a fresh KQAppSetting whose program folder lies in throw-away
 * TempAppFolders. Tests write config or language files through `folders`, then call LoadConfig or
 * Load. TearDown unloads the language first, then frees the settings, and only then the folders
 * they point into.
 */
#pragma once

#include "base/settings/KQAppSetting.h"
#include "base/settings/LanguageTable.h"
#include "tests/support/CoreApp.h"
#include "tests/support/TempAppFolders.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh settings object over throw-away per-user and program folders.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        folders = std::make_unique<kq_test::TempAppFolders>();
        ASSERT_TRUE(folders->IsValid());
        settings = std::make_unique<KQAppSetting>();
        settings->SetProgramFolder(folders->ProgramDir());
    }

    void TearDown() override
    {
        settings->UnloadLanguage();
        settings.reset();
        folders.reset();
    }

    void Load()
    {
        settings->LoadConfig();
        settings->LoadLanguage();
    }

    std::unique_ptr<kq_test::TempAppFolders> folders;
    std::unique_ptr<KQAppSetting> settings;
};
