#pragma once

// Testing interface of the KQSDKWrapper stand-in: injectable time-outs of the login request and of
// the address-range search's probes, the search's counters, and a record of the calls made.

#include "platform/KqCall.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#if defined(KQSDKWRAPPER_BUILDING)
#define KQSDKWRAPPER_TESTING_API KQ_EXPORT
#else
#define KQSDKWRAPPER_TESTING_API
#endif

namespace kqsdkwrapper_testing {

// Connect and total time-outs of the login request (defaults 10 s each).
KQSDKWRAPPER_TESTING_API void SetTimeouts(std::chrono::milliseconds connect,
                                          std::chrono::milliseconds total);
KQSDKWRAPPER_TESTING_API void ResetTimeouts();

// The probes of the address-range searches started afterwards: connect time-out (default 1 s),
// reply time-out after the connection (3 s), device port (80) and the most probes in flight at
// once (64).
KQSDKWRAPPER_TESTING_API void SetRangeSearchOptions(std::chrono::milliseconds connect,
                                                    std::chrono::milliseconds reply, int port,
                                                    int maxInFlight);
KQSDKWRAPPER_TESTING_API void ResetRangeSearchOptions();

struct RangeCounters
{
    int probesStarted = 0;    // since the last reset
    int maxInFlight = 0;      // the most probes in flight at once since the last reset
    int runningSearches = 0;  // searches whose threads have not ended
};
KQSDKWRAPPER_TESTING_API RangeCounters RangeSearchCounters();
KQSDKWRAPPER_TESTING_API void ResetRangeSearchCounters();

// The names of the functions called so far, in order (login documents are not kept).
KQSDKWRAPPER_TESTING_API std::vector<std::string> Calls();
// The same calls with the device handle each was given (for kq_create_device: the handle it
// made; 0 for calls without one).
struct HandleCall
{
    std::string function;
    uintptr_t handle = 0;
};
KQSDKWRAPPER_TESTING_API std::vector<HandleCall> HandleCalls();
KQSDKWRAPPER_TESTING_API void ClearCalls();

// Holds back the replies of logins: a login that has its answer waits with it until
// ReleaseLoginReplies, until it is cut short (a logout or destroy of its device: no reply), or for
// at most the login's time limit once more. For tests that fix the order of a reply against
// other work.
KQSDKWRAPPER_TESTING_API void HoldLoginReplies();
KQSDKWRAPPER_TESTING_API void ReleaseLoginReplies();

// Device objects made and not yet destroyed.
KQSDKWRAPPER_TESTING_API int LiveDeviceCount();

// Login threads started and not yet ended.
KQSDKWRAPPER_TESTING_API int RunningLoginCount();

}  // namespace kqsdkwrapper_testing
