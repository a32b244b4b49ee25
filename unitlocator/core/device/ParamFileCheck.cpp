#include "core/device/ParamFileCheck.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// The text's bytes among `fileBytes` that begin with a mark of `markBytes`.
std::size_t TextBytes(std::size_t fileBytes, std::size_t markBytes)
{
    return fileBytes > markBytes ? fileBytes - markBytes : 0;
}

ParamFileVerdict VerdictOfSize(std::size_t textBytes, std::size_t maxTextBytes)
{
    if (textBytes > maxTextBytes) {
        return ParamFileVerdict::TooLarge;
    }
    return CheckParamTextSize(textBytes) == ParamTextSize::Empty ? ParamFileVerdict::Empty
                                                                 : ParamFileVerdict::Text;
}

}  // namespace

ParamFileVerdict CheckParamFile(const QString& path, const std::function<bool()>& goOn,
                                qint64 pieceBytes, std::size_t maxTextBytes)
{
    // Only a plain file: a folder does not read, a pipe or a device may never end.
    QFile file(path);
    if (pieceBytes <= 0 || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return ParamFileVerdict::Unreadable;
    }
    const QByteArray head = file.peek(qint64(kByteOrderMarkSize));
    const std::size_t markBytes = ParamTextOffset(head.constData(), std::size_t(head.size()));
    const std::size_t fileBytes = std::size_t(file.size());
    // The size is told before the text is read: a file far too large costs no read.
    ParamFileVerdict verdict = VerdictOfSize(TextBytes(fileBytes, markBytes), maxTextBytes);
    if (verdict != ParamFileVerdict::Text) {
        return verdict;
    }
    QByteArray piece(int(pieceBytes), Qt::Uninitialized);
    Utf8Check check;
    std::size_t readBytes = 0;
    for (;;) {
        const qint64 read = file.read(piece.data(), pieceBytes);
        if (read < 0) {
            return ParamFileVerdict::Unreadable;
        }
        readBytes += std::size_t(read);
        if (!check.Feed(piece.constData(), std::size_t(read))) {
            return ParamFileVerdict::NotText;
        }
        // A file that grows while it is read is held to the same rule.
        if (TextBytes(readBytes, markBytes) > maxTextBytes) {
            return ParamFileVerdict::TooLarge;
        }
        if (read == 0 || file.atEnd()) {
            break;
        }
        if (goOn && !goOn()) {
            return ParamFileVerdict::Stopped;
        }
    }
    if (!check.IsWhole()) {
        return ParamFileVerdict::NotText;
    }
    // What was read decides, should the file have changed since its size was taken.
    return VerdictOfSize(TextBytes(readBytes, markBytes), maxTextBytes);
}

qint64 ImportShareBytes(qint64 fileBytes)
{
    const qint64 bytes = std::clamp<qint64>(
        fileBytes, 0, std::numeric_limits<qint64>::max() / (kImportBodyBytesPerTextByte + 1));
    return bytes + kImportBodyBytesPerTextByte * bytes;
}

int ImportDevicesAtOnce(qint64 budgetBytes, qint64 fileBytes)
{
    const qint64 share = std::max<qint64>(ImportShareBytes(fileBytes), 1);
    const qint64 atOnce = std::max<qint64>(budgetBytes, 0) / share;
    return int(std::clamp<qint64>(atOnce, 1, std::numeric_limits<int>::max()));
}
