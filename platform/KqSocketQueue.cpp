/*
 * Asks the system for a socket's pending send bytes and its local port, giving -1 whenever the
 * answer is unavailable.
 */
#include "platform/KqSocketQueue.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#if defined(__linux__)
#include <linux/sockios.h>
#endif

namespace kq_platform {

// Only where SIOCOUTQ exists (Linux); elsewhere the result is always -1.
long long UnacknowledgedBytes(std::intptr_t socket)
{
#if defined(SIOCOUTQ)
    // For TCP the send queue counts every byte from the first unacknowledged one on.
    int queued = 0;
    // A negative count is treated the same as a failed ioctl.
    if (ioctl(int(socket), SIOCOUTQ, &queued) != 0 || queued < 0) {
        return -1;
    }
    return queued;
#else
    (void)socket;
    return -1;
#endif
}

int LocalPort(std::intptr_t socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    // The buffer is sockaddr_storage, so both IPv4 and IPv6 addresses fit.
    if (getsockname(int(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    // Any other family, such as a Unix socket, has no port.
    return -1;
}

}  // namespace kq_platform
