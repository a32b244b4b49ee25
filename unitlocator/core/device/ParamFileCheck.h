#pragma once

// The check of a parameter file for the HTTP road before an import is queued: the file is read
// in pieces and its text checked as it comes (access/ParamFileText.h), so that a large file
// chosen by mistake costs one piece of memory and lets the caller go on between pieces.

#include <QString>

#include <functional>

enum class ParamFileVerdict {
    Text,        // UTF-8 text, a leading byte-order mark allowed
    NotText,     // a byte sequence that is not UTF-8, or a character cut off at the end
    Unreadable,  // does not open (gone, a folder, no access) or a read fails
};

// Bytes read at a time: a few hundred KiB, read and checked well within a frame's time.
constexpr qint64 kParamFilePieceBytes = 256 * 1024;

// Reads the file at `path` in pieces of `pieceBytes` and checks its text, stopping at the first
// fault. `betweenPieces` (may be empty) runs after each piece that is not the last, before the
// next is read. Anything but a plain file is unreadable.
ParamFileVerdict CheckParamFile(const QString& path,
                                const std::function<void()>& betweenPieces = {},
                                qint64 pieceBytes = kParamFilePieceBytes);
