#include "onvif/runtime/runtime.h"

#include "onvif/runtime/loop_threads.h"
#include "onvif/runtime/work_pool.h"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <future>
#include <mutex>

namespace kq_onvifs {
namespace {

constexpr std::size_t loop_count = 4;

// Threads per loop, in the order of loop_id.
constexpr int loop_threads_wanted[loop_count] = {1, 1, 1, 1};

constexpr std::size_t index(loop_id id)
{
    return static_cast<std::size_t>(id);
}

struct loop_record
{
    boost::asio::io_context context;
    std::mutex mutex;  // held while the loop's threads start or end; `served` is read under it
    bool served = false;
};

// Lock order: life, then mutex, then a loop's mutex. Only life is held while a thread is waited
// for (and a loop's mutex while that loop's own threads are).
struct runtime_state
{
    std::mutex life;
    std::mutex mutex;
    runtime* current = nullptr;
    bool final = false;          // being unloaded: no runtime any more
    bool used[loop_count] = {};  // pools asked for at least once
    loop_record loops[loop_count];
};

// Never destroyed: handles keep references to the loops until the process ends.
runtime_state& state()
{
    static runtime_state* const made = new runtime_state;
    return *made;
}

}  // namespace

runtime::load_time runtime::s_load_time;

runtime::load_time::load_time()
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> life(s.life);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.current = new runtime;
}

runtime::load_time::~load_time()
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> life(s.life);
    runtime* ending = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.final = true;
        std::swap(ending, s.current);
    }
    delete ending;
}

runtime::runtime() : m_work(std::make_unique<work_pool>(2))
{
    start_loop(loop_id::live);
    for (loop_id pool : {loop_id::stream_pool, loop_id::client_pool}) {
        if (state().used[index(pool)]) {
            start_loop(pool);
        }
    }
}

// The reverse of the start; the written order of the threads' end.
runtime::~runtime()
{
    m_work->drain();
    end_loop(loop_id::main);
    end_loop(loop_id::client_pool);
    end_loop(loop_id::stream_pool);
    end_loop(loop_id::live);
}

void runtime::start_loop(loop_id id)
{
    const std::size_t i = index(id);
    loop_record& record = state().loops[i];
    std::lock_guard<std::mutex> lock(record.mutex);
    if (m_loops[i]) {
        return;
    }
    m_loops[i] = std::make_unique<loop_threads>(record.context, loop_threads_wanted[i]);
    // The main loop's failure is Init's to report.
    if (id != loop_id::main && m_loops[i]->size() < std::size_t(loop_threads_wanted[i])) {
        std::printf("[hl] CreateThread return NULL\n");
        std::fflush(stdout);
    }
    record.served = m_loops[i]->size() > 0;
}

void runtime::end_loop(loop_id id)
{
    const std::size_t i = index(id);
    loop_record& record = state().loops[i];
    std::lock_guard<std::mutex> lock(record.mutex);
    if (!m_loops[i]) {
        return;
    }
    if (id == loop_id::main && record.served) {
        // Handlers already queued run first (a stopped device's unsubscription among them);
        // what still waits for a peer (an accept, a read) stays pending for the next runtime.
        run_on_loop(record.context, true, [] {});
    }
    m_loops[i].reset();
    record.served = false;
}

boost::asio::io_context& runtime::loop(loop_id id)
{
    return state().loops[index(id)].context;
}

bool runtime::start()
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> life(s.life);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.final) {
        return false;
    }
    if (s.current == nullptr) {
        s.current = new runtime;
    }
    s.current->start_loop(loop_id::main);
    return s.current->m_loops[index(loop_id::main)]->size() > 0;
}

void runtime::stop()
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> life(s.life);
    runtime* ending = nullptr;
    {
        // From here on nothing new starts on the ending runtime: a first use or a submission
        // finds none.
        std::lock_guard<std::mutex> lock(s.mutex);
        std::swap(ending, s.current);
    }
    delete ending;
}

bool runtime::running()
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.current != nullptr;
}

bool runtime::use(loop_id id)
{
    const std::size_t i = index(id);
    runtime_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.used[i] = true;
    if (s.current == nullptr) {
        return false;
    }
    s.current->start_loop(id);
    return s.current->m_loops[i]->size() > 0;
}

bool runtime::serves(loop_id id)
{
    loop_record& record = state().loops[index(id)];
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.served;
}

std::size_t runtime::workers(loop_id id)
{
    const std::size_t i = index(id);
    runtime_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.current == nullptr || !s.current->m_loops[i]) {
        return 0;
    }
    return s.current->m_loops[i]->size();
}

bool runtime::submit(std::function<void()> work)
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.current != nullptr && s.current->m_work->submit(std::move(work));
}

std::size_t runtime::thread_count()
{
    runtime_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.current == nullptr) {
        return 0;
    }
    std::size_t count = s.current->m_work->thread_count();
    for (const auto& threads : s.current->m_loops) {
        count += threads ? threads->size() : 0;
    }
    return count;
}

boost::asio::io_context& live_io_context()
{
    return runtime::loop(loop_id::live);
}

boost::asio::io_context& main_io_context()
{
    return runtime::loop(loop_id::main);
}

void run_on_loop(boost::asio::io_context& context, bool served, const std::function<void()>& work)
{
    if (!served || context.get_executor().running_in_this_thread()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    boost::asio::post(context, [&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

}  // namespace kq_onvifs
