#include "onvif/wsdd/probe_match_parser.h"

#include "kq_wsddH.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/reading_budget.h"
#include "onvif/onvif_client/start_tag_scan.h"
#include "onvif/wsdd/wsdd_namespaces.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>

namespace kq_onvifs {
namespace {

constexpr size_t kMaxHostText = 63;
constexpr size_t kMaxPortDigits = 7;
constexpr size_t kScopeValueMax = 35;
constexpr size_t kNetScopeValueMax = 15;
constexpr size_t kMediaPortDigits = 4;
// A WS-Discovery answer is one UDP datagram.
constexpr size_t kMaxMessage = 65535;
// The engine is handed a datagram in pieces of this size, the datagram's budget checked before
// each: past the budget it reads on by one piece's work at most.
constexpr size_t kDatagramPieceBytes = 1024;

template <size_t N>
void CopyBounded(char (&field)[N], const char* text, size_t length)
{
    if (length > N - 1) {
        length = N - 1;
    }
    std::memset(field, 0, N);
    std::memcpy(field, text, length);
}

// Port digits right behind ':'. False for no digits, too many digits or a value no port has.
bool ReadPort(const char* text, int32_t* port)
{
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    if (digits == 0 || digits > kMaxPortDigits) {
        return false;
    }
    long value = std::strtol(std::string(text, digits).c_str(), nullptr, 10);
    if (value > 65535) {
        return false;
    }
    *port = static_cast<int32_t>(value);
    return true;
}

// "[host]" with an optional ":port" behind it. `rest` points at '['.
bool ReadIPv6Address(const char* rest, char (&host)[64], int32_t* port)
{
    const char* close = std::strchr(rest, ']');
    if (close == nullptr) {
        return false;
    }
    size_t length = static_cast<size_t>(close - rest - 1);
    if (length == 0 || length > kMaxHostText) {
        return false;
    }
    char text[64] = {};
    std::memcpy(text, rest + 1, length);
    in6_addr parsed;
    if (inet_pton(AF_INET6, text, &parsed) != 1) {
        return false;
    }
    std::memcpy(host, text, sizeof(text));
    if (close[1] == ':' && port != nullptr) {
        return ReadPort(close + 2, port);
    }
    return true;
}

// A dotted IPv4 host right at `rest`, with an optional ":port" behind it. Returns the end of the
// address (after the port), or null.
const char* ReadIPv4Address(const char* rest, char (&host)[64], int32_t* port)
{
    size_t length = std::strspn(rest, "0123456789.");
    if (length == 0 || length > kMaxHostText) {
        return nullptr;
    }
    char text[64] = {};
    std::memcpy(text, rest, length);
    in_addr parsed;
    if (inet_pton(AF_INET, text, &parsed) != 1) {
        return nullptr;
    }
    const char* end = rest + length;
    if (*end == ':' && port != nullptr) {
        if (!ReadPort(end + 1, port)) {
            return nullptr;
        }
    }
    std::memcpy(host, text, sizeof(text));
    return end;
}

// The value behind the first occurrence of `key` (any case): from one character after the key
// up to the next space, at most `limit` characters.
void ScopeValue(const char* scopes, const char* key, char* out, size_t outSize, size_t limit)
{
    std::memset(out, 0, outSize);
    const char* at = nvc_stristr(scopes, key);
    if (at == nullptr) {
        return;
    }
    const char* value = at + std::strlen(key);
    if (*value == '\0') {
        return;
    }
    ++value;  // the separator, normally '/'
    size_t length = std::strcspn(value, " ");
    if (length > limit) {
        length = limit;
    }
    if (length > outSize - 1) {
        length = outSize - 1;
    }
    std::memcpy(out, value, length);
}

struct BufferCursor
{
    const uint8_t* data;
    size_t size;
    size_t offset;
    nvc::ReadingClock clock;
    bool spent = false;  // the budget ran out: the engine read no further
};

size_t ReadFromBuffer(soap* ctx, char* out, size_t room)
{
    auto* cursor = static_cast<BufferCursor*>(ctx->user);
    if (cursor->clock.Spent()) {
        cursor->spent = true;
        return 0;  // the end of the datagram to the engine
    }
    size_t left = cursor->size - cursor->offset;
    size_t n = std::min({left, room, kDatagramPieceBytes});
    std::memcpy(out, cursor->data + cursor->offset, n);
    cursor->offset += n;
    return n;
}

// Unknown elements, also those marked mustUnderstand in the header, are skipped: a device's
// extra header entries must not cost us the device.
int IgnoreUnknown(soap*, const char*)
{
    return SOAP_OK;
}

}  // namespace

bool parse_xaddrs(const char* xaddrs, discovery_record* record)
{
    if (xaddrs == nullptr || record == nullptr) {
        return false;
    }
    nvc_url_path(xaddrs, record->service_path, sizeof(record->service_path));

    char text[256] = {};
    std::strncpy(text, xaddrs, sizeof(text) - 1);
    const bool https = std::strstr(text, "https://") != nullptr;
    const char* scheme = https ? "https://" : "http://";
    const size_t schemeLength = std::strlen(scheme);
    record->https = https ? 1 : 0;
    record->port = https ? 443 : 80;

    const char* first = std::strstr(text, scheme);
    if (first == nullptr || first[schemeLength] == '\0') {
        return false;
    }
    const char* rest = first + schemeLength;
    if (*rest == '[') {
        if (!ReadIPv6Address(rest, record->ipv6_host, &record->port)) {
            return false;
        }
        const char* next = std::strstr(std::strchr(rest, ']'), scheme);
        if (next == nullptr) {
            return true;
        }
        return ReadIPv4Address(next + schemeLength, record->host, nullptr) != nullptr;
    }
    const char* end = ReadIPv4Address(rest, record->host, &record->port);
    if (end == nullptr) {
        return false;
    }
    const char* next = std::strstr(end, scheme);
    if (next != nullptr && next[schemeLength] == '[') {
        return ReadIPv6Address(next + schemeLength, record->ipv6_host, nullptr);
    }
    return true;
}

void parse_scopes(const char* scopes, discovery_record* record)
{
    if (scopes == nullptr || record == nullptr) {
        return;
    }
    ScopeValue(scopes, "vender", record->vender, sizeof(record->vender), kScopeValueMax);
    ScopeValue(scopes, "name", record->name, sizeof(record->name), kScopeValueMax);
    ScopeValue(scopes, "hardware", record->hardware, sizeof(record->hardware), kScopeValueMax);
    if (std::strncmp(record->name, "Kestrova", 8) != 0) {
        return;
    }
    ScopeValue(scopes, "software", record->software, sizeof(record->software), kScopeValueMax);
    ScopeValue(scopes, "devicetype", record->devicetype, sizeof(record->devicetype),
               kScopeValueMax);
    char mediaPort[8];
    ScopeValue(scopes, "mediaport", mediaPort, sizeof(mediaPort), kMediaPortDigits);
    record->media_port = static_cast<int32_t>(std::strtol(mediaPort, nullptr, 10));
    ScopeValue(scopes, "gateway", record->gateway, sizeof(record->gateway), kNetScopeValueMax);
    ScopeValue(scopes, "netmask", record->netmask, sizeof(record->netmask), kNetScopeValueMax);
    ScopeValue(scopes, "netdns", record->dns, sizeof(record->dns), kNetScopeValueMax);
}

void parse_endpoint_mac(const char* endpoint, discovery_record* record)
{
    if (endpoint == nullptr || record == nullptr) {
        return;
    }
    std::memset(record->mac, 0, sizeof(record->mac));
    const char* dash = std::strrchr(endpoint, '-');
    if (dash == nullptr || std::strlen(dash + 1) < 12) {
        return;
    }
    char* out = record->mac;
    for (int pair = 0; pair < 6; ++pair) {
        if (pair > 0) {
            *out++ = '-';
        }
        *out++ = dash[1 + pair * 2];
        *out++ = dash[2 + pair * 2];
    }
}

probe_match_status parse_probe_matches(const uint8_t* data, size_t size, discovery_record* record)
{
    std::memset(record, 0, sizeof(*record));
    if (data == nullptr || size == 0 || size > kMaxMessage) {
        return probe_match_status::not_xml;
    }
    // One datagram of a few thousand attribute names keeps the engine busy for a tenth of a
    // second.
    nvc::StartTagScan scan;
    if (!scan.Feed(reinterpret_cast<const char*>(data), size)) {
        return probe_match_status::refused;
    }
    BufferCursor cursor{data, size, 0, {}};
    soap* ctx = soap_new1(SOAP_XML_TREE | SOAP_C_UTFSTRING);
    if (ctx == nullptr) {
        return probe_match_status::not_xml;
    }
    soap_set_namespaces(ctx, wsdd_namespaces);
    ctx->user = &cursor;
    ctx->frecv = ReadFromBuffer;
    ctx->fignore = IgnoreUnknown;
    ctx->maxlevel = 32;
    ctx->maxoccurs = 256;
    ctx->recv_maxlength = kMaxMessage;

    probe_match_status status = probe_match_status::not_xml;
    kq_wsdd::__wsdd__ProbeMatches message;
    kq_wsdd::soap_default___wsdd__ProbeMatches(ctx, &message);
    cursor.clock.Start(nvc::DatagramBudget(size));
    // The header goes to the shared SOAP header of the ONVIF code (WS-Addressing 2004/08 and
    // 2005/08 members); nothing of it is used.
    bool ok = soap_begin_recv(ctx) == SOAP_OK && soap_envelope_begin_in(ctx) == SOAP_OK &&
              soap_recv_header(ctx) == SOAP_OK && soap_body_begin_in(ctx) == SOAP_OK;
    if (ok) {
        kq_wsdd::soap_get___wsdd__ProbeMatches(ctx, &message, "-wsdd:ProbeMatches", nullptr);
        if (ctx->error == SOAP_TAG_MISMATCH && ctx->level == 2) {
            ctx->error = SOAP_OK;
        }
        ok = ctx->error == SOAP_OK && soap_body_end_in(ctx) == SOAP_OK &&
             soap_envelope_end_in(ctx) == SOAP_OK && soap_end_recv(ctx) == SOAP_OK;
    }
    if (cursor.spent) {
        status = probe_match_status::refused;
    } else if (ok) {
        const kq_wsdd::wsdd__ProbeMatchesType* matches = message.wsdd__ProbeMatches;
        const kq_wsdd::wsdd__ProbeMatchType* match = nullptr;
        if (matches == nullptr) {
            status = probe_match_status::not_probe_matches;
        } else {
            for (int i = 0; i < matches->__sizeProbeMatch && matches->ProbeMatch != nullptr; ++i) {
                if (matches->ProbeMatch[i].XAddrs != nullptr) {
                    match = &matches->ProbeMatch[i];
                    break;
                }
            }
            status = match ? probe_match_status::parsed : probe_match_status::no_xaddrs;
        }
        if (match != nullptr) {
            if (!parse_xaddrs(match->XAddrs, record)) {
                std::memset(record, 0, sizeof(*record));
                status = probe_match_status::bad_address;
            } else {
                if (match->Scopes != nullptr) {
                    parse_scopes(match->Scopes->__item, record);
                }
                parse_endpoint_mac(match->wsa__EndpointReference.Address, record);
                std::memcpy(record->test, "test", 4);
            }
        }
    }
    soap_destroy(ctx);
    soap_end(ctx);
    soap_free(ctx);
    return status;
}

}  // namespace kq_onvifs
