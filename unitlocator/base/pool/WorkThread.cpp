#include "base/pool/WorkThread.h"

#include "base/pool/WorkThreadPool.h"

WorkThread::WorkThread(WorkThreadPool* pool) : m_pool(pool) {}

WorkThread::~WorkThread() = default;

void WorkThread::HandOver(const WorkTask& task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = task;
    }
    m_wakeUp.notify_one();
}

void WorkThread::Wake()
{
    // Taking the mutex orders the wake after the thread's last look at the stop flag, so a thread
    // that is just about to wait cannot miss it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wakeUp.notify_one();
}

void WorkThread::PlaceNext(const WorkTask& task)
{
    m_nextTask = task;
}

WorkTask WorkThread::WaitForTask()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeUp.wait(lock, [this] { return static_cast<bool>(m_task) || m_pool->IsStopping(); });
    WorkTask task = m_task;
    m_task = WorkTask();
    return task;
}

void WorkThread::run()
{
    for (;;) {
        // A queued task placed here by the last pass runs without waiting; otherwise wait for a
        // hand-over. A task handed over before the pool stopped still runs.
        WorkTask task = m_nextTask;
        m_nextTask = WorkTask();
        if (!task)
            task = WaitForTask();
        if (task)
            task.Run();
        m_pool->TakeNextTask(this);
        if (m_pool->IsStopping())
            break;  // a task placed in this pass was still queued when the pool stopped: dropped
    }
    m_nextTask = WorkTask();
    m_pool->OnThreadEnded();
}
