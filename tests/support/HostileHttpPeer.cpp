/*
 * Runs an HTTP server on its own thread that accepts one connection at a time, reads a request
 * head, then answers in the chosen hostile way. Every wait is a poll of at most 50 ms, so each
 * loop sees m_stop soon after the destructor sets it. The answer methods return true when the
 * client ended the connection, which Serve counts. Send tallies body bytes as the socket accepts
 * them.
 */
#include "tests/support/HostileHttpPeer.h"

#include "tests/support/LoopbackListener.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq_test {

namespace {

// How often a waiting peer looks whether it ends.
constexpr int kStepMs = 50;
constexpr std::size_t kEndlessChunkBytes = 64 * 1024;
// A request head larger than this is not one the peer waits for.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Carries no Content-Length and says Connection: close, so only the connection's close ends the
// body.
const char kOpenHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";

// Waits up to one step for `events`; true when they came (or an error that the next call
// reports).
bool WaitStep(int connection, short events)
{
    pollfd waiting{connection, events, 0};
    return ::poll(&waiting, 1, kStepMs) > 0;
}

}  // namespace

HostileHttpPeer::HostileHttpPeer(const char* address, uint16_t port, Answer answer,
                                 std::string body, std::chrono::milliseconds drip)
    : m_answer(answer), m_body(std::move(body)), m_drip(drip)
{
    uint16_t bound = port;
    m_listener = ListenOn(address, bound);
    if (m_listener < 0) {
        return;
    }
    m_thread = std::thread([this] { Serve(); });
}

HostileHttpPeer::~HostileHttpPeer()
{
    // The thread is joined before the listener is closed, so Serve never polls or accepts on a
    // closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

void HostileHttpPeer::Serve()
{
    while (!m_stop) {
        if (!WaitStep(m_listener, POLLIN)) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        if (ServeConnection(connection)) {
            ++m_closedByClient;
        }
        ::close(connection);
    }
}

bool HostileHttpPeer::ServeConnection(int connection)
{
    if (!ReadHead(connection)) {
        // A failed read while the peer is running counts as the client ending the connection;
        // during shutdown it does not.
        return !m_stop;
    }
    ++m_requests;
    // An empty body would leave SendEndless's chunk from ever growing and would make SendDrip take
    // a modulo by zero, so these two answers only wait for the close.
    if (m_body.empty() && (m_answer == Answer::Endless || m_answer == Answer::Drip)) {
        return WaitForClose(connection);  // nothing to repeat
    }
    switch (m_answer) {
    case Answer::Endless: return SendEndless(connection);
    case Answer::Drip: return SendDrip(connection);
    case Answer::Silent: return WaitForClose(connection);
    case Answer::Fixed: return SendFixed(connection);
    }
    return false;
}

bool HostileHttpPeer::ReadHead(int connection)
{
    std::string head;
    char buffer[4096];
    while (!m_stop && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
        if (!WaitStep(connection, POLLIN)) {
            continue;
        }
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        head.append(buffer, std::size_t(got));
    }
    return head.find("\r\n\r\n") != std::string::npos;
}

bool HostileHttpPeer::SendEndless(int connection)
{
    if (!Send(connection, kOpenHead, sizeof kOpenHead - 1, false)) {
        return !m_stop;
    }
    std::string chunk;
    // For example, a 10-byte body is appended 6554 times, giving a chunk of 65540 bytes.
    while (chunk.size() < kEndlessChunkBytes) {
        chunk += m_body;
    }
    while (Send(connection, chunk.data(), chunk.size(), true)) {
    }
    return !m_stop;
}

bool HostileHttpPeer::SendDrip(int connection)
{
    if (!Send(connection, kOpenHead, sizeof kOpenHead - 1, false)) {
        return !m_stop;
    }
    // Cycles through the body. With "ab" and a one-second drip, 'a' goes out after one second, 'b'
    // after two, and 'a' again after three.
    for (std::size_t next = 0;; next = (next + 1) % m_body.size()) {
        const auto due = std::chrono::steady_clock::now() + m_drip;
        while (std::chrono::steady_clock::now() < due) {
            if (m_stop) {
                return false;
            }
            // Reads while waiting so that a close by the client is seen between drips; any byte
            // the client sends is dropped.
            if (WaitStep(connection, POLLIN)) {
                char byte;
                if (::recv(connection, &byte, 1, 0) <= 0) {
                    return true;
                }
            }
        }
        if (!Send(connection, &m_body[next], 1, true)) {
            return !m_stop;
        }
    }
}

bool HostileHttpPeer::SendFixed(int connection)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!Send(connection, head.data(), head.size(), false) ||
        !Send(connection, m_body.data(), m_body.size(), true)) {
        return !m_stop;
    }
    return WaitForClose(connection);
}

bool HostileHttpPeer::WaitForClose(int connection)
{
    char buffer[4096];
    while (!m_stop) {
        // A recv result of zero or less means the client closed or reset the connection. Bytes the
        // client still sends are read and dropped.
        if (WaitStep(connection, POLLIN) && ::recv(connection, buffer, sizeof buffer, 0) <= 0) {
            return true;
        }
    }
    return false;
}

bool HostileHttpPeer::Send(int connection, const char* data, std::size_t size, bool body)
{
    while (size > 0) {
        if (m_stop) {
            return false;
        }
        if (!WaitStep(connection, POLLOUT)) {
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // and MSG_DONTWAIT keeps a full buffer from blocking past the stop check.
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= std::size_t(sent);
        if (body) {
            m_bodyBytes += std::size_t(sent);
        }
    }
    return true;
}

}  // namespace kq_test
