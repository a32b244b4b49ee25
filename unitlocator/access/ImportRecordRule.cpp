#include "access/ImportRecordRule.h"

#include "access/BackupFileName.h"
#include "sdk/kqnet/KQNet.h"

#include <cstddef>

ImportRecordError CheckImportRecordFit(const QString& fileName, qint64 size, QByteArray* name)
{
    // A record named "." or ".." would name a folder wherever the device keeps it; no name the
    // program proposes starts with a dot, so its own backups come back under their own names.
    QString base = fileName;
    base.chop(4);
    base = WithoutLeadingDots(base);
    for (const QChar c : base) {
        if (c.unicode() == 0 || c.unicode() > 0xFF) {
            return ImportRecordError::NameNotLatin1;
        }
    }
    const QByteArray bytes = base.toLatin1();
    if (std::size_t(bytes.size()) > sizeof(KQNetImportRecord::szName)) {
        return ImportRecordError::NameTooLong;
    }
    if (size > KQNET_IMPORT_DATA_MAX) {
        return ImportRecordError::TooLarge;
    }
    if (size <= 0) {
        return ImportRecordError::Empty;
    }
    if (name != nullptr) {
        *name = bytes;
    }
    return ImportRecordError::None;
}

QString ImportableBackupFileName(const QString& deviceName, const QString& address)
{
    // Room for the record's terminating zero.
    constexpr int kLongestName = int(sizeof(KQNetImportRecord::szName)) - 1;
    bool onlyReplaced = true;
    const QString name = FileNameCharacters(
        deviceName, [](uint c) { return c >= 0x20 && c <= 0x7E; }, kLongestName, QString(),
        onlyReplaced);
    return (onlyReplaced ? address : name) + QStringLiteral(".txt");
}
