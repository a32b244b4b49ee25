#pragma once

// Where a device record and the login bar's session reach their device's HTTP JSON interface.

#include "access/ApiEndpoint.h"

class DeviceInfo;
class KQDevice;

// The endpoint of a device record: its found address and web port, and its login data.
ApiEndpoint EndpointOf(const DeviceInfo& device);
// The endpoint of the login bar's session: its address, port and login data.
ApiEndpoint EndpointOf(const KQDevice& session);
