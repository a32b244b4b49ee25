#pragma once

// A stream manager of its own over a small arena, with an injected clock and an event loop that
// the test runs itself.

#include "BufferTestSupport.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/stream_manager.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace buffer_test {

inline std::unique_ptr<hl::json::document> json(const std::string& text)
{
    auto doc = std::make_unique<hl::json::document>();
    EXPECT_TRUE(doc->parse(text.data(), text.size())) << text;
    return doc;
}

class StreamFixture : public testing::Test
{
protected:
    explicit StreamFixture(std::size_t arena_size = 1 << 20) : arena(arena_size) { arena.init(); }

    // Stream time t (microseconds after the first write) as the clock's reading.
    void at_us(std::uint64_t t) { now_ns = base_ns + t * 1000; }

    void write(kq_buffer::writer& w, char kind, std::uint32_t sequence, std::size_t payload = 100,
               std::uint8_t codec = 2)
    {
        const auto record = make_record(kind, codec, 1, sequence, payload);
        kq_buffer::frame_piece piece{record.data(), record.size()};
        w.write(&piece, 1);
    }

    // Runs what the reads posted.
    void run()
    {
        io.restart();
        io.poll();
    }

    struct delivery
    {
        kq_buffer::weak_buffer buffer;
        long sequence;  // -1 when the frame was already taken back
    };

    kq_buffer::read_callback collect(std::vector<delivery>& into)
    {
        return [&into](const kq_buffer::weak_buffer& b) {
            const kq_buffer::shared_frame f = b.frame.lock();
            into.push_back(
                {b, f && f.size() >= 40 ? static_cast<long>(head_of(f.data()).sequence) : -1});
        };
    }

    std::string av_writer_desc(int index = 3) const
    {
        return R"({"type":"av","id":{"channel":1,"streamType":0,"index":)" + std::to_string(index) +
               "}}";
    }
    std::string av_reader_desc(const std::string& info, int index = 3) const
    {
        return R"({"type":"av","id":{"channel":1,"streamType":0,"index":)" + std::to_string(index) +
               R"(},"info":)" + info + "}";
    }

    const std::uint64_t base_ns = 5000000000ull;
    std::uint64_t now_ns = base_ns;
    kq_buffer::allocator arena;
    kq_buffer::stream_manager manager{arena, [this] { return now_ns; }};
    boost::asio::io_context io;
};

}  // namespace buffer_test
