#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The contents of "config.xml" as read from its bytes (no file access here).
//
// Read: every element with a "cursel" attribute (the stored language position), every other
// element with a "name" attribute (a language file name, in file order), the texts of the
// "Company" (OEM edition id) and "Version" elements, and "DefaultPassword" elements (with an
// "edition" attribute for one edition, without it for all others). Elements match at any depth.
struct ConfigDocument
{
    QString version;
    int editionId = 0;
    QStringList languageFileNames;
    std::optional<int> languagePosition;
    QMap<int, QString> editionPasswords;
    std::optional<QString> generalPassword;
    QString error;  // empty when the document is well-formed

    bool IsValid() const { return error.isEmpty(); }
};

ConfigDocument ParseConfigDocument(const QByteArray& bytes);

// Replaces the value of the first "cursel" attribute of an element (cursel="..."), the one
// ParseConfigDocument reads, with the decimal position, leaving every other byte as it was;
// comments and other non-element markup are passed over. False, with the bytes untouched, when
// there is none or it is not written in double quotes.
bool ReplaceLanguagePosition(QByteArray& bytes, int position);
