#include "LoopbackResponder.h"

#include "base/discovery/DiscoveryProtocol.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kq_discovery_test {

LoopbackResponder::LoopbackResponder(std::vector<std::string> replies)
    : m_replies(std::move(replies))
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kq_discovery::kGroupPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    inet_pton(AF_INET, kq_discovery::kGroupAddress, &membership.imr_multiaddr);
    inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
    // Wakes the serving thread now and then to look at the stop flag.
    timeval tick{0, 50 * 1000};
    // If any step fails, errno's text is stored and m_fd stays at -1. IsListening then reports
    // false and no thread is started.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick) != 0) {
        m_error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    m_fd = fd;
    // m_fd is assigned before the thread starts, so Serve only ever reads the bound socket.
    m_thread = std::thread([this] { Serve(); });
}

LoopbackResponder::~LoopbackResponder()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void LoopbackResponder::Serve()
{
    char buffer[2048];
    while (!m_stop) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // When the 50 ms timeout passes this returns -1. That fails the n < 2 check and loops back
        // to test the stop flag.
        const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 2 || static_cast<uint8_t>(buffer[0]) != kq_discovery::kPrefix0 ||
            static_cast<uint8_t>(buffer[1]) != kq_discovery::kPrefix1) {
            continue;
        }
        ++m_requests;
        for (const std::string& reply : m_replies) {
            sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    }
}

}  // namespace kq_discovery_test
