#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What an OEM edition offers: device protocols, language files and the factory default device
// password. The values here are defaults; "config.xml" may override the password per edition.
struct EditionProfile
{
    QVector<int> protocols;  // menu order
    int defaultProtocol = 0;
    QStringList languageFiles;  // menu order
    QString defaultPassword;
    bool hasOwnPassword = false;  // false: the password common to all editions
};

EditionProfile ProfileForEdition(int editionId);

// Facts about one language file, by its exact (case-sensitive) file name.
struct LanguageFileInfo
{
    int nameTextNumber = 89;    // language text naming the language in the menu
    QString qtTranslationFile;  // Qt's own translation, with a leading "/"
};

LanguageFileInfo InfoForLanguageFile(const QString& fileName);
