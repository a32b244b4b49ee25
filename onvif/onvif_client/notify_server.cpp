/*
 * Runs the HTTP listener that devices post event notifications to, on the main I/O context.
 * notify_server accepts connections and closes those from an address with no live registered sink,
 * or beyond the session cap. Otherwise it starts a session. A session reads into its fixed buffer
 * until parse_notify_request decides, hands a complete body's messages to the sink registered for
 * its peer address, answers 200, and closes. A deadline timer can close it earlier. The public
 * calls do their loop work through run_on_loop and wait for it. The device map is guarded by
 * m_mutex, and a generation counter bumped by each stop makes stale accept and retry handlers
 * return at once.
 */
#include "onvif/onvif_client/notify_server.h"

#include "onvif/runtime/runtime.h"

#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace kq_onvifs {
namespace {

constexpr char ok_answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

session::session(notify_server& server, boost::asio::ip::tcp::socket socket)
    : m_server(server), m_socket(std::move(socket)), m_deadline(m_socket.get_executor())
{
}

void session::start(std::chrono::milliseconds deadline)
{
    m_open = true;
    m_deadline.expires_after(deadline);
    // The timer holds only a weak reference, so a session ends when its last read or write handler
    // lets go; an expired or already closed session is not counted.
    m_deadline.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const auto self = weak.lock();
        if (error || self == nullptr || !self->m_open) {
            return;
        }
        ++self->m_server.m_closed_deadline;
        self->close();
    });
    read();
}

void session::read()
{
    // parse_notify_request never answers incomplete once the buffer holds the full limit, so a
    // read is never asked for zero bytes.
    m_socket.async_read_some(
        boost::asio::buffer(m_buffer.data() + m_count, notify_request_limit - m_count),
        [self = shared_from_this()](const boost::system::error_code& error, size_t bytes) {
            self->on_read(error, bytes);
        });
}

void session::on_read(const boost::system::error_code& error, size_t bytes)
{
    // A cancelled read after close() lands here too; closing again is harmless.
    if (error || !m_open) {
        close();
        return;
    }
    m_count += bytes;
    const notify_request request = parse_notify_request(m_buffer.data(), m_count);
    if (request.state == notify_parse::incomplete) {
        read();
        return;
    }
    if (request.state != notify_parse::complete) {
        close();
        return;
    }
    boost::system::error_code peer_error;
    const boost::asio::ip::tcp::endpoint peer = m_socket.remote_endpoint(peer_error);
    if (peer_error) {
        close();
        return;
    }
    const std::string peer_text = peer.address().to_string(peer_error);
    if (peer_error || peer_text.empty()) {
        close();
        return;
    }
    // Sinks run before the answer is written, so the device's 200 follows delivery.
    m_server.dispatch(peer_text, request.body, *this);
    answer_and_close();
}

void session::answer_and_close()
{
    // A device counts a connection closed without an answer as a delivery that failed.
    boost::asio::async_write(
        m_socket, boost::asio::buffer(ok_answer, sizeof ok_answer - 1),
        [self = shared_from_this()](const boost::system::error_code&, size_t) { self->close(); });
}

void session::close()
{
    // The exchange makes only the first close shut the connection down; cancelling and closing
    // again do nothing further.
    const bool was_open = m_open.exchange(false);
    m_deadline.cancel();
    boost::system::error_code ignored;
    if (was_open) {
        m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
    m_socket.close(ignored);
}

notify_server& notify_server::instance()
{
    // Never destroyed: the main loop may still hold its handlers when the process ends.
    static notify_server* server =
        new notify_server(main_io_context(), [] { return runtime::serves(loop_id::main); });
    return *server;
}

notify_server::notify_server(boost::asio::io_context& context, std::function<bool()> served)
    : m_context(context), m_served(std::move(served)), m_acceptor(context), m_retry_timer(context)
{
    // Port 0 lets the system choose; open_acceptor records the chosen port so later starts listen
    // on the same one.
    open_acceptor(0);
}

notify_server::~notify_server()
{
    stop();
    // The handlers that the stop completed with errors run before this one; none is left that
    // could reach the listener afterwards.
    run_on_loop(m_context, m_served(), [] {});
}

bool notify_server::open_acceptor(unsigned short port)
{
    boost::system::error_code error;
    m_acceptor.open(boost::asio::ip::tcp::v4(), error);
    // A program the host starts must not inherit the listening socket: it would keep the port
    // after a stop, and the next start could not listen on it again.
    if (!error && ::fcntl(m_acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0) {
        error = boost::system::error_code(errno, boost::system::system_category());
    }
    if (!error) {
        m_acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        m_acceptor.bind({boost::asio::ip::address_v4::any(), port}, error);
    }
    if (!error) {
        m_acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    }
    if (!error && port == 0) {
        const auto local = m_acceptor.local_endpoint(error);
        if (!error) {
            m_port = local.port();
        }
    }
    if (error) {
        std::printf("notify server: listen on port %u failed: %s\n", unsigned(port),
                    error.message().c_str());
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        return false;
    }
    return true;
}

bool notify_server::start()
{
    bool ok = false;
    m_running = true;
    run_on_loop(m_context, m_served(), [this, &ok] {
        // A closed acceptor is reopened only on a known port; if the first open failed, m_port is
        // still 0 and start answers false.
        if (!m_acceptor.is_open() && (m_port == 0 || !open_acceptor(m_port))) {
            m_running = false;
            return;
        }
        ok = true;
        // An accept or a retry already pending is not armed twice.
        if (!m_accept_pending) {
            arm_accept();
        }
    });
    return ok;
}

void notify_server::stop()
{
    m_running = false;
    run_on_loop(m_context, m_served(), [this] {
        // Bumping the generation makes the accept and retry handlers that complete with errors
        // after this close return without touching state.
        ++m_generation;
        m_accept_pending = false;
        m_retry_timer.cancel();
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        for (const auto& weak : m_sessions) {
            if (const auto alive = weak.lock()) {
                alive->close();
            }
        }
    });
}

void notify_server::set_accept_retry_delay(std::chrono::milliseconds delay)
{
    run_on_loop(m_context, m_served(), [this, delay] { m_retry_delay = delay; });
}

void notify_server::set_session_limits(std::chrono::milliseconds deadline, size_t max_sessions)
{
    run_on_loop(m_context, m_served(), [this, deadline, max_sessions] {
        m_session_deadline = deadline;
        // The cap applies to later accepts; sessions already open are not closed.
        m_max_sessions = max_sessions;
    });
}

notify_server::closed_counts notify_server::closed_early() const
{
    closed_counts counts;
    counts.unknown_peer = m_closed_unknown;
    counts.over_cap = m_closed_over_cap;
    counts.deadline = m_closed_deadline;
    return counts;
}

void notify_server::arm_accept()
{
    m_accept_pending = true;
    m_acceptor.async_accept(
        [this, generation = m_generation](const boost::system::error_code& error,
                                          boost::asio::ip::tcp::socket socket) {
            on_accept(generation, error, std::move(socket));
        });
}

void notify_server::on_accept(unsigned generation, const boost::system::error_code& error,
                              boost::asio::ip::tcp::socket socket)
{
    if (generation != m_generation) {
        return;  // armed before a stop; a later start armed its own
    }
    // Cleared before the checks, so a later start can arm a new accept even when this one ends
    // here.
    m_accept_pending = false;
    if (!m_running) {
        return;
    }
    if (error) {
        // No tight loop on an acceptor that keeps failing (out of descriptors, for one).
        ++m_accept_failures;
        // Stays pending while the retry timer waits, so a start in that time does not arm a second
        // accept.
        m_accept_pending = true;
        m_retry_timer.expires_after(m_retry_delay);
        m_retry_timer.async_wait([this, generation](const boost::system::error_code& cancelled) {
            if (cancelled || generation != m_generation) {
                return;
            }
            m_accept_pending = false;
            if (m_running) {
                arm_accept();
            }
        });
        return;
    }
    // Ended sessions are pruned first, so they do not count against the cap below.
    m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                    [](const std::weak_ptr<session>& s) { return s.expired(); }),
                     m_sessions.end());
    // Only a device that holds a subscription has anything to deliver here.
    boost::system::error_code peer_error;
    const auto peer = socket.remote_endpoint(peer_error);
    const std::string peer_text = peer_error ? std::string() : peer.address().to_string(peer_error);
    boost::system::error_code ignored;
    // The peer check comes before the cap: an unknown address is counted as unknown even when the
    // cap is also full.
    if (peer_error || peer_text.empty() || !has_sink(peer_text)) {
        ++m_closed_unknown;
        socket.close(ignored);
    } else if (m_sessions.size() >= m_max_sessions) {
        ++m_closed_over_cap;
        socket.close(ignored);
    } else {
        auto made = std::make_shared<session>(*this, std::move(socket));
        made->start(m_session_deadline);
        m_sessions.push_back(made);
    }
    // Re-armed after every accepted socket, whatever became of it.
    arm_accept();
}

void notify_server::register_device(const std::shared_ptr<event_sink>& sink,
                                    const std::string& peer, bool add)
{
    // Registration and removal are ignored while the listener is stopped.
    if (!m_running) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (add) {
        // An existing entry stays while its device lives.
        const auto placed = m_devices.emplace(peer, sink);
        // A second sink for the same address is not stored while the first one lives; only an
        // expired entry is replaced.
        if (!placed.second && placed.first->second.expired()) {
            placed.first->second = sink;
        }
    } else {
        // Removal goes by address alone, whichever sink the entry holds.
        m_devices.erase(peer);
    }
}

bool notify_server::has_sink(const std::string& peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_devices.find(peer);
    // An entry whose sink has expired counts as no sink.
    return found != m_devices.end() && !found->second.expired();
}

void notify_server::dispatch(const std::string& peer, std::string_view body, const session& from)
{
    for_each_notify_message(body, [&](const notify_message& message) {
        // Checked before each message, so a stop or a deadline ends delivery between messages.
        if (!from.is_open()) {
            return false;
        }
        // The mutex is held while the sink runs, so a sink that calls register_device or has_sink
        // from here would block on it.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_devices.find(peer);
        if (found != m_devices.end()) {
            if (const auto sink = found->second.lock()) {
                sink->on_event_topic(message.topic.data(), message.topic.size(),
                                     message.message.data(), message.message.size());
            }
        }
        return true;
    });
}

size_t notify_server::session_count()
{
    size_t count = 0;
    // Read on the loop thread, where the session list is changed.
    run_on_loop(m_context, m_served(), [this, &count] { count = m_sessions.size(); });
    return count;
}

}  // namespace kq_onvifs
