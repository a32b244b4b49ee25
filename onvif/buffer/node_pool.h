#pragma once

// List nodes of the frame streams come from process-wide pools of fixed-size nodes, each
// guarded by its own mutex (always the innermost lock). The pools are never destroyed and never
// give memory back, so a write costs no heap allocation once the pool has grown.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace kq_buffer {
namespace detail {

class node_pool
{
public:
    explicit node_pool(std::size_t node_size);
    void* take();
    void give_back(void* node);

private:
    struct free_node
    {
        free_node* next;
    };
    const std::size_t m_node_size;
    std::mutex m_mutex;
    free_node* m_free = nullptr;
    std::vector<void*> m_chunks;
};

constexpr std::size_t node_alignment = 16;

template <std::size_t Size>
node_pool& node_pool_of()
{
    static node_pool* const pool = new node_pool(Size);
    return *pool;
}

template <class T>
struct node_allocator
{
    using value_type = T;
    static_assert(alignof(T) <= node_alignment, "pooled nodes are 16-byte aligned");
    static constexpr std::size_t rounded =
        (sizeof(T) + node_alignment - 1) / node_alignment * node_alignment;

    node_allocator() = default;
    template <class U>
    node_allocator(const node_allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n == 1) {
            return static_cast<T*>(node_pool_of<rounded>().take());
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1) {
            node_pool_of<rounded>().give_back(p);
        } else {
            ::operator delete(p);
        }
    }
    template <class U>
    bool operator==(const node_allocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const node_allocator<U>&) const noexcept
    {
        return false;
    }
};

}  // namespace detail
}  // namespace kq_buffer
