#pragma once

// Test kit of the maintenance handlers: devices with a network SDK connection to the stand-in,
// page hooks, and the events a handler posts to the test's thread.

#include "HandlerTestSupport.h"

#include <functional>
#include <memory>
#include <string>

namespace maintenance_test {

// Where the maintenance handlers ask the device for the salt of their request.
constexpr const char* kSaltPath = "/API/Maintenance/TransKey/Get";

// The stand-in's device at the address (password handler_test::kPassword), connected as the
// login would leave it; the device also holds the HTTP session of the simulated device at the
// same address, so either road can be taken. Null on a failed connection.
std::unique_ptr<DeviceInfo> ConnectedDevice(const char* ip = handler_test::kDeviceIp);

// Delivers posted events until `done` holds; false when it does not within a minute.
bool PumpUntil(const std::function<bool()>& done);

// The number of calls of the hook of the page kind ("page<kind>:<finished>").
int HookCount(const handler_test::HookRecorder& hooks, DeviceTableKind kind, bool finished);

}  // namespace maintenance_test
