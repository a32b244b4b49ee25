#pragma once

// The check of a parameter file for the HTTP road before an import is queued: the file is read
// in pieces and its text checked as it comes (access/ParamFileText.h), so that a large file
// chosen by mistake costs one piece of memory and the check can be stopped between pieces. The
// size rule (no empty text, none above kMaxParamTextBytes) is told from the file's size before
// anything past the byte-order mark is read. Any thread.

#include "access/ParamFileText.h"

#include <QString>

#include <cstddef>
#include <functional>

enum class ParamFileVerdict {
    Text,        // UTF-8 text, a leading byte-order mark allowed
    NotText,     // a byte sequence that is not UTF-8, or a character cut off at the end
    Unreadable,  // does not open (gone, a folder, no access) or a read fails
    Empty,       // no text: 0 bytes, or a byte-order mark alone
    TooLarge,    // more text than `maxTextBytes`
    Stopped,     // the caller stopped the check between pieces
};

// Bytes read at a time: a few hundred KiB, read and checked well within a frame's time.
constexpr qint64 kParamFilePieceBytes = 256 * 1024;

// Reads the file at `path` in pieces of `pieceBytes` and checks its text, stopping at the first
// fault. `goOn` (may be empty) runs after each piece that is not the last, before the next is
// read; false ends the check there (Stopped). Anything but a plain file is unreadable.
ParamFileVerdict CheckParamFile(const QString& path, const std::function<bool()>& goOn = {},
                                qint64 pieceBytes = kParamFilePieceBytes,
                                std::size_t maxTextBytes = kMaxParamTextBytes);

// What an HTTP-road import of a file of `fileBytes` holds at once for one device: the bytes read
// and the request body made from them, whose text may escape every control character to six
// bytes.
constexpr qint64 kImportBodyBytesPerTextByte = 6;
qint64 ImportShareBytes(qint64 fileBytes);
// The import page's budget unless set otherwise: a file of 1 MiB still goes into more devices at
// once (36) than the pool has workers on most machines, as when every device was queued at once;
// a file of 64 MiB goes into one at a time.
constexpr qint64 kDefaultImportBudgetBytes = 256 * 1024 * 1024;
// How many devices of one batch import the file at once within `budgetBytes`: the budget over
// one device's share, at least one.
int ImportDevicesAtOnce(qint64 budgetBytes, qint64 fileBytes);
