// WorkThreadPool next to QThreadPool: both run the same tiny task on the same number of
// threads. Throughput submits batches from one thread and waits for each batch to finish;
// hand-over latency is the time from submitting one task to an idle pool until it starts.
#include "base/pool/WorkThreadPool.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class DeviceInfo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 10000;

// What every task does: count itself done.
std::atomic<int> g_done{0};
// When the latency task started.
std::atomic<Clock::rep> g_startedAt{0};

void CountDone(DeviceInfo*)
{
    g_done.fetch_add(1, std::memory_order_release);
}

void NoteStart(DeviceInfo*)
{
    g_startedAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    g_done.fetch_add(1, std::memory_order_release);
}

// The same task for QThreadPool; not auto-deleted so the batch is made once, as our queue
// entries cost no task object either.
class FunctionRunnable : public QRunnable
{
public:
    explicit FunctionRunnable(void (*function)(DeviceInfo*)) : m_function(function)
    {
        setAutoDelete(false);
    }
    void run() override { m_function(nullptr); }

private:
    void (*m_function)(DeviceInfo*);
};

void WaitForDone(int count)
{
    while (g_done.load(std::memory_order_acquire) < count)
        std::this_thread::yield();
}

int ThreadsFor(const benchmark::State& state)
{
    return WorkThreadPool::ResolveThreadCount(static_cast<int>(state.range(0)),
                                              QThread::idealThreadCount());
}

template <typename Predicate>
void WaitUntil(Predicate idle)
{
    while (!idle())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void BM_WorkThreadPool_Throughput(benchmark::State& state)
{
    WorkThreadPool pool(ThreadsFor(state));
    for (auto _ : state) {
        g_done.store(0);
        for (int i = 0; i < kBatch; ++i)
            pool.AddTask(CountDone, nullptr, false);
        WaitForDone(kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["threads"] = pool.ThreadCount();
}

void BM_QThreadPool_Throughput(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(ThreadsFor(state));
    pool.setExpiryTimeout(-1);
    std::vector<std::unique_ptr<FunctionRunnable>> batch;
    for (int i = 0; i < kBatch; ++i)
        batch.push_back(std::make_unique<FunctionRunnable>(CountDone));
    for (auto _ : state) {
        g_done.store(0);
        for (auto& task : batch)
            pool.start(task.get());
        WaitForDone(kBatch);
    }
    pool.waitForDone();
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["threads"] = pool.maxThreadCount();
}

// Manual time: each iteration reports only submit-to-start of one task.
template <typename Submit, typename Idle>
void MeasureHandOver(benchmark::State& state, Submit submit, Idle idle)
{
    for (auto _ : state) {
        WaitUntil(idle);  // every thread asleep, so the task has to wake one
        g_done.store(0);
        const Clock::time_point submitted = Clock::now();
        submit();
        WaitForDone(1);
        const Clock::duration latency =
            Clock::duration(g_startedAt.load(std::memory_order_relaxed)) -
            submitted.time_since_epoch();
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
    }
}

void BM_WorkThreadPool_HandOverLatency(benchmark::State& state)
{
    WorkThreadPool pool(ThreadsFor(state));
    MeasureHandOver(
        state, [&] { pool.AddTask(NoteStart, nullptr, false); },
        [&] { return pool.IdleThreadCount() == pool.ThreadCount(); });
}

void BM_QThreadPool_HandOverLatency(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(ThreadsFor(state));
    pool.setExpiryTimeout(-1);
    FunctionRunnable task(NoteStart);
    MeasureHandOver(
        state, [&] { pool.start(&task); }, [&] { return pool.activeThreadCount() == 0; });
    pool.waitForDone();
}

// 2 threads, and the program's own count (0 = twice the ideal count plus two).
BENCHMARK(BM_WorkThreadPool_Throughput)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_QThreadPool_Throughput)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_WorkThreadPool_HandOverLatency)->Arg(2)->Arg(0)->UseManualTime();
BENCHMARK(BM_QThreadPool_HandOverLatency)->Arg(2)->Arg(0)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
