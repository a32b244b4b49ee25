/*
 * Opens an IPv4 TCP listening socket, reading back the bound port so a caller that passed 0 learns
 * the one the system chose; any failing step closes the socket and returns -1.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq_test {

int ListenOnLoopback(uint16_t& port)
{
    // Reset to 0 so the system picks a free port whatever the caller's variable held.
    port = 0;
    return ListenOn("127.0.0.1", port);
}

int ListenOn(const char* address, uint16_t& port)
{
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    if (::inet_pton(AF_INET, address, &bound.sin_addr) != 1) {
        return -1;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return -1;
    }
    if (port != 0) {
        // A fixed port is free again at once after an earlier test's peer.
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // getsockname writes the bound address back into `bound`.
    socklen_t length = sizeof bound;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(bound.sin_port);
    return listener;
}

}  // namespace kq_test
