#include "onvif/buffer/allocator.h"

#include "onvif/buffer/arena_memory.h"
#include "onvif/buffer/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <vector>

namespace kq_buffer {

namespace detail {

// The shared count of one block's data. use counts strong references (the block's own one
// included); weak counts weak references plus one while use is above 0. A control block goes
// back to its pool only when both are 0, so a stale weak reference never sees a later frame.
struct control_block
{
    std::atomic<long> use{0};
    std::atomic<long> weak{0};
    control_block* next_free = nullptr;
};

namespace {

// Control blocks come from chunks that are never given back; the pool itself is never destroyed,
// so references dropped during process exit still find it.
class control_pool
{
public:
    static control_pool& instance()
    {
        static control_pool* pool = new control_pool;
        return *pool;
    }

    control_block* take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_free == nullptr) {
            m_chunks.push_back(new control_block[chunk_blocks]);
            control_block* chunk = m_chunks.back();
            for (std::size_t i = 0; i < chunk_blocks; ++i) {
                chunk[i].next_free = m_free;
                m_free = &chunk[i];
            }
        }
        control_block* block = m_free;
        m_free = block->next_free;
        block->next_free = nullptr;
        block->use.store(1, std::memory_order_relaxed);
        block->weak.store(1, std::memory_order_relaxed);
        return block;
    }

    void give_back(control_block* block)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        block->next_free = m_free;
        m_free = block;
    }

private:
    static constexpr std::size_t chunk_blocks = 1024;
    std::mutex m_mutex;
    control_block* m_free = nullptr;
    std::vector<control_block*> m_chunks;
};

void add_strong(control_block* c)
{
    c->use.fetch_add(1, std::memory_order_relaxed);
}
void add_weak(control_block* c)
{
    c->weak.fetch_add(1, std::memory_order_relaxed);
}

void drop_weak(control_block* c)
{
    if (c->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        control_pool::instance().give_back(c);
    }
}

void drop_strong(control_block* c)
{
    if (c->use.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        drop_weak(c);
    }
}

bool try_add_strong(control_block* c)
{
    long use = c->use.load(std::memory_order_relaxed);
    while (use != 0) {
        if (c->use.compare_exchange_weak(use, use + 1, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

}  // namespace
}  // namespace detail

// ---- block_ref -------------------------------------------------------------------------------

block_ref::block_ref(const block_ref& other) : m_data(other.m_data), m_control(other.m_control)
{
    if (m_control != nullptr) {
        detail::add_strong(m_control);
    }
}

block_ref::block_ref(block_ref&& other) noexcept : m_data(other.m_data), m_control(other.m_control)
{
    other.m_data = nullptr;
    other.m_control = nullptr;
}

block_ref& block_ref::operator=(const block_ref& other)
{
    if (this != &other) {
        block_ref copy(other);
        *this = std::move(copy);
    }
    return *this;
}

block_ref& block_ref::operator=(block_ref&& other) noexcept
{
    if (this != &other) {
        reset();
        m_data = other.m_data;
        m_control = other.m_control;
        other.m_data = nullptr;
        other.m_control = nullptr;
    }
    return *this;
}

block_ref::~block_ref()
{
    reset();
}

void block_ref::reset()
{
    if (m_control != nullptr) {
        detail::drop_strong(m_control);
    }
    m_data = nullptr;
    m_control = nullptr;
}

long block_ref::use_count() const
{
    return m_control != nullptr ? m_control->use.load(std::memory_order_relaxed) : 0;
}

// ---- weak_block_ref --------------------------------------------------------------------------

weak_block_ref::weak_block_ref(const block_ref& strong)
    : m_data(strong.m_data), m_control(strong.m_control)
{
    if (m_control != nullptr) {
        detail::add_weak(m_control);
    }
}

weak_block_ref::weak_block_ref(const weak_block_ref& other)
    : m_data(other.m_data), m_control(other.m_control)
{
    if (m_control != nullptr) {
        detail::add_weak(m_control);
    }
}

weak_block_ref::weak_block_ref(weak_block_ref&& other) noexcept
    : m_data(other.m_data), m_control(other.m_control)
{
    other.m_data = nullptr;
    other.m_control = nullptr;
}

weak_block_ref& weak_block_ref::operator=(const weak_block_ref& other)
{
    if (this != &other) {
        weak_block_ref copy(other);
        *this = std::move(copy);
    }
    return *this;
}

weak_block_ref& weak_block_ref::operator=(weak_block_ref&& other) noexcept
{
    if (this != &other) {
        reset();
        m_data = other.m_data;
        m_control = other.m_control;
        other.m_data = nullptr;
        other.m_control = nullptr;
    }
    return *this;
}

weak_block_ref::~weak_block_ref()
{
    reset();
}

void weak_block_ref::reset()
{
    if (m_control != nullptr) {
        detail::drop_weak(m_control);
    }
    m_data = nullptr;
    m_control = nullptr;
}

block_ref weak_block_ref::lock() const
{
    if (m_control != nullptr && detail::try_add_strong(m_control)) {
        return block_ref(m_data, m_control);
    }
    return block_ref();
}

bool weak_block_ref::expired() const
{
    return m_control == nullptr || m_control->use.load(std::memory_order_relaxed) == 0;
}

// ---- allocator -------------------------------------------------------------------------------

struct allocator::head
{
    std::uint8_t used;  // 1 when handed out; 0 once a sweep found it still referenced
    std::uint8_t free;  // 1 when free
    std::uint16_t reserved;
    std::uint32_t size;  // whole block, head included, a multiple of 8
    // The block's own strong reference to its data (meaningless while the block is free).
    void* data;
    detail::control_block* owner;
};
static_assert(sizeof(void*) != 8 || sizeof(allocator::head) == allocator::head_size,
              "the block head is 24 bytes on 64-bit targets");

allocator& allocator::instance()
{
    // Never destroyed: frames and threads may still reach it while the process exits.
    static allocator* const singleton = [] {
        auto* made = new allocator(default_arena_size);
        KQ_BUFFER_PRINT("[%s]F:%s, L:%d welcome to use new buffer library !!!\n", KQ_BUFFER_TAG,
                        "kq_buffer::allocator::allocator", __LINE__);
        return made;
    }();
    return *singleton;
}

allocator::allocator(std::size_t arena_size) : m_arena_size(arena_size) {}

allocator::~allocator()
{
    release_arena_memory(m_begin, m_arena_size);
}

void allocator::init()
{
    std::lock_guard<std::mutex> guard(m_lock);
    KQ_BUFFER_PRINT("[%s]<%d>,  size = %u\n", "kq_buffer::allocator::init", __LINE__,
                    static_cast<unsigned>(m_arena_size));
    if (m_begin != nullptr) {
        return;
    }
    // Block sizes are 32-bit and multiples of 8; an arena that breaks either stays unreserved.
    if (m_arena_size < head_size || m_arena_size % 8 != 0 ||
        m_arena_size > std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    unsigned char* memory = reserve_arena_memory(m_arena_size);
    if (memory == nullptr) {
        return;
    }
    m_begin = memory;
    m_end = memory + m_arena_size;
    m_cursor = memory;
    m_resident_end = memory;
    auto* first = reinterpret_cast<head*>(m_begin);
    first->used = 0;
    first->free = 1;
    first->size = static_cast<std::uint32_t>(m_arena_size);
}

const unsigned char* allocator::cursor() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cursor;
}

bool allocator::sweep(head* block)
{
    if (block->free == 1) {
        return true;
    }
    block->used = 0;
    // Drop the block's own reference but keep a weak hold on the count, then see whether anyone
    // outside still holds the data.
    detail::control_block* owner = block->owner;
    block->owner = nullptr;
    detail::add_weak(owner);
    detail::drop_strong(owner);
    const bool in_use = block->data != nullptr && detail::try_add_strong(owner);
    if (in_use) {
        block->owner = owner;
    } else {
        block->free = 1;
    }
    detail::drop_weak(owner);
    return !in_use;
}

block_ref allocator::alloc(std::size_t n)
{
    stretch ahead;
    block_ref block = take(n, ahead);
    // Outside the lock, so that other streams allocate meanwhile; the block itself is written
    // only once its pages are in place.
    if (ahead.size != 0) {
        make_arena_memory_resident(ahead.at, ahead.size);
    }
    return block;
}

allocator::stretch allocator::claim_ahead()
{
    stretch ahead;
    if (m_resident_end == m_end) {
        return ahead;
    }
    // The free head after the block (8 bytes) is written too: up to the end of its piece, and
    // one piece more.
    const std::size_t reached =
        std::min(static_cast<std::size_t>(m_cursor - m_begin) + 8, m_arena_size);
    const std::size_t piece = arena_huge_page;
    const std::size_t wanted = std::min(((reached - 1) / piece + 2) * piece, m_arena_size);
    unsigned char* const until = m_begin + wanted;
    if (until > m_resident_end) {
        ahead.at = m_resident_end;
        ahead.size = static_cast<std::size_t>(until - m_resident_end);
        m_resident_end = until;
    }
    return ahead;
}

block_ref allocator::take(std::size_t n, stretch& ahead)
{
    // need = n raised to a multiple of 8, plus the head; computed so it cannot wrap.
    if (n > std::numeric_limits<std::uint64_t>::max() / 2) {
        n = std::numeric_limits<std::uint64_t>::max() / 2;
    }
    const std::uint64_t need =
        ((static_cast<std::uint64_t>(n) + 7) & ~std::uint64_t{7}) + head_size;

    std::lock_guard<std::mutex> guard(m_lock);
    if (m_begin == nullptr) {
        return block_ref();
    }
    if (m_cursor == m_end) {
        m_cursor = m_begin;
    }
    unsigned char* const lap_start = m_cursor;
    auto* run = reinterpret_cast<head*>(m_cursor);
    for (;;) {
        auto* block = reinterpret_cast<head*>(m_cursor);
        const std::uint32_t block_size = block->size;
        if (sweep(block)) {
            if (block != run) {
                run->size += block_size;
            }
            if (run->size >= need) {
                // Take the run; a remainder gets a free head of 8 bytes (state word and size).
                auto* at = reinterpret_cast<unsigned char*>(run);
                m_cursor = at + need;
                if (run->size > need) {
                    auto* rest = reinterpret_cast<head*>(m_cursor);
                    rest->used = 0;
                    rest->free = 1;
                    rest->size = static_cast<std::uint32_t>(run->size - need);
                }
                run->size = static_cast<std::uint32_t>(need);
                run->used = 1;
                run->free = 0;
                run->data = at + head_size;
                run->owner = detail::control_pool::instance().take();
                detail::add_strong(run->owner);
                ahead = claim_ahead();
                return block_ref(run->data, run->owner);
            }
        } else {
            run = reinterpret_cast<head*>(m_cursor + block_size);
        }
        m_cursor += block_size;
        if (m_cursor == m_end) {
            // A stretch of free blocks never spans the wrap.
            m_cursor = m_begin;
            run = reinterpret_cast<head*>(m_begin);
        }
        if (m_cursor == lap_start) {
            return block_ref();
        }
    }
}

bool allocator::unmarked(const void* data) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto* block =
        reinterpret_cast<const head*>(static_cast<const unsigned char*>(data) - head_size);
    return block->used == 1;
}

}  // namespace kq_buffer
