/*
 * Carries RTSP over a plain TCP socket or through an HTTP or HTTPS tunnel, with every step run on
 * one strand. Each public method of `connection` posts its work to the strand and calls the
 * matching do_ method. Every completion checks `m_closed`, so once close has run no handler is
 * called again. A watchdog timer counts ticks with no completed read or write and calls the
 * timeout callback when the count reaches its limit, unless the stream is paused. For the tunnel,
 * `connection_http` opens two `conn_impl` links that share one cookie; reads go through
 * `get_channel()` and writes through `post_channel()`.
 */
#include "onvif/rtsp/connection.h"

#include "onvif/rtsp/client_param.h"
#include "onvif/rtsp/message_reader.h"
#include "platform/KqTlsPolicy.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/format.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace rtsp {
namespace client {

namespace {

// Runs `f` on the strand of `strand`: at once when already there, else posted.
template <class F>
void on_strand(const cpu_strand& strand, F&& f)
{
    strand.dispatch(std::forward<F>(f));
}

// A completion bound to the strand, so that it and every intermediate step of a composed
// operation run there.
template <class F>
auto bound_to_strand(const cpu_strand& strand, F&& f)
{
    return boost::asio::bind_executor(*strand.get_strand(), std::forward<F>(f));
}

// `%1%` takes the request path and `%2%` the session cookie; the POST below carries the same
// cookie, which pairs the two links of one tunnel at the server.
const char kGetPattern[] =
    "GET %1% HTTP/1.0\r\nCSeq: 1\r\nx-sessioncookie: %2%\r\nAccept: application/x-rtsp-tunnelled\r\n"
    "Cache-Control: no-cache\r\nPragma: no-cache\r\n\r\n";
const char kPostPattern[] =
    "POST %1% HTTP/1.0\r\nCSeq: 1\r\nx-sessioncookie: %2%\r\nContent-Type: "
    "application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
    "Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n";

}  // namespace

// One generator serves every call; it is made on first use under the mutex and is never freed. Any
// exception, from making it or from drawing a UUID, yields an empty string, which do_connect
// reports as io_error.
std::string make_tunnel_cookie()
{
    static std::mutex lock;
    static boost::uuids::random_generator* generator = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    try {
        if (generator == nullptr) {
            generator = new boost::uuids::random_generator();
        }
        return boost::uuids::to_string((*generator)());
    } catch (const std::exception&) {
        return std::string();
    }
}

// connection

std::shared_ptr<connection> connection::create(int transport, timeout_callback on_timeout,
                                               watchdog_settings watchdog,
                                               std::optional<cpu_strand> strand)
{
    // Without a strand, a default `cpu_strand` is made; the resolver, socket and watchdog are all
    // built on that strand's context.
    return std::shared_ptr<connection>(new connection(transport, std::move(on_timeout), watchdog,
                                                      strand ? std::move(*strand) : cpu_strand()));
}

connection::connection(int transport, timeout_callback on_timeout, watchdog_settings watchdog,
                       cpu_strand strand)
    : m_strand(std::move(strand)), m_transport(transport), m_resolver(m_strand.context()),
      m_socket(m_strand.context()), m_watchdog(m_strand.context()), m_watchdog_settings(watchdog),
      m_on_timeout(std::move(on_timeout))
{
}

connection::~connection() = default;

void connection::connect(const std::string& host, const std::string& port, const std::string& path,
                         connect_handler handler)
{
    // The captured `self` keeps the connection alive until the posted work has run.
    auto self = shared_from_this();
    on_strand(m_strand, [self, host, port, path, handler = std::move(handler)]() mutable {
        self->do_connect(host, port, path, std::move(handler));
    });
}

void connection::do_connect(const std::string& host, const std::string& port,
                            const std::string& path, connect_handler handler)
{
    // After close, connect does nothing and the handler is dropped without being called.
    if (m_closed) {
        return;
    }
    // Only the first connect arms the watchdog, so idle ticks are counted from then on, even while
    // connecting.
    if (!m_watchdog_started) {
        m_watchdog_started = true;
        arm_watchdog();
    }
    auto self = shared_from_this();
    if (m_transport == transport_http || m_transport == transport_https) {
        std::string cookie = make_tunnel_cookie();
        if (cookie.empty()) {
            handler(boost::system::errc::make_error_code(boost::system::errc::io_error), false);
            return;
        }
        // Setting `m_http` switches read, write and cancel_reads over to the tunnel links.
        m_http = std::make_shared<connection_http>(m_strand, std::move(cookie));
        m_http->start(host, port, path, m_transport == transport_https,
                      [self, handler](const boost::system::error_code& error, bool flag) {
                          if (!self->m_closed) {
                              handler(error, flag);
                          }
                      });
        return;
    }
    m_resolver.async_resolve(
        host, port,
        bound_to_strand(
            m_strand, [self, handler](const boost::system::error_code& error,
                                      const boost::asio::ip::tcp::resolver::results_type& found) {
                if (self->m_closed) {
                    return;
                }
                // An empty result without an error reports the flag set; an error reports it
                // clear. Either way the handler runs before the connection closes itself.
                if (error || found.empty()) {
                    handler(error, !error);
                    self->do_close();
                    return;
                }
                boost::asio::async_connect(
                    self->m_socket, found,
                    bound_to_strand(self->m_strand,
                                    [self, handler](const boost::system::error_code& error,
                                                    const boost::asio::ip::tcp::endpoint&) {
                                        // A failed connect is reported with the flag clear, and
                                        // the socket is left open for the caller to close.
                                        if (!self->m_closed) {
                                            handler(error, false);
                                        }
                                    }));
            }));
}

void connection::read(void* data, std::size_t size, io_handler handler)
{
    auto self = shared_from_this();
    on_strand(m_strand, [self, data, size, handler = std::move(handler)]() mutable {
        self->do_read(data, size, std::move(handler));
    });
}

void connection::do_read(void* data, std::size_t size, io_handler handler)
{
    if (m_closed) {
        return;
    }
    auto self = shared_from_this();
    // Any completion, error included, resets the idle count; completions that arrive after close
    // are dropped.
    io_handler done = [self, handler = std::move(handler)](const boost::system::error_code& error,
                                                           std::size_t bytes) {
        if (self->m_closed) {
            return;
        }
        self->m_idle = 0;
        handler(error, bytes);
    };
    if (m_http) {
        // Before the tunnel has its GET link the read fails with not_connected, posted so that the
        // handler never runs inside read().
        if (!m_http->get_channel()) {
            m_strand.post([done] { done(boost::asio::error::not_connected, 0); });
            return;
        }
        m_http->get_channel()->read(data, size, std::move(done));
        return;
    }
    // May deliver fewer bytes than `size`; the handler gets the count actually read.
    m_socket.async_read_some(boost::asio::buffer(data, size),
                             bound_to_strand(m_strand, std::move(done)));
}

void connection::write(const void* data, std::size_t size, io_handler handler)
{
    auto self = shared_from_this();
    on_strand(m_strand, [self, data, size, handler = std::move(handler)]() mutable {
        self->do_write(data, size, std::move(handler));
    });
}

void connection::do_write(const void* data, std::size_t size, io_handler handler)
{
    if (m_closed) {
        return;
    }
    auto self = shared_from_this();
    io_handler done = [self, handler = std::move(handler)](const boost::system::error_code& error,
                                                           std::size_t bytes) {
        if (self->m_closed) {
            return;
        }
        self->m_idle = 0;
        handler(error, bytes);
    };
    if (m_http) {
        if (!m_http->post_channel()) {
            m_strand.post([done] { done(boost::asio::error::not_connected, 0); });
            return;
        }
        m_http->post_channel()->write(data, size, std::move(done));
        return;
    }
    // Completes only once all `size` bytes are written or on an error, so `data` must stay valid
    // until then.
    boost::asio::async_write(m_socket, boost::asio::buffer(data, size),
                             bound_to_strand(m_strand, std::move(done)));
}

void connection::close(std::function<void()> closed)
{
    auto self = shared_from_this();
    on_strand(m_strand, [self, closed = std::move(closed)] {
        self->do_close();
        if (closed) {
            closed();
        }
    });
}

// Runs once. Cancelling and closing make pending operations complete with an error, and the
// wrappers drop those completions because `m_closed` is already set. Resetting `m_on_timeout`
// releases the callback.
void connection::do_close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    boost::system::error_code ignored;
    m_resolver.cancel();
    m_watchdog.cancel();
    m_socket.close(ignored);
    m_on_timeout.reset();
    if (m_http) {
        m_http->close();
    }
}

// On a plain socket, cancel aborts every pending operation, a pending write included; through the
// tunnel only the GET link is cancelled.
void connection::cancel_reads()
{
    auto self = shared_from_this();
    on_strand(m_strand, [self] {
        if (self->m_closed) {
            return;
        }
        boost::system::error_code ignored;
        if (self->m_http) {
            if (self->m_http->get_channel()) {
                self->m_http->get_channel()->cancel();
            }
        } else {
            self->m_socket.cancel(ignored);
        }
    });
}

// Ignored after close. It does not re-arm a watchdog that has stopped.
void connection::set_timeout_callback(timeout_callback on_timeout)
{
    auto self = shared_from_this();
    on_strand(m_strand, [self, on_timeout = std::move(on_timeout)]() mutable {
        if (!self->m_closed) {
            self->m_on_timeout = std::move(on_timeout);
        }
    });
}

// Both pause and resume restart the idle count from 0.
void connection::set_paused(bool paused)
{
    auto self = shared_from_this();
    on_strand(m_strand, [self, paused] {
        self->m_paused = paused;
        self->m_idle = 0;
    });
}

void connection::reset_idle()
{
    auto self = shared_from_this();
    on_strand(m_strand, [self] { self->m_idle = 0; });
}

void connection::arm_watchdog()
{
    auto self = shared_from_this();
    m_watchdog.expires_after(m_watchdog_settings.tick);
    // The error is ignored: the wait is cancelled only by do_close, which sets `m_closed` first,
    // so on_watchdog then returns at once.
    m_watchdog.async_wait(bound_to_strand(
        m_strand, [self](const boost::system::error_code&) { self->on_watchdog(); }));
}

void connection::on_watchdog()
{
    if (m_closed) {
        return;
    }
    // With idle_limit 3, ticks one and two re-arm the timer, and the third tick without I/O
    // reaches 3 and goes on to the timeout; a limit of 0 or 1 times out on every tick.
    if (++m_idle < m_watchdog_settings.idle_limit) {
        arm_watchdog();
        return;
    }
    // Without a callback the timer is not re-armed, and watching stops for good.
    if (!m_on_timeout) {
        return;
    }
    // Watching goes on: a paused stream may stay silent and is watched again after resume,
    // and a report that reached a session just paused must not end the watch.
    m_idle = 0;
    arm_watchdog();
    if (!m_paused) {
        // The local copy keeps the callback alive even if the call resets or replaces
        // `m_on_timeout`, as close() does.
        const timeout_callback call = m_on_timeout;
        (*call)();
    }
}

// connection_http

connection_http::connection_http(cpu_strand strand, std::string cookie)
    : m_strand(std::move(strand)), m_cookie(std::move(cookie))
{
}

connection_http::~connection_http() = default;

// Both links get the same host, port and TLS choice; step then runs the setup sequence from
// position 0.
void connection_http::start(const std::string& host, const std::string& port,
                            const std::string& path, bool tls, connect_handler done)
{
    m_path = path;
    m_get = std::make_shared<conn_impl>(m_strand, host, port, tls);
    m_post = std::make_shared<conn_impl>(m_strand, host, port, tls);
    m_done = std::move(done);
    m_position = 0;
    step(boost::system::error_code(), false);
}

void connection_http::step(const boost::system::error_code& error, bool flag)
{
    if (m_closed) {
        return;
    }
    // The sequence is: connect GET, send the GET request, read its answer head, connect POST, send
    // the POST request, and finish at 5. An error or a set flag ends it early. `done` is moved out
    // so that it runs at most once.
    if (error || flag || m_position == 5) {
        connect_handler done = std::move(m_done);
        m_done = nullptr;
        if (done) {
            done(error, flag);
        }
        return;
    }
    auto self = shared_from_this();
    auto next = [self](const boost::system::error_code& e) { self->step(e, false); };
    // The position is advanced before the operation starts, so its completion enters the next
    // case.
    switch (m_position++) {
    case 0:
        m_get->connect([self](const boost::system::error_code& e, bool no_address) {
            self->step(e, no_address);
        });
        return;
    case 1: m_get->write_text((boost::format(kGetPattern) % m_path % m_cookie).str(), next); return;
    case 2:
        // A failed read and a refusal both fail the tunnel with the flag and no error.
        m_get->read_head([self](const boost::system::error_code&, bool accepted) {
            self->step(boost::system::error_code(), !accepted);
        });
        return;
    case 3:
        m_post->connect([self](const boost::system::error_code& e, bool no_address) {
            self->step(e, no_address);
        });
        return;
    case 4:
        m_post->write_text((boost::format(kPostPattern) % m_path % m_cookie).str(), next);
        return;
    default: return;
    }
}

void connection_http::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_get) {
        m_get->close();
    }
    if (m_post) {
        m_post->close();
    }
    // Dropping `m_done` releases the handler, which holds the owning connection and so would
    // otherwise keep it and this object alive.
    m_done = nullptr;
}

// connection_http::conn_impl

connection_http::conn_impl::conn_impl(cpu_strand strand, std::string host, std::string port,
                                      bool tls)
    : m_strand(std::move(strand)), m_resolver(m_strand.context()), m_socket(m_strand.context()),
      m_tls_flag(tls), m_host(std::move(host)), m_port(std::move(port))
{
    // Each link has its own TLS context and stream.
    if (m_tls_flag) {
        // Devices present self-signed certificates: the peer is not verified.
        m_tls_context.emplace(boost::asio::ssl::context::tls_client);
        m_tls_context->set_verify_mode(boost::asio::ssl::verify_none);
        // Before the stream: it takes the context's suites and groups when it is made.
        m_tls_policy_applied = kq_platform::ApplyTlsClientPolicy(m_tls_context->native_handle());
        m_tls.emplace(m_strand.context(), *m_tls_context);
    }
}

connection_http::conn_impl::~conn_impl() = default;

void connection_http::conn_impl::connect(connect_handler handler)
{
    auto self = shared_from_this();
    m_resolver.async_resolve(
        m_host, m_port,
        bound_to_strand(
            m_strand, [self, handler](const boost::system::error_code& error,
                                      const boost::asio::ip::tcp::resolver::results_type& found) {
                if (self->m_closed) {
                    return;
                }
                if (error || found.empty()) {
                    // Unlike connection::do_connect, a failure here does not close the link; step
                    // passes it on to the tunnel's handler.
                    handler(error, !error);
                    return;
                }
                // The TCP connect always goes on the socket itself; with TLS the handshake follows
                // on success.
                auto& socket = self->m_tls ? self->m_tls->next_layer() : self->m_socket;
                boost::asio::async_connect(
                    socket, found,
                    bound_to_strand(self->m_strand,
                                    [self, handler](const boost::system::error_code& error,
                                                    const boost::asio::ip::tcp::endpoint&) {
                                        if (self->m_closed) {
                                            return;
                                        }
                                        if (error || !self->m_tls) {
                                            handler(error, false);
                                            return;
                                        }
                                        self->handshake(handler);
                                    }));
            }));
}

void connection_http::conn_impl::handshake(connect_handler handler)
{
    if (!m_tls_policy_applied) {
        handler(boost::asio::error::no_protocol_option, false);
        return;
    }
    // Sends the host name as SNI; a failure is only printed and the handshake still goes ahead.
    if (SSL_set_tlsext_host_name(m_tls->native_handle(), m_host.c_str()) != 1) {
        std::fputs("SSL_set_tlsext_host_name fail", stdout);
    }
    auto self = shared_from_this();
    m_tls->async_handshake(
        boost::asio::ssl::stream_base::client,
        bound_to_strand(m_strand, [self, handler](const boost::system::error_code& e) {
            if (self->m_closed) {
                return;
            }
            if (e) {
                // OpenSSL's reason, such as no key exchange both sides take.
                std::printf("SSL handshake fail: %s\n", e.message().c_str());
            }
            handler(e, false);
        }));
}

void connection_http::conn_impl::write_text(
    std::string text, std::function<void(const boost::system::error_code&)> done)
{
    // Kept in a member because the async write needs the bytes to stay alive until it completes.
    m_text = std::move(text);
    auto self = shared_from_this();
    write(m_text.data(), m_text.size(),
          [self, done](const boost::system::error_code& error, std::size_t) { done(error); });
}

void connection_http::conn_impl::read_head(
    std::function<void(const boost::system::error_code&, bool)> done)
{
    // Each read of the head appends after `m_head_fill` and can fill the buffer up to
    // `kTunnelHeadLimit` bytes in all.
    m_head.assign(kTunnelHeadLimit, '\0');
    m_head_fill = 0;
    m_head_done = std::move(done);
    read_head_more();
}

void connection_http::conn_impl::read_head_more()
{
    auto self = shared_from_this();
    auto on_read = [self](const boost::system::error_code& error, std::size_t bytes) {
        if (self->m_closed) {
            return;
        }
        // The handler is moved out first, so it runs at most once.
        auto finish = [&](const boost::system::error_code& e, bool accepted) {
            auto done = std::move(self->m_head_done);
            self->m_head_done = nullptr;
            if (done) {
                done(e, accepted);
            }
        };
        if (error) {
            finish(error, false);
            return;
        }
        self->m_head_fill += bytes;
        std::size_t head_length = 0;
        // With a head of 120 bytes and 150 bytes received, the 30 bytes after the head are kept as
        // leftover for the first read(); refused and too_long both fail with no error.
        switch (examine_tunnel_head(self->m_head.data(), self->m_head_fill, head_length)) {
        case tunnel_head_verdict::need_more: self->read_head_more(); return;
        case tunnel_head_verdict::accepted:
            self->m_leftover.assign(self->m_head.data() + head_length,
                                    self->m_head_fill - head_length);
            finish(boost::system::error_code(), true);
            return;
        case tunnel_head_verdict::refused:
        case tunnel_head_verdict::too_long: finish(boost::system::error_code(), false); return;
        }
    };
    auto buffer = boost::asio::buffer(&m_head[m_head_fill], kTunnelHeadLimit - m_head_fill);
    if (m_tls) {
        m_tls->async_read_some(buffer, bound_to_strand(m_strand, std::move(on_read)));
    } else {
        m_socket.async_read_some(buffer, bound_to_strand(m_strand, std::move(on_read)));
    }
}

void connection_http::conn_impl::read(void* data, std::size_t size, io_handler handler)
{
    if (m_closed) {
        return;
    }
    // Example: with 30 leftover bytes and size 16, 16 are copied and 14 stay for the next read. A
    // read of size 0 skips the leftover and goes to the socket.
    if (!m_leftover.empty() && size > 0) {
        // Bytes that came with the answer head go first.
        const std::size_t n = std::min(size, m_leftover.size());
        std::memcpy(data, m_leftover.data(), n);
        m_leftover.erase(0, n);
        auto self = shared_from_this();
        // Posted rather than called directly, so the handler never runs inside read().
        m_strand.post([self, handler, n] {
            if (!self->m_closed) {
                handler(boost::system::error_code(), n);
            }
        });
        return;
    }
    auto self = shared_from_this();
    auto done = [self, handler](const boost::system::error_code& error, std::size_t bytes) {
        if (!self->m_closed) {
            handler(error, bytes);
        }
    };
    if (m_tls) {
        m_tls->async_read_some(boost::asio::buffer(data, size),
                               bound_to_strand(m_strand, std::move(done)));
    } else {
        m_socket.async_read_some(boost::asio::buffer(data, size),
                                 bound_to_strand(m_strand, std::move(done)));
    }
}

void connection_http::conn_impl::write(const void* data, std::size_t size, io_handler handler)
{
    if (m_closed) {
        return;
    }
    auto self = shared_from_this();
    auto done = [self, handler](const boost::system::error_code& error, std::size_t bytes) {
        if (!self->m_closed) {
            handler(error, bytes);
        }
    };
    if (m_tls) {
        boost::asio::async_write(*m_tls, boost::asio::buffer(data, size),
                                 bound_to_strand(m_strand, std::move(done)));
    } else {
        boost::asio::async_write(m_socket, boost::asio::buffer(data, size),
                                 bound_to_strand(m_strand, std::move(done)));
    }
}

// Cancels pending operations on the TCP socket, which is the stream's lower layer when TLS is
// used.
void connection_http::conn_impl::cancel()
{
    boost::system::error_code ignored;
    if (m_tls) {
        m_tls->next_layer().cancel(ignored);
    } else {
        m_socket.cancel(ignored);
    }
}

void connection_http::conn_impl::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    boost::system::error_code ignored;
    m_resolver.cancel();
    // Both sockets are closed, whichever one the link used; dropping `m_head_done` ends any head
    // read still waiting.
    m_socket.close(ignored);
    if (m_tls) {
        m_tls->next_layer().close(ignored);
    }
    m_head_done = nullptr;
}

}  // namespace client
}  // namespace rtsp
