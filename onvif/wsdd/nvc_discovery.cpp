#include "onvif/wsdd/nvc_discovery.h"

#include "kq_wsddH.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/wsdd/probe_match_parser.h"
#include "onvif/wsdd/wsdd_header.h"
#include "onvif/wsdd/wsdd_namespaces.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace kq_onvifs {
namespace {

constexpr int kDefaultTimeoutSeconds = 5;
// Room for a burst of answers while this thread is not scheduled; the kernel caps it at
// net.core.rmem_max unless we may force it.
constexpr int kReceiveBufferBytes = 8 << 20;
constexpr size_t kMaxDatagram = 65536;

const char* const kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
const char* const kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

std::string RandomUuidUrn()
{
    std::random_device source;
    uint8_t bytes[16];
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(source());
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    char text[64];
    std::snprintf(text, sizeof(text),
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                  bytes[15]);
    return text;
}

// The interface that holds an IPv6 address, 0 when none does.
unsigned int InterfaceIndexOfIPv6(const char* address)
{
    in6_addr wanted;
    if (inet_pton(AF_INET6, address, &wanted) != 1) {
        return 0;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    unsigned int index = 0;
    for (ifaddrs* it = list; it != nullptr && index == 0; it = it->ifa_next) {
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            if (std::memcmp(&in6->sin6_addr, &wanted, sizeof(wanted)) == 0) {
                index = if_nametoindex(it->ifa_name);
            }
        }
    }
    freeifaddrs(list);
    return index;
}

int64_t NowSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// Only a message holding a ProbeMatches element can give a record; anything else is dropped
// before it costs memory (the element name cannot be written any other way in XML).
bool MayHoldProbeMatches(const char* data, size_t size)
{
    static const char kElement[] = "ProbeMatches";
    return memmem(data, size, kElement, sizeof(kElement) - 1) != nullptr;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when a RelatesTo element of the message holds exactly `id` (blanks around it allowed).
bool RelatesTo(const char* data, size_t size, const std::string& id)
{
    static const char kElement[] = "RelatesTo";
    if (id.empty()) {
        return false;
    }
    const char* const end = data + size;
    const char* at = data;
    while (at < end) {
        const void* found = memmem(at, size_t(end - at), kElement, sizeof(kElement) - 1);
        if (found == nullptr) {
            return false;
        }
        const char* p = static_cast<const char*>(found) + sizeof(kElement) - 1;
        at = p;
        const void* close = std::memchr(p, '>', size_t(end - p));
        if (close == nullptr) {
            return false;
        }
        p = static_cast<const char*>(close) + 1;
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (size_t(end - p) < id.size() || std::memcmp(p, id.data(), id.size()) != 0) {
            continue;
        }
        p += id.size();
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p < end && *p == '<') {
            return true;
        }
    }
    return false;
}

// The answers one probe keeps until the end of its window, shared out per sending host (see
// probe_limits). Entries stay in arrival order; one given up leaves an empty place that the
// next compaction removes.
class AnswerStore
{
public:
    AnswerStore(const probe_limits& limits, std::string probeId)
        : m_limits(limits), m_probeId(std::move(probeId))
    {
    }

    void Offer(const char* data, size_t size, const std::string& host)
    {
        ++m_counts.received;
        if (!MayHoldProbeMatches(data, size) || size > m_limits.max_kept_bytes ||
            m_limits.max_kept_datagrams == 0) {
            ++m_counts.dropped;
            return;
        }
        const bool related = RelatesTo(data, size, m_probeId);
        while (m_live >= m_limits.max_kept_datagrams || m_bytes + size > m_limits.max_kept_bytes) {
            if (!GiveUpOneFor(host, related)) {
                ++m_counts.dropped;
                return;
            }
        }
        Host& holder = m_hosts[host];
        Reorder(host, holder, related, +1);
        (related ? holder.related : holder.unrelated).push_back(m_entries.size());
        m_entries.push_back(Entry{std::string(data, size), related});
        ++m_live;
        m_bytes += size;
    }

    // Calls `visit` with every kept datagram in arrival order.
    template <typename Visit>
    void ForEach(Visit&& visit) const
    {
        for (const Entry& entry : m_entries) {
            if (!entry.data.empty()) {
                visit(entry.data);
            }
        }
    }

    probe_counts Counts() const
    {
        probe_counts counts = m_counts;
        counts.kept = m_live;
        return counts;
    }

private:
    struct Entry
    {
        std::string data;  // empty once given up
        bool related = false;
    };
    struct Host
    {
        std::vector<size_t> related;  // places in m_entries, oldest first
        std::vector<size_t> unrelated;
    };
    // Hosts by how many answers of one kind they hold, most first.
    using Ranking = std::set<std::pair<size_t, std::string>, std::greater<>>;

    static size_t Held(const Host* host, bool related)
    {
        return host == nullptr ? 0 : (related ? host->related : host->unrelated).size();
    }

    // Moves `host` in the ranking of one kind by `change` answers; call before the change.
    void Reorder(const std::string& name, const Host& host, bool related, int change)
    {
        Ranking& ranking = related ? m_byRelated : m_byUnrelated;
        const size_t before = Held(&host, related);
        if (before > 0) {
            ranking.erase({before, name});
        }
        const size_t after = before + size_t(change);
        if (after > 0) {
            ranking.insert({after, name});
        }
    }

    // Gives up one kept answer to make room for one from `host`: one that names no probe for one
    // that names this one; else one of the same kind from the host that holds the most, when
    // it holds at least two more than `host`. False when nothing may give way.
    bool GiveUpOneFor(const std::string& host, bool related)
    {
        const auto newcomer = m_hosts.find(host);
        const Host* own = newcomer == m_hosts.end() ? nullptr : &newcomer->second;
        bool victimRelated = related;
        const Ranking* ranking = related ? &m_byRelated : &m_byUnrelated;
        if (related && !m_byUnrelated.empty()) {
            victimRelated = false;
            ranking = &m_byUnrelated;
        } else {
            if (ranking->empty()) {
                return false;
            }
            const auto& top = *ranking->begin();
            if (top.second == host || top.first <= Held(own, related) + 1) {
                return false;
            }
        }
        const std::string victim = ranking->begin()->second;
        Host& holder = m_hosts[victim];
        Reorder(victim, holder, victimRelated, -1);
        std::vector<size_t>& places = victimRelated ? holder.related : holder.unrelated;
        Entry& entry = m_entries[places.back()];  // the newest of that host goes
        places.pop_back();
        m_bytes -= entry.data.size();
        std::string().swap(entry.data);
        --m_live;
        ++m_counts.dropped;
        ++m_counts.evicted;
        if (holder.related.empty() && holder.unrelated.empty()) {
            m_hosts.erase(victim);
        }
        if (m_entries.size() > 2 * m_live + 64) {
            Compact();
        }
        return true;
    }

    // Drops the empty places and renumbers the hosts' lists.
    void Compact()
    {
        std::vector<size_t> moved(m_entries.size(), 0);
        size_t next = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i].data.empty()) {
                moved[i] = next;
                if (next != i) {
                    m_entries[next] = std::move(m_entries[i]);
                }
                ++next;
            }
        }
        m_entries.resize(next);
        for (auto& host : m_hosts) {
            for (size_t& place : host.second.related) {
                place = moved[place];
            }
            for (size_t& place : host.second.unrelated) {
                place = moved[place];
            }
        }
    }

    const probe_limits m_limits;
    const std::string m_probeId;
    std::vector<Entry> m_entries;
    size_t m_live = 0;
    size_t m_bytes = 0;
    std::unordered_map<std::string, Host> m_hosts;  // only hosts that hold answers
    Ranking m_byRelated;
    Ranking m_byUnrelated;
    probe_counts m_counts;
};

// The sending host of a datagram: its address bytes (the port does not make another host).
std::string HostOf(const sockaddr_storage& from, socklen_t length)
{
    if (from.ss_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
        return std::string(reinterpret_cast<const char*>(&in->sin_addr), sizeof(in->sin_addr));
    }
    if (from.ss_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
        return std::string(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof(in6->sin6_addr));
    }
    return std::string();
}

// Takes the datagrams waiting on the socket, without parsing: answers of many devices arrive
// in one burst, and a slow reader loses them to a full receive buffer. Returns when the socket
// is empty, or once the deadline has passed (at least one datagram is taken), so a host that
// keeps the socket full cannot keep the probe running.
void DrainSocket(int fd, std::vector<char>& buffer, AnswerStore& store,
                 std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        store.Offer(buffer.data(), static_cast<size_t>(n), HostOf(from, fromLength));
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
    }
}

// The one-way Probe over SOAP-over-UDP: the whole message is counted, then sent as one datagram.
int SendProbe(soap* ctx, const char* endpoint, kq_wsdd::wsdd__ProbeType* probe)
{
    kq_wsdd::__wsdd__Probe message;
    message.wsdd__Probe = probe;
    soap_begin(ctx);
    soap_set_version(ctx, 2);
    ctx->encodingStyle = nullptr;
    soap_serializeheader(ctx);
    kq_wsdd::soap_serialize___wsdd__Probe(ctx, &message);
    if (soap_begin_count(ctx)) {
        return ctx->error;
    }
    if ((ctx->mode & SOAP_IO_LENGTH) &&
        (soap_envelope_begin_out(ctx) || soap_putheader(ctx) || soap_body_begin_out(ctx) ||
         kq_wsdd::soap_put___wsdd__Probe(ctx, &message, "-wsdd:Probe", "") ||
         soap_body_end_out(ctx) || soap_envelope_end_out(ctx))) {
        return ctx->error;
    }
    if (soap_end_count(ctx)) {
        return ctx->error;
    }
    if (soap_connect(ctx, endpoint, kProbeAction) || soap_envelope_begin_out(ctx) ||
        soap_putheader(ctx) || soap_body_begin_out(ctx) ||
        kq_wsdd::soap_put___wsdd__Probe(ctx, &message, "-wsdd:Probe", "") ||
        soap_body_end_out(ctx) || soap_envelope_end_out(ctx) || soap_end_send(ctx)) {
        int error = ctx->error;
        soap_closesock(ctx);
        return error != SOAP_OK ? error : SOAP_UDP_ERROR;
    }
    return SOAP_OK;
}

void ReleaseContext(soap* ctx)
{
    soap_destroy(ctx);
    soap_end(ctx);
    soap_free(ctx);
}

}  // namespace

soap* creat_discovery_soap(const char* local_address, int timeout, uint32_t* interface_address)
{
    soap* ctx = soap_new1(SOAP_IO_UDP);
    if (ctx == nullptr) {
        std::printf("[%s][%s][Line: %d]Error: soap = NULL\n", "onvif_client", "creat_soap",
                    __LINE__);
        return nullptr;
    }
    soap_set_namespaces(ctx, wsdd_namespaces);
    if (local_address != nullptr && local_address[0] != '\0') {
        if (std::strstr(local_address, "::") != nullptr) {
            ctx->ipv6_multicast_if = InterfaceIndexOfIPv6(local_address);
        } else if (interface_address != nullptr &&
                   nvc_inet_aton(local_address, reinterpret_cast<in_addr_t*>(interface_address)) ==
                       1) {
            ctx->ipv4_multicast_if = reinterpret_cast<char*>(interface_address);
        }
    }
    const int seconds = timeout > 0 ? timeout : kDefaultTimeoutSeconds;
    ctx->recv_timeout = seconds;
    ctx->send_timeout = seconds;
    ctx->connect_timeout = seconds;
    ctx->rcvbuf = kReceiveBufferBytes;

    if (!set_probe_header(ctx, RandomUuidUrn().c_str(), kProbeAction, kDiscoveryTo)) {
        soap_free(ctx);
        return nullptr;
    }
    return ctx;
}

int NVC_discovery(void* work_area, const nvc_probe_param* param, void* user)
{
    return NVC_discovery_limited(work_area, param, user, probe_limits(), nullptr);
}

int NVC_discovery_limited(void* work_area, const nvc_probe_param* param, void* user,
                          const probe_limits& limits, probe_counts* counts)
{
    if (work_area == nullptr || param == nullptr || param->callback == nullptr || user == nullptr) {
        return -1;
    }
    char local[sizeof(param->local_address) + 1] = {};
    std::memcpy(local, param->local_address, sizeof(param->local_address));

    uint32_t interfaceAddress = 0;
    soap* ctx = creat_discovery_soap(local, param->socket_timeout, &interfaceAddress);
    if (ctx == nullptr) {
        return -1;
    }

    kq_wsdd::wsdd__ScopesType scopes;
    kq_wsdd::soap_default_wsdd__ScopesType(ctx, &scopes);
    scopes.__item = const_cast<char*>("");
    kq_wsdd::wsdd__ProbeType probe;
    kq_wsdd::soap_default_wsdd__ProbeType(ctx, &probe);
    probe.Types = const_cast<char*>("dn:NetworkVideoTransmitter");
    probe.Scopes = &scopes;

    const bool ipv6 = std::strstr(local, "::") != nullptr;
    const char* endpoint = ipv6 ? "soap.udp://[ff02::c]:3702/" : "soap.udp://239.255.255.250:3702/";
    if (SendProbe(ctx, endpoint, &probe) != SOAP_OK) {
        int error = ctx->error;
        ReleaseContext(ctx);
        return error;
    }
    const int fd = ctx->socket;
    if (fd < 0) {
        ReleaseContext(ctx);
        return SOAP_UDP_ERROR;
    }
    // Above the system cap where we are allowed to; the plain request was made with the context.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof(kReceiveBufferBytes));

    const int timeoutMs =
        (param->socket_timeout > 0 ? param->socket_timeout : kDefaultTimeoutSeconds) * 1000;
    std::vector<char> buffer(kMaxDatagram);
    AnswerStore kept(limits, probe_message_id(ctx));
    bool receiveFailed = false;
    const int64_t start = NowSeconds();
    const std::chrono::steady_clock::time_point deadline{
        std::chrono::seconds(start + param->window)};
    int64_t now = 0;
    while (now < start + param->window) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0 || (ready.revents & POLLIN) == 0) {
            receiveFailed = true;
            break;
        }
        DrainSocket(fd, buffer, kept, deadline);
        now = NowSeconds();
    }

    std::vector<discovery_record> records;
    records.reserve(kept.Counts().kept);
    discovery_record record;
    size_t refused = 0;
    kept.ForEach([&](const std::string& datagram) {
        const probe_match_status status = parse_probe_matches(
            reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), &record);
        if (status == probe_match_status::parsed) {
            records.push_back(record);
        } else if (status == probe_match_status::refused) {
            ++refused;
        }
        std::memset(work_area, 0, kProbeWorkAreaSize);
    });
    if (refused > 0) {
        // One line for all of them: a flood must not flood the log.
        std::printf(
            "[%s][%d] %zu answers dropped: past the bounds of an answer or its CPU budget\n",
            "NVC_discovery", __LINE__, refused);
    }
    if (counts != nullptr) {
        *counts = kept.Counts();
        counts->refused = refused;
    }

    int result = 0;
    if (receiveFailed) {
        if (!records.empty()) {
            std::printf(" [%s]-[%d] The end! Has Search %d devices!\n ", "NVC_discovery", __LINE__,
                        static_cast<int>(records.size()));
        } else {
            result = SOAP_EOF;
            std::printf("[%s][%s][Line:%d] No Device discovery or soap error: %d, %s, %s \n",
                        "nvc_discovery", "NVC_discovery", __LINE__, result, "timed out",
                        "no answer");
        }
    }
    for (const discovery_record& found : records) {
        if (std::strncmp(found.host, local, sizeof(found.host)) != 0) {
            param->callback(&found, user);
        }
    }
    ReleaseContext(ctx);
    return result;
}

}  // namespace kq_onvifs
