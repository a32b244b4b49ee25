#pragma once

// One WS-Discovery probe: a Probe for network video transmitters sent by multicast out of one
// local interface, and the ProbeMatches that arrive within a window, handed to a callback.

#include "onvif/wsdd/discovery_record.h"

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

}  // namespace kq_onvifs
