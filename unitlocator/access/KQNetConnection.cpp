#include "access/KQNetConnection.h"

uint8_t KQNetConnectionKind(int editionId)
{
    switch (editionId) {
    case 24: return 1;
    case 8: return 2;
    case 1: return 3;
    case 9:
    case 21: return 4;
    case 25: return 5;
    case 11: return 6;
    case 20:
    case 42: return 7;
    case 28: return 8;
    default: return 0;
    }
}
