#pragma once

#include "base/pool/WorkTask.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

class WorkThreadPool;

// One worker of WorkThreadPool. It sleeps until a task is handed to it, runs it, then asks the
// pool for the next queued task or goes back to the idle threads.
class WorkThread : public QThread
{
    Q_OBJECT

public:
    explicit WorkThread(WorkThreadPool* pool);
    ~WorkThread() override;

    // Places a task in the thread and wakes it. Only the pool calls this, for a thread it has
    // just taken off the idle threads, never while a pool lock is held.
    void HandOver(const WorkTask& task);

    // Wakes the thread without a task so it sees that the pool is stopping.
    void Wake();

    // Places the next queued task, to run without waiting. Only on the thread itself (the pool
    // calls it from TakeNextTask, which a worker calls on itself), so it needs no lock.
    void PlaceNext(const WorkTask& task);

protected:
    void run() override;

private:
    // Waits until a task is handed over or the pool stops; returns the task (empty if none).
    WorkTask WaitForTask();

    // std primitives rather than QMutex/QWaitCondition so ThreadSanitizer sees every hand-over.
    std::condition_variable m_wakeUp;
    std::mutex m_mutex;
    WorkThreadPool* const m_pool;
    WorkTask m_task;      // handed over by another thread; guarded by m_mutex
    WorkTask m_nextTask;  // placed by the thread itself; touched only on this thread
};
