#pragma once

// One WS-Discovery probe: a Probe for network video transmitters sent by multicast out of one
// local interface, and the ProbeMatches that arrive within a window, handed to a callback.

#include "onvif/wsdd/discovery_record.h"

#include <cstddef>
#include <cstdint>

struct soap;

namespace kq_onvifs {

typedef int (*discovery_callback)(const discovery_record* record, void* user);

struct nvc_probe_param
{
    char local_address[16];  // IPv4 dotted, or IPv6 text containing "::"; zero-terminated
    uint8_t socket_timeout;  // seconds; 0 means 5
    uint8_t window;          // seconds of collection
    discovery_callback callback;
};

// The scratch area a caller hands to a probe.
constexpr int kProbeWorkAreaSize = 476;

// The context of one probe: UDP, the small namespace table, the outgoing multicast interface
// from `local_address`, time-outs and the WS-Addressing header (kept in the context).
// `interface_address` belongs to the caller and must outlive the context. Null on failure.
soap* creat_discovery_soap(const char* local_address, int timeout, uint32_t* interface_address);

// 0 when the probe ran (also with no device found when no receive failed); the engine's error
// when sending failed, or when the collection ended on a receive failure without any device;
// -1 for a null argument or no context. Devices answering with the local address itself are
// not delivered. The callback runs on this thread; records are valid during the call only.
int NVC_discovery(void* work_area, const nvc_probe_param* param, void* user);

// What one probe keeps of the answers before it parses them at the end of its window. A full
// store shares itself out per sending host: an answer from a host that holds fewer takes the
// place of one from the host that holds the most, and an answer whose RelatesTo names this
// probe's MessageID takes the place of one that does not. So a host flooding the probe's port
// keeps only its share, and the devices' own answers pass first.
struct probe_limits
{
    size_t max_kept_datagrams = 4096;
    size_t max_kept_bytes = 16u << 20;
};

struct probe_counts
{
    size_t received = 0;  // datagrams taken from the socket
    size_t kept = 0;      // parsed at the end
    size_t dropped = 0;   // not kept (no answer, or beyond the store), or given up for another
    size_t evicted = 0;   // of the dropped: kept at first, given up for a fairer share
    size_t refused = 0;   // of the kept: past the start tag scan's bounds or the CPU budget
};

// NVC_discovery with the given store limits; `counts` (may be null) receives what was kept and
// dropped.
int NVC_discovery_limited(void* work_area, const nvc_probe_param* param, void* user,
                          const probe_limits& limits, probe_counts* counts);

}  // namespace kq_onvifs
