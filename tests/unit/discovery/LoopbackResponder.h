#pragma once

// A device side on the loopback interface, for tests inside a network namespace of their own
// (loopback marked multicast-capable): listens for the search request on the group's port and
// answers each request with the same datagrams, sent back to the requesting socket.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kq_discovery_test {

class LoopbackResponder
{
public:
    explicit LoopbackResponder(std::vector<std::string> replies);
    ~LoopbackResponder();

    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    // False when the socket could not be set up; the error says why.
    bool IsListening() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }
    int Requests() const { return m_requests.load(); }

private:
    void Serve();

    std::vector<std::string> m_replies;
    int m_fd = -1;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace kq_discovery_test
