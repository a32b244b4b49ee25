#pragma once

#include <QByteArray>
#include <QString>

namespace kq_test {

// More than the highest text number the program uses.
constexpr int kNumberedTextCount = 400;

// A language file whose text n reads "T<n>", so a test can tell which text number is shown.
QByteArray NumberedLanguageXml(int count = kNumberedTextCount);
// Writes it to `path`, creating the folder.
bool WriteNumberedLanguageFile(const QString& path, int count = kNumberedTextCount);

// The text that NumberedLanguageXml holds at number n.
inline QString NumberedText(int n)
{
    return QStringLiteral("T%1").arg(n);
}

}  // namespace kq_test
