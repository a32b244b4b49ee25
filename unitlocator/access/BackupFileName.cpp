#include "access/BackupFileName.h"

#include <QChar>

#include <climits>

QString FileNameCharacters(const QString& text, bool (*keeps)(uint), int longest,
                           const QString& filler, bool& onlyFiller)
{
    static const QString kRefused = QStringLiteral("\\/:*?\"<>|");
    QString name;
    int characters = 0;
    onlyFiller = true;
    for (const uint c : text.toUcs4()) {
        if (characters == longest) {
            break;
        }
        ++characters;
        const bool kept = keeps(c) && !(c < 0x80 && kRefused.contains(QChar(c)));
        name += kept ? QString::fromUcs4(&c, 1) : QStringLiteral("_");
        onlyFiller = onlyFiller && (!kept || c == '_' || (c < 0x80 && filler.contains(QChar(c))));
    }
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
