#pragma once

// What an OEM edition changes in the roads to the devices: which search the LAN search takes,
// the kind numbers handed to the network SDK, and which requests go over the HTTP JSON interface.

#include <cstdint>

struct RoadEdition
{
    int searchKind = 0;          // kind number of the SDK search request (0 to 8; 5 never sent)
    uint8_t connectionKind = 0;  // kind byte of the SDK connection start (0 to 8)
    bool alwaysMulticastSearch =
        false;  // the LAN search is the own multicast one, whatever protocol
    bool multicastUnlessOnvif = false;   // the normal protocol searches by multicast, not the SDK
    bool jsonRoadOnly = false;           // every operation takes the HTTP JSON road, never the SDK
    const char* sdkOemType = "default";  // "oem type" of the SDK wrapper's login document
    bool checksPasswordRules = false;    // a new password is checked against the device's rules
    bool networkChangeSendsMediaPort = true;  // the network change names the media (client) port
    bool renamesOverJson = false;    // a rename goes over the JSON road (the type is not sent)
    bool queriesResetRange = false;  // the recovery page asks the device what it can reset
    bool resetSendsLoginPassword = false;  // the reset document carries the login password itself
    bool developerModeOverJson = false;    // the developer page reads and sets over the JSON road
};

RoadEdition RoadEditionFor(int edition);
