#pragma once

// The stream manager maps stream keys to live streams, and the writer and reader handles open
// streams by a JSON stream description:
//   {"type":"av","id":{"channel":1,"streamType":0,"index":7}}                 (writer)
//   {..., "info":{"reader":"l_preview","before_time":0}}                         (reader)
// The key is the type followed by each id value that counts (a string, or an integer that fits
// in 32 signed bits), each after a "/" separator, so different ids never share a stream. A key
// beginning with "av" makes an av_stream, one beginning with "dualtalk" a dualtalk_stream; any
// other key makes nothing. A description missing a required member, or holding one of the wrong
// type, opens nothing.

#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/stream.h"

#include <boost/asio/io_context.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kq_buffer {

// The key of a description; false when "type" or "id" is missing or of the wrong type.
bool make_stream_key(const hl::json::value& description, std::string& key);

class stream_manager
{
public:
    // The process-wide manager over the process-wide arena; never destroyed.
    static stream_manager& instance();

    // A manager of its own (for tests), with its arena and stream clock.
    stream_manager(allocator& arena, monotonic_clock clock);
    stream_manager(const stream_manager&) = delete;
    stream_manager& operator=(const stream_manager&) = delete;

    // The live stream of the key, made when there is none; null for a key that makes no stream.
    // Opening a stream makes none of the arena resident: its frames do (allocator::alloc).
    std::shared_ptr<stream_base> get_stream(const std::string& key);
    // True while the key names a live stream in the map.
    bool contains(const std::string& key);
    std::size_t size();

private:
    struct entry
    {
        std::weak_ptr<stream_base> stream;
        const stream_base* raw;
    };
    void release(const std::string& key, stream_base* stream);

    allocator& m_arena;
    monotonic_clock m_clock;
    std::recursive_mutex m_lock;
    std::map<std::string, entry> m_streams;
};

// The writer handle that a session writes its frames through.
class writer
{
public:
    explicit writer(stream_manager& manager = stream_manager::instance()) : m_manager(&manager) {}

    bool open(const hl::json::value& description);
    bool open(const hl::json::shared_value& description);
    // Writes one frame; an empty handle writes nothing.
    void write(const frame_piece* pieces, std::size_t count);
    void reset() { m_mid.reset(); }
    bool is_open() const { return m_mid != nullptr; }
    std::shared_ptr<stream_base> stream() const { return m_mid ? m_mid->stream() : nullptr; }

private:
    stream_manager* m_manager;
    std::shared_ptr<sync_write_mid> m_mid;
};

// The reader handle; its reads complete on the event loop set before the first open.
class reader
{
public:
    explicit reader(stream_manager& manager = stream_manager::instance()) : m_manager(&manager) {}

    void set_io_context(boost::asio::io_context& context) { m_io_context = &context; }
    // False, handle empty, without an event loop, for a bad description or a key without stream.
    bool open(const hl::json::value& description);
    bool open(const hl::json::shared_value& description);
    // Asks for one frame; does nothing on an empty handle.
    void read(read_callback callback);
    // Drops the reader, which forgets its parked read.
    void reset() { m_mid.reset(); }
    bool is_open() const { return m_mid != nullptr; }
    const std::shared_ptr<asyn_read_mid>& get() const { return m_mid; }

private:
    stream_manager* m_manager;
    boost::asio::io_context* m_io_context = nullptr;
    std::shared_ptr<asyn_read_mid> m_mid;
};

}  // namespace kq_buffer
