/*
 * Hands out fixed-size nodes from a free list guarded by a mutex. When the list is empty, it
 * carves a new chunk of 256 nodes and links them all in. Returned nodes go back on the head of the
 * list, and chunks are kept for the pool's lifetime.
 */
#include "onvif/buffer/node_pool.h"

namespace kq_buffer {
namespace detail {

namespace {
constexpr std::size_t nodes_per_chunk = 256;
}

// A free node stores its link inside itself, so any size smaller than sizeof(free_node) is raised
// to that size.
node_pool::node_pool(std::size_t node_size)
    : m_node_size(node_size < sizeof(free_node) ? sizeof(free_node) : node_size)
{
}

void* node_pool::take()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_free == nullptr) {
        auto* chunk = static_cast<unsigned char*>(::operator new(m_node_size* nodes_per_chunk));
        m_chunks.push_back(chunk);
        for (std::size_t i = 0; i < nodes_per_chunk; ++i) {
            auto* node = reinterpret_cast<free_node*>(chunk + i * m_node_size);
            node->next = m_free;
            m_free = node;
        }
    }
    free_node* node = m_free;
    m_free = node->next;
    return node;
}

void node_pool::give_back(void* node)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto* freed = static_cast<free_node*>(node);
    freed->next = m_free;
    m_free = freed;
}

}  // namespace detail
}  // namespace kq_buffer
