#pragma once

// What the program hands to the network SDK's connection start besides the login data.

#include <cstdint>

// The connection kind byte of KQNetConnectionStartEx, by OEM edition (the road record's
// connectionKind).
uint8_t KQNetConnectionKind(int editionId);
