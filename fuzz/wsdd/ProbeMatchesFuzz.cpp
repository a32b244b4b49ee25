// What a device answers a WS-Discovery probe with: the whole reader, from datagram to record.

#include "onvif/wsdd/probe_match_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kq_onvifs::discovery_record record;
    if (kq_onvifs::parse_probe_matches(data, size, &record) ==
        kq_onvifs::probe_match_status::parsed) {
        // Every text ends inside its field.
        if (std::memchr(record.host, 0, sizeof(record.host)) == nullptr ||
            std::memchr(record.mac, 0, sizeof(record.mac)) == nullptr ||
            std::memchr(record.name, 0, sizeof(record.name)) == nullptr ||
            std::memchr(record.service_path, 0, sizeof(record.service_path)) == nullptr ||
            std::memchr(record.ipv6_host, 0, sizeof(record.ipv6_host)) == nullptr ||
            record.port < 0 || record.port > 65535) {
            __builtin_trap();
        }
    }
    return 0;
}
