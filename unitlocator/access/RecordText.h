#pragma once

// Texts of the found-device record and of other fixed device records. Every such text is read
// with its field's length as the bound (a field without a terminator is never read past) and
// decoded as UTF-8, here and nowhere else.

#include "sdk/common/SearchDevRsp.h"

#include <QString>

#include <cstddef>

inline QString RecordText(const char* field, std::size_t fieldSize)
{
    const void* zero = std::memchr(field, 0, fieldSize);
    const std::size_t length =
        zero ? std::size_t(static_cast<const char*>(zero) - field) : fieldSize;
    return QString::fromUtf8(field, int(length));
}

template <std::size_t N>
inline QString RecordText(const char (&field)[N])
{
    return RecordText(field, N);
}

// Writes the Latin-1 bytes of text and a terminating zero into buffer, at most size bytes in
// all: a longer text is cut so that the zero still fits. Characters outside Latin-1 become '?'.
// Returns buffer. A null buffer or a size below 1 writes nothing.
char* QStringToLatin1Buffer(const QString& text, char* buffer, int size);
