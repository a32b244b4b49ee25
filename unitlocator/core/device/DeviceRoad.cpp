#include "core/device/DeviceRoad.h"

#include "base/edition/RoadEdition.h"
#include "base/settings/KQAppSetting.h"

bool IsKQNetRoad(int editionId, int deviceProtocol)
{
    return !RoadEditionFor(editionId).jsonRoadOnly && deviceProtocol != 0;
}

bool IsKQNetRoad()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    return IsKQNetRoad(settings->EditionId(), settings->DeviceProtocol());
}
