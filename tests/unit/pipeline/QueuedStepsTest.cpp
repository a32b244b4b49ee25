// Handlers queued after a login, against a newer operation on the same device, through the
// program's own roads on the network SDK stand-in. A page cannot start the newer operation while
// the earlier one holds the device; these tests submit it past that refusal, to the pipeline's
// own guards behind it. The pool's tasks wait until the test runs
// them, so the order is fixed: a handler of an operation that is no longer the device's current
// one ends without an SDK call; a handler that runs holds off a newer login until it is done
// (the login's wait is seen at its seam), or for no longer than the bound, after which the newer
// operation ends refused.

#include "PipelineTestSupport.h"
#include "RoadCallRecords.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pipeline_test;

namespace {

// The program's own steps, except that the tasks submitted to the pool wait here until the test
// runs them.
class HeldTasks
{
public:
    HeldTasks()
    {
        s_current = this;
        m_table = DefaultDeviceSteps();
        m_table.addTask = [](WorkTaskFunction function, DeviceInfo* device, bool) {
            std::lock_guard<std::mutex> lock(s_current->m_mutex);
            s_current->m_tasks.push_back(WorkTask{function, device});
        };
        SetDeviceSteps(&m_table);
    }
    ~HeldTasks()
    {
        SetDeviceSteps(nullptr);
        s_current = nullptr;
    }

    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tasks.size();
    }
    WorkTask TakeOldest() { return Take(true); }
    WorkTask TakeNewest() { return Take(false); }

    // Runs a task on a thread of its own, as a pool thread would, and waits for it.
    static void RunOnWorker(const WorkTask& task)
    {
        std::thread worker([task] { task.Run(); });
        worker.join();
    }

private:
    WorkTask Take(bool oldest)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tasks.empty()) {
            ADD_FAILURE() << "no task waits";
            return WorkTask{};
        }
        const WorkTask task = oldest ? m_tasks.front() : m_tasks.back();
        oldest ? m_tasks.pop_front() : m_tasks.pop_back();
        return task;
    }

    static HeldTasks* s_current;
    DeviceStepTable m_table{};
    mutable std::mutex m_mutex;
    std::deque<WorkTask> m_tasks;
};

HeldTasks* HeldTasks::s_current = nullptr;

std::atomic<int> g_roadWaits{0};

void NoteRoadWait(DeviceInfo*)
{
    g_roadWaits.fetch_add(1);
}

struct Call
{
    std::string function;
    intptr_t handle;
};

// The network SDK calls from the `from`-th on, with the handle each was given.
std::vector<Call> ConnectionCallsFrom(std::size_t from)
{
    std::vector<Call> calls;
    const std::vector<kqnet_testing::CallRecord> all = kqnet_testing::Calls();
    for (std::size_t i = from; i < all.size(); ++i) {
        calls.push_back({all[i].function, all[i].args.empty() ? 0 : all[i].args.front()});
    }
    return calls;
}

intptr_t StartedHandle(std::size_t start)
{
    return kqnet_testing::CallsTo("KQNetConnectionStartEx").at(start).result;
}

class QueuedSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kqnet_testing::Reset();
        UseRoad(true);
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kDeviceAddress, kDevicePassword));
        g_roadWaits.store(0);
        DevicePipeline::SetRoadWaitSeam(&NoteRoadWait);
        m_device = MakeDevice(kDeviceAddress);
        m_device->SetOperationParams("admin", kDevicePassword, "", "", "", "", "", 0, 0, 0, 0);
    }
    void TearDown() override
    {
        kqnet_testing::SetCallObserver(nullptr);
        DevicePipeline::SetRoadWaitSeam(nullptr);
        DevicePipeline::SetRoadWait(DevicePipeline::kRoadWaitMs);
        m_device.reset();
        kqnet_testing::Reset();
    }

    // Queues the operation as a page does and runs its task: the login, whose answer queues the
    // operation's handler. Behind the hold of an earlier operation, the task is submitted past
    // the refusal, as the pipeline's own guards see a newer operation.
    void LogIn(int operation, bool behindTheHold = false)
    {
        m_device->SetStatus(StatusInWork);
        if (behindTheHold) {
            SubmitBehindTheHold(operation, m_device.get());
        } else {
            ASSERT_TRUE(QueueDeviceTask(operation, m_device.get()));
        }
        const std::size_t waiting = m_tasks.Count();
        HeldTasks::RunOnWorker(m_tasks.TakeNewest());
        ASSERT_TRUE(PumpUntil([&] { return m_tasks.Count() == waiting; }))
            << "the login queued no handler";
    }

    // A handler makes its calls in a thread of its own.
    void RunOldestHandler() { HeldTasks::RunOnWorker(m_tasks.TakeOldest()); }

    HeldTasks m_tasks;
    std::unique_ptr<DeviceInfo> m_device;
};

struct EarlierAndLater
{
    const char* name;
    int earlier;
};

class EarlierHandler : public QueuedSteps, public ::testing::WithParamInterface<EarlierAndLater>
{
};

// The later operation is a time set; the earlier one's handler, still queued when it logs in,
// is a reboot, or a time set like its own.
TEST_P(EarlierHandler, EndsWithoutAnSdkCallOnceANewerOperationLoggedIn)
{
    LogIn(GetParam().earlier);
    LogIn(OpSetTime, true);
    ASSERT_EQ(m_tasks.Count(), 2u);
    const std::size_t before = kqnet_testing::Calls().size();
    RunOldestHandler();  // the earlier operation's
    RunOldestHandler();  // the time set's
    ASSERT_TRUE(PumpUntil([&] { return m_device->WorkCount() == 0; }));

    // One run of the time set's handler, on the later connection only; no reboot was asked.
    const intptr_t later = StartedHandle(1);
    const std::vector<Call> calls = ConnectionCallsFrom(before);
    std::vector<std::string> functions;
    for (const Call& call : calls) {
        functions.push_back(call.function);
        EXPECT_EQ(call.handle, later) << call.function << " on another connection";
    }
    EXPECT_EQ(functions, (std::vector<std::string>{"KQNetQueryParamEx", "KQNetSetParam",
                                                   "KQNetConnectionStop"}));
    EXPECT_EQ(kqnet_testing::FindDevice(kDeviceAddress)->rebootCount, 0);
    EXPECT_EQ(kq_test::HandleFaults(NetworkSdkConnectionEvents()), std::vector<std::string>{});
    EXPECT_EQ(m_device->Status(), StatusDone);
    EXPECT_FALSE(m_device->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Handlers, EarlierHandler,
                         ::testing::Values(EarlierAndLater{"Reboot", OpReboot},
                                           EarlierAndLater{"TimeSet", OpSetTime}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueuedSteps, RunningHandlerHoldsOffANewLoginUntilItIsDone)
{
    LogIn(OpSetTime);
    // While the handler is inside its first SDK call, a new time set's login starts on a worker
    // of its own and is seen waiting for the road.
    std::atomic<bool> newLogin{false};
    std::thread later;
    bool waited = false;
    kqnet_testing::SetCallObserver([&](const kqnet_testing::CallRecord& call) {
        if (call.function != "KQNetQueryParamEx" || newLogin.exchange(true)) {
            return;
        }
        SubmitBehindTheHold(OpSetTime, m_device.get());
        later = std::thread([task = m_tasks.TakeNewest()] { task.Run(); });
        waited =
            kq_test::WaitUntil([] { return g_roadWaits.load() >= 1; }, std::chrono::seconds(10));
    });
    RunOldestHandler();
    ASSERT_TRUE(newLogin.load());
    later.join();
    EXPECT_TRUE(waited) << "the new login did not wait for the running handler";
    // Only now did the new login start: its handler follows.
    ASSERT_TRUE(PumpUntil([&] { return m_tasks.Count() == 1; }));
    RunOldestHandler();
    ASSERT_TRUE(PumpUntil([&] { return m_device->WorkCount() == 0; }));

    // The first handler's calls all went to its open connection, before that was stopped.
    const auto sets = kqnet_testing::CallsTo("KQNetSetParam");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].args.at(0), StartedHandle(0));
    EXPECT_EQ(sets[1].args.at(0), StartedHandle(1));
    EXPECT_EQ(kq_test::HandleFaults(NetworkSdkConnectionEvents()), std::vector<std::string>{});
    EXPECT_EQ(m_device->Status(), StatusDone);
    EXPECT_FALSE(m_device->IsConnected());
}

TEST_F(QueuedSteps, NewLoginEndsRefusedWhenAHandlerHoldsTheRoadPastTheBound)
{
    DevicePipeline::SetRoadWait(20);
    LogIn(OpSetTime);
    // The new operation's task runs to its end inside the handler's first SDK call.
    std::atomic<bool> newLogin{false};
    kqnet_testing::SetCallObserver([&](const kqnet_testing::CallRecord& call) {
        if (call.function != "KQNetQueryParamEx" || newLogin.exchange(true)) {
            return;
        }
        SubmitBehindTheHold(OpSetTime, m_device.get());
        HeldTasks::RunOnWorker(m_tasks.TakeNewest());
    });
    RunOldestHandler();
    ASSERT_TRUE(newLogin.load());
    ASSERT_TRUE(PumpUntil([&] { return m_device->WorkCount() == 0; }));

    EXPECT_EQ(g_roadWaits.load(), 1);
    // The new operation started no road and ended as a refused login; the handler's ran on.
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), 1u);
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetSetParam").size(), 1u);
    EXPECT_EQ(kq_test::HandleFaults(NetworkSdkConnectionEvents()), std::vector<std::string>{});
    EXPECT_EQ(m_device->Status(), StatusLoginFailed);
    EXPECT_EQ(m_tasks.Count(), 0u);
    EXPECT_FALSE(m_device->IsConnected());
}

}  // namespace
