#pragma once

// One device found by a WS-Discovery probe. A fixed 484-byte record: texts zero-terminated and
// zero-filled behind the text.

#include <cstddef>
#include <cstdint>

namespace kq_onvifs {

#pragma pack(push, 4)
struct discovery_record
{
    char host[64];          //   0 IPv4 host text; empty when the device gave only IPv6
    int32_t port;           //  64 from the device address; 80 or 443 by scheme by default
    int32_t reserved1;      //  68
    uint8_t reserved2[4];   //  72
    char mac[36];           //  76 six two-character groups joined by "-"
    char hardware[36];      // 112 scope "hardware"
    char name[36];          // 148 scope "name"
    char vender[36];        // 184 scope "vender"
    char software[36];      // 220 scope "software" (the maker's own devices only)
    char devicetype[36];    // 256 scope "devicetype" (the maker's own devices only)
    int32_t media_port;     // 292 scope "mediaport" (the maker's own devices only)
    char gateway[16];       // 296
    char netmask[16];       // 312
    char dns[16];           // 328
    char service_path[64];  // 344 the device address's path, without the leading "/"
    char ipv6_host[64];     // 408 without brackets
    char test[8];           // 472 the constant "test"
    uint8_t https;          // 480 1 when the device address is https
    uint8_t pad[3];         // 481
};
#pragma pack(pop)

static_assert(sizeof(discovery_record) == 484, "discovery_record is a 484-byte record");
static_assert(offsetof(discovery_record, mac) == 76);
static_assert(offsetof(discovery_record, media_port) == 292);
static_assert(offsetof(discovery_record, service_path) == 344);
static_assert(offsetof(discovery_record, ipv6_host) == 408);
static_assert(offsetof(discovery_record, https) == 480);

}  // namespace kq_onvifs
