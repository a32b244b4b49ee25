/*
 * Keeps one process-wide map from search tokens to engines behind a single mutex, so that SDK
 * callbacks reach an engine only while its token is open. Open issues a rising token and Close
 * removes it. Deliver and DeliverEnd look up the engine and call it with the lock still held, so
 * Close cannot return while a delivery is running.
 */
#include "core/search/SearchSessions.h"

#include "core/search/LanSearchEngine.h"

#include <QHash>

#include <mutex>

namespace {

struct Registry
{
    std::mutex mutex;
    QHash<quint64, LanSearchEngine*> engines;
    quint64 lastToken = 0;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;  // outlives every engine, also at process exit
    return *registry;
}

// Hands `deliver` the token's engine, the registry held meanwhile so that Close waits for the
// delivery to end; false when the token is closed.
template <typename Deliver>
bool DeliverToEngine(quint64 token, Deliver deliver)
{
    Registry& registry = TheRegistry();
    // The lock stays held through the engine call. A std::mutex is not recursive, so a delivery on
    // this thread must not call Open, Close or IsOpen.
    std::lock_guard<std::mutex> lock(registry.mutex);
    LanSearchEngine* engine = registry.engines.value(token, nullptr);
    if (!engine) {
        return false;
    }
    deliver(*engine);
    return true;
}

}  // namespace

quint64 SearchSessions::Open(LanSearchEngine* engine)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Pre-increment from 0: the first token is 1, so 0 never names a search.
    const quint64 token = ++registry.lastToken;
    registry.engines.insert(token, engine);
    return token;
}

void SearchSessions::Close(quint64 token)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Removing a token that is unknown or already closed does nothing.
    registry.engines.remove(token);
}

bool SearchSessions::Deliver(quint64 token, const SearchDevRsp* record)
{
    return DeliverToEngine(token,
                           [record](LanSearchEngine& engine) { engine.AddSearchResult(record); });
}

bool SearchSessions::DeliverEnd(quint64 token, std::size_t droppedReplies)
{
    return DeliverToEngine(
        token, [droppedReplies](LanSearchEngine& engine) { engine.EndSearch(droppedReplies); });
}

bool SearchSessions::IsOpen(quint64 token)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.engines.contains(token);
}
