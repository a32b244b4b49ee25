/*
 * Keeps a fixed set of WorkThreads and, under one mutex, sends each added task either straight to
 * an idle thread or into one of two queues. A worker that finishes a task calls TakeNextTask,
 * which either places the front queued task in it or moves it from the busy list back onto the
 * idle stack. Shutdown raises the stop count, drops the queued tasks through the drop handler and
 * wakes the idle threads. Each thread then reports through OnThreadEnded, and WaitForThreads
 * blocks until that count reaches zero.
 */
#include "base/pool/WorkThreadPool.h"

#include "base/pool/WorkThread.h"

#include <algorithm>

WorkThreadPool* WorkThreadPool::Instance()
{
    // Made once whichever thread asks first; never deleted (its threads may still run at exit).
    static WorkThreadPool* const pool = new WorkThreadPool(0);
    return pool;
}

// Example: a count of 0 with idealThreadCount 4 gives 4 * 2 + 2 = 10 threads; an ideal count of 0
// or less is raised to 1 first, which gives 4.
int WorkThreadPool::ResolveThreadCount(int count, int idealThreadCount)
{
    if (count > 0)
        return count;
    return std::max(idealThreadCount, 1) * 2 + 2;
}

WorkThreadPool::WorkThreadPool(int count, int idealThreadCount)
    : m_threadCount(ResolveThreadCount(count, idealThreadCount))
{
    // Reserved once so that moving threads between the lists never allocates.
    m_idleThreads.reserve(m_threadCount);
    m_busyThreads.reserve(m_threadCount);
    m_threads.reserve(m_threadCount);
    for (int i = 0; i < m_threadCount; ++i) {
        auto* thread = new WorkThread(this);
        m_threads.push_back(thread);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idleThreads.push_back(thread);
            // Counted before start, so OnThreadEnded's decrement for this thread always follows
            // the increment.
            ++m_runningThreads;
        }
        thread->start(QThread::InheritPriority);
    }
}

WorkThreadPool::~WorkThreadPool()
{
    Shutdown();
    WaitForThreads(std::chrono::milliseconds::max());
    // Every thread has already passed OnThreadEnded; QThread::wait then makes sure run has
    // returned before the object is deleted.
    for (WorkThread* thread : m_threads) {
        thread->wait();
        delete thread;
    }
}

bool WorkThreadPool::AddTask(WorkTaskFunction function, DeviceInfo* device, bool priority)
{
    // A null function is ignored but still reported as accepted.
    if (!function)
        return true;
    if (IsStopping()) {
        // Fast path without the lock; the second check under the lock covers a Shutdown that
        // begins in between.
        Drop(WorkTask{function, device});
        return true;
    }

    WorkThread* idle = nullptr;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again under the lock: once Shutdown has emptied the queues nothing joins them.
        stopped = IsStopping();
        if (!stopped && !m_idleThreads.empty()) {
            idle = m_idleThreads.back();
            m_idleThreads.pop_back();
            m_busyThreads.push_back(idle);
        } else if (!stopped) {
            (priority ? m_priorityTasks : m_normalTasks).push_back(WorkTask{function, device});
        }
    }
    // Drop and HandOver run only after the lock is released, so neither the drop handler nor a
    // thread's own mutex is ever entered under the pool lock.
    if (stopped)
        Drop(WorkTask{function, device});
    if (idle)
        idle->HandOver(WorkTask{function, device});
    return true;
}

bool WorkThreadPool::TakeNextTask(WorkThread* thread)
{
    WorkTask next;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once stopping, the thread gets no task and is not moved to the idle list; run checks
        // IsStopping right after this returns and ends.
        if (IsStopping())
            return true;
        // Normal tasks are served only while the priority queue is empty.
        std::deque<WorkTask>& queue = m_priorityTasks.empty() ? m_normalTasks : m_priorityTasks;
        if (!queue.empty()) {
            next = queue.front();
            queue.pop_front();
        } else {
            // Removed by swapping with the last entry, because the order of busy threads does not
            // matter.
            auto busy = std::find(m_busyThreads.begin(), m_busyThreads.end(), thread);
            if (busy != m_busyThreads.end()) {
                *busy = m_busyThreads.back();
                m_busyThreads.pop_back();
                m_idleThreads.push_back(thread);
            }
        }
    }
    if (next)
        thread->PlaceNext(next);
    return true;
}

void WorkThreadPool::Shutdown()
{
    // A count rather than a flag, so each call (the destructor's included) only raises it; any
    // value above zero means stopping.
    m_stopCount.fetch_add(1, std::memory_order_acq_rel);

    std::vector<WorkThread*> idle;
    std::deque<WorkTask> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Priority tasks are dropped first, then normal ones, each in queue order.
        dropped.swap(m_priorityTasks);
        for (const WorkTask& task : m_normalTasks)
            dropped.push_back(task);
        m_normalTasks.clear();
        idle.swap(m_idleThreads);
    }
    for (const WorkTask& task : dropped)
        Drop(task);
    // Woken outside the pool lock: a thread's own mutex is never taken under it.
    while (!idle.empty()) {
        idle.back()->Wake();
        idle.pop_back();
    }
}

bool WorkThreadPool::WaitForThreads(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ended = [this] { return m_runningThreads == 0; };
    // The max value means no limit and uses a plain wait instead of wait_for.
    if (timeout == std::chrono::milliseconds::max()) {
        m_threadsEnded.wait(lock, ended);
        return true;
    }
    return m_threadsEnded.wait_for(lock, timeout, ended);
}

int WorkThreadPool::IdleThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_idleThreads.size());
}

void WorkThreadPool::Drop(const WorkTask& task) const
{
    // With no handler set, the task is simply discarded.
    if (const DropHandler handler = m_dropHandler.load())
        handler(task);
}

void WorkThreadPool::OnThreadEnded()
{
    // Notified under the lock: the destructor may free the pool as soon as it sees the count.
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_runningThreads;
    m_threadsEnded.notify_all();
}
