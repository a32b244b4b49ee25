#pragma once

// The login request to a device's HTTP JSON interface, over libcurl with HTTP digest
// authentication, cut short when the caller cancels it.

#include "sdk/kqsdkwrapper/LoginExchange.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace kqsdkwrapper {

// Path of the login request on the device.
constexpr const char* kLoginPath = "/API/Web/Login";

struct LoginTimeouts
{
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds total{10000};
};

// Runs the login exchange; returns early with a closed outcome when `cancel` becomes true.
// Sets up libcurl (and with it OpenSSL) once per process; PerformLogin does it too.
void PrepareTransport();

LoginOutcome PerformLogin(const LoginRequest& request, const LoginTimeouts& timeouts,
                          const std::atomic<bool>& cancel);

}  // namespace kqsdkwrapper
