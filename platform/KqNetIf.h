#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq_platform {

// One IPv4 address of a local network interface.
struct LocalIPv4Address
{
    std::string interfaceName;
    uint32_t address = 0;  // network byte order, as in sockaddr_in
    uint32_t netmask = 0;  // network byte order
};

// The IPv4 addresses of the interfaces that are up, loopback excluded, in the system's order.
// (Resolving the host name instead finds only 127.0.1.1 on a Debian host.)
std::vector<LocalIPv4Address> LocalIPv4Addresses();

}  // namespace kq_platform
