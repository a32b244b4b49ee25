#pragma once

// One thread of the simulated SDK with a queue of timed jobs. Every callback of one handle runs
// on that handle's worker, so stopping the worker is what makes "no callback after the stop
// returns" true.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kqnet_sim {

class SessionWorker
{
public:
    SessionWorker();
    ~SessionWorker();

    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // Queues a job to run after the delay; jobs with equal due times run in posting order.
    // Ignored once the worker is stopping.
    void Post(std::chrono::milliseconds delay, std::function<void()> job);

    // Runs the job on the worker, ahead of timed jobs that are not yet due, and waits for it.
    // On the worker thread itself the job runs inline. False when the worker stopped before the
    // job could run.
    bool RunAndWait(std::function<void()> job);

    // Drops the queued jobs and returns when no job runs any more. Called on the worker thread
    // itself (from inside a job) it cannot wait for that job: the worker then ends right after it.
    void Stop();

    bool IsCurrentThread() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace kqnet_sim
