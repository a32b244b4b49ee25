#pragma once

// The notification listener: a TCP server on an IPv4 port of the host to which devices subscribed
// in notification mode post their events, one HTTP request per connection. Each complete request
// is answered "200 OK" with an empty body and closed; every notification message of its body is
// handed to the event sink registered under the peer's address text.
//
// Everything but register_device runs on the listener's event loop (one thread): start and stop
// hand their work to it and wait.
//
// The port is open to every host of the LAN, so a connection must not outlive its use: one from
// an address that holds no subscription is closed at once (nothing could be delivered from it),
// every other one has a deadline, and only so many are held at a time.

#include "onvif/onvif_client/notify_request.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kq_onvifs {

// What the listener hands a message to (the device's event mapping). Called on the listener's
// loop with the listener's mutex held; the texts are not zero-terminated.
class event_sink
{
public:
    virtual ~event_sink() = default;
    virtual void on_event_topic(const char* topic, size_t topic_length, const char* message,
                                size_t message_length) = 0;
};

class notify_server;

class session : public std::enable_shared_from_this<session>
{
public:
    session(notify_server& server, boost::asio::ip::tcp::socket socket);
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Starts reading; the connection is closed when `deadline` passes before it is done.
    void start(std::chrono::milliseconds deadline);
    void close();
    bool is_open() const { return m_open; }

private:
    void read();
    void on_read(const boost::system::error_code& error, size_t bytes);
    void answer_and_close();

    notify_server& m_server;
    std::atomic<bool> m_open{false};
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_deadline;
    std::array<char, notify_request_limit + 1> m_buffer;
    size_t m_count = 0;
};

class notify_server
{
public:
    // The process-wide listener on the library's main event loop, made on first use.
    static notify_server& instance();

    // `served` tells whether a thread runs `context` at the moment (start and stop then hand
    // their work to it). The acceptor is bound at once to an ephemeral port of the any-address.
    notify_server(boost::asio::io_context& context, std::function<bool()> served);
    ~notify_server();
    notify_server(const notify_server&) = delete;
    notify_server& operator=(const notify_server&) = delete;

    // Sets running and arms an accept. After a stop the acceptor is opened again on the same
    // port; false when that fails (the listener stays off).
    bool start();
    // Clears running, closes the acceptor and every connection still open.
    void stop();
    bool running() const { return m_running; }
    // The port devices are told; the same for the listener's whole life. 0 when none was bound.
    unsigned short port() const { return m_port; }

    // Adds (the first registration of a text stays while its sink lives) or removes the sink for
    // a peer address text. Ignored while the listener is not running.
    void register_device(const std::shared_ptr<event_sink>& sink, const std::string& peer,
                         bool add);

    // How long a failing accept waits before the next one (default one second).
    void set_accept_retry_delay(std::chrono::milliseconds delay);

    // How long one connection may take to deliver its request (default 5 seconds), and how many
    // connections are held at once (default 128); a connection beyond that is closed at once.
    void set_session_limits(std::chrono::milliseconds deadline, size_t max_sessions);

    // Accepts that failed since the listener was made.
    unsigned accept_failures() const { return m_accept_failures; }

    // Connections closed without being read since the listener was made: from an address that
    // holds no subscription, beyond the cap, or past their deadline.
    struct closed_counts
    {
        unsigned unknown_peer = 0;
        unsigned over_cap = 0;
        unsigned deadline = 0;
    };
    closed_counts closed_early() const;

    // Connections remembered: those accepted since the last accept that found the earlier ones
    // freed.
    size_t session_count();

private:
    friend class session;

    bool open_acceptor(unsigned short port);
    void arm_accept();
    void on_accept(unsigned generation, const boost::system::error_code& error,
                   boost::asio::ip::tcp::socket socket);
    // True when a live sink is registered under `peer`.
    bool has_sink(const std::string& peer);
    // Hands every message of a complete body to the sink of `peer`.
    void dispatch(const std::string& peer, std::string_view body, const session& from);

    boost::asio::io_context& m_context;
    std::function<bool()> m_served;
    std::atomic<bool> m_running{false};
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry_timer;
    std::chrono::milliseconds m_retry_delay{1000};
    std::atomic<unsigned> m_accept_failures{0};
    std::chrono::milliseconds m_session_deadline{5000};
    size_t m_max_sessions = 128;
    std::atomic<unsigned> m_closed_unknown{0};
    std::atomic<unsigned> m_closed_over_cap{0};
    std::atomic<unsigned> m_closed_deadline{0};
    unsigned short m_port = 0;
    // Loop-thread state: the accept armed in the current generation (a stop begins a new one).
    unsigned m_generation = 0;
    bool m_accept_pending = false;
    std::vector<std::weak_ptr<session>> m_sessions;

    std::mutex m_mutex;
    std::unordered_map<std::string, std::weak_ptr<event_sink>> m_devices;
};

}  // namespace kq_onvifs
