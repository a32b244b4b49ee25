#pragma once

#include "base/discovery/MultiSearch.h"
#include "sdk/common/SearchDevRsp.h"

#include <atomic>
#include <cstddef>
#include <functional>

namespace kq_discovery {

// Receives each found device, then a null record at the end of the search. The record lives only
// for the call; the receiver copies what it keeps.
using SearchResultSink = std::function<void(const SearchDevRsp*)>;
// Told, just before the end record, how many replies the search dropped (see MultiSearch); 0
// after an error.
using DroppedRepliesSink = std::function<void(std::size_t dropped)>;

// What the search page's discovery thread does for one multicast search: runs the engine, turns
// each decrypted reply into a found-device record and hands it on, then signals the end. An error
// ends the search without records, and the next search starts a new engine.
class MulticastDiscovery
{
public:
    explicit MulticastDiscovery(MultiSearchOptions options = {});

    // Runs one search on the calling thread and returns when it has ended. Returns false at once,
    // delivering nothing, when a search of this object is still running.
    bool Run(const SearchResultSink& sink, const DroppedRepliesSink& dropped = {});

private:
    MultiSearchOptions m_options;
    std::atomic<bool> m_running{false};
};

}  // namespace kq_discovery
