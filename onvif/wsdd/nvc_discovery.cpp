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
#include <random>
#include <string>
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
// What one probe keeps of the answers it receives: a host that floods the probe's port must
// not grow the search without bound. Far above what a LAN of cameras answers.
constexpr size_t kMaxKeptDatagrams = 4096;
constexpr size_t kMaxKeptBytes = 16u << 20;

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

// The answers one probe keeps, within its caps.
struct KeptAnswers
{
    std::vector<std::string> datagrams;
    size_t bytes = 0;
    size_t dropped = 0;
};

// Only a message holding a ProbeMatches element can give a record; anything else is dropped
// before it costs memory (the element name cannot be written any other way in XML).
bool MayHoldProbeMatches(const char* data, size_t size)
{
    static const char kElement[] = "ProbeMatches";
    return memmem(data, size, kElement, sizeof(kElement) - 1) != nullptr;
}

// Takes the datagrams waiting on the socket, without parsing: answers of many devices arrive
// in one burst, and a slow reader loses them to a full receive buffer. Returns when the socket
// is empty, or once the deadline has passed (at least one datagram is taken), so a host that
// keeps the socket full cannot keep the probe running.
void DrainSocket(int fd, std::vector<char>& buffer, KeptAnswers& kept,
                 std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        const size_t size = static_cast<size_t>(n);
        if (!MayHoldProbeMatches(buffer.data(), size) ||
            kept.datagrams.size() >= kMaxKeptDatagrams || kept.bytes + size > kMaxKeptBytes) {
            ++kept.dropped;
        } else {
            kept.datagrams.emplace_back(buffer.data(), size);
            kept.bytes += size;
        }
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
    KeptAnswers kept;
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
    records.reserve(kept.datagrams.size());
    discovery_record record;
    for (const std::string& datagram : kept.datagrams) {
        if (parse_probe_matches(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(),
                                &record) == probe_match_status::parsed) {
            records.push_back(record);
        }
        std::memset(work_area, 0, kProbeWorkAreaSize);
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
