// Stopping the pool: what still runs, what never does, and the bounded wait for the threads.
#include "PoolTestSupport.h"

#include <gtest/gtest.h>

using namespace pool_test;
using namespace std::chrono_literals;

// Parameterized by the pool's thread count, so every thread holds a running task when Shutdown
// comes.
class WorkThreadPoolShutdown : public ::testing::TestWithParam<int>
{
};

TEST_P(WorkThreadPoolShutdown, QueuedTasksNeverRunAndRunningOnesFinish)
{
    const int threads = GetParam();
    std::vector<DeviceInfo> running(threads);
    std::vector<DeviceInfo> queued(8);
    DeviceInfo late;
    Counter started;
    Counter finished;
    WorkThreadPool pool(threads);
    // Each dropped task is handed to CountDrop, which bumps that record's drops; the checks below
    // expect exactly one per task that never ran.
    pool.SetDropHandler(&CountDrop);
    Gate gate;

    for (DeviceInfo& device : running) {
        device.body = [&] {
            started.Add();
            gate.Wait();
            finished.Add();
        };
        pool.AddTask(RunBody, &device);
    }
    ASSERT_TRUE(started.WaitFor(threads));
    // Even indices go in as priority, so both queues hold waiting tasks at shutdown.
    for (size_t i = 0; i < queued.size(); ++i)
        pool.AddTask(RunBody, &queued[i], i % 2 == 0);

    pool.Shutdown();
    // A task added after Shutdown is still accepted (true), but the test expects it dropped, never
    // run.
    EXPECT_TRUE(pool.AddTask(RunBody, &late, true));

    // The running tasks hold their threads, so the bounded wait gives up.
    EXPECT_FALSE(pool.WaitForThreads(50ms));

    gate.Open();
    // Opening the gate lets the running tasks finish, after which the threads end within the wait.
    ASSERT_TRUE(pool.WaitForThreads(60s));
    EXPECT_EQ(finished.Value(), threads);
    for (const DeviceInfo& device : queued) {
        EXPECT_EQ(device.runs.load(), 0);
        EXPECT_EQ(device.drops.load(), 1) << "each dropped task is handed back once";
    }
    EXPECT_EQ(late.runs.load(), 0);
    EXPECT_EQ(late.drops.load(), 1);
    for (const DeviceInfo& device : running)
        EXPECT_EQ(device.drops.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(OneAndSeveralThreads, WorkThreadPoolShutdown, ::testing::Values(1, 3));

TEST(WorkThreadPoolShutdownIdle, IdleThreadsEndAndLaterTasksAreDropped)
{
    DeviceInfo late;
    WorkThreadPool pool(4);
    ASSERT_EQ(pool.IdleThreadCount(), 4);

    pool.Shutdown();
    ASSERT_TRUE(pool.WaitForThreads(60s));

    // Every thread has ended, so nothing can run it any more.
    EXPECT_TRUE(pool.AddTask(RunBody, &late, false));
    EXPECT_EQ(late.runs.load(), 0);
    // The stopping state stays set after every thread has ended.
    EXPECT_TRUE(pool.IsStopping());
}

TEST(WorkThreadPoolShutdownIdle, WaitWithoutShutdownTimesOut)
{
    WorkThreadPool pool(2);
    // Without Shutdown the idle threads never end, so a bounded wait reports false.
    EXPECT_FALSE(pool.WaitForThreads(20ms));
}
