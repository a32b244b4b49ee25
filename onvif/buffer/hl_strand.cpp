/*
 * Runs pools of threads over a boost.asio io_context, kept busy by a work guard until stop drops
 * it, stops the loop and joins the threads. A process-wide registry, never deleted, keeps every
 * pool that make_pool creates, so stop_pools and start_pools can stop and restart them all. m_life
 * serialises start and stop; m_mutex guards the worker list.
 */
#include "onvif/buffer/hl_strand.h"

#include <cstdio>

namespace hl {
namespace strand {

pool::pool(int workers, bool start_workers) : m_wanted(workers)
{
    if (start_workers) {
        start();
    }
}

void pool::start()
{
    std::lock_guard<std::mutex> life(m_life);
    std::lock_guard<std::mutex> guard(m_mutex);
    // A running pool is left as it is, so a repeated start adds no threads.
    if (!m_workers.empty()) {
        return;
    }
    // A stopped loop runs again only after restart(); the guard keeps it from running out of work.
    m_context.restart();
    m_guard.emplace(boost::asio::make_work_guard(m_context));
    start_workers();
}

void pool::start_workers()
{
    for (int i = 0; i < m_wanted; ++i) {
        auto worker = std::make_unique<ho::thread>();
        // A failed thread start ends the loop, leaving the pool with the workers started so far,
        // possibly none.
        if (!worker->start([this] { m_context.run(); })) {
            std::printf("[hl] CreateThread return NULL\n");
            std::fflush(stdout);
            break;
        }
        m_workers.push_back(std::move(worker));
    }
}

pool::~pool()
{
    stop();
}

std::size_t pool::worker_count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_workers.size();
}

void pool::stop()
{
    // Held while the workers are joined, so a start cannot meet workers still running.
    std::lock_guard<std::mutex> life(m_life);
    std::vector<std::unique_ptr<ho::thread>> workers;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_guard.reset();
        m_context.stop();
        // Workers are joined after m_mutex is released, so worker_count is not blocked by the
        // join.
        workers.swap(m_workers);
    }
    for (auto& worker : workers) {
        worker->join();
    }
}

namespace detail {
namespace {

struct registry
{
    std::mutex mutex;
    std::vector<pool*> pools;
    bool stopped = false;
};

registry& the_registry()
{
    static registry* made = new registry;
    return *made;
}

}  // namespace

pool& make_pool(int workers)
{
    registry& r = the_registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // While stop_pools is in effect, the new pool's workers wait for start_pools.
    auto* made = new pool(workers, !r.stopped);
    r.pools.push_back(made);
    return *made;
}

void start_pools()
{
    std::vector<pool*> pools;
    {
        registry& r = the_registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        r.stopped = false;
        // The registry lock is released before any pool starts, so make_pool is never blocked by
        // it.
        pools = r.pools;
    }
    for (pool* p : pools) {
        p->start();
    }
}

void stop_pools()
{
    std::vector<pool*> pools;
    {
        registry& r = the_registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        r.stopped = true;
        pools = r.pools;
    }
    for (pool* p : pools) {
        p->stop();
    }
}

}  // namespace detail
}  // namespace strand
}  // namespace hl
