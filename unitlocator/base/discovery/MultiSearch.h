#pragma once

#include "base/discovery/DiscoveryProtocol.h"
#include "base/discovery/MulticastDeviceRecord.h"
#include "base/discovery/ReplyDecryptor.h"
#include "base/discovery/ReplyStore.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kq_discovery {

// An error that ends a search; what() starts with the failing operation ("bind: ...").
class DiscoveryError : public std::runtime_error
{
public:
    DiscoveryError(const std::string& operation, const std::string& detail)
        : std::runtime_error(operation + ": " + detail), m_operation(operation)
    {
    }
    const std::string& Operation() const { return m_operation; }

private:
    std::string m_operation;
};

struct MultiSearchOptions
{
    std::chrono::milliseconds window = kSearchWindow;
    // Local IPv4 addresses (network byte order) to search from; default: the interfaces that
    // are up, loopback excluded.
    std::function<std::vector<uint32_t>()> localAddresses;
    // Makes the search's key pair; default: a fresh random one.
    KeyPairFactory makeKeyPair;
    // Kernel receive buffer asked for per socket, so a burst of hundreds of replies that arrives
    // while the loop is busy is queued rather than dropped (the kernel may grant less).
    int receiveBufferBytes = 1 << 20;
    // Replies kept per search, shared among the sending hosts (see ReplyStore); a flood beyond
    // this is dropped, not stored.
    std::size_t maxStoredDatagrams = 65536;
};

// One multicast search: one UDP socket per local IPv4 address, the request sent on each, the
// replies of one window collected, then decrypted. Not reusable, not copyable.
//
// Threads: the caller's thread runs SendSearch and DecryptReplies; during the window it and one
// loop thread per socket run the event loop. Every operation on a socket runs on that socket's
// strand, so a socket is never used from two threads at once, and every thread of the search has
// been joined when SendSearch returns.
class MultiSearch
{
public:
    // Opens and prepares the sockets. Throws DiscoveryError ("open", "set_option", "bind").
    MultiSearch(const boost::asio::ip::address_v4& group, uint16_t port,
                MultiSearchOptions options = {});
    ~MultiSearch();

    MultiSearch(const MultiSearch&) = delete;
    MultiSearch& operator=(const MultiSearch&) = delete;

    // Starts the first receive on every socket (from a short-lived thread).
    void StartReceive();

    // Makes the key pair, sends the request on every socket and runs the event loop until the
    // window is over. Throws DiscoveryError or the loop's error.
    void SendSearch();

    // Decrypts every reply kept in the window, in arrival order. When replies were dropped, logs
    // how many and the hosts that held the most.
    void DecryptReplies();

    const std::vector<MulticastDeviceRecord>& Records() const { return m_records; }

    // The bound address and port of every socket, in opening order.
    std::vector<boost::asio::ip::udp::endpoint> LocalEndpoints() const;
    std::size_t SocketCount() const { return m_sockets.size(); }
    // Replies kept; datagrams that are no reply are not kept.
    std::size_t ReceivedCount() const { return m_store.Kept(); }
    // Replies dropped: too large, or no room left for their host. Read after SendSearch.
    std::size_t DroppedCount() const { return m_store.Dropped(); }
    const std::string& KeyText() const { return m_decryptor.KeyText(); }

private:
    struct Socket;

    void OpenSockets();
    void ReceiveLoop();
    void ReceiveNext(const std::shared_ptr<Socket>& socket);
    void OnReceive(const std::shared_ptr<Socket>& socket, const boost::system::error_code& ec);
    static void OnSend(const boost::system::error_code& ec, std::size_t sent);
    void OnTimeout(const boost::system::error_code& ec);
    void Stop();
    void CloseSocket(const std::shared_ptr<Socket>& socket);
    void RunLoop();
    void JoinThreads();
    void DecryptReply(const std::string& publicKey, const std::string& encryptedPayload);
    void LogDropped() const;

    // Declared first: destroyed last, after every socket and the timer.
    boost::asio::io_context m_io;
    boost::asio::steady_timer m_timer;
    boost::asio::ip::udp::endpoint m_group;
    MultiSearchOptions m_options;
    std::vector<std::shared_ptr<Socket>> m_sockets;
    std::atomic<std::size_t> m_openSockets{0};

    std::mutex m_replyLock;  // guards the store and the counts below while the loop runs
    ReplyStore m_store;
    // Datagrams that are no reply, logged after the window.
    std::size_t m_unknownPrefix = 0;
    std::size_t m_wrongFormat = 0;

    ReplyDecryptor m_decryptor;
    std::vector<MulticastDeviceRecord> m_records;

    std::thread m_receiveThread;
    std::vector<std::thread> m_loopThreads;
    std::mutex m_loopErrorLock;
    std::exception_ptr m_loopError;
};

}  // namespace kq_discovery
