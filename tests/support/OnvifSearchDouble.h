#pragma once

// A test double of the ONVIF library's search exports, defined in the test program so that it
// takes the place of the library's: it records every start and stop and delivers its devices,
// then the end marker, on a thread of its own, as the library's last probe thread does.

#include "sdk/common/SearchDevRsp.h"

#include <string>
#include <vector>

namespace onvif_double {

void Reset();
void SetDevices(const std::vector<SearchDevRsp>& devices);
// Refused searches: the start returns null, records nothing and never delivers.
void SetRefuse(bool refuse);
// Held searches deliver nothing until DeliverHeld.
void SetHold(bool hold);
// Delivers the devices and the end marker through the callback of the n-th start (0-based),
// on the calling thread, also after that search was stopped (a late, misbehaving delivery).
void DeliverHeld(int start);

int StartCount();
int StopCount();
int LastKind();

SearchDevRsp Record(const std::string& ip, const std::string& mac);

}  // namespace onvif_double
