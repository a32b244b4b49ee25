// The handlers of the device operations that are not built (see "What it does not do" in
// README.md). Each one fails the way a handler reports a failure, so no operation ever looks
// successful without having been carried out.

#include "core/device/DeviceInfo.h"

void DeviceInfo::SetOnvifNetwork()
{
    SetStatus(StatusFailed);
}
