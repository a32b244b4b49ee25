#pragma once

// A proxy that no request may reach: a listener on the loopback that counts the connections
// made to it and closes each at once, named as the proxy of the environment (and of Qt, where a
// test asks) while it lives. A client that honours any of those settings connects here instead
// of to the device, so a count above zero shows a request that took the proxy.

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kq_test {

class ProxyTrap
{
public:
    // Starts listening; Url() is empty when no socket could be had.
    ProxyTrap();
    ~ProxyTrap();
    ProxyTrap(const ProxyTrap&) = delete;
    ProxyTrap& operator=(const ProxyTrap&) = delete;

    // "http://127.0.0.1:<port>", the form every proxy variable takes.
    const std::string& Url() const { return m_url; }
    int Port() const { return m_port; }

    // Connections accepted so far.
    int Connections() const { return m_connections.load(); }

    // Names the trap in the environment variable until the trap ends (the earlier value then
    // comes back).
    void NameIn(const char* variable);

private:
    void Accept();

    int m_listener = -1;
    int m_port = 0;
    std::string m_url;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Variables named, with the value each had before (and whether it had one).
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

}  // namespace kq_test
