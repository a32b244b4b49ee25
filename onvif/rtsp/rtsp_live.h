#pragma once

// The stream objects a device makes for its previews, live streams by URL and playbacks. Each one
// joins an RTSP client, which writes the stream's frames into a frame stream of this object's
// own, a reader on that frame stream, and the caller's start record: every frame goes to the
// caller's data callback and every change of the stream's condition to its status callback.
//
// Every callback of every stream object of the process runs on the single worker of the
// one-worker pool (hl::strand::basic<__global_tag>), one at a time. Once stop() has returned, no
// callback of the object starts any more; one that was already running may still complete.
//
// Status codes, preview and live stream: 201 live stream starting, 202 playing, 309
// authentication algorithm refused, 104 user or password refused, 203 session ended (the client
// reconnects by itself), 210 session ended on a video frame larger than the receive buffer's
// 8 MiB (the client reconnects by itself), 209 stream parameters known. Playback: 304 playing,
// 302 algorithm refused, 300 user or password refused, 305 session ended, 306 session ended on
// a frame larger than 8 MiB, 303 any other state, 324 stream parameters known. A playback's
// session end (305 or 306) is preceded by one data call (null, 0) when that object had played
// since its last end.
//
// Ports: a preview and a playback use the port of their stream address, else 554. A live stream
// by URL uses the port its start record gave the device, else 554, never the URL's own port:
// the record's port field is how a caller chooses it ("0 means 554").

#include "onvif/KQOnvifs.h"
#include "onvif/buffer/frame.h"
#include "onvif/buffer/stream_manager.h"
#include "onvif/rtsp/client.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kq_onvifs {

// What a stream object reads from its device when it starts.
struct stream_source
{
    std::string host;      // the device's address; may be empty
    std::string port;      // the port set for the device's live streams; empty when none is set
    std::string user;      // the device's credentials, as the caller gave them
    std::string password;  // never logged
    std::string uri;       // the stream address asked for; empty when there is none
};

// Where a stream object connects: host, port and path with query, as its client takes them.
struct stream_target
{
    std::string host;
    std::string port;
    std::string path;
};

// The address and port rule. A live stream by URL connects to the URL's host (the device's
// address when the URL names none) at the device's port for live streams, else 554. A preview
// or playback connects to the device's address (the URL's host when the device has none) at the
// URL's port, else 554. False when `address` is no URI or no host is left.
bool resolve_stream_target(const std::string& address, bool live_by_url,
                           const std::string& device_host, const std::string& device_port,
                           stream_target& target);

// The side of a device that its stream objects see.
class stream_owner
{
public:
    virtual ~stream_owner() = default;
    // Fills `source`. With want_uri, also the stream address of (channel, stream_type) from the
    // device's channel table, left empty when either is beyond the table. Takes the device's
    // mutex; the caller holds none of its own.
    virtual void read_stream_source(int channel, int stream_type, bool want_uri,
                                    stream_source& source) = 0;
};

class rtsp_base : public std::enable_shared_from_this<rtsp_base>
{
public:
    virtual ~rtsp_base() = default;
    // Each start stops what ran before, copies its record and text, and starts. A start that
    // finds no device or no stream address ends quietly: nothing is reported.
    virtual void play_record_by_time(const playback_param* param, const char* url) = 0;
    virtual void start_rtsp_live(const preview_param* param, const char* url) = 0;
    virtual void start_preview(const preview_param* param) = 0;
    // Stops the stream; a stopped stream may be stopped again. Any thread, also with the
    // device's mutex held, also from inside one of the object's callbacks.
    virtual void stop() = 0;
    // Passes the command (0 pause, 1 resume) to the running client: 1, or 0 when stopped.
    virtual int set_command(int command) = 0;
};

class rtsp_live : public rtsp_base
{
public:
    rtsp_live(std::weak_ptr<stream_owner> owner, int device_id);
    ~rtsp_live() override;
    rtsp_live(const rtsp_live&) = delete;
    rtsp_live& operator=(const rtsp_live&) = delete;

    void play_record_by_time(const playback_param* param, const char* url) override;
    void start_rtsp_live(const preview_param* param, const char* url) override;
    void start_preview(const preview_param* param) override;
    void stop() override;
    int set_command(int command) override;

    // The times of the clients this object starts; the product's by default. Before a start.
    void set_client_timing(const rtsp::client::client_timing& timing);

    int device_id() const { return m_device_id; }
    // The "index" of this object's frame stream: unique to each stream object in the process,
    // so that two streams of one device, channel and stream type never share a frame stream.
    std::uint32_t index() const { return m_index; }
    std::weak_ptr<stream_owner> owner() const { return m_device; }
    bool running() const;
    // The stream address in use; empty before a start that found one.
    std::string url() const;

private:
    enum class start_kind { preview, live, playback };
    struct session;

    void start(start_kind kind, const preview_param* preview, const playback_param* playback,
               const char* url);
    // These three with m_mutex held.
    void retire();
    bool open_buffers(int channel, int stream_type);
    void arm_read(const std::shared_ptr<session>& run);
    void read_next(const std::shared_ptr<session>& run);
    // Handlers on the one-worker pool.
    void on_read(const std::shared_ptr<session>& run, const kq_buffer::weak_buffer& delivered);
    void on_frame(const session& run, const kq_buffer::shared_frame& frame);
    void on_connect_state(const std::shared_ptr<session>& run, rtsp::client::connect_state state);
    void on_stream_param(const std::shared_ptr<session>& run);
    void end_playback(session& run);
    bool reader_caught_up();

    const std::weak_ptr<stream_owner> m_device;
    const int m_device_id;
    const std::uint32_t m_index;
    rtsp::client::client_timing m_timing;

    // Guards the reader against the read loop, and the session, client and address against
    // concurrent starts and stops.
    mutable std::mutex m_mutex;
    std::shared_ptr<session> m_session;
    std::shared_ptr<rtsp::client::client> m_client;
    std::string m_url;
    // The writer stays until the object is destroyed; the client writes through it until its
    // close() has returned.
    kq_buffer::writer m_writer;
    std::string m_writer_key;
    kq_buffer::reader m_reader;
};

// A new stream object of the device with its object id, seen by the device as its base; null
// when memory runs out.
std::shared_ptr<rtsp_base> make_rtsp_live(std::weak_ptr<stream_owner> owner, int index);

}  // namespace kq_onvifs
