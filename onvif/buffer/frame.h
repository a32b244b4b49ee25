#pragma once

// The frame record, the unit that moves through the streaming code: a 40-byte head followed by
// the payload, stored contiguously, multi-byte fields little-endian. And the references to a
// record stored in the frame arena.

#include "onvif/buffer/allocator.h"

#include <cstddef>
#include <cstdint>

namespace kq_buffer {

struct frame_head
{
    char magic[4];               // "KQFm"
    std::uint8_t kind;           // 'I' key video frame, 'P' other video frame, 'A' audio frame
    std::uint8_t codec;          // video 2 H.264, 8 H.265, 5 JPEG; audio: the audio codec number
    std::uint8_t channel;        // bits 0-6 the channel, bit 7 zero
    std::uint8_t flags;          // bit 2: lowest bit of the stream type
    std::uint32_t sequence;      // counted separately for video and audio
    std::uint32_t length;        // payload bytes after the head
    std::uint64_t time;          // 0 as written
    std::uint64_t pts;           // video ts * 1000 / 90, audio ts * 1000 / 8
    std::uint32_t format;        // video: width (low 16 bits), height; audio: clock rate in Hz
    std::uint8_t rate;           // video: frame rate; audio: 1
    std::uint8_t depth;          // video: 1; audio: bit depth
    std::uint16_t audio_length;  // audio: same as length
};
static_assert(sizeof(frame_head) == 40, "the frame head is 40 bytes");
static_assert(offsetof(frame_head, kind) == 4 && offsetof(frame_head, sequence) == 8 &&
                  offsetof(frame_head, length) == 12 && offsetof(frame_head, time) == 16 &&
                  offsetof(frame_head, pts) == 24 && offsetof(frame_head, format) == 32 &&
                  offsetof(frame_head, rate) == 36 && offsetof(frame_head, depth) == 37 &&
                  offsetof(frame_head, audio_length) == 38,
              "frame head offsets");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the frame head is stored as it lies in memory, which must be little-endian"
#endif

constexpr std::size_t frame_head_size = sizeof(frame_head);
constexpr std::size_t frame_kind_offset = 4;
constexpr std::size_t frame_codec_offset = 5;

// One piece of a frame to write: a byte address and a length.
struct frame_piece
{
    const void* data;
    std::size_t length;
};

// A strong reference to a stored record and its total size; empty when either is empty.
class shared_frame
{
public:
    shared_frame() = default;
    shared_frame(block_ref block, std::size_t size) : m_block(std::move(block)), m_size(size) {}

    explicit operator bool() const { return m_block && m_size != 0; }
    const unsigned char* data() const { return static_cast<const unsigned char*>(m_block.data()); }
    std::size_t size() const { return m_size; }
    const block_ref& block() const { return m_block; }
    void reset()
    {
        m_block.reset();
        m_size = 0;
    }

private:
    block_ref m_block;
    std::size_t m_size = 0;
};

// The record's address, a weak reference to its block's count and the size. Locking it gives a
// shared_frame, or an empty one once the arena has taken the block back.
class weak_frame
{
public:
    weak_frame() = default;
    explicit weak_frame(const shared_frame& frame)
        : m_data(frame.data()), m_block(frame.block()), m_size(frame.size())
    {
    }

    shared_frame lock() const
    {
        block_ref strong = m_block.lock();
        if (!strong) {
            return shared_frame();
        }
        return shared_frame(std::move(strong), m_size);
    }
    const unsigned char* address() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_data == nullptr; }

private:
    const unsigned char* m_data = nullptr;
    weak_block_ref m_block;
    std::size_t m_size = 0;
};

}  // namespace kq_buffer
