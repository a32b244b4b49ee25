/*
 * Lists the local IPv4 addresses from getifaddrs, skipping interfaces that are down, loopback
 * interfaces and entries of any other family.
 */
#include "platform/KqNetIf.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kq_platform {

std::vector<LocalIPv4Address> LocalIPv4Addresses()
{
    std::vector<LocalIPv4Address> result;
    ifaddrs* list = nullptr;
    // If the list cannot be read, the result is empty and no error is reported.
    if (getifaddrs(&list) != 0) {
        return result;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface appears once for each of its IPv4 addresses.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        LocalIPv4Address item;
        item.interfaceName = entry->ifa_name ? entry->ifa_name : "";
        item.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // Without an IPv4 netmask, netmask stays 0.
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            item.netmask =
                reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        result.push_back(item);
    }
    // The name has already been copied into a std::string, so the list can be freed.
    freeifaddrs(list);
    return result;
}

}  // namespace kq_platform
