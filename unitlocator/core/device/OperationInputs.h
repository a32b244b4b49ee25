#pragma once

// The inputs of an operation as values: a page fills one, hands it to the device before it
// queues the operation (DeviceInfo::Set...Inputs), and the handler reads it back as one value
// instead of a member at a time. The setters with the long argument lists forward to these.

#include "access/ResetGroups.h"

#include <QString>

#include <array>
#include <cstdint>

// The login every operation starts with.
struct LoginInputs
{
    QString user;
    QString password;
};

// The new password of a password change or an initialisation, and its confirmation.
struct PasswordInputs
{
    QString newPassword;
    QString confirmPassword;
};

// The stream settings a page chose; a page without stream values leaves them empty and zero.
struct StreamInputs
{
    QString frameRate;
    QString codec;
    QString resolution;
    int kind = 0;  // 0 main, 1 sub, 2 mobile
    int bitrateLevel = 0;
    int bitrate = 0;
    int bitrateMode = 0;
};

// A network change as a page entered it: an empty text or a zero port keeps the device's own
// value.
struct NetworkInputs
{
    QString ip;
    uint16_t mediaPort = 0;
    uint16_t httpPort = 0;
    QString gateway;
    QString netmask;
    int mode = 2;
    // False: the DNS servers stay as the device holds them (the device information page).
    bool setsDns = true;
    QString dns1;
    QString dns2;
};

// What a network change sends, the device's own values in place of those the page left empty.
// The web port is not here: it goes into the port cell of the device's road (DeviceInfo::
// NewHttpPort or NewHttpPortHttpRoad), which a login also fills.
struct NetworkTarget
{
    QString ip;
    uint16_t mediaPort = 0;
    QString gateway;
    QString netmask;
    int mode = 2;
    QString dns1;
    QString dns2;
};

// The OSD set: where the channel name and the date go, and the name.
struct OsdInputs
{
    std::array<int, 4> positions{};  // name x, name y, date x, date y
    QString channelName;
};

// The groups a reset page chose, on the road it chose them for.
struct ResetInputs
{
    enum Kind : int {
        MediaGroups = 0,  // network SDK road: `media`
        HttpGroups = 1,   // HTTP JSON road: `http`
    };
    int kind = MediaGroups;
    MediaResetGroups media{};
    HttpResetGroups http{};
};
