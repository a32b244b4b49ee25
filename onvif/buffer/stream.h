#pragma once

// Frame streams: the buffer between one writer (an RTSP session) and the readers that follow it.
// A frame is stored once in the frame arena; the stream keeps only weak references to its frames,
// oldest first, and drops them as the arena takes them back. av_stream also indexes its key
// frames so readers start at one; dualtalk_stream (two-way-talk audio) keeps no index.
//
// Kept rule: frames whose head names codec 3, 4, 5 or 6 are not stored (JPEG video and G.726 at
// 16, 24 and 32 kbit/s never reach a reader).

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/frame.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/node_pool.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kq_buffer {

class stream_base;

// What a read delivers: the frame (lock it to use it; the arena may have taken it back), the
// frame-info value ({"over":true} after lost frames; empty in the common case) and the reader's
// position after this delivery.
struct weak_buffer
{
    weak_frame frame;
    hl::json::shared_value info;
    std::uint64_t time = 0;
};

using read_callback = std::function<void(const weak_buffer&)>;
// The monotonic clock of the streams, in nanoseconds.
using monotonic_clock = std::function<std::uint64_t()>;
std::uint64_t steady_clock_ns();

struct frame_entry
{
    std::uint64_t time;    // stream time in microseconds
    std::uint64_t serial;  // write number within the stream, from 0
    weak_frame frame;
};
using frame_list = std::list<frame_entry, detail::node_allocator<frame_entry>>;

// One reader of a stream. Its fields are guarded by the stream's lock.
class asyn_read_mid
{
public:
    const std::string& name() const { return m_name; }
    const std::shared_ptr<stream_base>& stream() const { return m_stream; }

private:
    friend class stream_base;
    friend class av_stream;
    friend class dualtalk_stream;

    std::shared_ptr<stream_base> m_stream;
    std::string m_name;
    std::uint8_t m_seek = 1;
    std::uint64_t m_index_time = 0;
    std::uint64_t m_before_time = 0;  // seconds
    std::uint8_t m_is_before_iframe = 1;
    std::uint64_t m_position = 0;
    // The next frame to deliver: m_entry itself, or, once delivered, the entry after it.
    // m_entry is valid only while m_entry_serial is not below the oldest stored frame's serial.
    bool m_has_entry = false;
    bool m_entry_delivered = false;
    frame_list::iterator m_entry;
    std::uint64_t m_entry_serial = 0;
    std::uint8_t m_over = 0;
    std::uint8_t m_read_pending = 0;
    bool m_parked = false;
    boost::asio::io_context* m_io_context = nullptr;
    read_callback m_callback;
};

// A writer registration: keeps its stream alive and writes into it.
class sync_write_mid
{
public:
    explicit sync_write_mid(std::shared_ptr<stream_base> stream) : m_stream(std::move(stream)) {}
    void write(const frame_piece* pieces, std::size_t count);
    const std::shared_ptr<stream_base>& stream() const { return m_stream; }

private:
    std::shared_ptr<stream_base> m_stream;
};

class stream_base : public std::enable_shared_from_this<stream_base>
{
public:
    stream_base(allocator& arena, monotonic_clock clock);
    virtual ~stream_base();
    stream_base(const stream_base&) = delete;
    stream_base& operator=(const stream_base&) = delete;

    std::shared_ptr<sync_write_mid> create_writer();

    // Writes one frame made of count pieces; the first piece begins with the frame head.
    void filde_mjpeg(const frame_piece* pieces, std::size_t count);
    // Copies the pieces, in order, into one arena block; total gets their summed length.
    block_ref alloc_and_copy(const frame_piece* pieces, std::size_t count, std::size_t& total);

    // seek 0: start at index_time (microseconds of stream time); seek 1: start before_time
    // seconds before now (one index entry earlier with is_before_iframe).
    std::shared_ptr<asyn_read_mid> create_reader(boost::asio::io_context& context, std::string name,
                                                 std::uint8_t seek, std::uint64_t before_time,
                                                 bool is_before_iframe, std::uint64_t index_time);
    // Asks for one frame; the callback runs once, on the reader's event loop.
    void read(const std::shared_ptr<asyn_read_mid>& reader, read_callback callback);

    // For tests and diagnostics, each under the lock.
    std::vector<std::uint64_t> frame_times();
    std::size_t parked_count();
    std::uint64_t reader_position(const asyn_read_mid& reader);
    bool reader_parked(const asyn_read_mid& reader);

protected:
    virtual void clear() {}
    virtual void drop_before(std::uint64_t time, std::uint64_t oldest_serial) {}
    virtual void push_frame(std::uint64_t time, const shared_frame& frame,
                            frame_list::iterator entry)
    {
    }
    virtual void place_reader(asyn_read_mid& reader) = 0;
    // 0: nothing yet; 1: deliver the dependency first; 2: start at the reader's entry.
    virtual int next_frame(asyn_read_mid& reader, shared_frame& dependency) = 0;

    static std::uint8_t frame_kind(const shared_frame& frame);
    std::uint64_t now_ns() const { return m_clock(); }
    // The current stream time, from the last write's tick.
    std::uint64_t stream_now();
    void set_entry(asyn_read_mid& reader, frame_list::iterator entry);

    std::recursive_mutex m_lock;
    allocator& m_arena;
    frame_list m_frames;
    std::uint64_t m_last_write_tick;
    std::uint64_t m_last_write_time = 0;

private:
    void trim();
    std::uint64_t update_clock(std::uint64_t now);
    void do_read(asyn_read_mid& reader);
    void park(asyn_read_mid& reader);
    void unpark(asyn_read_mid* reader);
    void wake_parked();

    monotonic_clock m_clock;
    bool m_clock_started = false;
    std::uint64_t m_clock_us = 0;
    std::uint64_t m_clock_tick = 0;
    std::uint64_t m_next_serial = 0;
    bool m_has_writer = false;
    std::list<asyn_read_mid*, detail::node_allocator<asyn_read_mid*>> m_parked;
};

class av_stream : public stream_base
{
public:
    using stream_base::stream_base;
    std::vector<std::uint64_t> index_times();
    shared_frame latest_key();

protected:
    void clear() override;
    void drop_before(std::uint64_t time, std::uint64_t oldest_serial) override;
    void push_frame(std::uint64_t time, const shared_frame& frame,
                    frame_list::iterator entry) override;
    void place_reader(asyn_read_mid& reader) override;
    int next_frame(asyn_read_mid& reader, shared_frame& dependency) override;

private:
    struct index_entry
    {
        std::uint64_t time;
        std::uint64_t serial;
        shared_frame dependency;
        frame_list::iterator entry;
    };
    std::deque<index_entry> m_key_index;
    shared_frame m_latest_key;
};

class dualtalk_stream : public stream_base
{
public:
    using stream_base::stream_base;

protected:
    void place_reader(asyn_read_mid& reader) override;
    int next_frame(asyn_read_mid& reader, shared_frame& dependency) override;
};

}  // namespace kq_buffer
