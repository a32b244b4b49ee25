#include "access/KQNetConnection.h"

#include "core/edition/RoadEdition.h"

uint8_t KQNetConnectionKind(int editionId)
{
    return RoadEditionFor(editionId).connectionKind;
}
