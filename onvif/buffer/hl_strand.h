#pragma once

// Worker pools of the streaming code. A pool is one boost.asio event loop per tag, run by the
// workers the library's runtime gives it (onvif/runtime/runtime.h): one for __global_tag, two for
// __cpu_tag. A handle (basic<Tag>) refers to its tag's pool; a __cpu_tag handle also has a strand
// of its own, so handlers that go through one such handle never run at the same time.
//
// A pool's workers start on its first use. The library's release ends them with the runtime and
// its next init starts them again on the same event loop, so handles held across a release stay
// usable: what is posted while no worker runs waits for the next start.

#include "onvif/runtime/runtime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hl {
namespace strand {

struct __global_tag
{
};
struct __cpu_tag
{
};

// Per tag: the runtime's loop that is its pool, and whether each handle serialises through a
// strand.
template <class Tag>
struct pool_traits;

template <>
struct pool_traits<__global_tag>
{
    static constexpr kq_onvifs::loop_id loop = kq_onvifs::loop_id::stream_pool;
    static constexpr bool per_handle_strand = false;
};

template <>
struct pool_traits<__cpu_tag>
{
    static constexpr kq_onvifs::loop_id loop = kq_onvifs::loop_id::client_pool;
    static constexpr bool per_handle_strand = true;
};

// A tag's pool: its event loop, and its workers as the runtime runs them.
class pool
{
public:
    explicit pool(kq_onvifs::loop_id id) : m_id(id), m_context(&kq_onvifs::runtime::loop(id)) {}

    boost::asio::io_context& context() const { return *m_context; }
    std::size_t worker_count() const { return kq_onvifs::runtime::workers(m_id); }

private:
    kq_onvifs::loop_id m_id;
    boost::asio::io_context* m_context;
};

// The pool of a tag; the first caller starts its workers, concurrent first callers get the same
// pool.
template <class Tag>
pool& pool_of()
{
    static pool made = [] {
        kq_onvifs::runtime::use(pool_traits<Tag>::loop);
        return pool(pool_traits<Tag>::loop);
    }();
    return made;
}

template <class F, class Tag>
class __bind_t;

template <class Tag>
class basic
{
public:
    using strand_type = boost::asio::strand<boost::asio::io_context::executor_type>;

    basic() : m_pool(&pool_of<Tag>())
    {
        if constexpr (pool_traits<Tag>::per_handle_strand) {
            m_strand = std::make_shared<strand_type>(m_pool->context().get_executor());
        }
    }

    pool& get_pool() const { return *m_pool; }
    // The handle's own strand (__cpu_tag handles only; empty otherwise), for asynchronous
    // operations whose every step must run on it.
    const std::shared_ptr<strand_type>& get_strand() const { return m_strand; }
    boost::asio::io_context& context() const { return m_pool->context(); }

    // True on a thread that is running a handler of this handle's executor.
    bool running_in_this_thread() const
    {
        if (m_strand) {
            return m_strand->running_in_this_thread();
        }
        return m_pool->context().get_executor().running_in_this_thread();
    }

    // Runs the handler at once when already on this handle's executor, else posts it there.
    template <class Handler>
    void dispatch(Handler&& handler) const
    {
        if (running_in_this_thread()) {
            std::forward<Handler>(handler)();
        } else {
            post(std::forward<Handler>(handler));
        }
    }

    template <class Handler>
    void post(Handler&& handler) const
    {
        if (m_strand) {
            boost::asio::post(*m_strand, std::forward<Handler>(handler));
        } else {
            boost::asio::post(m_pool->context(), std::forward<Handler>(handler));
        }
    }

    // A callable that runs f with its arguments on this handle's executor (see __bind_t).
    template <class F>
    __bind_t<std::decay_t<F>, Tag> wrap(F&& f) const
    {
        return __bind_t<std::decay_t<F>, Tag>(std::forward<F>(f), *this);
    }

private:
    pool* m_pool;
    std::shared_ptr<strand_type> m_strand;
};

// A bound function joined with a copy of a handle. Called on a thread that already runs a
// handler of the handle's executor, it calls the function at once; called anywhere else, it
// posts a copy of the function with copies of the arguments there and returns.
template <class F, class Tag>
class __bind_t
{
public:
    __bind_t(F f, basic<Tag> handle) : m_f(std::move(f)), m_handle(std::move(handle)) {}

    template <class... Args>
    void operator()(Args&&... args) const
    {
        if (m_handle.running_in_this_thread()) {
            m_f(std::forward<Args>(args)...);
            return;
        }
        m_handle.post([f = m_f, bound = std::make_tuple(std::decay_t<Args>(std::forward<Args>(
                                    args))...)]() mutable { std::apply(f, std::move(bound)); });
    }

    const basic<Tag>& handle() const { return m_handle; }

private:
    F m_f;
    basic<Tag> m_handle;
};

}  // namespace strand
}  // namespace hl
