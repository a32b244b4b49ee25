// How many threads the pool runs.
#include "PoolTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace pool_test;

TEST(WorkThreadPoolCount, CountRule)
{
    struct Case
    {
        int requested;
        int ideal;
        int expected;
    };
    const Case cases[] = {
        {0, 4, 10}, {0, 1, 4}, {0, 16, 34}, {3, 4, 3}, {1, 64, 1}, {-2, 4, 10}, {0, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkThreadPool::ResolveThreadCount(c.requested, c.ideal), c.expected)
            << "requested " << c.requested << ", ideal " << c.ideal;
    }
}

TEST(WorkThreadPoolCount, DefaultCountRunsThatManyTasksAtOnce)
{
    constexpr int kExpected = 10;
    std::vector<DeviceInfo> devices(kExpected);
    Recorder<QThread*> threads;
    Counter started;
    WorkThreadPool pool(0, 4);
    Gate gate;

    ASSERT_EQ(pool.ThreadCount(), kExpected);
    ASSERT_EQ(pool.IdleThreadCount(), kExpected);
    for (DeviceInfo& device : devices) {
        device.body = [&] {
            threads.Add(QThread::currentThread());
            started.Add();
            gate.Wait();
        };
        pool.AddTask(RunBody, &device);
    }
    // All ten block at the gate together, each on a thread of its own.
    ASSERT_TRUE(started.WaitFor(kExpected));
    const std::vector<QThread*> seen = threads.Values();
    EXPECT_EQ(std::set<QThread*>(seen.begin(), seen.end()).size(), size_t(kExpected));
    EXPECT_EQ(pool.IdleThreadCount(), 0);
}

TEST(WorkThreadPoolCount, ProcessPoolFollowsTheMachine)
{
    // The first calls come from several threads at once: one pool for all of them.
    std::vector<WorkThreadPool*> seen(8, nullptr);
    {
        std::vector<std::thread> callers;
        for (WorkThreadPool*& cell : seen)
            callers.emplace_back([&cell] { cell = WorkThreadPool::Instance(); });
        for (std::thread& caller : callers)
            caller.join();
    }
    WorkThreadPool* pool = WorkThreadPool::Instance();
    ASSERT_NE(pool, nullptr);
    for (WorkThreadPool* other : seen)
        EXPECT_EQ(other, pool);
    EXPECT_EQ(pool->ThreadCount(), QThread::idealThreadCount() * 2 + 2);

    // The way the program ends it: stop, then a bounded wait.
    pool->Shutdown();
    EXPECT_TRUE(pool->WaitForThreads(std::chrono::seconds(60)));
}
