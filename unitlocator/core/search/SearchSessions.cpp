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

}  // namespace

quint64 SearchSessions::Open(LanSearchEngine* engine)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const quint64 token = ++registry.lastToken;
    registry.engines.insert(token, engine);
    return token;
}

void SearchSessions::Close(quint64 token)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.engines.remove(token);
}

bool SearchSessions::Deliver(quint64 token, const SearchDevRsp* record)
{
    Registry& registry = TheRegistry();
    // Held during the delivery, so Close waits for it to end.
    std::lock_guard<std::mutex> lock(registry.mutex);
    LanSearchEngine* engine = registry.engines.value(token, nullptr);
    if (!engine) {
        return false;
    }
    engine->AddSearchResult(record);
    return true;
}

bool SearchSessions::DeliverEnd(quint64 token, std::size_t droppedReplies)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    LanSearchEngine* engine = registry.engines.value(token, nullptr);
    if (!engine) {
        return false;
    }
    engine->EndSearch(droppedReplies);
    return true;
}

bool SearchSessions::IsOpen(quint64 token)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.engines.contains(token);
}
