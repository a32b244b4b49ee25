// Connections of the simulated KQNet SDK: where and when the status callback runs, what the
// device answers, and that no callback runs once a stop has returned.

#include "KQNetTestSupport.h"

#include <atomic>

namespace sdk_test {
namespace {

using kqnet_testing::OpenHandleCount;

// A start with credentials and port that match a device added by AddDevice is answered as
// connected. The first delivery carries the record's user pointer unchanged and ran on a thread
// other than the test's, so the SDK never calls back from inside the start.
TEST_F(KQNetTest, ConnectedCodeArrivesOnAnSdkThreadWithTheUserValue)
{
    AddDevice();
    DeliveryLog log;
    KQNetHandle handle = StartConnection(kIp, "admin", kPassword, 9000, &log);
    ASSERT_NE(handle, nullptr);
    // The ASSERT ends the test here if nothing arrived in time, so front() below never reads an
    // empty log.
    ASSERT_TRUE(log.WaitFor(1));

    const Delivery d = log.All().front();
    EXPECT_EQ(d.code, KQNET_STATUS_CONNECTED);
    EXPECT_EQ(d.user, &log);
    EXPECT_NE(d.thread, std::this_thread::get_id());

    // Stop returns 1 for a live handle and clears the caller's variable through the pointer, so
    // the same variable cannot be stopped twice by mistake.
    EXPECT_EQ(KQNetConnectionStop(&handle), 1);
    EXPECT_EQ(handle, nullptr);
}

// One row per outcome. user, password and port go to the start. scriptedCode is set on the device
// as its connect code (0 in every row but the lock). expected is the first status delivered.
struct ConnectCase
{
    const char* name;
    std::string user;
    std::string password;
    int port;
    int scriptedCode;
    int expected;
};

class ConnectOutcomeTest : public KQNetTest, public ::testing::WithParamInterface<ConnectCase>
{
};

TEST_P(ConnectOutcomeTest, DeviceAnswersByItsCredentialsAndPort)
{
    const ConnectCase& c = GetParam();
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, kPassword);
    // A nonzero scripted code overrides the answer: in the ScriptedLock row the right credentials
    // and port still give the locked code.
    device.connectCode = c.scriptedCode;
    kqnet_testing::AddDevice(device);

    DeliveryLog log;
    KQNetHandle handle = StartConnection(kIp, c.user, c.password, c.port, &log);
    // Refused and failed starts still return a handle, because the outcome comes only through the
    // callback, so every row must stop its handle.
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.All().front().code, c.expected);

    // Only a logged-in connection serves requests.
    KQNetDeviceInfo info{};
    // Compares two booleans: the device-info request succeeds on a connected handle and fails on
    // one whose login was refused, failed, locked or rejected for its parameters.
    EXPECT_EQ(KQNetGetDevInfo(handle, &info, sizeof info) != 0,
              c.expected == KQNET_STATUS_CONNECTED);
    KQNetConnectionStop(&handle);
}

// Each instance is named after its row, so row names must be unique and valid in test names. An
// empty password is answered with the bad-parameters code, unlike a wrong one, which is refused.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConnectOutcomeTest,
    ::testing::Values(
        ConnectCase{"Accepted", "admin", "Pass-S3cr3t", 9000, 0, KQNET_STATUS_CONNECTED},
        ConnectCase{"WrongPassword", "admin", "wrong-S3cr3t", 9000, 0, KQNET_STATUS_REFUSED},
        ConnectCase{"WrongUser", "root", "Pass-S3cr3t", 9000, 0, KQNET_STATUS_REFUSED},
        ConnectCase{"EmptyPassword", "admin", "", 9000, 0, KQNET_STATUS_BAD_PARAMS},
        ConnectCase{"WrongPort", "admin", "Pass-S3cr3t", 9001, 0, KQNET_STATUS_FAILED},
        ConnectCase{"ScriptedLock", "admin", "Pass-S3cr3t", 9000, KQNET_STATUS_LOCKED,
                    KQNET_STATUS_LOCKED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KQNetTest, UnknownAddressFailsWithTheFailureCodeAfterTheDelay)
{
    AddDevice();
    // The delay is set before the start, so the failure below has a known lower bound of 150 ms
    // from the start.
    kqnet_testing::SetUnknownAddressDelay(std::chrono::milliseconds(150));
    DeliveryLog log;
    const auto start = std::chrono::steady_clock::now();
    KQNetHandle handle = StartConnection("10.9.9.9", "admin", kPassword, 9000, &log);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(log.WaitFor(1));

    const Delivery d = log.All().front();
    // An address no added device has still gets a handle, and the outcome is the plain failure
    // code.
    EXPECT_EQ(d.code, KQNET_STATUS_FAILED);
    EXPECT_EQ(d.user, &log);
    EXPECT_GE(d.when - start, std::chrono::milliseconds(150));
    KQNetConnectionStop(&handle);
}

TEST_F(KQNetTest, UnusableStartGivesNoHandleAndNoCallback)
{
    AddDevice();
    DeliveryLog log;
    // A null record is rejected without a handle.
    EXPECT_EQ(KQNetConnectionStartEx(nullptr), nullptr);
    // No address, or none the SDK can connect to: no connection starts.
    for (const char* address : {"", "10.1.1.300", "10.1.1.20/cgi", "10.1.1.20:9000", "010.1.1.20",
                                "10.1.1", "device.local"}) {
        // Each address is malformed in its own way: an octet over 255, a path, a port inside the
        // address, a leading zero, too few parts, or a name instead of digits.
        EXPECT_EQ(StartConnection(address, "admin", kPassword, 9000, &log), nullptr) << address;
    }
    // SetResult forces this call to fail even for a valid, known device, so this null handle comes
    // from the scripted result and not from the input.
    kqnet_testing::SetResult("KQNetConnectionStartEx", 0);
    EXPECT_EQ(StartConnection(kIp, "admin", kPassword, 9000, &log), nullptr);
    // None of the rejected starts may deliver a status later; 100 ms gives a stray one time to
    // show.
    EXPECT_FALSE(log.WaitFor(1, std::chrono::milliseconds(100)));
    EXPECT_EQ(OpenHandleCount(), 0);
}

// A slow callback of a connection, counting how many run at once.
struct SlowReceiver
{
    DeliveryLog log;
    // Raised on entry to SlowStatus and lowered on exit, so a nonzero value means a callback is
    // under way at that moment.
    std::atomic<int> running{0};
};

void KQ_CALL SlowStatus(int code, void* user)
{
    auto* receiver = static_cast<SlowReceiver*>(user);
    ++receiver->running;
    // A slow receiver, so that the stop meets a callback under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // The delivery is logged after the sleep, so the log grows only once a callback has nearly
    // finished.
    receiver->log.Add({code, 0, user});
    --receiver->running;
}

TEST_F(KQNetTest, StopWaitsForARunningCallbackAndNoneRunsAfterIt)
{
    AddDevice();
    // Several rounds, because where the stop meets the stream of callbacks differs from run to
    // run.
    for (int round = 0; round < 5; ++round) {
        SlowReceiver receiver;
        KQNetConnectRecord record{};
        record.pszAddress = kIp;
        record.nPort = 9000;
        record.pszUser = "admin";
        record.pszPassword = kPassword;
        record.pUser = &receiver;
        record.pfnStatus = SlowStatus;
        KQNetHandle handle = KQNetConnectionStartEx(&record);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(receiver.log.WaitFor(1));

        // Queue many deliveries, stop while they run.
        ASSERT_EQ(kqnet_testing::ReportStatus(kIp, 3), 1);
        // ReportStatus returns how many open connections it reached: 1 while the handle is open, 0
        // after the stop.
        for (int i = 0; i < 20; ++i) {
            kqnet_testing::ReportStatus(kIp, 3);
        }
        // Spins until a report callback has started or finished beyond the connect status, so the
        // stop meets deliveries in progress rather than an idle connection.
        while (receiver.log.Size() < 2 && receiver.running == 0) {
            std::this_thread::yield();
        }
        ASSERT_EQ(KQNetConnectionStop(&handle), 1);
        EXPECT_EQ(receiver.running.load(), 0) << "stop returned while a callback was running";
        const std::size_t atStop = receiver.log.Size();
        // No event marks "no callback": a short grace lets a late one show.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(receiver.log.Size(), atStop) << "a callback ran after the stop returned";
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(kqnet_testing::ReportStatus(kIp, 3), 0);
    }
}

// Stops its own connection from inside the status callback.
struct SelfStopper
{
    std::mutex mutex;
    std::condition_variable ready;
    // Null until the test publishes it. The connect status can arrive before
    // KQNetConnectionStartEx has returned, so the callback waits on ready for the handle.
    KQNetHandle handle = nullptr;
    int stopResult = -1;
    DeliveryLog log;
};

void KQ_CALL StopFromCallback(int code, void* user)
{
    auto* s = static_cast<SelfStopper*>(user);
    std::unique_lock<std::mutex> lock(s->mutex);
    s->ready.wait(lock, [&] { return s->handle != nullptr; });
    // A stop made on the connection's own callback thread has to return rather than wait for that
    // callback; the test checks for the result 1 and the nulled handle.
    s->stopResult = KQNetConnectionStop(&s->handle);
    // Unlocked before logging, so by the time the test sees the delivery, stopResult and handle
    // are written and the mutex is free for the test to take.
    lock.unlock();
    s->log.Add({code, 0, user});
}

TEST_F(KQNetTest, StopFromInsideItsOwnCallbackReturns)
{
    AddDevice();
    SelfStopper stopper;
    KQNetConnectRecord record{};
    record.pszAddress = kIp;
    record.nPort = 9000;
    record.pszUser = "admin";
    record.pszPassword = kPassword;
    record.pUser = &stopper;
    record.pfnStatus = StopFromCallback;
    KQNetHandle handle = KQNetConnectionStartEx(&record);
    ASSERT_NE(handle, nullptr);
    {
        std::lock_guard<std::mutex> lock(stopper.mutex);
        stopper.handle = handle;
    }
    stopper.ready.notify_all();
    ASSERT_TRUE(stopper.log.WaitFor(1));
    // Taking the mutex orders these reads after the callback's writes.
    std::lock_guard<std::mutex> lock(stopper.mutex);
    EXPECT_EQ(stopper.stopResult, 1);
    EXPECT_EQ(stopper.handle, nullptr);
    EXPECT_EQ(kqnet_testing::ReportStatus(kIp, 3), 0);
}

TEST_F(KQNetTest, StopOfAnUnknownOrNullHandleIsHarmless)
{
    // A value no start returned: stop does not know it, returns 0, and still nulls the variable.
    KQNetHandle stale = reinterpret_cast<KQNetHandle>(uintptr_t(0x1234560));
    EXPECT_EQ(KQNetConnectionStop(&stale), 0);
    EXPECT_EQ(stale, nullptr);
    KQNetHandle none = nullptr;
    EXPECT_EQ(KQNetConnectionStop(&none), 0);
    EXPECT_EQ(KQNetConnectionStop(nullptr), 0);
    EXPECT_EQ(KQNetStopRemoteUpgrade(nullptr), 0);
    EXPECT_EQ(KQNetStopSavePasword(nullptr), 0);
}

TEST_F(KQNetTest, AlarmsAndStatusReportsReachOpenConnectionsOnly)
{
    AddDevice();
    DeliveryLog log;
    KQNetHandle handle = Connect(log);
    // The alarm comes through the connection's status callback as the second delivery after the
    // connect status; 1 is the number of connections reached.
    EXPECT_EQ(kqnet_testing::RaiseAlarm(kIp, 0x10071), 1);
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.All()[1].code, 0x10071);
    EXPECT_EQ(log.All()[1].user, &log);
    EXPECT_NE(log.All()[1].thread, std::this_thread::get_id());

    KQNetConnectionStop(&handle);
    // With the only connection stopped, neither the alarm nor the report reaches anyone.
    EXPECT_EQ(kqnet_testing::RaiseAlarm(kIp, 113), 0);
    EXPECT_EQ(kqnet_testing::ReportStatus(kIp, 3), 0);
}

TEST_F(KQNetTest, ReleaseEndsEveryHandleWithoutFurtherCallbacks)
{
    AddDevice();
    // Both calls are delayed past the release, so any delivery seen afterwards is one the release
    // failed to cancel.
    kqnet_testing::SetDelay("KQNetConnectionStartEx", std::chrono::milliseconds(300));
    kqnet_testing::SetDelay("KQNetSearchDev", std::chrono::milliseconds(300));
    DeliveryLog log;
    KQNetHandle handle = StartConnection(kIp, "admin", kPassword, 9000, &log);
    ASSERT_NE(handle, nullptr);
    // The search reports into the same log as the connection, so the single wait below covers
    // both.
    KQNetSearchRecord search{RecordFound, &log, 0};
    ASSERT_EQ(KQNetSearchDev(&search), 1);
    EXPECT_EQ(OpenHandleCount(), 2);

    KQNetRelease();
    EXPECT_EQ(OpenHandleCount(), 0);
    // 500 ms outlasts both 300 ms delays, so a callback that survived the release would have
    // shown.
    EXPECT_FALSE(log.WaitFor(1, std::chrono::milliseconds(500)));
}

// Held status callbacks: the start returns its handle at once, the answer comes only on
// release, on the connection's own thread; a connection stopped meanwhile never calls back.
TEST_F(KQNetTest, HeldConnectCallbacksArriveOnlyOnRelease)
{
    AddDevice();
    kqnet_testing::HoldConnectCallbacks();
    DeliveryLog kept;
    DeliveryLog stopped;
    // The wrong password makes the held answer the refused code, which cannot be mistaken for the
    // other connection's.
    KQNetHandle handle = StartConnection(kIp, "admin", "wrong-S3cr3t", 9000, &kept);
    KQNetHandle gone = StartConnection(kIp, "admin", kPassword, 9000, &stopped);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(kept.WaitFor(1, std::chrono::milliseconds(200)));
    // Stopped while its answer is held, so that answer must never be delivered.
    KQNetConnectionStop(&gone);

    // The 1 matches the single connection still open when the hold is released.
    EXPECT_EQ(kqnet_testing::ReleaseConnectCallbacks(), 1);
    ASSERT_TRUE(kept.WaitFor(1));
    EXPECT_EQ(kept.All().front().code, KQNET_STATUS_REFUSED);
    EXPECT_NE(kept.All().front().thread, std::this_thread::get_id());
    EXPECT_FALSE(stopped.WaitFor(1, std::chrono::milliseconds(200)));

    // The hold has ended: the next start answers by itself.
    DeliveryLog next;
    KQNetHandle again = StartConnection(kIp, "admin", kPassword, 9000, &next);
    ASSERT_TRUE(next.WaitFor(1));
    EXPECT_EQ(next.All().front().code, KQNET_STATUS_CONNECTED);
    KQNetConnectionStop(&again);
    KQNetConnectionStop(&handle);
}

}  // namespace
}  // namespace sdk_test
