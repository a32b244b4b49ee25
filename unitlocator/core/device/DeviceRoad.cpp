/*
 * Picks a device's road from the edition and protocol settings, and tells which operations only
 * the network SDK road can carry.
 */
#include "core/device/DeviceRoad.h"

#include "base/edition/RoadEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"

bool IsKQNetRoad(int editionId, int deviceProtocol)
{
    return !RoadEditionFor(editionId).jsonRoadOnly && deviceProtocol != 0;
}

bool IsKQNetRoad()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    return IsKQNetRoad(settings->EditionId(), settings->DeviceProtocol());
}

bool RoadCarriesOperation(const DeviceInfo& device, int operation)
{
    switch (operation) {
    case OpSetDeviceParam:
    case OpRestoreDefault:
    case OpPtzDefault:
    case OpEnableNtp:
    case OpQueryVersion:
    // These need a non-ONVIF device on the network SDK road; any other operation goes by any road.
    case OpMatchVersion: return !device.IsOnvif() && IsKQNetRoad();
    default: return true;
    }
}
