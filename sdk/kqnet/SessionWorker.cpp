/*
 * Runs jobs one at a time on a single thread, ordered by due time and then by posting order. The
 * object and its thread share one State. Post and RunAndWait add jobs under its mutex and wake the
 * thread. Run takes the earliest job once it is due and runs it with the mutex released. Stop
 * marks the state as stopping, takes the queue away and joins the thread. RunAndWait puts its job
 * ahead of timed ones and blocks on its own flag until the job has run or been dropped.
 */
#include "sdk/kqnet/SessionWorker.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace kqnet_sim {

using Clock = std::chrono::steady_clock;

struct SessionWorker::State
{
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by due time, then by a running number so equal times keep their posting order.
    std::map<std::pair<Clock::time_point, unsigned long long>, std::function<void()>> jobs;
    unsigned long long nextNumber = 0;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;

    // Checks stopping first on every pass, so after Stop the thread ends once its current job
    // returns, even with jobs left. A notify from Post makes it re-read the earliest due time,
    // which may now be sooner.
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (stopping) {
                return;
            }
            if (jobs.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto due = jobs.begin()->first.first;
            if (Clock::now() < due) {
                wake.wait_until(lock, due);
                continue;
            }
            std::function<void()> job = std::move(jobs.begin()->second);
            jobs.erase(jobs.begin());
            // The mutex is released while the job runs, so the job can Post, call RunAndWait
            // (which runs inline here) or call Stop without deadlocking on it.
            lock.unlock();
            job();
            job = nullptr;  // release what the job holds before the next wait
            lock.lock();
        }
    }
};

SessionWorker::SessionWorker() : m_state(std::make_shared<State>())
{
    // The thread keeps the state alive, so a worker stopped from its own thread can finish.
    std::shared_ptr<State> state = m_state;
    // Holding the mutex makes Run's first lock wait until thread and threadId are assigned.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->thread = std::thread([state] { state->Run(); });
    state->threadId = state->thread.get_id();
}

SessionWorker::~SessionWorker()
{
    Stop();
}

void SessionWorker::Post(std::chrono::milliseconds delay, std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->stopping) {
        return;
    }
    // A negative delay counts as zero: the job is due at once but still runs after jobs that fell
    // due earlier.
    const auto due = Clock::now() + (delay.count() > 0 ? delay : std::chrono::milliseconds(0));
    m_state->jobs.emplace(std::make_pair(due, m_state->nextNumber++), std::move(job));
    m_state->wake.notify_one();
}

bool SessionWorker::RunAndWait(std::function<void()> job)
{
    if (IsCurrentThread()) {
        job();
        return true;
    }
    struct Done
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
        bool ran = false;
    };
    auto done = std::make_shared<Done>();
    // Signals on destruction too, so a job dropped by Stop releases the waiter.
    struct Signal
    {
        std::shared_ptr<Done> done;
        ~Signal()
        {
            if (done) {
                std::lock_guard<std::mutex> lock(done->mutex);
                done->finished = true;
                done->cv.notify_all();
            }
        }
    };
    // Two owners: this local copy and the one the job captures. finished is set only when the last
    // of them is destroyed.
    auto signal = std::make_shared<Signal>();
    signal->done = done;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping) {
            signal->done = nullptr;
            return false;
        }
        // Due "long ago": ahead of every timed job.
        const auto key = std::make_pair(Clock::time_point::min(), m_state->nextNumber++);
        m_state->jobs.emplace(key, [job = std::move(job), done, signal]() mutable {
            job();
            {
                std::lock_guard<std::mutex> lock(done->mutex);
                done->ran = true;
            }
            signal.reset();
        });
        m_state->wake.notify_one();
    }
    // From here the queued job holds the only Signal, so finished is set either after the job ran
    // or when Stop destroys the job unrun.
    signal.reset();
    std::unique_lock<std::mutex> lock(done->mutex);
    done->cv.wait(lock, [&] { return done->finished; });
    return done->ran;
}

void SessionWorker::Stop()
{
    std::map<std::pair<Clock::time_point, unsigned long long>, std::function<void()>> dropped;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->jobs);
        // Moved out so a second Stop, including the destructor's, finds no joinable thread and
        // returns at once.
        thread = std::move(m_state->thread);
        m_state->wake.notify_all();
    }
    dropped.clear();  // outside the lock: dropped jobs may release waiters
    if (!thread.joinable()) {
        return;
    }
    // A thread cannot join itself, so from inside a job it is detached. The lambda's State
    // reference keeps the state alive until Run returns.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

bool SessionWorker::IsCurrentThread() const
{
    return std::this_thread::get_id() == m_state->threadId;
}

}  // namespace kqnet_sim
