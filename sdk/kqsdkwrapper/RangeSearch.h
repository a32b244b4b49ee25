#pragma once

// The address-range search: every address of the range is probed over the device's HTTP JSON
// interface (kRangeProbePath), at most `maxInFlight` probes at a time, each on a worker thread of
// the search; every device that answers is reported on that worker's thread, and once every
// probe has ended the search's own thread reports the end (a null text).

#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/RangeExchange.h"

#include <chrono>

namespace kqsdkwrapper {

struct RangeSearchOptions
{
    std::chrono::milliseconds connect{1000};  // to set up the TCP connection
    std::chrono::milliseconds reply{3000};    // from then on, for the whole answer
    int port = 80;
    int maxInFlight = 64;
};

// Starts a search of `range` (none when `range` is null: only the end is reported). The
// callback runs on the search's threads, never on the caller's. False when no thread could be
// started (no callback follows).
bool StartRangeSearch(const std::optional<AddressRange>& range, const RangeSearchOptions& options,
                      kq_search_callback callback, void* user);

// Statistics for tests: probes started since the last reset, the most in flight at once, and
// searches whose end has not been reported yet.
struct RangeSearchCounters
{
    int probesStarted = 0;
    int maxInFlight = 0;
    int runningSearches = 0;
};
RangeSearchCounters RangeCounters();
void ResetRangeCounters();

}  // namespace kqsdkwrapper
