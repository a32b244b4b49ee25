#pragma once

// A text as the devices' JSON requests carry it: its UTF-8 bytes.

#include <QString>

#include <string>

inline std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}
