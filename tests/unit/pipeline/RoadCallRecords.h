#pragma once

// What the doubles of the three login roads recorded, as handle events in the order the calls
// were made, for kq_test::HandleFaults: the network SDK stand-in's connections, the ONVIF
// doubles' connections and the SDK wrapper stand-in's device objects.

#include "tests/support/HandleLedger.h"

#include <vector>

namespace pipeline_test {

std::vector<kq_test::HandleEvent> NetworkSdkConnectionEvents();
std::vector<kq_test::HandleEvent> OnvifConnectionEvents();
std::vector<kq_test::HandleEvent> SdkWrapperDeviceEvents();

}  // namespace pipeline_test
