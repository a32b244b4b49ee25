#pragma once

// Worker pools of the streaming code. A pool is one boost.asio event loop per tag, kept busy by a
// work guard and run by a fixed number of workers (ho::thread): one for __global_tag, two for
// __cpu_tag. A handle (basic<Tag>) refers to its tag's pool; a __cpu_tag handle also has a strand
// of its own, so handlers that go through one such handle never run at the same time.
//
// Pools start on first use. The library's release stops them (kq_buffer::stop_threads joins
// their workers) and its next init starts them again (kq_buffer::start_threads) on the same
// event loops, so handles held across a release stay usable: what is posted while a pool is
// stopped waits for its next start. Pools are never destroyed; after the last stop, at process
// exit, nothing posted runs any more.

#include "onvif/onvif_client/ho_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace hl {
namespace strand {

struct __global_tag
{
};
struct __cpu_tag
{
};

// Per tag: how many workers its pool has and whether each handle serialises through a strand.
template <class Tag>
struct pool_traits;

template <>
struct pool_traits<__global_tag>
{
    static constexpr int workers = 1;
    static constexpr bool per_handle_strand = false;
};

template <>
struct pool_traits<__cpu_tag>
{
    static constexpr int workers = 2;
    static constexpr bool per_handle_strand = true;
};

class pool
{
public:
    // Starts up to `workers` threads; when one cannot be started it prints
    // "[hl] CreateThread return NULL" and starts no further ones. start_workers false: none
    // until start().
    pool(int workers, bool start_workers);
    ~pool();
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;

    boost::asio::io_context& context() { return m_context; }
    std::size_t worker_count() const;
    // Drops the work guard, stops the loop and joins the workers; later calls do nothing. Not
    // from one of the pool's own workers.
    void stop();
    // After a stop (or without workers): takes the work guard again and starts the workers on
    // the same loop; handlers posted meanwhile then run. Nothing while workers run.
    void start();

private:
    void start_workers();

    const int m_wanted;
    boost::asio::io_context m_context;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_guard;
    std::mutex m_life;  // orders stop and start
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<ho::thread>> m_workers;
};

namespace detail {
// Makes a pool that is never destroyed and remembers it for the stop and the start. While the
// pools are stopped a new pool gets no workers until the next start.
pool& make_pool(int workers);
// Stops every pool made so far, in the order they were made.
void stop_pools();
// Starts every pool made so far again, in the order they were made.
void start_pools();
}  // namespace detail

// The pool of a tag, made by the first caller; concurrent first callers get the same pool.
template <class Tag>
pool& pool_of()
{
    static pool& made = detail::make_pool(pool_traits<Tag>::workers);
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
