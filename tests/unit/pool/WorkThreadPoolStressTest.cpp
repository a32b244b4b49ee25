// Many tasks from many threads: every task runs exactly once and none is left behind.
#include "PoolTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace pool_test;
using namespace std::chrono_literals;

class WorkThreadPoolStress : public ::testing::TestWithParam<int>
{
};

TEST_P(WorkThreadPoolStress, EveryTaskRunsExactlyOnce)
{
    constexpr int kTasks = 100000;
    constexpr int kSubmitters = 4;
    const int threads = GetParam();

    std::vector<DeviceInfo> devices(kTasks);
    std::atomic<int> done{0};
    Counter allDone;
    for (DeviceInfo& device : devices) {
        device.body = [&] {
            if (done.fetch_add(1, std::memory_order_relaxed) + 1 == kTasks)
                allDone.Add();
        };
    }
    WorkThreadPool pool(threads);

    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&, s] {
            for (int i = s; i < kTasks; i += kSubmitters) {
                pool.AddTask(RunBody, &devices[i], i % 5 == 0);
                // Pauses let the pool drain, so threads keep going idle and busy again.
                if (i % 256 == s)
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& submitter : submitters)
        submitter.join();

    ASSERT_TRUE(allDone.WaitFor(1, 300s)) << "ran " << done.load() << " of " << kTasks;
    int wrong = 0;
    for (int i = 0; i < kTasks; ++i) {
        if (devices[i].runs.load() != 1 && ++wrong <= 5)
            ADD_FAILURE() << "task " << i << " ran " << devices[i].runs.load() << " times";
    }
    EXPECT_EQ(wrong, 0);
    // With the work done every thread is back among the idle ones.
    EXPECT_TRUE(WaitUntil([&] { return pool.IdleThreadCount() == threads; }));
}

// Submits the next task just as the previous one ends, the moment its thread is about to go
// idle: a task queued then must not be left waiting with every thread asleep. The submitter spins
// rather than sleeps so that it submits while the worker is still on its way to the idle threads.
TEST_P(WorkThreadPoolStress, TaskSubmittedWhileLastThreadGoesIdleRuns)
{
    constexpr int kRounds = 50000;
    std::atomic<int> ran{0};
    DeviceInfo device;
    device.body = [&] { ran.fetch_add(1, std::memory_order_release); };
    WorkThreadPool pool(GetParam());

    for (int round = 0; round < kRounds; ++round) {
        pool.AddTask(RunBody, &device, round % 3 == 0);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (ran.load(std::memory_order_acquire) <= round) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "task of round " << round << " stranded";
            std::this_thread::yield();
        }
    }
}

// Follow-up tasks are submitted from the workers themselves.
TEST_P(WorkThreadPoolStress, FollowUpsSubmittedFromWorkersAllRun)
{
    constexpr int kChains = 200;
    constexpr int kLinks = 50;
    struct Chain
    {
        Chain() : links(kLinks) {}
        std::vector<DeviceInfo> links;
    };
    std::vector<std::unique_ptr<Chain>> chains;
    std::atomic<int> done{0};
    Counter allDone;
    WorkThreadPool* poolPointer = nullptr;
    for (int c = 0; c < kChains; ++c) {
        chains.push_back(std::make_unique<Chain>());
        for (int l = 0; l < kLinks; ++l) {
            chains[c]->links[l].body = [&, c, l] {
                if (l + 1 < kLinks)
                    poolPointer->AddTask(RunBody, &chains[c]->links[l + 1], l % 2 == 0);
                if (done.fetch_add(1) + 1 == kChains * kLinks)
                    allDone.Add();
            };
        }
    }
    WorkThreadPool pool(GetParam());
    poolPointer = &pool;

    for (auto& chain : chains)
        pool.AddTask(RunBody, &chain->links[0]);

    ASSERT_TRUE(allDone.WaitFor(1, 300s)) << "ran " << done.load() << " of " << kChains * kLinks;
    for (auto& chain : chains)
        for (const DeviceInfo& link : chain->links)
            ASSERT_EQ(link.runs.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkThreadPoolStress, ::testing::Values(1, 2, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });
