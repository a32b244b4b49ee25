/*
 * Copies a text's Latin-1 bytes into a fixed buffer, cutting it so the terminating zero fits: size
 * 4 keeps three bytes.
 */
#include "access/RecordText.h"

#include <QByteArray>

char* QStringToLatin1Buffer(const QString& text, char* buffer, int size)
{
    if (buffer == nullptr || size < 1) {
        return buffer;
    }
    const QByteArray bytes = text.toLatin1();
    const int length = qMin(bytes.size(), size - 1);
    std::memcpy(buffer, bytes.constData(), std::size_t(length));
    buffer[length] = '\0';
    return buffer;
}
