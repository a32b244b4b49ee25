// Which task runs next, and on which thread.
#include "PoolTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace pool_test;

TEST(WorkThreadPoolOrder, PriorityTasksRunBeforeEarlierNormalOnesAndInSubmissionOrder)
{
    struct Submission
    {
        std::string name;
        bool priority;
    };
    const std::vector<Submission> submissions = {
        {"normal 1", false}, {"normal 2", false},  {"priority 1", true},
        {"normal 3", false}, {"priority 2", true}, {"priority 3", true},
    };
    const std::vector<std::string> expected = {"priority 1", "priority 2", "priority 3",
                                               "normal 1",   "normal 2",   "normal 3"};

    Recorder<std::string> order;
    Counter started;
    Counter finished;
    DeviceInfo blocker;
    std::vector<DeviceInfo> devices(submissions.size());
    WorkThreadPool pool(1);
    Gate gate;

    blocker.body = [&] {
        started.Add();
        gate.Wait();
    };
    ASSERT_TRUE(pool.AddTask(RunBody, &blocker, false));
    ASSERT_TRUE(started.WaitFor(1));

    // The only thread is busy, so all of these wait in the queues.
    for (size_t i = 0; i < submissions.size(); ++i) {
        devices[i].body = [&, i] {
            order.Add(submissions[i].name);
            finished.Add();
        };
        ASSERT_TRUE(pool.AddTask(RunBody, &devices[i], submissions[i].priority));
    }
    gate.Open();

    ASSERT_TRUE(finished.WaitFor(static_cast<int>(submissions.size())));
    EXPECT_EQ(order.Values(), expected);
}

TEST(WorkThreadPoolHandOver, MostRecentlyIdleThreadTakesTheNextTask)
{
    constexpr int kThreads = 3;
    std::array<QThread*, kThreads> threadOf{};
    std::array<DeviceInfo, kThreads> first;
    std::array<DeviceInfo, 2> probes;
    std::array<QThread*, 2> probeThread{};
    Counter started;
    WorkThreadPool pool(kThreads);
    std::array<Gate, kThreads> firstGates;
    std::array<Gate, 2> probeGates;

    // Occupy every thread, and learn which thread each task landed on.
    for (int i = 0; i < kThreads; ++i) {
        first[i].body = [&, i] {
            threadOf[i] = QThread::currentThread();
            started.Add();
            firstGates[i].Wait();
        };
        pool.AddTask(RunBody, &first[i]);
    }
    ASSERT_TRUE(started.WaitFor(kThreads));
    ASSERT_EQ(pool.IdleThreadCount(), 0);

    // Let them go idle one at a time: 0, then 1, then 2.
    for (int i = 0; i < kThreads; ++i) {
        firstGates[i].Open();
        ASSERT_TRUE(WaitUntil([&] { return pool.IdleThreadCount() == i + 1; }));
    }

    // Thread 2 went idle last, so it takes the next task; thread 1 the one after.
    for (int p = 0; p < 2; ++p) {
        probes[p].body = [&, p] {
            probeThread[p] = QThread::currentThread();
            started.Add();
            probeGates[p].Wait();
        };
        pool.AddTask(RunBody, &probes[p]);
        ASSERT_TRUE(started.WaitFor(kThreads + p + 1));
    }
    EXPECT_EQ(probeThread[0], threadOf[2]);
    EXPECT_EQ(probeThread[1], threadOf[1]);

    // Release in the other order: the first probe's thread is now the most recent idle one.
    probeGates[1].Open();
    ASSERT_TRUE(WaitUntil([&] { return pool.IdleThreadCount() == 2; }));
    probeGates[0].Open();
    ASSERT_TRUE(WaitUntil([&] { return pool.IdleThreadCount() == 3; }));

    DeviceInfo last;
    QThread* lastThread = nullptr;
    Counter lastDone;
    last.body = [&] {
        lastThread = QThread::currentThread();
        lastDone.Add();
    };
    pool.AddTask(RunBody, &last);
    ASSERT_TRUE(lastDone.WaitFor(1));
    EXPECT_EQ(lastThread, threadOf[2]);
}
