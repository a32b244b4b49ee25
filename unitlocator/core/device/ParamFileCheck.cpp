#include "core/device/ParamFileCheck.h"

#include "access/ParamFileText.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

ParamFileVerdict CheckParamFile(const QString& path, const std::function<void()>& betweenPieces,
                                qint64 pieceBytes)
{
    // Only a plain file: a folder does not read, a pipe or a device may never end.
    QFile file(path);
    if (pieceBytes <= 0 || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return ParamFileVerdict::Unreadable;
    }
    QByteArray piece(int(pieceBytes), Qt::Uninitialized);
    Utf8Check check;
    for (;;) {
        const qint64 read = file.read(piece.data(), pieceBytes);
        if (read < 0) {
            return ParamFileVerdict::Unreadable;
        }
        if (!check.Feed(piece.constData(), std::size_t(read))) {
            return ParamFileVerdict::NotText;
        }
        if (read == 0 || file.atEnd()) {
            break;
        }
        if (betweenPieces) {
            betweenPieces();
        }
    }
    return check.IsWhole() ? ParamFileVerdict::Text : ParamFileVerdict::NotText;
}
