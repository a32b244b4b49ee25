#pragma once

// Which road the operations of a device take. The network SDK road is used when the OEM
// edition's road record allows it (not jsonRoadOnly) and the device protocol is not 0; every
// other case is the HTTP JSON road. (A device found by the ONVIF search logs in through the ONVIF
// library instead.)

class DeviceInfo;

bool IsKQNetRoad(int editionId, int deviceProtocol);

// The same, read from the program's settings.
bool IsKQNetRoad();

// Whether the road the device logs in by has a call for the operation. The identity set, the
// factory default, the PTZ default, the time-server switch and the version query (with the
// version match, whose only input that query is) are calls on the network SDK's connection only:
// the HTTP JSON road and the ONVIF library have none, and a login there would leave the call
// without a connection.
bool RoadCarriesOperation(const DeviceInfo& device, int operation);
