/*
 * Keeps one process-wide table from search tokens to search pages, guarded by a single mutex. Open
 * stores a page under a fresh token, Close removes the entry, and IsOpen checks for it. Deliver
 * looks up the page and calls AddSearchResult while still holding the lock. Because of this, once
 * Close has returned, no delivery under that token can still reach the page.
 */
#include "ui/SearchSessions.h"

#include "ui/SearchFrame.h"

#include <QHash>

#include <mutex>

namespace {

struct Registry
{
    std::mutex mutex;
    // A token is open exactly while it has an entry here; Close of an unknown token removes
    // nothing.
    QHash<quint64, SearchFrame*> pages;
    quint64 lastToken = 0;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;  // outlives every page, also at process exit
    return *registry;
}

}  // namespace

quint64 SearchSessions::Open(SearchFrame* page)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The pre-increment starts counting at 1, so 0 is never handed out: the first Open returns 1,
    // the second 2.
    const quint64 token = ++registry.lastToken;
    registry.pages.insert(token, page);
    return token;
}

void SearchSessions::Close(quint64 token)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.pages.remove(token);
}

bool SearchSessions::Deliver(quint64 token, const SearchDevRsp* record)
{
    Registry& registry = TheRegistry();
    // Held during the delivery, so Close waits for it to end.
    std::lock_guard<std::mutex> lock(registry.mutex);
    SearchFrame* page = registry.pages.value(token, nullptr);
    if (!page) {
        return false;
    }
    // AddSearchResult runs with the non-recursive mutex held, so it must not call Open, Close,
    // Deliver or IsOpen.
    page->AddSearchResult(record);
    return true;
}

bool SearchSessions::IsOpen(quint64 token)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.pages.contains(token);
}
