#pragma once

#include "base/pool/WorkTask.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class WorkThread;

// Runs the device operations off the GUI thread on a fixed set of WorkThreads. A new task goes
// straight to the most recently idle thread when there is one; otherwise it waits in the priority
// queue or the normal queue, and the priority queue is always served first.
class WorkThreadPool
{
public:
    // The process-wide pool, created once with the default thread count on first use, from
    // whichever thread that is.
    static WorkThreadPool* Instance();

    // A count of 0 (or less) means idealThreadCount * 2 + 2.
    static int ResolveThreadCount(int count, int idealThreadCount);

    explicit WorkThreadPool(int count, int idealThreadCount = QThread::idealThreadCount());
    // Stops the pool and waits for every thread to end. The process-wide pool is never deleted.
    ~WorkThreadPool();

    WorkThreadPool(const WorkThreadPool&) = delete;
    WorkThreadPool& operator=(const WorkThreadPool&) = delete;

    // What becomes of a task that never runs (queued at Shutdown, or added after it): the
    // submitter lets go of whatever the task held. Called once per dropped task, outside the
    // pool's lock, on the thread that dropped it. Set it before any task is added.
    using DropHandler = void (*)(const WorkTask& task);
    void SetDropHandler(DropHandler handler) { m_dropHandler.store(handler); }

    // Always true; after Shutdown the task is dropped (and handed to the drop handler).
    bool AddTask(WorkTaskFunction function, DeviceInfo* device, bool priority = false);

    // Called by a worker on itself after each task: places the next queued task in it, or returns
    // it to the idle threads. Always true.
    bool TakeNextTask(WorkThread* thread);

    // Stops the pool for good: queued tasks are dropped and never run (each handed to the drop
    // handler), idle threads are woken
    // and end, busy threads end after their current task. Does not wait.
    void Shutdown();

    // After Shutdown: waits at most `timeout` for the threads to end, true when all have ended.
    bool WaitForThreads(std::chrono::milliseconds timeout);

    bool IsStopping() const { return m_stopCount.load(std::memory_order_acquire) != 0; }
    int ThreadCount() const { return m_threadCount; }
    int IdleThreadCount() const;

private:
    friend class WorkThread;
    void OnThreadEnded();
    void Drop(const WorkTask& task) const;

    const int m_threadCount;
    std::atomic<int> m_stopCount{0};
    std::atomic<DropHandler> m_dropHandler{nullptr};

    // One lock for the queues and the thread lists: "queue it or hand it over" and "take the next
    // task or go idle" must each be one step, or a task queued while the last busy thread goes
    // idle would wait with every thread asleep.
    mutable std::mutex m_mutex;
    std::deque<WorkTask> m_normalTasks;
    std::deque<WorkTask> m_priorityTasks;
    std::vector<WorkThread*> m_idleThreads;  // a stack: the last one to go idle is taken first
    std::vector<WorkThread*> m_busyThreads;

    std::vector<WorkThread*> m_threads;  // every thread, for the destructor
    int m_runningThreads = 0;            // guarded by m_mutex
    std::condition_variable m_threadsEnded;
};
