/*
 * Drives streams the way the library runs them. A rig_writer posts one step at a time on its own
 * strand of the __cpu_tag kind; each step writes a frame head and a payload, then posts the next
 * step. A rig_reader sits on the live loop and reads again from each callback, checking every
 * frame it gets. The two share one convention: the writer fills each payload with the byte
 * sequence * 7 + stream, and the reader compares against it, so a frame changed while held is
 * caught. Each object must be opened and owned by a shared_ptr before start(), and the writer and
 * reader of one stream number meet on one stream.
 */
#pragma once

// Streams running as in the library: per stream one writer on the client pool, writing the
// testsrc2 fixture's frame sizes, and readers on the live loop that read again from their
// callback and check every frame they receive.

#include "BufferTestSupport.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/hl_strand.h"
#include "onvif/buffer/stream_manager.h"
#include "onvif/runtime/runtime.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace buffer_test {

// Stream n gets channel n and index 4000 + n, so stream 2 is
// {"type":"av","id":{"channel":2,"streamType":0,"index":4002}}. A reader name adds an info object
// with before_time 0. The writer and reader of one number therefore share a stream.
inline std::string rig_description(int stream, const char* reader = nullptr)
{
    std::string d = R"({"type":"av","id":{"channel":)" + std::to_string(stream) +
                    R"(,"streamType":0,"index":)" + std::to_string(4000 + stream) + "}";
    if (reader != nullptr) {
        d += R"(,"info":{"reader":")" + std::string(reader) + R"(","before_time":0})";
    }
    return d + "}";
}

// Writes `frames` frames (all of them when frames is 0: forever), the last one a key frame.
class rig_writer : public std::enable_shared_from_this<rig_writer>
{
public:
    // The payload buffer is sized once for the largest fixture frame, so step never reallocates
    // it; each frame uses only its own size of it.
    rig_writer(int stream, std::vector<fixture_frame> sizes, std::uint32_t frames)
        : m_stream(stream), m_sizes(std::move(sizes)), m_frames(frames)
    {
        std::size_t largest = 0;
        for (const auto& f : m_sizes) {
            largest = std::max(largest, f.size);
        }
        m_payload.resize(largest);
    }

    bool open()
    {
        hl::json::document d;
        const std::string text = rig_description(m_stream);
        return d.parse(text.data(), text.size()) && m_writer.open(d.root());
    }

    // shared_from_this needs the writer to be owned by a shared_ptr already. Each queued step
    // holds that pointer, so a writer with frames 0 stays alive for as long as its strand runs
    // steps.
    void start()
    {
        auto self = shared_from_this();
        m_strand.post([self] { self->step(); });
    }

    std::uint32_t written() const { return m_written; }

private:
    void step()
    {
        const std::uint32_t sequence = m_written;
        // Sizes cycle: with three fixture frames, sequence 4 takes sizes[1].
        const fixture_frame& f = m_sizes[sequence % m_sizes.size()];
        // With frames = 10, sequence 9 is the last, and its kind becomes 'I' whatever the fixture
        // says.
        const bool last = m_frames != 0 && sequence + 1 == m_frames;
        kq_buffer::frame_head head{};
        std::memcpy(head.magic, "KQFm", 4);
        head.kind = static_cast<std::uint8_t>(last ? 'I' : f.kind);
        head.codec = 2;
        head.channel = static_cast<std::uint8_t>(m_stream);
        head.sequence = sequence;
        head.length = static_cast<std::uint32_t>(f.size);
        head.rate = 25;
        head.depth = 1;
        // This fill byte is checked by rig_reader::check. For stream 3, sequence 40 gives 283,
        // which is kept as 27 in a byte.
        std::memset(m_payload.data(), static_cast<unsigned char>(sequence * 7 + m_stream), f.size);
        const kq_buffer::frame_piece pieces[2] = {{&head, sizeof head}, {m_payload.data(), f.size}};
        m_writer.write(pieces, 2);
        // Counted only after the write returns, and atomic so that written() can be read off the
        // strand.
        m_written = sequence + 1;
        if (m_frames == 0 || m_written < m_frames) {
            auto self = shared_from_this();
            m_strand.post([self] { self->step(); });
        }
    }

    const int m_stream;
    const std::vector<fixture_frame> m_sizes;
    const std::uint32_t m_frames;
    std::vector<unsigned char> m_payload;
    kq_buffer::writer m_writer;
    hl::strand::basic<hl::strand::__cpu_tag> m_strand;
    std::atomic<std::uint32_t> m_written{0};
};

// Reads until it has seen sequence `last` (forever when last is 0), checking each frame.
class rig_reader : public std::enable_shared_from_this<rig_reader>
{
public:
    rig_reader(int stream, std::uint32_t last) : m_stream(stream), m_last(last) {}

    bool open(const char* name)
    {
        hl::json::document d;
        const std::string text = rig_description(m_stream, name);
        // The event loop is set before open, because a reader handle without one opens nothing.
        m_reader.set_io_context(kq_onvifs::live_io_context());
        return d.parse(text.data(), text.size()) && m_reader.open(d.root());
    }

    void start()
    {
        // Captures only a weak pointer: a pending read does not keep the reader alive, and a
        // callback that arrives after the reader is gone does nothing.
        std::weak_ptr<rig_reader> weak = shared_from_this();
        m_reader.read([weak](const kq_buffer::weak_buffer& b) {
            if (auto self = weak.lock()) {
                self->on_frame(b);
            }
        });
    }

    void stop() { m_reader.reset(); }

    bool finished() const { return m_finished; }
    // Waiting for a frame that no write will bring once the writers are done.
    bool parked() const
    {
        const auto& mid = m_reader.get();
        // After stop the handle is empty, and the reader counts as not parked.
        return mid && mid->stream()->reader_parked(*mid);
    }
    std::uint32_t delivered() const { return m_delivered; }
    std::uint32_t overs() const { return m_overs; }
    std::string fault() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_fault;
    }

private:
    void on_frame(const kq_buffer::weak_buffer& b)
    {
        ++m_delivered;
        // A non-empty info marks a delivery made after the reader was overtaken and moved ahead.
        if (!b.info.empty()) {
            ++m_overs;
        }
        // The frame is held weakly and may already have been taken back; it then counts as
        // delivered but goes unchecked.
        const kq_buffer::shared_frame f = b.frame.lock();
        if (f) {
            check(f);
        }
        if (m_finished) {
            return;
        }
        start();
    }

    void check(const kq_buffer::shared_frame& f)
    {
        const kq_buffer::frame_head head = head_of(f.data());
        const unsigned char fill = static_cast<unsigned char>(head.sequence * 7 + m_stream);
        std::string fault;
        // A record is the 40-byte head followed by length payload bytes.
        if (std::memcmp(head.magic, "KQFm", 4) != 0 || f.size() != head.length + 40u) {
            fault = "bad record";
        } else if (head.channel != m_stream) {
            fault = "frame of stream " + std::to_string(head.channel) + " in stream " +
                    std::to_string(m_stream);
        } else if (m_seen_any && head.sequence <= m_previous) {
            fault = "sequence " + std::to_string(head.sequence) + " after " +
                    std::to_string(m_previous);
        } else if (head.length > 0 && (f.data()[40] != fill || f.data()[f.size() - 1] != fill)) {
            fault = "payload changed while held";
        }
        if (!fault.empty()) {
            // Only the first fault is kept. The mutex guards it because fault() is called from
            // other threads than the read callback.
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_fault.empty()) {
                m_fault = fault;
            }
        }
        m_seen_any = true;
        m_previous = head.sequence;
        if (m_last != 0 && head.sequence == m_last) {
            m_finished = true;
        }
    }

    const int m_stream;
    const std::uint32_t m_last;
    kq_buffer::reader m_reader;
    bool m_seen_any = false;
    std::uint32_t m_previous = 0;
    std::atomic<bool> m_finished{false};
    std::atomic<std::uint32_t> m_delivered{0};
    std::atomic<std::uint32_t> m_overs{0};
    mutable std::mutex m_mutex;
    std::string m_fault;
};

}  // namespace buffer_test
