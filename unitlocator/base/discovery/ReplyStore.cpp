/*
 * Keeps each host's reply positions in m_places and each host's count in m_ranking, sorted most
 * first. Offer appends to m_entries, while GiveWayFor marks an evicted entry dead instead of
 * erasing it. Compact later squeezes dead entries out and remaps the positions, so kept replies
 * stay in arrival order.
 */
#include "base/discovery/ReplyStore.h"

namespace kq_discovery {

std::size_t ReplyStore::Held(uint32_t host) const
{
    const auto found = m_places.find(host);
    return found == m_places.end() ? 0 : found->second.size();
}

// A host holding zero replies has no ranking entry, so only nonzero counts are erased or inserted.
void ReplyStore::Rank(uint32_t host, std::size_t before, std::size_t after)
{
    if (before > 0) {
        m_ranking.erase({before, host});
    }
    if (after > 0) {
        m_ranking.insert({after, host});
    }
}

void ReplyStore::Offer(uint32_t host, Reply reply)
{
    if (m_live >= m_capacity && !GiveWayFor(host)) {
        ++m_dropped;
        return;
    }
    std::vector<std::size_t>& places = m_places[host];
    Rank(host, places.size(), places.size() + 1);
    places.push_back(m_entries.size());
    m_entries.push_back(Entry{std::move(reply), true});
    ++m_live;
}

// Frees one place for `host`: the newest reply of the host that holds the most goes, when that
// host holds at least two more than `host` (so that two hosts do not take turns forever).
bool ReplyStore::GiveWayFor(uint32_t host)
{
    if (m_ranking.empty()) {
        return false;
    }
    const auto [most, victim] = *m_ranking.begin();
    // Example: the top host holds 5; a newcomer holding 3 wins a place because 5 > 4, while one
    // holding 4 is refused because 5 <= 5.
    if (victim == host || most <= Held(host) + 1) {
        return false;
    }
    std::vector<std::size_t>& places = m_places[victim];
    Rank(victim, most, most - 1);
    Entry& entry = m_entries[places.back()];
    places.pop_back();
    if (places.empty()) {
        m_places.erase(victim);
    }
    entry.live = false;
    // Swapping with empty strings releases the buffers now rather than at the next Compact.
    std::string().swap(entry.reply.encryptedPayload);
    std::string().swap(entry.reply.publicKey);
    --m_live;
    ++m_dropped;
    // Compaction waits until dead entries clearly outnumber live ones: with 1000 live replies it
    // runs once more than 2064 entries exist.
    if (m_entries.size() > 2 * m_live + 64) {
        Compact();
    }
    return true;
}

// Drops the places given up and renumbers the hosts' lists.
void ReplyStore::Compact()
{
    std::vector<std::size_t> moved(m_entries.size(), 0);
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].live) {
            moved[i] = next;
            if (next != i) {
                m_entries[next] = std::move(m_entries[i]);
            }
            ++next;
        }
    }
    m_entries.resize(next);
    for (auto& host : m_places) {
        for (std::size_t& place : host.second) {
            // Dead slots are never in a host's list, so each place maps to its live entry's new
            // index.
            place = moved[place];
        }
    }
}

void ReplyStore::ForEach(const std::function<void(const Reply&)>& visit) const
{
    for (const Entry& entry : m_entries) {
        if (entry.live) {
            visit(entry.reply);
        }
    }
}

std::vector<std::pair<uint32_t, std::size_t>> ReplyStore::LargestHolders(std::size_t count) const
{
    std::vector<std::pair<uint32_t, std::size_t>> holders;
    for (auto it = m_ranking.begin(); it != m_ranking.end() && holders.size() < count; ++it) {
        holders.emplace_back(it->second, it->first);
    }
    return holders;
}

}  // namespace kq_discovery
