/*
 * A loopback HTTP peer that answers each whole request it reads with a JSON reply of one fixed
 * status and body size. The constructor opens the listener and, only if that succeeds, starts a
 * thread that accepts one connection at a time, reads requests from it and writes replies. The
 * destructor sets the stop flag and shuts down the current connection so that a blocked send
 * returns, then joins the thread. m_connection and m_stop are shared between the two threads.
 */
#include "tests/support/BulkReplyPeer.h"

#include "tests/support/LoopbackListener.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq_test {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr const char* kBodyEnd = "]}";

const char* ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 500: return "Internal Server Error";
    // Any status other than 200 or 500 gets a generic reason phrase.
    default: return "Status";
    }
}

bool SendAll(int connection, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a partial send moves the
        // data pointer on and sends the rest.
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// The Content-Length of a request head, 0 without one.
std::size_t ContentLength(const std::string& head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    // 17 is the length of "\r\ncontent-length:", so parsing starts just after the colon, and
    // strtoull skips any spaces there. The head is lowercased first, so the header matches in any
    // case.
    return std::size_t(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

}  // namespace

// The body size is raised to at least 30 and rounded down to even, so 31 becomes 30 and 101
// becomes 100, keeping the ",0" filler exact.
BulkReplyPeer::BulkReplyPeer(int status, std::size_t bodyBytes)
    : m_status(status), m_bodyBytes(std::max<std::size_t>(bodyBytes, 30) & ~std::size_t(1))
{
    uint16_t port = 0;
    m_listener = ListenOnLoopback(port);
    if (m_listener < 0) {
        return;
    }
    m_port = port;
    m_thread = std::thread([this] { Serve(); });
}

BulkReplyPeer::~BulkReplyPeer()
{
    m_stop = true;
    // A reply still being written to a client that stopped reading ends here.
    const int connection = m_connection.load();
    if (connection >= 0) {
        ::shutdown(connection, SHUT_RDWR);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

void BulkReplyPeer::Serve()
{
    // Wakes every 50 ms to see whether the peer ends.
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // The connection is published before m_stop is checked. A destructor that sets the flag
        // and sees -1 is still caught here, and the connection is then closed without serving.
        m_connection = connection;
        if (!m_stop) {
            ServeConnection(connection);
        }
        m_connection = -1;
        ::close(connection);
    }
}

void BulkReplyPeer::ServeConnection(int connection)
{
    std::string pending;
    char buffer[4096];
    while (!m_stop) {
        const std::size_t headEnd = pending.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // A request is whole after its head, the blank line and its body. A head ending at
            // index 100 with Content-Length 5 needs 109 bytes. Whole requests are erased one by
            // one, so pipelined requests are answered in order.
            const std::size_t whole = headEnd + 4 + ContentLength(pending.substr(0, headEnd + 2));
            if (pending.size() >= whole) {
                pending.erase(0, whole);
                ++m_requests;
                if (!WriteReply(connection)) {
                    return;
                }
                continue;
            }
        }
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        pending.append(buffer, std::size_t(got));
    }
}

bool BulkReplyPeer::WriteReply(int connection)
{
    const std::string head =
        "HTTP/1.1 " + std::to_string(m_status) + " " + ReasonOf(m_status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(m_bodyBytes) +
        "\r\n\r\n";
    if (!SendAll(connection, head.data(), head.size())) {
        return false;
    }
    // BodyStart() and kBodyEnd are both even in length, so ",0" pairs fill the rest exactly.
    std::string chunk(kChunkBytes, '\0');
    for (std::size_t i = 0; i < kChunkBytes; i += 2) {
        chunk[i] = ',';
        chunk[i + 1] = '0';
    }
    const std::size_t startBytes = std::strlen(BodyStart());
    const std::size_t endBytes = std::strlen(kBodyEnd);
    if (!SendAll(connection, BodyStart(), startBytes)) {
        return false;
    }
    std::size_t left = m_bodyBytes - startBytes - endBytes;
    // Stopping ends the filler early; left stays above zero, so the reply fails and the closing
    // "]}" is never sent.
    while (left > 0 && !m_stop) {
        const std::size_t n = std::min(left, kChunkBytes);
        if (!SendAll(connection, chunk.data(), n)) {
            return false;
        }
        left -= n;
    }
    return left == 0 && SendAll(connection, kBodyEnd, endBytes);
}

}  // namespace kq_test
