#pragma once

// An HTTP peer on one IPv4 address and port (a device's web port in the test's namespace) that
// answers every GET in one of the ways a hostile or failing host does: a body without end, one
// dripped a byte at a time, no answer at all, or one fixed body. It counts the body bytes it has
// handed to the connection and the connections the client ended. Connections are served one after
// the other, each until the client closes it or the peer ends (no Qt).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace kq_test {

class HostileHttpPeer
{
public:
    enum class Answer {
        // Status 200 with no length, then `body` repeated for as long as the client reads, or
        // one byte of it per drip interval (with an empty body, no answer at all).
        Endless,
        Drip,
        Silent,  // reads the request, never answers
        Fixed,   // status 200 with `body` once, its length announced, then waits for the close
    };

    // Starts listening on address:port; IsListening() says whether it could.
    HostileHttpPeer(const char* address, uint16_t port, Answer answer, std::string body,
                    std::chrono::milliseconds drip = std::chrono::seconds(1));
    ~HostileHttpPeer();
    HostileHttpPeer(const HostileHttpPeer&) = delete;
    HostileHttpPeer& operator=(const HostileHttpPeer&) = delete;

    bool IsListening() const { return m_listener >= 0; }
    // Requests whose head was read whole.
    int Requests() const { return m_requests.load(); }
    // Connections the client closed or reset.
    int ClosedByClient() const { return m_closedByClient.load(); }
    // Body bytes the connection has taken, over every connection.
    std::size_t BodyBytesSent() const { return m_bodyBytes.load(); }

private:
    void Serve();
    // Serves one connection; true when the client ended it.
    bool ServeConnection(int connection);
    bool ReadHead(int connection);
    bool SendEndless(int connection);
    bool SendDrip(int connection);
    bool SendFixed(int connection);
    bool WaitForClose(int connection);
    // Sends all of data, waiting in steps so that the peer can end; false when the client
    // ended the connection (or the peer ends).
    bool Send(int connection, const char* data, std::size_t size, bool body);

    Answer m_answer;
    std::string m_body;
    std::chrono::milliseconds m_drip;
    int m_listener = -1;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_closedByClient{0};
    std::atomic<std::size_t> m_bodyBytes{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace kq_test
