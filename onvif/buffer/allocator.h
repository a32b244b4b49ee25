#pragma once

// The process-wide frame arena. Every frame is stored once in one arena that works as a ring: the
// allocation cursor moves forward, wraps around at the end and takes back the oldest blocks as it
// passes them again, unless something outside still holds them. Nothing is ever freed explicitly.
//
// Each block starts with a 24-byte head (on x86_64): the state word and the block size in the
// first 8 bytes, then the block's own strong reference to its data (data pointer and shared
// count) in the last 16 bytes; the data area follows at block + 24. The shared counts live
// outside the arena, in control blocks from a small pool, so a weak reference of an earlier lap
// never reaches a newer frame that happens to sit at the same address.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kq_buffer {

namespace detail {
struct control_block;
}

class weak_block_ref;

// A strong reference to a block's data area. Dropping the last one releases nothing: the block
// stays where it is until the cursor finds it unreferenced.
class block_ref
{
public:
    block_ref() = default;
    block_ref(const block_ref& other);
    block_ref(block_ref&& other) noexcept;
    block_ref& operator=(const block_ref& other);
    block_ref& operator=(block_ref&& other) noexcept;
    ~block_ref();

    void* data() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }
    void reset();
    // Number of strong references to the data, the block's own one included (0 when empty).
    long use_count() const;

private:
    friend class allocator;
    friend class weak_block_ref;
    block_ref(void* data, detail::control_block* control) : m_data(data), m_control(control) {}

    void* m_data = nullptr;
    detail::control_block* m_control = nullptr;
};

// A weak reference to a block's data area; locking it gives a block_ref, or an empty one once
// the block's count has reached 0 (the block was taken back, whatever now lives at its address).
class weak_block_ref
{
public:
    weak_block_ref() = default;
    explicit weak_block_ref(const block_ref& strong);
    weak_block_ref(const weak_block_ref& other);
    weak_block_ref(weak_block_ref&& other) noexcept;
    weak_block_ref& operator=(const weak_block_ref& other);
    weak_block_ref& operator=(weak_block_ref&& other) noexcept;
    ~weak_block_ref();

    block_ref lock() const;
    bool expired() const;
    void reset();

private:
    void* m_data = nullptr;
    detail::control_block* m_control = nullptr;
};

class allocator
{
public:
    static constexpr std::size_t default_arena_size = 33554432;
    static constexpr std::size_t head_size = 24;

    // The process-wide allocator, made on first use, without an arena; it is never destroyed.
    static allocator& instance();

    // An allocator of its own (for tests), with the arena size that init reserves.
    explicit allocator(std::size_t arena_size);
    ~allocator();
    allocator(const allocator&) = delete;
    allocator& operator=(const allocator&) = delete;

    // Reserves the arena once; every call prints the size line. Its pages are not made
    // resident yet: a process that never plays a stream does not hold them.
    void init();

    // A data area of at least n bytes (not cleared), or an empty reference when one lap of the
    // arena finds no room, when n cannot fit at all or when no arena is reserved.
    // During the cursor's first lap, the arena is made resident as far as the cursor has come
    // and one piece (a huge page: arena_huge_page) past the piece it is in, so that frames are
    // written on pages already in place: an allocation that reaches a new piece makes the
    // stretch up to the one after it resident before it returns, outside the allocator's lock.
    // What the blocks hold is kept; the pages beyond are not touched.
    block_ref alloc(std::size_t n);

    // True when the block of this data area was handed out and not yet passed by the cursor
    // (its used byte is still 1). Takes the allocator's lock.
    bool unmarked(const void* data) const;

    // For tests: the arena's bounds and the cursor (all null before init).
    const unsigned char* begin() const { return m_begin; }
    const unsigned char* end() const { return m_end; }
    const unsigned char* cursor() const;
    std::size_t arena_size() const { return m_arena_size; }

    // The block head, public only so its layout can be checked.
    struct head;

private:
    // A stretch of the arena to make resident.
    struct stretch
    {
        unsigned char* at = nullptr;
        std::size_t size = 0;
    };

    bool sweep(head* block);
    // alloc under the lock: the block, and in `ahead` what to make resident before it is used.
    block_ref take(std::size_t n, stretch& ahead);
    // Under the lock: the part of the arena up to a piece past the cursor's piece that no
    // allocation has made resident yet, now counted as made.
    stretch claim_ahead();

    const std::size_t m_arena_size;
    mutable std::mutex m_lock;
    unsigned char* m_begin = nullptr;
    unsigned char* m_end = nullptr;
    unsigned char* m_cursor = nullptr;
    // The arena from m_begin to here was made resident (or is being made so by an allocation
    // that claimed it); m_end once the cursor's first lap is close to its end.
    unsigned char* m_resident_end = nullptr;
};

}  // namespace kq_buffer
