/*
 * Turns device text into one plain file name. FileNameCharacters walks the text by code point and
 * keeps each one the rule keeps, unless it is an ASCII character in the refused set. It stops at
 * `longest` characters and then turns leading dots into "_". PlainBackupFileName uses the
 * printable rule on the device name and falls back to the address when only "_" and dots are left.
 */
#include "access/BackupFileName.h"

#include <QChar>

#include <algorithm>
#include <climits>

QString WithoutLeadingDots(QString name)
{
    for (int i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i) {
        name[i] = QLatin1Char('_');
    }
    return name;
}

QString FileNameCharacters(const QString& text, bool (*keeps)(uint), int longest,
                           const QString& filler, bool& onlyFiller)
{
    static const QString kRefused = QStringLiteral("\\/:*?\"<>|");
    QString name;
    int characters = 0;
    // Counting code points rather than UTF-16 units means a surrogate pair counts as one character
    // and, when refused, becomes one "_".
    for (const uint c : text.toUcs4()) {
        if (characters == longest) {
            break;
        }
        ++characters;
        const bool kept = keeps(c) && !(c < 0x80 && kRefused.contains(QChar(c)));
        name += kept ? QString::fromUcs4(&c, 1) : QStringLiteral("_");
    }
    name = WithoutLeadingDots(name);
    onlyFiller = std::all_of(name.cbegin(), name.cend(), [&filler](QChar c) {
        // Example: "..." becomes "___" and counts as only filler, while "a." does not, so only the
        // first falls back to the address.
        return c == QLatin1Char('_') || (c.unicode() < 0x80 && filler.contains(c));
    });
    return name;
}

QString PlainBackupFileName(const QString& deviceName, const QString& address)
{
    const auto printable = [](uint c) { return QChar::isPrint(c); };
    const QString dots = QStringLiteral(".");
    bool onlyFiller = true;
    const QString name = FileNameCharacters(deviceName, printable, INT_MAX, dots, onlyFiller);
    return (onlyFiller ? FileNameCharacters(address, printable, INT_MAX, dots, onlyFiller) : name) +
           QStringLiteral(".txt");
}
