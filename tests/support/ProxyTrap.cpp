/*
 * Runs the trap's loopback listener on a thread of its own. The constructor opens the socket and
 * starts Accept, which counts and closes each connection until the destructor raises m_stop. The
 * destructor joins that thread before it closes the listener. It then puts back the variables that
 * NameIn changed, newest first, so a variable named twice ends with the value it had before the
 * first call.
 */
#include "tests/support/ProxyTrap.h"

#include "tests/support/LoopbackListener.h"

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq_test {

ProxyTrap::ProxyTrap()
{
    uint16_t port = 0;
    m_listener = ListenOnLoopback(port);
    // Without a socket the trap keeps an empty Url and starts no thread; the destructor then only
    // restores variables.
    if (m_listener < 0) {
        return;
    }
    m_port = port;
    m_url = "http://127.0.0.1:" + std::to_string(m_port);
    m_thread = std::thread([this] { Accept(); });
}

ProxyTrap::~ProxyTrap()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second.first) {
            ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ProxyTrap::NameIn(const char* variable)
{
    const char* before = std::getenv(variable);
    m_saved.push_back({variable, {before != nullptr, before != nullptr ? before : ""}});
    ::setenv(variable, m_url.c_str(), 1);
}

void ProxyTrap::Accept()
{
    // Wakes every 50 ms to see whether the trap ends.
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        // A timeout or an error goes back to the stop check, so accept4 runs only once poll
        // reports a pending connection.
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            ++m_connections;
            ::close(connection);
        }
    }
}

}  // namespace kq_test
