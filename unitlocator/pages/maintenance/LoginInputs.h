#pragma once

// Inputs the restore-defaults, initialise, reboot, rename and developer pages share.

#include "core/device/DeviceInfo.h"

#include <QString>

// The login pair of an operation that needs nothing else: every other input empty or zero.
inline void StoreLoginOnly(DeviceInfo* device, const QString& user, const QString& password)
{
    device->SetOperationInputs(LoginInputs{user, password});
}

// Whether every character has a Latin-1 byte, as the devices' texts are sent.
inline bool IsLatin1Text(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
    }
    return true;
}
