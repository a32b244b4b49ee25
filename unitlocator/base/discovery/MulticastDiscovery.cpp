/*
 * Runs one multicast search end to end: it builds a fresh MultiSearch, starts its receives, sends
 * and waits out the window, then decrypts. Each record is converted and delivered, followed by the
 * dropped count and a null end record. Any exception discards all results.
 */
#include "base/discovery/MulticastDiscovery.h"

#include "base/discovery/SearchDevRspConversion.h"

#include <QDebug>

#include <memory>
#include <vector>

namespace kq_discovery {

MulticastDiscovery::MulticastDiscovery(MultiSearchOptions options) : m_options(std::move(options))
{
}

bool MulticastDiscovery::Run(const SearchResultSink& sink, const DroppedRepliesSink& dropped)
{
    // exchange sets the flag and returns its old value, so a second concurrent caller sees true
    // and leaves without touching either sink.
    if (m_running.exchange(true)) {
        return false;
    }
    std::vector<SearchDevRsp> found;
    std::size_t droppedReplies = 0;
    try {
        auto engine = std::make_unique<MultiSearch>(boost::asio::ip::make_address_v4(kGroupAddress),
                                                    kGroupPort, m_options);
        engine->StartReceive();
        engine->SendSearch();
        engine->DecryptReplies();
        droppedReplies = engine->DroppedCount();
        found.reserve(engine->Records().size());
        for (const MulticastDeviceRecord& record : engine->Records()) {
            found.push_back(SearchDevRspFromMulticast(record));
        }
    } catch (const std::exception& error) {
        qDebug().noquote().nospace() << "Wrong msg is " << error.what();
        // A failure part-way must not deliver a partial list, so records already converted are
        // thrown away.
        found.clear();
        droppedReplies = 0;
    }
    if (sink) {
        for (const SearchDevRsp& rsp : found) {
            sink(&rsp);
        }
    }
    // The engine is gone before the end is signalled, so the receiver may start the next search
    // from its end handler.
    m_running = false;
    if (dropped) {
        dropped(droppedReplies);
    }
    if (sink) {
        sink(nullptr);
    }
    return true;
}

}  // namespace kq_discovery
