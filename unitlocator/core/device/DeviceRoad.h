#pragma once

// Which road the operations of a device take. The network SDK road is used when the OEM
// edition's road record allows it (not jsonRoadOnly) and the device protocol is not 0; every
// other case is the HTTP JSON road. (A device found by the ONVIF search logs in through the ONVIF
// library instead.)

bool IsKQNetRoad(int editionId, int deviceProtocol);

// The same, read from the program's settings.
bool IsKQNetRoad();
