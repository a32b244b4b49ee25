#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The texts of a language file as read from its bytes (no file access here): the text of every
// "string" element at any depth, in document order. Reading stops at the first XML error; the
// texts read until then are kept in `texts` and the error is described in `error`.
struct LanguageFileTexts
{
    QStringList texts;
    QString error;

    bool IsValid() const { return error.isEmpty(); }
};

LanguageFileTexts ParseLanguageFile(const QByteArray& bytes);
