#pragma once

// The byte pipe of one RTSP session: plain TCP, or RTSP tunnelled in HTTP (a GET channel that
// brings the device's data and a POST channel that takes the requests), optionally inside TLS.
// Connect, read and write look the same whatever the transport. A watchdog reports a connection
// on which no read or write has completed for its idle limit of ticks.
//
// Every operation runs on the connection's strand of the client pool (posted there when called
// from elsewhere). Completions are called on the connection's strand, only while the connection
// is not closed. A session gives the connection its own strand, so that a read goes from the
// socket to the session's handler without a hop between strands; a caller with another strand
// has the completions post themselves there.

#include "onvif/buffer/hl_strand.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rtsp {
namespace client {

using cpu_strand = hl::strand::basic<hl::strand::__cpu_tag>;

// A new session cookie of the HTTP tunnel: a random (version 4) UUID from the operating system's
// random source, as 36 lower-case characters with hyphens.
std::string make_tunnel_cookie();

struct watchdog_settings
{
    std::chrono::steady_clock::duration tick = std::chrono::seconds(1);
    unsigned idle_limit = 10;
};

using connect_handler = std::function<void(const boost::system::error_code&, bool no_address)>;
using io_handler = std::function<void(const boost::system::error_code&, std::size_t)>;

class connection_http;

class connection : public std::enable_shared_from_this<connection>
{
public:
    using timeout_callback = std::shared_ptr<std::function<void()>>;

    // `transport` is a client_param transport value; `on_timeout` may be empty. The connection
    // runs on `strand` (a strand of its own when none is given).
    static std::shared_ptr<connection> create(int transport, timeout_callback on_timeout,
                                              watchdog_settings watchdog = watchdog_settings(),
                                              std::optional<cpu_strand> strand = std::nullopt);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Sets up the transport to host and port (the tunnel's requests go to `path`) and starts
    // the watchdog. `no_address` is set when the name resolved to nothing, or when a tunnel's
    // GET was not answered with 200 (its error code is then clear).
    void connect(const std::string& host, const std::string& port, const std::string& path,
                 connect_handler handler);
    // One read of at most `size` bytes into `data`.
    void read(void* data, std::size_t size, io_handler handler);
    // Writes all `size` bytes of `data`; they must stay valid until the completion.
    void write(const void* data, std::size_t size, io_handler handler);
    // Closes everything; nothing once closed. Pending completions are not called. `closed`,
    // when given, runs on the connection's strand once the sockets are closed (also when they
    // were closed before).
    void close(std::function<void()> closed = nullptr);

    // Ends the reads under way (they complete with operation_aborted) and keeps the
    // connection open: a session that takes the connection over reads from then on.
    void cancel_reads();
    // The callable the watchdog calls from now on (a session that takes the connection over).
    void set_timeout_callback(timeout_callback on_timeout);

    // At each idle limit the watchdog reports and starts counting again (the owner ends it by
    // closing); in paused mode it only starts counting again.
    void set_paused(bool paused);
    void reset_idle();

    int transport() const { return m_transport; }

private:
    connection(int transport, timeout_callback on_timeout, watchdog_settings watchdog,
               cpu_strand strand);

    void do_connect(const std::string& host, const std::string& port, const std::string& path,
                    connect_handler handler);
    void do_read(void* data, std::size_t size, io_handler handler);
    void do_write(const void* data, std::size_t size, io_handler handler);
    void do_close();
    void arm_watchdog();
    void on_watchdog();

    cpu_strand m_strand;
    const int m_transport;
    bool m_closed = false;
    bool m_paused = false;
    boost::asio::ip::tcp::resolver m_resolver;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_watchdog;
    bool m_watchdog_started = false;
    unsigned m_idle = 0;
    const watchdog_settings m_watchdog_settings;
    timeout_callback m_on_timeout;
    std::shared_ptr<connection_http> m_http;
};

// The HTTP tunnel of a connection: its two channels and their set-up. Runs on the strand of the
// connection that owns it.
class connection_http : public std::enable_shared_from_this<connection_http>
{
public:
    class conn_impl;

    connection_http(cpu_strand strand, std::string cookie);
    ~connection_http();

    // Connects the GET channel, sends its request, reads its answer head (accepted only with
    // status 200), connects the POST channel and sends its request. `done` gets the first error,
    // or no error with the flag set when the GET answer refused the tunnel.
    void start(const std::string& host, const std::string& port, const std::string& path, bool tls,
               connect_handler done);
    void close();

    const std::shared_ptr<conn_impl>& get_channel() const { return m_get; }
    const std::shared_ptr<conn_impl>& post_channel() const { return m_post; }
    const std::string& cookie() const { return m_cookie; }

private:
    void step(const boost::system::error_code& error, bool flag);

    cpu_strand m_strand;
    bool m_closed = false;
    std::shared_ptr<conn_impl> m_get;
    std::shared_ptr<conn_impl> m_post;
    std::string m_path;
    std::string m_cookie;
    connect_handler m_done;
    int m_position = 0;
};

// One channel of the tunnel: a TCP connection, or a TLS stream over one.
class connection_http::conn_impl : public std::enable_shared_from_this<conn_impl>
{
public:
    conn_impl(cpu_strand strand, std::string host, std::string port, bool tls);
    ~conn_impl();

    // Resolve, connect and, with TLS, the handshake (the host sent as server name, the
    // certificate not checked).
    void connect(connect_handler handler);
    // Writes the whole text, which the channel keeps until done.
    void write_text(std::string text, std::function<void(const boost::system::error_code&)> done);
    // Reads an HTTP answer head; `done` gets true for a head with status 200. The bytes after
    // the head are kept and delivered by the first read.
    void read_head(std::function<void(const boost::system::error_code&, bool accepted)> done);
    void cancel();
    void read(void* data, std::size_t size, io_handler handler);
    void write(const void* data, std::size_t size, io_handler handler);
    void close();

private:
    // The TLS handshake after the connect (the host sent as server name).
    void handshake(connect_handler handler);
    void read_head_more();

    cpu_strand m_strand;
    bool m_closed = false;
    boost::asio::ip::tcp::resolver m_resolver;
    boost::asio::ip::tcp::socket m_socket;
    const bool m_tls_flag;
    std::optional<boost::asio::ssl::context> m_tls_context;
    // False when the context did not take the key exchange policy: no handshake is tried then.
    bool m_tls_policy_applied = false;
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> m_tls;
    std::string m_host;
    std::string m_port;
    std::string m_text;
    std::string m_head;
    std::size_t m_head_fill = 0;
    std::string m_leftover;
    std::function<void(const boost::system::error_code&, bool)> m_head_done;
};

}  // namespace client
}  // namespace rtsp
