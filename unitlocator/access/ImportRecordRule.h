#pragma once

// The network SDK's parameter import record as a rule for files: which file it can carry (its
// name less the last four characters, the ".txt", as at most 32 Latin-1 bytes, each leading dot
// sent as "_"; at most KQNET_IMPORT_DATA_MAX bytes of content), and the file name an export on
// that road proposes so that the backup can come back. Plain values, no I/O: the import page checks
// a chosen file by it before anything is sent, the import handler again on the bytes it read.

#include <QByteArray>
#include <QString>

// Why a file cannot go into the import record.
enum class ImportRecordError {
    None,
    TooLarge,     // more than KQNET_IMPORT_DATA_MAX bytes
    Empty,        // no bytes: nothing would become the device's whole configuration
    NameTooLong,  // the base name has more than 32 bytes
    NameNotLatin1,
};

// Whether a file of this name (without its folder) and size fits the import record; when it
// does and `name` is given, `name` receives the Latin-1 bytes the record carries (leading dots
// as "_").
ImportRecordError CheckImportRecordFit(const QString& fileName, qint64 size,
                                       QByteArray* name = nullptr);

// The file name an export on the network SDK road proposes, one that the import record can
// carry back: the device name with every character outside printable ASCII and every character
// Windows refuses in a file name (\ / : * ? " < > |) replaced by "_", cut to 31 bytes so that
// the record's name keeps a terminating zero, each leading dot "_", then ".txt". A name that
// leaves nothing but "_" (or nothing) gives way to the device's address.
QString ImportableBackupFileName(const QString& deviceName, const QString& address);
