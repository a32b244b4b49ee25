#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kq_discovery {

// The replies one search keeps until the window is over, shared among the hosts that send them.
// While there is room every reply is kept. When the store is full a newcomer takes the place of
// the newest reply of the host holding the most, as long as that host holds at least two more
// than the newcomer's; otherwise the newcomer is dropped. No host has a fixed share: one host
// alone still fills the whole store. Kept replies stay in arrival order. Not thread-safe.
class ReplyStore
{
public:
    struct Reply
    {
        std::string publicKey;
        std::string encryptedPayload;
    };

    explicit ReplyStore(std::size_t capacity) : m_capacity(capacity) {}

    // `host`: the sender's IPv4 address; the port does not make another host.
    void Offer(uint32_t host, Reply reply);
    // A reply dropped before it was offered (too large to read).
    void CountDropped() { ++m_dropped; }

    // Calls `visit` with every kept reply in arrival order.
    void ForEach(const std::function<void(const Reply&)>& visit) const;

    std::size_t Kept() const { return m_live; }
    // Replies refused, given way to another host, or counted with CountDropped.
    std::size_t Dropped() const { return m_dropped; }

    // Up to `count` hosts holding the most replies, with how many they hold, most first.
    std::vector<std::pair<uint32_t, std::size_t>> LargestHolders(std::size_t count) const;

private:
    struct Entry
    {
        Reply reply;
        bool live = true;
    };
    // Hosts by how many replies they hold, most first.
    using Ranking = std::set<std::pair<std::size_t, uint32_t>, std::greater<>>;

    std::size_t Held(uint32_t host) const;
    void Rank(uint32_t host, std::size_t before, std::size_t after);
    bool GiveWayFor(uint32_t host);
    void Compact();

    const std::size_t m_capacity;
    std::vector<Entry> m_entries;
    std::size_t m_live = 0;
    std::size_t m_dropped = 0;
    std::unordered_map<uint32_t, std::vector<std::size_t>> m_places;  // per host, oldest first
    Ranking m_ranking;
};

}  // namespace kq_discovery
