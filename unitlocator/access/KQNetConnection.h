#pragma once

// What the program hands to the network SDK's connection start besides the login data.

#include <cstdint>

// The connection kind byte of KQNetConnectionStartEx, by OEM edition: 24 -> 1, 8 -> 2, 1 -> 3,
// 9 and 21 -> 4, 25 -> 5, 11 -> 6, 20 and 42 -> 7, 28 -> 8, any other -> 0.
uint8_t KQNetConnectionKind(int editionId);
