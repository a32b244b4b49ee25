#pragma once

// An HTTP peer on the loopback that answers every request with one status and one large JSON
// object of tiny values, {"status":"success","a":[0,0,...,0]}, made on the fly in small chunks
// so that the peer itself holds almost nothing. The whole length is announced in Content-Length
// and written unless the client closes first. Connections are served one after the other and
// kept open between requests.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace kq_test {

class BulkReplyPeer
{
public:
    // Starts listening on 127.0.0.1; Port() is 0 when no socket could be had. The body is
    // `bodyBytes` long, rounded down to an even count of at least 30.
    BulkReplyPeer(int status, std::size_t bodyBytes);
    ~BulkReplyPeer();
    BulkReplyPeer(const BulkReplyPeer&) = delete;
    BulkReplyPeer& operator=(const BulkReplyPeer&) = delete;

    int Port() const { return m_port; }
    std::size_t BodyBytes() const { return m_bodyBytes; }
    // Requests read so far.
    int Requests() const { return m_requests.load(); }
    // The first bytes of the body, for a check of what arrived.
    static const char* BodyStart() { return "{\"status\":\"success\",\"a\":[0"; }

private:
    void Serve();
    // Answers the requests of one connection until it closes or the peer ends.
    void ServeConnection(int connection);
    bool WriteReply(int connection);

    int m_status;
    std::size_t m_bodyBytes;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connection{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace kq_test
