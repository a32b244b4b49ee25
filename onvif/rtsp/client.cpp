/*
 * Runs an RTSP client session. The client swaps in a new client_impl on each start; the impl owns
 * the current process and reconnects after a delay when that process closes. Each process drives
 * one connection through the options, describe, setup and play exchanges as a stackless coroutine,
 * then turns the received media into frames. All state of an impl or a process is touched on its
 * strand, and completions are wrapped so that they land there. A session_gate shared by every
 * process of one start passes frames to the writer and tracks connections, so that close and
 * restart can shut them all at once; pause and resume hand a live connection from a paused process
 * to a fresh one.
 */
#include "onvif/rtsp/client.h"

#include "onvif/buffer/stream_manager.h"
#include "onvif/rtsp/digest_auth.h"
#include "onvif/rtsp/message_reader.h"
#include "onvif/rtsp/request_builder.h"
#include "onvif/rtsp/text_utils.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <utility>

namespace rtsp {
namespace client {

namespace {

// Starting size of a receive buffer; read_at doubles it when it fills, up to kMaxReceiveBuffer.
constexpr std::size_t kInitialBuffer = 1638400;

// A completion that runs on the strand: called elsewhere, it posts itself there. (An executor
// binder would not do: the connection calls its completions directly, on its own strand.)
template <class F>
auto wrapped_for_strand(const cpu_strand& strand, F&& f)
{
    return strand.wrap(std::forward<F>(f));
}

std::chrono::steady_clock::duration heartbeat_wait(const client_timing& timing, unsigned seconds)
{
    // Without a heartbeat hook, the keep-alive interval is simply the session's own number of
    // seconds.
    return timing.heartbeat ? timing.heartbeat(seconds) : std::chrono::seconds(seconds);
}

// Counts the steps of a close down to zero; the closing thread waits for that.
class close_latch
{
public:
    explicit close_latch(std::size_t steps) : m_left(steps) {}

    void count_down()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The m_left > 0 guard keeps extra count_downs from wrapping the unsigned count, and only
        // the step that reaches zero wakes the waiters.
        if (m_left > 0 && --m_left == 0) {
            m_done.notify_all();
        }
    }
    void wait_for(std::chrono::steady_clock::duration bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns once the bound passes even if steps remain, so a close never waits longer than
        // the bound it is given.
        m_done.wait_for(lock, bound, [this] { return m_left == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::size_t m_left;
};

// What a paused session handed over when no session takes it.
void drop_hand_over(client::process::hand_over& from)
{
    // Releasing the nonce balances the hold_nonce in stop_for_resume when no session takes the
    // hand-over.
    if (from.link) {
        from.link->close();
        from.link.reset();
    }
    release_nonce(from.nonce_key);
}

}  // namespace

// session_gate

void session_gate::write(const kq_buffer::frame_piece* pieces, std::size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Frames written after shut are dropped, because m_open and m_writer are cleared under the
    // same lock.
    if (m_open && m_writer != nullptr) {
        m_writer->write(pieces, count);
    }
}

bool session_gate::add_link(const std::shared_ptr<connection>& link)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        return false;
    }
    // Expired links are pruned on each add, so the list does not grow with every reconnect.
    m_links.erase(std::remove_if(m_links.begin(), m_links.end(),
                                 [](const std::weak_ptr<connection>& l) { return l.expired(); }),
                  m_links.end());
    m_links.push_back(link);
    return true;
}

std::vector<std::shared_ptr<connection>> session_gate::shut()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A closed gate refuses new links, so a process that starts afterwards closes its own
    // connection.
    m_open = false;
    m_writer = nullptr;
    std::vector<std::shared_ptr<connection>> alive;
    // Only links still alive are returned; the caller closes them after the lock is released.
    for (const std::weak_ptr<connection>& l : m_links) {
        if (auto link = l.lock()) {
            alive.push_back(std::move(link));
        }
    }
    m_links.clear();
    return alive;
}

// client

std::shared_ptr<client> client::create(client_timing timing)
{
    // Built as a shared_ptr because start, command and close all call shared_from_this.
    return std::shared_ptr<client>(new client(std::move(timing)));
}

client::client(client_timing timing) : m_timing(std::move(timing)) {}

client::~client()
{
    // The last reference may go on a pool thread: nothing is waited for here.
    if (m_gate) {
        // The connections are closed without the completion wait that close() performs.
        for (const auto& link : m_gate->shut()) {
            link->close();
        }
    }
    if (m_impl) {
        m_impl->close();
    }
}

void client::start(const client_param& param)
{
    auto gate = std::make_shared<session_gate>(param.writer);
    std::shared_ptr<session_gate> old;
    {
        std::lock_guard<std::mutex> lock(m_gate_mutex);
        // The old gate is swapped out under the lock and then shut, so frames from a previous
        // start stop reaching the writer before the new impl exists.
        old = std::move(m_gate);
        m_gate = gate;
    }
    if (old) {
        for (const auto& link : old->shut()) {
            link->close();
        }
    }
    auto self = shared_from_this();
    // The impl swap runs on the client's strand, in order with the command and close calls
    // dispatched there.
    m_strand.dispatch([self, param, gate] {
        if (self->m_impl) {
            self->m_impl->close();
        }
        // Each start gets a fresh client_impl; the previous one has already been told to close.
        self->m_impl = std::make_shared<client_impl>(self->m_timing);
        self->m_impl->start(param, gate);
    });
}

void client::command(int value)
{
    auto self = shared_from_this();
    m_strand.dispatch([self, value] {
        if (self->m_impl) {
            self->m_impl->command(value);
        }
    });
}

void client::close()
{
    std::shared_ptr<session_gate> gate;
    {
        std::lock_guard<std::mutex> lock(m_gate_mutex);
        gate = std::move(m_gate);
    }
    // From here on no frame, no report and no new connection; every connection a session of
    // this start made is closed, whichever session holds it now (a resumed one, one that a
    // pause met while it was still connecting).
    std::vector<std::shared_ptr<connection>> links;
    if (gate) {
        links = gate->shut();
    }
    // One step for each live connection plus one for the impl; e.g. two links give a latch of
    // three.
    auto latch = std::make_shared<close_latch>(links.size() + 1);
    for (const auto& link : links) {
        link->close([latch] { latch->count_down(); });
    }
    auto self = shared_from_this();
    m_strand.dispatch([self, latch] {
        if (self->m_impl) {
            self->m_impl->close([latch] { latch->count_down(); });
            self->m_impl.reset();
        } else {
            // With no impl, its step is counted down at once so that the latch can still reach
            // zero.
            latch->count_down();
        }
    });
    // On a pool thread the wait could hold up the strands it waits for; a stopped pool runs
    // nothing until it starts again.
    if (!m_strand.context().get_executor().running_in_this_thread() &&
        m_strand.get_pool().worker_count() > 0) {
        // The wait happens only off the strand's own thread and only while the pool has workers;
        // otherwise close returns at once and the steps finish later.
        latch->wait_for(m_timing.close_wait);
    }
}

// client_impl

client::client_impl::client_impl(const client_timing& timing)
    : m_timing(timing), m_reconnect(m_strand.context())
{
}

void client::client_impl::start(const client_param& param, std::shared_ptr<session_gate> gate)
{
    auto self = shared_from_this();
    m_strand.dispatch([self, param, gate = std::move(gate)] {
        // Needed because close may have been dispatched before this runs.
        if (self->m_closed) {
            return;
        }
        self->m_param = param;
        self->m_gate = gate;
        self->connect();
    });
}

void client::client_impl::connect()
{
    auto self = shared_from_this();
    m_strand.dispatch([self] {
        if (self->m_closed) {
            return;
        }
        auto weak = std::weak_ptr<client_impl>(self);
        // holder is filled once the process exists, so the close callback can find its process
        // without holding a strong reference to it.
        auto holder = std::make_shared<std::weak_ptr<process>>();
        auto session =
            std::make_shared<process>(self->m_param, self->m_gate, self->m_timing,
                                      [weak, holder, strand = self->m_strand](error_type reason) {
                                          // Posted, not run inline: the process calls this from
                                          // inside its own close, and on_process_close stops and
                                          // resets that process.
                                          strand.post([weak, holder, reason] {
                                              auto owner = weak.lock();
                                              auto from = holder->lock();
                                              if (owner && from) {
                                                  owner->on_process_close(from, reason);
                                              }
                                          });
                                      });
        *holder = session;
        self->m_process = session;
        session->start();
    });
}

void client::client_impl::on_process_close(const std::shared_ptr<process>& from, error_type reason)
{
    // Reports from a process that is no longer current, because a resume or reconnect has replaced
    // it, are ignored.
    if (m_closed || from != m_process) {
        return;
    }
    // Bad credentials, an MD5 challenge that is not allowed, or an outside stop end the impl
    // instead of reconnecting.
    if (reason == error_type::usrpsw || reason == error_type::needmd5 ||
        reason == error_type::outside) {
        close();
        return;
    }
    m_process->stop();
    m_process.reset();
    // After an HTTP or HTTPS tunnel fails, reconnects fall back to plain TCP on port 554.
    if (m_param.transport == transport_http || m_param.transport == transport_https) {
        m_param.transport = transport_tcp;
        m_param.port = "554";
    }
    auto self = shared_from_this();
    m_reconnect.expires_after(m_timing.reconnect_delay);
    // The wait's error is ignored; a cancel from close is caught by the m_closed check.
    m_reconnect.async_wait(wrapped_for_strand(m_strand, [self](const boost::system::error_code&) {
        if (!self->m_closed) {
            self->connect();
        }
    }));
}

void client::client_impl::command(int value)
{
    auto self = shared_from_this();
    m_strand.dispatch([self, value] {
        if (self->m_closed || !self->m_process) {
            return;
        }
        if (value == command_pause) {
            self->m_process->pause();
        } else if (value == command_resume) {
            auto old = self->m_process;
            std::weak_ptr<client_impl> weak = self;
            // done is called only when the process is open and paused; otherwise nothing changes
            // and the current process stays.
            old->stop_for_resume([weak](process::hand_over from, std::shared_ptr<process> paused) {
                auto owner = weak.lock();
                if (!owner) {
                    // Nobody takes the connection: its watchdog would keep it open for good.
                    drop_hand_over(from);
                    return;
                }
                owner->m_strand.post([owner, from = std::move(from), paused]() mutable {
                    // The impl may have closed, or replaced the paused process, while this was
                    // queued; in that case the handed-over connection is closed and its nonce
                    // released.
                    if (owner->m_closed || owner->m_process != paused) {
                        drop_hand_over(from);
                        return;
                    }
                    owner->m_saved_media = from.media;
                    auto weak_owner = std::weak_ptr<client_impl>(owner);
                    auto holder = std::make_shared<std::weak_ptr<process>>();
                    auto session = std::make_shared<process>(
                        owner->m_param, owner->m_gate, owner->m_timing,
                        [weak_owner, holder, strand = owner->m_strand](error_type reason) {
                            strand.post([weak_owner, holder, reason] {
                                auto o = weak_owner.lock();
                                auto s = holder->lock();
                                if (o && s) {
                                    o->on_process_close(s, reason);
                                }
                            });
                        });
                    *holder = session;
                    owner->m_process = session;
                    // take_over must come before start: it moves the new process onto the paused
                    // one's strand and marks the connection as already given, so start does not
                    // connect again.
                    session->take_over(std::move(from), paused);
                    session->start();
                });
            });
        }
    });
}

void client::client_impl::close(std::function<void()> done)
{
    auto self = shared_from_this();
    m_strand.dispatch([self, done = std::move(done)] {
        if (!self->m_closed) {
            // Only the first close stops the process; a later close just runs its done.
            self->m_closed = true;
            self->m_reconnect.cancel();
            if (self->m_process) {
                // done goes to the process so that the latch step counts down only once the
                // process has stopped.
                self->m_process->stop(done);
                self->m_process.reset();
                return;
            }
        }
        if (done) {
            done();
        }
    });
}

// process

client::process::process(const client_param& param, std::shared_ptr<session_gate> gate,
                         const client_timing& timing, close_callback on_close)
    : m_timing(timing), m_session(param, param.channel, param.stream_type),
      m_handler(param.audio != 0), m_param(param), m_gate(std::move(gate)),
      m_on_close(std::move(on_close)), m_on_connect_state(param.on_connect_state),
      m_on_stream_param(param.on_stream_param), m_heartbeat(m_strand.context())
{
}

void client::process::take_over(hand_over from, const std::shared_ptr<process>& old)
{
    // Runs before start, on the creating strand: nothing else touches this session yet. The
    // connection runs on the paused session's strand, and so does this session from now on.
    if (old) {
        m_strand = old->m_strand;
    }
    m_make_connection = false;
    // m_skip_to_play makes run go straight to the play exchange, reusing the paused session's
    // setup.
    m_skip_to_play = true;
    m_connection = std::move(from.link);
    m_session.cseq = from.cseq;
    m_session.param.path = from.base_url;
    m_session.media = from.media;
    m_session.resuming = true;
    m_session.unauthorized = from.unauthorized;
    m_session.challenge = from.challenge;
    m_session.authorization = from.authorization;
    m_session.nonce_key = from.nonce_key;
}

void client::process::start()
{
    auto self = shared_from_this();
    // Posted even when already on the strand, so start never runs inside its caller.
    m_strand.post([self] {
        if (self->m_closed) {
            return;
        }
        std::weak_ptr<process> weak = self;
        // The watchdog callback holds only a weak reference and posts the close to the strand.
        auto on_timeout = std::make_shared<std::function<void()>>([weak] {
            if (auto session = weak.lock()) {
                session->m_strand.post([session] { session->close(error_type::timeout); });
            }
        });
        if (self->m_make_connection) {
            auto link = connection::create(self->m_param.transport, on_timeout,
                                           self->m_timing.watchdog, self->m_strand);
            if (self->m_gate && !self->m_gate->add_link(link)) {
                // The client was closed before this session got going.
                self->m_closed = true;
                link->close();
                return;
            }
            self->m_connection = std::move(link);
        } else {
            if (!self->m_connection) {
                self->close(error_type::neterr);
                return;
            }
            self->m_connection->set_timeout_callback(on_timeout);
            self->m_connection->set_paused(false);
            // A resumed session gets a fresh buffer here; a new connection gets one in
            // on_connected.
            self->m_buffer = std::make_shared<std::vector<std::uint8_t>>(kInitialBuffer);
        }
        self->run();
    });
}

void client::process::stop(std::function<void()> done)
{
    auto self = shared_from_this();
    m_strand.dispatch([self, done = std::move(done)] {
        if (self->m_state == step_paused && !self->m_closed) {
            // Paused, close() does nothing; the owner's stop still ends the connection.
            self->shut(false, error_type::outside);
        } else {
            // An outside close does not call m_on_close, so the impl gets no report of a stop it
            // asked for itself.
            self->close(error_type::outside);
        }
        if (done) {
            done();
        }
    });
}

void client::process::stop_for_resume(std::function<void(hand_over, std::shared_ptr<process>)> done)
{
    auto self = shared_from_this();
    m_strand.dispatch([self, done = std::move(done)] {
        if (self->m_closed || self->m_state != step_paused) {
            return;
        }
        hand_over from;
        from.link = self->m_connection;
        from.cseq = self->m_session.cseq;
        from.base_url = self->m_session.param.path;
        from.media = self->m_session.copy_media();
        from.unauthorized = self->m_session.unauthorized;
        from.challenge = self->m_session.challenge;
        from.authorization = self->m_session.authorization;
        from.nonce_key = self->m_session.nonce_key;
        // The nonce is held while the connection changes hands; drop_hand_over releases it if no
        // session takes it.
        hold_nonce(from.nonce_key);
        // Marked closed and stripped of its callbacks, so nothing this process does afterwards
        // reaches the impl or the caller; the connection itself stays open for the next session.
        self->m_closed = true;
        self->m_skip_to_play = false;
        self->m_heartbeat.cancel();
        if (self->m_connection) {
            // The reads of this session end before the new session writes anything.
            self->m_connection->cancel_reads();
        }
        self->m_connection.reset();
        self->m_on_close = nullptr;
        self->m_on_connect_state.reset();
        self->m_on_stream_param.reset();
        done(std::move(from), self);
    });
}

void client::process::pause()
{
    auto self = shared_from_this();
    m_strand.dispatch([self] {
        // A pause needs an open connection and happens only once.
        if (self->m_closed || self->m_state == step_paused || !self->m_connection) {
            return;
        }
        self->m_state = step_paused;
        // Set so that a session resumed from this one goes straight to play.
        self->m_skip_to_play = true;
        self->m_heartbeat.cancel();
        self->m_connection->set_paused(true);
        self->exchange(kind_pause);
        // If no read is pending, one is started so that the answer to the pause is still read.
        if (!self->m_reading && self->m_buffer) {
            self->read_at(0);
        }
    });
}

void client::process::close(error_type reason)
{
    // A paused process ignores close, watchdog timeouts included; only stop or stop_for_resume end
    // it.
    if (m_closed || m_state == step_paused) {
        return;
    }
    // notify is false for an outside reason, because whoever stops the process needs no report.
    shut(reason != error_type::outside, reason);
}

void client::process::shut(bool notify, error_type reason)
{
    m_closed = true;
    m_skip_to_play = false;
    if (notify) {
        if (m_on_close) {
            m_on_close(reason);
        }
        // Reasons other than these three are reported as other, e.g. a timeout.
        const connect_state state = reason == error_type::needmd5  ? connect_state::needmd5
                                    : reason == error_type::usrpsw ? connect_state::usrpsw
                                    : reason == error_type::bigframe
                                        ? connect_state::frame_too_large
                                        : connect_state::other;
        if (m_on_connect_state && *m_on_connect_state) {
            report([&] { (*m_on_connect_state)(state); });
        }
    }
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
    m_heartbeat.cancel();
    // The callbacks are dropped at the end, so a later shut has nothing left to call.
    m_on_close = nullptr;
    m_on_connect_state.reset();
    m_on_stream_param.reset();
}

#include <boost/asio/yield.hpp>

void client::process::run()
{
    // run resumes the coroutine at its last yield; each yield starts an async step whose
    // completion calls run again, through on_connected, on_answer or on_read.
    if (m_closed || m_state == step_paused) {
        return;
    }
    reenter(m_coroutine)
    {
        if (!m_skip_to_play) {
            // The connect completion goes through on_connected, which allocates the buffer and
            // reenters run.
            yield m_connection->connect(
                m_param.host, m_param.port, m_param.path,
                wrapped_for_strand(m_strand,
                                   [self = shared_from_this()](const boost::system::error_code& e,
                                                               bool no_address) {
                                       self->on_connected(e, no_address);
                                   }));

            m_state = step_conn;
            yield exchange(kind_options);
            // accepted closes the process on any result that is not ok, so returning here ends the
            // coroutine.
            if (!accepted()) {
                return;
            }

            m_state = step_opt;
            yield exchange(kind_describe);
            // A describe answered with option_not_supported is sent once more before the answer is
            // judged.
            if (m_result == check_result::option_not_supported) {
                yield exchange(kind_describe);
            }
            if (!accepted()) {
                return;
            }

            m_state = step_desc;
            yield exchange(kind_setup_video);
            if (!accepted()) {
                return;
            }

            m_state = step_setupv;
            // Audio is set up only when the caller asked for it and the description offers it.
            if (m_param.audio != 0 && m_session.media.has_audio != 0) {
                yield exchange(kind_setup_audio);
                if (!accepted()) {
                    return;
                }
            }
        }

        m_state = step_heartb;
        yield exchange(kind_play);
        // A complete answer with an error status ends the session; media before the answer
        // starts the stream.
        if (m_answered && m_result != check_result::ok) {
            close(error_type::response);
            return;
        }

        // The keep-alive timer starts only after the play exchange.
        arm_heartbeat();
        m_state = step_streamrdy;
        if (m_on_connect_state && *m_on_connect_state) {
            report([&] { (*m_on_connect_state)(connect_state::ready); });
        }
        // The handler gets the media before the first stream parameters are reported.
        m_handler.set_media(m_session.copy_media());
        report_stream_param();
        m_state = step_streaming;
        stream_loop();
    }
}

#include <boost/asio/unyield.hpp>

bool client::process::accepted()
{
    if (m_result != check_result::ok) {
        close(error_type::response);
        return false;
    }
    return true;
}

void client::process::on_connected(const boost::system::error_code& error, bool no_address)
{
    if (m_closed) {
        return;
    }
    // A failed connect, or one that found no address, closes with neterr; that reports to the
    // impl, which schedules a reconnect.
    if (error || no_address) {
        close(error_type::neterr);
        return;
    }
    m_buffer = std::make_shared<std::vector<std::uint8_t>>(kInitialBuffer);
    run();
}

void client::process::exchange(int kind)
{
    // Kinds for which awaits_answer is false leave the state of the exchange in progress
    // untouched.
    if (awaits_answer(kind)) {
        m_exchange_kind = kind;
        m_retried = false;
        m_answered = false;
        m_result = check_result::failed;
    }
    send(kind, false);
}

void client::process::on_answer()
{
    m_answered = true;
    m_result = m_session.check_response(m_exchange_kind);
    if (m_result == check_result::unauthorized) {
        // Only one retry with fresh credentials; a second unauthorized answer means the user name
        // or password is wrong.
        if (m_retried) {
            close(error_type::usrpsw);
            return;
        }
        // An MD5 challenge fails unless md5_swh allows MD5.
        if (m_session.challenge_needs_md5() && m_param.md5_swh == 0) {
            close(error_type::needmd5);
            return;
        }
        m_retried = true;
        // The retry resends the same kind, and its answer comes back through on_answer.
        send(m_exchange_kind, true);
        return;
    }
    // Any other result resumes the coroutine, which judges it through accepted.
    run();
}

void client::process::send(int kind, bool fresh)
{
    if (!m_connection) {
        return;
    }
    // A request that cannot be built closes the connection directly, without close(), so no reason
    // is reported from here.
    if (!build_request(m_session, kind, fresh)) {
        m_connection->close();
        return;
    }
    // Each write keeps its own text: a keep-alive may go out while another request is written.
    auto text = std::make_shared<std::string>(m_session.request_text);
    auto self = shared_from_this();
    m_connection->write(
        text->data(), text->size(),
        wrapped_for_strand(m_strand,
                           [self, text, kind](const boost::system::error_code& error, std::size_t) {
                               if (self->m_closed) {
                                   return;
                               }
                               if (error) {
                                   self->close(error_type::send);
                                   return;
                               }
                               // Whether an answer is read after the write depends on the kind and
                               // the current read phase.
                               if (reads_answer_after_write(kind, self->phase())) {
                                   self->read_at(0);
                               }
                           }));
}

read_phase client::process::phase() const
{
    return read_phase_of(m_state, m_session.resuming);
}

void client::process::read_at(std::size_t position)
{
    if (m_closed || !m_connection || !m_buffer) {
        return;
    }
    std::vector<std::uint8_t>& buffer = *m_buffer;
    // A read at the buffer's end first grows the buffer; e.g. 1638400 bytes become 3276800, and so
    // on up to kMaxReceiveBuffer.
    if (position >= buffer.size()) {
        if (buffer.size() >= kMaxReceiveBuffer) {
            // Streaming, what fills the buffer is a video frame still in assembly.
            close(m_state == step_streaming ? error_type::bigframe : error_type::bfuseup);
            return;
        }
        buffer.resize(std::min(buffer.size() * 2, kMaxReceiveBuffer), 0);
        // m_grown tells stream_loop to record where parsing stands once the next frame is out, so
        // the buffer can be cut back later.
        m_grown = true;
    } else if (m_shrink_target != 0) {
        // Shrinking never goes below the bytes already read (position), so no unread data is lost.
        buffer.resize(std::max(m_shrink_target, position));
        buffer.shrink_to_fit();
        m_shrink_target = 0;
    }
    m_reading = true;
    auto self = shared_from_this();
    // keep pins the buffer this read writes into; if the buffer was replaced in the meantime, the
    // completion is dropped.
    auto keep = m_buffer;
    m_connection->read(
        buffer.data() + position, buffer.size() - position,
        wrapped_for_strand(m_strand, [self, keep, position](const boost::system::error_code& e,
                                                            std::size_t bytes) {
            if (keep != self->m_buffer) {
                return;
            }
            self->m_reading = false;
            self->on_read(position, e, bytes);
        }));
}

void client::process::on_read(std::size_t position, const boost::system::error_code& error,
                              std::size_t bytes)
{
    if (m_closed) {
        return;
    }
    if (error) {
        close(error_type::neterr);
        return;
    }
    // next_read_action decides from the bytes read so far whether to read more, answer, stream or
    // fail; m_scan carries its progress from one read to the next.
    const read_action action = next_read_action(m_session, phase(), m_buffer->data(),
                                                m_buffer->size(), position, bytes, m_scan);
    if (action.dump != 0) {
        // Paused data up to the dump offset is appended to the dump file.
        dump_paused(action.dump);
    }
    switch (action.step) {
    case read_step::read: read_at(action.at); return;
    case read_step::idle: return;
    case read_step::fail: close(action.error); return;
    case read_step::answer:
        m_valid = action.valid;
        on_answer();
        return;
    case read_step::media:
        m_valid = action.valid;
        stream_loop();
        return;
    case read_step::stream_start:
        m_valid = action.valid;
        // stream_start resumes the coroutine after play when media arrives before the play answer.
        run();
        return;
    }
}

void client::process::stream_loop()
{
    while (!m_closed && m_state == step_streaming) {
        // process_packets returns how many bytes to keep at the start of the buffer, or a negative
        // value on a parse error.
        const int kept =
            m_handler.process_packets(m_buffer->data(), m_valid, m_frame, m_frame_taken,
                                      m_params_changed, m_session.media.video_codec);
        if (kept < 0) {
            close(error_type::stmparse);
            return;
        }
        // No complete frame yet: read more after the kept bytes.
        if (m_frame.empty()) {
            m_frame_taken = false;
            read_at(static_cast<std::size_t>(kept));
            return;
        }
        if (m_params_changed) {
            report_stream_param();
        }
        auto* head = static_cast<std::uint8_t*>(const_cast<void*>(m_frame.front().data));
        // The channel goes into the low seven bits of byte 6 and the low bit of the stream type
        // into bit 2 of byte 7, with the other bits kept; e.g. channel 3 and stream type 1 put 3
        // in byte 6 and set bit 2 of byte 7.
        head[6] = static_cast<std::uint8_t>((head[6] & 0x80) | (m_param.channel & 0x7F));
        head[7] = static_cast<std::uint8_t>((head[7] & ~0x04) | ((m_param.stream_type & 1) << 2));
        // Frames that are not audio carry the configured frame rate in byte 36.
        if (head[kq_buffer::frame_kind_offset] != 'A') {
            head[36] = m_param.frame_rate;
        }
        if (m_gate) {
            m_gate->write(m_frame.data(), m_frame.size());
        }
        if (m_grown) {
            // The parse position of the frame just written becomes the size the next read_at
            // shrinks the buffer to, at least.
            m_shrink_target = m_handler.parse_pos();
            m_grown = false;
        }
        m_frame_taken = true;
        m_frame.clear();
    }
}

void client::process::report_stream_param()
{
    if (m_on_stream_param && *m_on_stream_param) {
        stream_param param;
        param.width = m_handler.width();
        param.height = m_handler.height();
        param.codec = m_session.media.video_codec;
        report([&] { (*m_on_stream_param)(param); });
    }
    // Cleared even without a callback, so stream_loop does not report again on every frame.
    m_params_changed = false;
}

void client::process::arm_heartbeat()
{
    auto self = shared_from_this();
    // The interval comes from the session's keep-alive seconds, passed through the timing hook if
    // one is set.
    m_heartbeat.expires_after(heartbeat_wait(m_timing, m_session.keepalive_seconds()));
    m_heartbeat.async_wait(wrapped_for_strand(m_strand, [self](const boost::system::error_code&) {
        if (self->m_closed || self->m_state == step_paused) {
            return;
        }
        self->exchange(kind_get_parameter);
        // Re-armed after each keep-alive; a pause or close stops the chain at the next tick, and a
        // cancel ends a pending wait.
        self->arm_heartbeat();
    }));
}

void client::process::dump_paused(std::size_t end)
{
    if (m_timing.pause_dump_path.empty()) {
        return;
    }
    // Opened for each dump in append mode, so the file grows across pauses until it reaches
    // pause_dump_cap.
    FILE* file = std::fopen(m_timing.pause_dump_path.c_str(), "ab+");
    if (file == nullptr) {
        return;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    // Writes only what fits under the cap; e.g. with a cap of 1000, a file of 900 bytes and a dump
    // of 300, 100 bytes are written.
    if (size >= 0 && static_cast<std::size_t>(size) < m_timing.pause_dump_cap) {
        const std::size_t room = m_timing.pause_dump_cap - static_cast<std::size_t>(size);
        std::fwrite(m_buffer->data(), 1, std::min(room, end), file);
    }
    std::fclose(file);
}

}  // namespace client
}  // namespace rtsp
