#include "core/device/DeviceRoad.h"

#include "core/edition/RoadEdition.h"
#include "core/settings/KQAppSetting.h"

bool IsKQNetRoad(int editionId, int deviceProtocol)
{
    return !RoadEditionFor(editionId).jsonRoadOnly && deviceProtocol != 0;
}

bool IsKQNetRoad()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    return IsKQNetRoad(settings->EditionId(), settings->DeviceProtocol());
}
