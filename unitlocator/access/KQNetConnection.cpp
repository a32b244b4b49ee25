/*
 * Looks the connection kind byte up in the edition's road record.
 */
#include "access/KQNetConnection.h"

#include "base/edition/RoadEdition.h"

uint8_t KQNetConnectionKind(int editionId)
{
    return RoadEditionFor(editionId).connectionKind;
}
