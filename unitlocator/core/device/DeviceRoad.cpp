#include "core/device/DeviceRoad.h"

#include "core/settings/KQAppSetting.h"

bool IsKQNetRoad(int editionId, int deviceProtocol)
{
    return editionId != 43 && editionId != 44 && deviceProtocol != 0;
}

bool IsKQNetRoad()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    return IsKQNetRoad(settings->EditionId(), settings->DeviceProtocol());
}
