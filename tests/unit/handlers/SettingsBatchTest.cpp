// Twenty devices per settings operation queued at once on each road: the page queues every task,
// the worker pool logs each device in (the SDK wrapper's digest login against its simulated
// device, or the network SDK stand-in), the operation runs, and each device ends exactly once:
// one final status, the page told (device, false) once, the connection flag cleared, and the
// device's values changed where the operation changes them.

#include "SettingsTestSupport.h"
#include "core/device/DeviceTasks.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace handler_test;

namespace {

// The batch size used for devices, names, addresses and clocks; ClockOf puts the index in the
// seconds, so it has to stay below 60.
constexpr int kCount = kSettingsDeviceCount;

// The two-minute default is long because a whole batch of logins and operations must end within
// one wait.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    return kq_test::PumpUntil(done, timeoutMs);
}

// Every (device, finished) call a page receives, and whether it came from the test's (the
// devices') thread: the pipeline's notice that the operation was queued does, the handler's end
// comes from its worker.
class FinishLog : public DeviceBatchObserver
{
public:
    // One observer call: the flag the page received and whether it arrived on the thread that
    // built the log.
    struct Call
    {
        bool finished;
        bool ownThread;
        bool operator==(const Call& other) const
        {
            return finished == other.finished && ownThread == other.ownThread;
        }
    };

    // Runs on whichever thread queues or ends the device, so the thread is read before taking the
    // lock, and the map is touched only under it; calls are appended per device in arrival order.
    void OnDeviceFinished(DeviceInfo* device, bool finished) override
    {
        const bool ownThread = std::this_thread::get_id() == m_thread;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls[device].push_back({finished, ownThread});
    }
    // Returns a copy taken under the lock, and an empty list for a device never reported, so the
    // caller can count calls without racing the workers.
    std::vector<Call> CallsOf(DeviceInfo* device) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_calls.find(device);
        return found == m_calls.end() ? std::vector<Call>() : found->second;
    }

private:
    // Captured when the log is built, which in RunBatch happens on the test thread; ownThread is
    // compared against it.
    const std::thread::id m_thread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    // Keyed by device pointer, so the devices must outlive the checks that read the log.
    std::map<DeviceInfo*, std::vector<Call>> m_calls;
};

// One settings operation of a batch: the task code to queue, the page whose observer hears it, the
// status every device must end in, and per-device input and result hooks that take the device
// index.
struct Operation
{
    const char* name;
    int code;
    DeviceTableKind page;
    int status;
    std::function<void(DeviceInfo&, int)> prepare;
    // The device's values after its operation ended (before the next operation's inputs).
    std::function<void(const DeviceInfo&, int)> check;
};

std::string KQNetIp(int index)
{
    return "10.1.7." + std::to_string(index + 1);
}

// Per-device channel name holding one character outside ASCII and one outside Latin-1, so a wrong
// text encoding on either road changes the name the checks read back.
QString GateName(int index)
{
    QString name = QStringLiteral("Gate ");
    name += QChar(0xE9);
    name += QChar(0x95E8);
    name += QString::number(index);
    return name;
}

// Per-device clock at UTC+8 whose seconds are the index: device 3 is set to 07:08:03, which the
// HTTP test reads back as that text and the SDK test as byte 14 of the general block.
QDateTime ClockOf(int index)
{
    return QDateTime(QDate(2024, 3, 5), QTime(7, 8, index), Qt::OffsetFromUTC, 8 * 3600);
}

class SettingsBatch : public HandlerTest
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        HandlerTest::SetUp();
    }

    // Queues the operation on every device at once and waits until all have ended; checks the
    // end of each.
    void RunBatch(const Operation& op, std::vector<std::unique_ptr<DeviceInfo>>& devices)
    {
        SCOPED_TRACE(op.name);
        FinishLog log;
        for (int i = 0; i < int(devices.size()); ++i) {
            DeviceInfo& device = *devices[std::size_t(i)];
            // Inputs, observer and status are all set before any task is queued, so no queued task
            // can reach a device whose inputs are still being written.
            op.prepare(device, i);
            device.SetObserver(op.page, &log);
            // Marking every device in work first makes the wait below count a device no worker has
            // started yet as unfinished.
            device.SetStatus(StatusInWork);
        }
        for (auto& device : devices) {
            ASSERT_TRUE(QueueDeviceTask(op.code, device.get()));
        }
        // A device counts as ended only when it has left both the in-work and logged-in statuses,
        // has no work counted and is disconnected; any one still pending keeps the pump running.
        const bool ended = PumpUntil([&] {
            for (const auto& device : devices) {
                if (device->Status() == StatusInWork || device->Status() == StatusLoggedIn ||
                    device->WorkCount() != 0 || device->IsConnected()) {
                    return false;
                }
            }
            return true;
        });
        ASSERT_TRUE(ended);
        // Delivers whatever is still posted to this thread before the logs are read.
        QCoreApplication::processEvents();
        for (int i = 0; i < int(devices.size()); ++i) {
            SCOPED_TRACE(i);
            DeviceInfo* device = devices[std::size_t(i)].get();
            EXPECT_EQ(device->Status(), op.status);
            // The queued notice and the handler's end, in either order: (device, false) once
            // from the handler.
            const std::vector<FinishLog::Call> calls = log.CallsOf(device);
            // A third call, such as a second end from the handler, fails here just as a missing
            // one does.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_FALSE(calls[0].finished);
            EXPECT_FALSE(calls[1].finished);
            // One call must come from this thread and the other from a worker; two from the same
            // thread would mean either the queued notice or the handler's end never arrived.
            EXPECT_NE(calls[0].ownThread, calls[1].ownThread);
            if (op.check) {
                op.check(*device, i);
            }
            EXPECT_FALSE(device->IsConnected());
            // The log lives on this function's stack, so each device drops it before the next
            // operation registers a new one.
            device->SetObserver(op.page, nullptr);
        }
    }
};

// Takes the address rule as a parameter so both roads build their devices the same way; the same
// devices go through every operation of a test.
std::vector<std::unique_ptr<DeviceInfo>> FoundDevices(const std::function<std::string(int)>& ip)
{
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (int i = 0; i < kCount; ++i) {
        auto device = MakeLoggedInDevice(ip(i).c_str());
        // Found, not logged in: the pipeline's login brings the session.
        DeviceHandlerTestAccess::SetLoginData(*device, std::string(), std::string(), false);
        device->SetConnected(false);
        devices.push_back(std::move(device));
    }
    return devices;
}

// Shared stream inputs: frame rate 20, H265, 1280*720, main stream (kind 0), level 5 and mode 1
// with bitrate 1000 plus the index, so device 4 asks for 1004; the password argument is the
// current login.
void StreamInputs(DeviceInfo& device, const QString& password, int index)
{
    device.SetOperationParams(QString::fromLatin1(kUser), password, QString(), QString(),
                              QStringLiteral("20"), QStringLiteral("H265"),
                              QStringLiteral("1280*720"), 0, 5, 1000 + index, 1);
}

TEST_F(SettingsBatch, EveryOperationOnTwentyDevicesOverHttp)
{
    // Edition 44 with protocol 0 takes the HTTP road.
    ASSERT_TRUE(UseEdition(44, 0));
    const QString login = QString::fromLatin1(kPassword);
    auto devices = FoundDevices(SettingsDeviceIp);
    // Order matters: each query follows its set and checks values only that set wrote, and the
    // password change comes last because it replaces the login every earlier operation used.
    const Operation operations[] = {
        {"set OSD",
         OpSetOsd,
         TableOsd,
         StatusDone,
         [](DeviceInfo& d, int i) { d.SetOsdParams(i, i + 1, 30, 40, GateName(i)); },
         {}},
        {"query OSD", OpQueryOsd, TableOsd, StatusQueryDone,
         [](DeviceInfo& d, int) { d.SetOsdParams(0, 0, 0, 0, QString()); },
         [](const DeviceInfo& d, int i) {
             // The prepare hook zeroed the OSD inputs, so these values can only come from the
             // device, as the set OSD batch left them.
             EXPECT_EQ(d.OsdChannelName(), GateName(i));
             EXPECT_EQ(d.OsdNamePositionText(), QString("%1,%2").arg(i).arg(i + 1));
         }},
        {"set stream",
         OpSetStream,
         TableStream,
         StatusDone,
         [&](DeviceInfo& d, int i) { StreamInputs(d, login, i); },
         {}},
        {"query stream", OpQueryStream, TableStream, StatusQueryDone,
         [&](DeviceInfo& d, int) { StreamInputs(d, login, 0); },
         [](const DeviceInfo& d, int i) {
             // Prepare stored 1000 for every device, so 1000 plus the index proves the device's
             // own value was read back.
             EXPECT_EQ(d.StreamBitrate(), 1000 + i);
             EXPECT_EQ(d.StreamResolutionText(), "1280*720");
         }},
        {"set clock",
         OpSetTime,
         TableStream,
         StatusDone,
         [](DeviceInfo& d, int i) { d.SetTimeParam(ClockOf(i)); },
         {}},
        {"change password",
         OpChangePassword,
         TablePassword,
         StatusDone,
         [&](DeviceInfo& d, int i) {
             // Each device gets a password of its own, for example S3cr3t-N5 for device 5, so a
             // mix-up between devices shows in the state check.
             const QString changed = QStringLiteral("S3cr3t-N") + QString::number(i);
             d.SetOperationParams(QString::fromLatin1(kUser), login, changed, changed, QString(),
                                  QString(), QString(), 0, 0, 0, 0);
         },
         {}},
    };
    for (const Operation& op : operations) {
        RunBatch(op, devices);
    }
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        // Reads the simulated HTTP device's state, so every set is checked as applied and not just
        // answered.
        const Json::Value state = DeviceState(SettingsDeviceId(i));
        EXPECT_EQ(QString::fromStdString(state["osd"]["CH1"]["name"].asString()), GateName(i));
        EXPECT_EQ(state["streams"]["MainStream"]["custom_bitrate"].asInt(), 1000 + i);
        EXPECT_EQ(state["streams"]["MainStream"]["bitrate_mode"].asString(), "UserDefined");
        EXPECT_EQ(state["date_time"]["time"].asString(),
                  QString("07:08:%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
        // The newest user change is compared as hex of the Latin-1 bytes of the password this
        // device was given.
        ASSERT_GE(state["user_changes"].size(), 1u);
        const QString changed = QStringLiteral("S3cr3t-N") + QString::number(i);
        EXPECT_TRUE(
            state["user_changes"][state["user_changes"].size() - 1]["password_hex"].asString() ==
            changed.toLatin1().toHex().toStdString());
    }

    // Each device takes its password back (the new one proves the login), for the other tests.
    ASSERT_TRUE(UseEdition(0, 0));
    for (int i = 0; i < kCount; ++i) {
        // The handler is called directly on a fresh logged-in device, not through the queue, so
        // the status can be checked as soon as it returns.
        auto device = MakeLoggedInDevice(SettingsDeviceIp(i).c_str());
        const QString changed = QStringLiteral("S3cr3t-N") + QString::number(i);
        device->SetOperationParams(QString::fromLatin1(kUser), changed, login, login, QString(),
                                   QString(), QString(), 0, 0, 0, 0);
        DeviceInfo::ChangeUserPassword(device.get());
        EXPECT_EQ(device->Status(), StatusDone) << i;
    }
}

TEST_F(SettingsBatch, EveryOperationOnTwentyDevicesOverTheNetworkSdk)
{
    // Edition 20 with protocol 1 takes the network SDK road.
    ASSERT_TRUE(UseEdition(20, 1));
    for (int i = 0; i < kCount; ++i) {
        kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice(KQNetIp(i), "S3cr3t");
        // Two channels, so the OSD check can show that the set changed only the first.
        sim.search.nChannelNumber = 2;
        kqnet_testing::AddDevice(sim);
    }
    const QString login = QStringLiteral("S3cr3t");
    auto devices = FoundDevices(KQNetIp);
    const Operation operations[] = {
        {"set OSD",
         OpSetOsd,
         TableOsd,
         StatusDone,
         [&](DeviceInfo& d, int i) {
             // Stores the stream inputs as well, so the operation params hold the user and login
             // password next to the OSD values.
             StreamInputs(d, login, i);
             d.SetOsdParams(i, i + 1, 30, 40, GateName(i));
         },
         {}},
        {"query OSD", OpQueryOsd, TableOsd, StatusQueryDone,
         [](DeviceInfo& d, int) { d.SetOsdParams(0, 0, 0, 0, QString()); },
         [](const DeviceInfo& d, int i) {
             EXPECT_EQ(d.OsdChannelName(), GateName(i));
             EXPECT_EQ(d.OsdNamePositionText(), QString("%1,%2").arg(i).arg(i + 1));
         }},
        {"set stream",
         OpSetStream,
         TableStream,
         StatusDone,
         [&](DeviceInfo& d, int i) { StreamInputs(d, login, i); },
         {}},
        {"query stream", OpQueryStream, TableStream, StatusQueryDone,
         [&](DeviceInfo& d, int) { StreamInputs(d, login, 0); },
         [](const DeviceInfo& d, int i) {
             EXPECT_EQ(d.StreamBitrate(), 1000 + i);
             EXPECT_EQ(d.StreamResolutionText(), "1280*720");
         }},
        {"set clock",
         OpSetTime,
         TableStream,
         StatusDone,
         [](DeviceInfo& d, int i) { d.SetTimeParam(ClockOf(i)); },
         {}},
        {"change password",
         OpChangePassword,
         TablePassword,
         StatusDone,
         [&](DeviceInfo& d, int i) {
             // The index is zero-padded: device 3 gets S3cr3t03.
             const QString changed = QStringLiteral("S3cr3t%1").arg(i, 2, 10, QLatin1Char('0'));
             d.SetOperationParams(QString::fromLatin1(kUser), login, changed, changed, QString(),
                                  QString(), QString(), 0, 0, 0, 0);
         },
         {}},
    };
    for (const Operation& op : operations) {
        RunBatch(op, devices);
    }
    // Every connection opened during the six batches has been closed again.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const auto sim = kqnet_testing::FindDevice(KQNetIp(i));
        ASSERT_TRUE(sim.has_value());
        const auto& osd = sim->records.at(KQNET_PARAM_OSD);
        // One record per channel; the second keeps its name CH2, so only channel one was changed.
        ASSERT_EQ(osd.size(), 2u);
        EXPECT_EQ(QString::fromStdString(FieldText(osd[0], 16, 40)), GateName(i));
        EXPECT_EQ(FieldText(osd[1], 16, 40), "CH2");
        EXPECT_EQ(FieldUint16(sim->records.at(KQNET_PARAM_MAIN_STREAM)[0], 10), 1000 + i);
        // Byte 14 of the general block holds the index, the seconds ClockOf gave this device.
        EXPECT_EQ(sim->blocks.at(KQNET_PARAM_GENERAL)[14], i);
        EXPECT_TRUE(sim->password ==
                    QStringLiteral("S3cr3t%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    }
}

}  // namespace
