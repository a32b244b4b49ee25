#pragma once

// The RTSP client: plays one stream of a device into the frame stream of its writer, reconnects
// after failures, pauses and resumes on command.
//
// - client: the owner's handle (start, command, close);
// - client::client_impl: one run, from start to close, with its reconnect timer;
// - client::process: one session over one connection, from connecting to the end of the stream.
//   It moves bytes: what the bytes of each read are (an answer, media, a paused session's dump)
//   is decided by next_read_action (message_reader.h), which it then performs.
//
// Each object runs on a strand of its own over the client pool; the public operations post
// themselves there when called from elsewhere. A session shares its strand with its connection,
// and a resumed session takes over the strand with the connection.

#include "onvif/buffer/frame.h"
#include "onvif/rtsp/client_param.h"
#include "onvif/rtsp/connection.h"
#include "onvif/rtsp/message_reader.h"
#include "onvif/rtsp/session_state.h"
#include "onvif/rtsp/stream_handler.h"

#include <boost/asio/coroutine.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtsp {
namespace client {

// The client's times and its pause dump. The defaults are the product's; tests inject shorter
// times.
struct client_timing
{
    watchdog_settings watchdog;
    std::chrono::steady_clock::duration reconnect_delay = std::chrono::seconds(5);
    // The wait between keep-alive requests for an interval of the given whole seconds.
    std::function<std::chrono::steady_clock::duration(unsigned seconds)> heartbeat;
    // Where a paused session appends what it reads that is not an answer, and the size at
    // which that file stops growing.
    std::string pause_dump_path = "templog.log";
    std::size_t pause_dump_cap = 4u << 20;
    // How long close() waits for the sessions' strands to take the stop. They never wait on a
    // peer, so this bounds only a starved or stopping pool.
    std::chrono::steady_clock::duration close_wait = std::chrono::seconds(2);
};

// Commands of client::command.
enum client_command { command_pause = 0, command_resume = 1 };

// What the sessions of one start reach outside themselves: the owner's writer and callbacks,
// and the connections they open. Frames are written and reports made under the gate's lock, so
// once shut() has returned none is under way (but on the thread that shuts it, from inside a
// report) and none follows; no connection is added any more, and shut() hands back those
// already added so that they can be closed.
class session_gate
{
public:
    explicit session_gate(kq_buffer::writer* writer) : m_writer(writer) {}

    void write(const kq_buffer::frame_piece* pieces, std::size_t count);
    // Calls `report` while the gate is open.
    template <class F>
    void report(F&& report)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_open) {
            std::forward<F>(report)();
        }
    }
    // False once shut: the caller closes the connection itself and does not use it.
    bool add_link(const std::shared_ptr<connection>& link);
    std::vector<std::shared_ptr<connection>> shut();

private:
    // Recursive: an owner's callback may close its own client.
    std::recursive_mutex m_mutex;
    bool m_open = true;
    kq_buffer::writer* m_writer;
    std::vector<std::weak_ptr<connection>> m_links;  // the live ones; expired ones are pruned
};

class client : public std::enable_shared_from_this<client>
{
public:
    class client_impl;
    class process;

    static std::shared_ptr<client> create(client_timing timing = client_timing());
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    void start(const client_param& param);
    void command(int value);
    // Stops the stream. Once this has returned nothing of it runs any more: no frame reaches
    // the writer, no callback is called or under way, every connection is closed and the
    // sessions' strands have taken the stop (bounded by client_timing::close_wait). Called on a
    // thread of the client pool (from inside a callback) it does not wait for the strands;
    // the rest holds there too.
    void close();

private:
    explicit client(client_timing timing);

    cpu_strand m_strand;
    client_timing m_timing;
    std::shared_ptr<client_impl> m_impl;
    std::mutex m_gate_mutex;
    std::shared_ptr<session_gate> m_gate;
};

class client::client_impl : public std::enable_shared_from_this<client_impl>
{
public:
    explicit client_impl(const client_timing& timing);

    void start(const client_param& param, std::shared_ptr<session_gate> gate);
    void connect();
    void command(int value);
    // `done`, when given, runs once the session has taken the stop.
    void close(std::function<void()> done = nullptr);

private:
    void on_process_close(const std::shared_ptr<process>& from, error_type reason);

    cpu_strand m_strand;
    client_timing m_timing;
    bool m_closed = false;
    std::shared_ptr<process> m_process;
    client_param m_param;
    std::shared_ptr<session_gate> m_gate;
    boost::asio::steady_timer m_reconnect;
    media_info m_saved_media;
};

class client::process : public std::enable_shared_from_this<process>
{
public:
    using close_callback = std::function<void(error_type)>;

    process(const client_param& param, std::shared_ptr<session_gate> gate,
            const client_timing& timing, close_callback on_close);

    void start();
    // The owner's stop: ends the session and its reads in every state, paused too. `done`, when
    // given, runs on the session's strand after it.
    void stop(std::function<void()> done = nullptr);
    void pause();
    void close(error_type reason);

    // What a session resuming this paused one takes over: the connection, the CSeq counter,
    // the base URL, the media description and the authentication state. Stops this session
    // without a report and ends its reads; `done` then runs on this session's strand.
    struct hand_over
    {
        std::shared_ptr<connection> link;
        int cseq = 0;
        std::string base_url;
        media_info media;
        bool unauthorized = false;
        std::string challenge;
        std::string authorization;
        std::string nonce_key;  // held once more for the taker
    };
    void stop_for_resume(std::function<void(hand_over, std::shared_ptr<process>)> done);
    // Makes this (new) session continue a paused one.
    void take_over(hand_over from, const std::shared_ptr<process>& old);

private:
    void run();
    // Whether the last exchange's check passed; a failed one ends the session with `response`.
    bool accepted();
    void on_connected(const boost::system::error_code& error, bool no_address);
    // One request and its answer: writes the request of `kind` and reads its answer, unless the
    // reading under way takes it (keep-alive, PAUSE); a 401 is answered once with fresh
    // credentials, a second one ends the session. The coroutine goes on with m_result.
    void exchange(int kind);
    void on_answer();
    void send(int kind, bool fresh);
    read_phase phase() const;
    void read_at(std::size_t position);
    // Performs what next_read_action decides on the bytes of a read.
    void on_read(std::size_t position, const boost::system::error_code& error, std::size_t bytes);
    void stream_loop();
    void report_stream_param();
    void arm_heartbeat();
    void dump_paused(std::size_t end);
    void shut(bool notify, error_type reason);
    // An owner's callback, through the gate: never once the client is closed.
    template <class F>
    void report(F&& call)
    {
        if (m_gate) {
            m_gate->report(std::forward<F>(call));
        } else {
            std::forward<F>(call)();
        }
    }

    cpu_strand m_strand;
    client_timing m_timing;
    boost::asio::coroutine m_coroutine;
    int m_state = step_init;
    bool m_closed = false;
    bool m_skip_to_play = false;
    bool m_make_connection = true;
    bool m_reading = false;
    // The exchange under way: its request kind, whether its 401 was answered, whether an
    // answer came (PLAY may be followed by media without one) and its check.
    int m_exchange_kind = kind_options;
    bool m_retried = false;
    bool m_answered = false;
    check_result m_result = check_result::failed;
    std::shared_ptr<connection> m_connection;
    session_state m_session;
    stream_handler m_handler;
    std::shared_ptr<std::vector<std::uint8_t>> m_buffer;
    std::size_t m_valid = 0;
    // How far the answer at the front of the buffer has been examined.
    response_scan m_scan;
    std::vector<kq_buffer::frame_piece> m_frame;
    bool m_frame_taken = true;
    bool m_params_changed = false;
    bool m_grown = false;
    std::size_t m_shrink_target = 0;
    client_param m_param;
    std::shared_ptr<session_gate> m_gate;
    close_callback m_on_close;
    std::shared_ptr<std::function<void(connect_state)>> m_on_connect_state;
    std::shared_ptr<std::function<void(const stream_param&)>> m_on_stream_param;
    boost::asio::steady_timer m_heartbeat;
};

}  // namespace client
}  // namespace rtsp
