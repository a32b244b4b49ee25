// The firmware upgrade on the HTTP JSON road, whole: the SDK wrapper's login, the salt and token
// requests, the upload thread and the logout, against the simulated devices. What reaches the
// device byte for byte, the codes and progress the device sees, failures at every step, a stop
// of a stalled upload, an upload thread that cannot start, the shutdown, and a device dropped by a
// new search while it uploads.

#include "UpgradeTestSupport.h"
#include "access/HttpClient.h"
#include "access/httpRequest.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "platform/ThreadHandOff.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/TcpSendBuffers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <utility>

using namespace upgrade_test;

namespace {

constexpr const char* kTransKeyPath = "/API/Maintenance/TransKey/Get";
constexpr const char* kTokenPath = "/API/Maintenance/SystemUpgrade/Token";
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr const char* kLogoutPath = "/API/Web/Logout";

bool Contains(const std::vector<int>& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool NeverDecreases(const std::vector<int>& values)
{
    return std::is_sorted(values.begin(), values.end());
}

// One device of the simulator in an upgrade: the device record, its event log and its page.
struct UpgradeRun
{
    std::unique_ptr<DeviceInfo> owned;
    DeviceInfo* device = nullptr;
    std::unique_ptr<UpgradeEventLog> log;
    std::unique_ptr<CountingPage> page;
    std::string simId;

    UpgradeRun() = default;
    UpgradeRun(UpgradeRun&& other) noexcept
        : owned(std::move(other.owned)), device(std::exchange(other.device, nullptr)),
          log(std::move(other.log)), page(std::move(other.page)), simId(std::move(other.simId))
    {
    }
    UpgradeRun& operator=(UpgradeRun&&) = delete;
    // A run that a failed check leaves behind still owns its device: the upload is stopped and
    // its thread waited for before the device, and with it the thread object, goes.
    ~UpgradeRun()
    {
        httpRequest* upload = owned ? owned->UploadThread() : nullptr;
        if (upload != nullptr) {
            upload->SetQuitFlag();
            upload->wait(30000);
        }
    }

    bool Ended() const { return page->Finished() == 1 && device->WorkCount() == 0; }
};

class UpgradeHttpRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(false);
        ASSERT_TRUE(Simulator().IsRunning());
        ResetSimulator();
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        HttpClient::ResetDefaultTimeouts();
        ResetSimulator();
    }

    // Queues operation 1 for sim devices first..last with the firmware path; the device is
    // owned by the run unless `owner` takes it.
    std::vector<UpgradeRun> Start(int first, int last, const std::string& path)
    {
        std::vector<UpgradeRun> runs;
        for (int i = first; i <= last; ++i) {
            UpgradeRun run;
            run.owned = MakeDevice(SimDeviceIp(i));
            run.device = run.owned.get();
            run.log = std::make_unique<UpgradeEventLog>(*run.device);
            run.page = std::make_unique<CountingPage>();
            run.simId = SimDeviceId(i);
            run.device->SetFirmwarePath(QString::fromStdString(path));
            run.device->SetObserver(TableUpgrade, run.page.get());
            run.device->SetStatus(StatusInWork);
            runs.push_back(std::move(run));
        }
        for (UpgradeRun& run : runs) {
            EXPECT_TRUE(QueueDeviceTask(OpUpgrade, run.device));
        }
        return runs;
    }

    static bool AllEnded(const std::vector<UpgradeRun>& runs, int timeoutMs = 60000)
    {
        return PumpUntil(
            [&] {
                return std::all_of(runs.begin(), runs.end(),
                                   [](const UpgradeRun& run) { return run.Ended(); });
            },
            timeoutMs);
    }

    // Waits until the simulator holds the upload of the device stalled.
    static bool UploadStalled(const std::string& simId)
    {
        return PumpUntil(
            [&] {
                for (const Json::Value& entry : Requests(simId, kUploadPath)) {
                    if (entry["fault"].asString() == "body_stall") {
                        return true;
                    }
                }
                return false;
            },
            30000);
    }

    // The device stops reading an upload after `readBytes` and holds the connection `seconds`.
    static void StallUploads(const std::string& simId, double seconds, int readBytes = 256 * 1024)
    {
        Json::Value faults;
        faults["http_body_stall"] = readBytes;
        faults["http_body_stall_seconds"] = seconds;
        faults["http_paths"].append(kUploadPath);
        ASSERT_TRUE(Simulator().SetFaults(simId, faults));
    }

    QTemporaryDir m_dir;
};

TEST_F(UpgradeHttpRoadTest, FirmwareReachesTwoDevicesByteIdenticalWithRisingProgress)
{
    const std::string path = WriteFirmware(m_dir, "fw_v1.sw", 3 * 1024 * 1024 + 17);
    const std::string sha = Sha256Hex(ReadFile(path));
    kqsdkwrapper_testing::ClearCalls();
    std::vector<UpgradeRun> runs = Start(1, 2, path);
    ASSERT_TRUE(AllEnded(runs));

    for (const UpgradeRun& run : runs) {
        SCOPED_TRACE(run.simId);
        EXPECT_EQ(run.device->Status(), StatusUpgrade391);
        EXPECT_EQ(run.device->GetStatusText(), "T23") << "the row reads as success";
        EXPECT_EQ(run.device->Progress(), 0) << "the end resets the progress";
        EXPECT_FALSE(run.device->IsConnected());
        EXPECT_EQ(run.device->UploadThread(), nullptr);

        const std::vector<int> codes = run.log->Codes();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), 764) << "the token came first";
        EXPECT_EQ(codes.back(), 391);
        EXPECT_FALSE(Contains(codes, 390));
        const std::vector<int> progress = run.log->Progress();
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(NeverDecreases(progress));
        // 100 only once the device has answered, which may come after the last report.
        EXPECT_GE(progress.back(), 99);
        EXPECT_LE(progress.back(), 100);

        const Json::Value state = DeviceState(run.simId);
        ASSERT_EQ(state["upgrade_requests"].size(), 1u);
        EXPECT_TRUE(state["upgrade_requests"][0]["ok"].asBool())
            << state["upgrade_requests"][0]["error"].asString();
        EXPECT_EQ(state["upgrade_requests"][0]["file_name"].asString(), "fw_v1.sw");
        EXPECT_EQ(state["upgrade_requests"][0]["file_size"].asInt(), 3 * 1024 * 1024 + 17);
        ASSERT_EQ(state["uploads"].size(), 1u);
        EXPECT_TRUE(state["uploads"][0]["ok"].asBool()) << state["uploads"][0]["error"].asString();
        EXPECT_EQ(state["uploads"][0]["sha256"].asString(), sha);
        bool tokenAuthenticated = false;
        for (const Json::Value& block : state["auth_blocks"]) {
            tokenAuthenticated |= block["path"].asString() == kTokenPath && block["ok"].asBool();
        }
        EXPECT_TRUE(tokenAuthenticated) << "the token request proves the login password";

        // Salt, token, upload, then the logout of the session.
        std::vector<std::string> order;
        for (const Json::Value& entry : Requests(run.simId)) {
            const std::string target = entry["target"].asString();
            if (target != "/API/Web/Login") {
                order.push_back(target);
            }
        }
        EXPECT_EQ(order,
                  (std::vector<std::string>{kTransKeyPath, kTokenPath, kUploadPath, kLogoutPath}));
        EXPECT_TRUE(DeviceState(run.simId)["sessions"].empty()) << "logged out";
    }
    EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0);
}

TEST_F(UpgradeHttpRoadTest, FailuresAtEveryStepEndWithTheFailureCodeAndNeverDone)
{
    const std::string path = WriteFirmware(m_dir, "fw_fail.sw", 1024 * 1024);
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> arrange;
        bool tokenAnswered;
        bool uploadSent;
    };
    auto faultOn = [](const char* faultPath, const char* name, const Json::Value& value) {
        return [=](const std::string& simId) {
            Json::Value faults;
            faults[name] = value;
            faults["http_paths"].append(faultPath);
            ASSERT_TRUE(Simulator().SetFaults(simId, faults));
        };
    };
    Json::Value notJson;
    notJson["status"] = 200;
    notJson["text"] = "busy";
    Json::Value refused;
    refused["status"] = 500;
    refused["document"] = Json::Value(Json::objectValue);
    const Case cases[] = {
        {"upload answered 500", faultOn(kUploadPath, "http_status", 500), true, true},
        {"upload cut mid-way", faultOn(kUploadPath, "http_body_drop", 256 * 1024), true, true},
        {"token reply not JSON",
         [&](const std::string& simId) { SetReply(simId, kTokenPath, notJson); }, true, false},
        {"token request refused",
         [&](const std::string& simId) { SetReply(simId, kTokenPath, refused); }, false, false},
        {"salt request refused", faultOn(kTransKeyPath, "http_status", 500), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        c.arrange(SimDeviceId(3));
        std::vector<UpgradeRun> runs = Start(3, 3, path);
        ASSERT_TRUE(AllEnded(runs));
        const std::vector<int> codes = runs[0].log->Codes();
        EXPECT_EQ(runs[0].device->Status(), StatusUpgrade390);
        EXPECT_EQ(runs[0].device->GetStatusText(), "T22");
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 390);
        EXPECT_FALSE(Contains(codes, 391));
        EXPECT_EQ(Contains(codes, 764), c.tokenAnswered);
        EXPECT_EQ(Requests(SimDeviceId(3), kUploadPath).size(), c.uploadSent ? 1u : 0u);
        EXPECT_FALSE(runs[0].device->IsConnected());
        EXPECT_EQ(runs[0].device->UploadThread(), nullptr);
        // No event marks "nothing after the end": a short grace lets a stray code show.
        PumpFor(50);
        EXPECT_EQ(runs[0].log->Codes(), codes) << "nothing after the end";
    }
}

TEST_F(UpgradeHttpRoadTest, PathWithoutSlashFailsAfterTheSaltRequest)
{
    WriteFirmware(m_dir, "fw.sw", 2048);
    std::vector<UpgradeRun> runs = Start(4, 4, "C:\\fw\\fw.sw");
    ASSERT_TRUE(AllEnded(runs));
    EXPECT_EQ(runs[0].log->Codes(), (std::vector<int>{392}));
    EXPECT_EQ(runs[0].device->Status(), StatusUpgrade392);
    EXPECT_EQ(runs[0].device->GetStatusText(), "T25");
    EXPECT_EQ(Requests(SimDeviceId(4), kTransKeyPath).size(), 1u);
    EXPECT_TRUE(Requests(SimDeviceId(4), kTokenPath).empty());
}

TEST_F(UpgradeHttpRoadTest, ShortFileAnnouncesItsTrueSizeAndAZeroPaddedHead)
{
    const std::string path = WriteFirmware(m_dir, "tiny.sw", 300, 7);
    const std::string data = ReadFile(path);
    std::vector<UpgradeRun> runs = Start(5, 5, path);
    ASSERT_TRUE(AllEnded(runs));
    EXPECT_EQ(runs[0].device->Status(), StatusUpgrade391);

    const std::vector<Json::Value> tokens = Requests(SimDeviceId(5), kTokenPath);
    ASSERT_EQ(tokens.size(), 1u);
    Json::Value document;
    ASSERT_TRUE(Json::Reader().parse(tokens[0]["body"].asString(), document));
    EXPECT_EQ(document["data"]["file_size"].asInt(), 300);
    const Json::Value& head = document["data"]["upgrade_head"];
    ASSERT_EQ(head.size(), 1024u);
    for (Json::ArrayIndex i = 0; i < head.size(); ++i) {
        const int expected = i < data.size() ? int(uint8_t(data[i])) : 0;
        ASSERT_EQ(head[i].asInt(), expected) << i;
    }
    EXPECT_EQ(DeviceState(SimDeviceId(5))["uploads"][0]["sha256"].asString(), Sha256Hex(data));
}

TEST_F(UpgradeHttpRoadTest, StalledUploadEndsSoonAfterItIsAskedToStop)
{
    const std::string path = WriteFirmware(m_dir, "fw_stall.sw", 4 * 1024 * 1024);
    StallUploads(SimDeviceId(6), 120);
    std::vector<UpgradeRun> runs = Start(6, 6, path);
    ASSERT_TRUE(UploadStalled(SimDeviceId(6)));
    // The point: the stalled upload goes on a while without ending on its own.
    PumpFor(1500);
    ASSERT_FALSE(runs[0].Ended()) << "the low-speed bound is a minute away";
    httpRequest* upload = runs[0].device->UploadThread();
    ASSERT_NE(upload, nullptr);

    upload->SetQuitFlag();
    ASSERT_TRUE(AllEnded(runs, 20000)) << "the stop ends the upload within a few seconds";
    EXPECT_EQ(runs[0].device->Status(), StatusUpgrade390);
    EXPECT_FALSE(Contains(runs[0].log->Codes(), 391));
    EXPECT_EQ(runs[0].device->UploadThread(), nullptr);
}

TEST_F(UpgradeHttpRoadTest, StalledUploadEndsAsAFailedUpgradeAndTheDeviceTakesTheNext)
{
    HttpTimeouts timeouts = HttpClient::DefaultTimeouts();
    timeouts.lowSpeedTime = std::chrono::seconds(1);
    HttpClient::SetDefaultTimeouts(timeouts);
    // The rest of the file after the 64 KiB the device reads fits into the client's send
    // buffer: every byte is handed over and the device never answers. The device's receive
    // buffer, fixed at 64 KiB, cannot hold that rest, so part of it stays unacknowledged. The
    // client's send buffer is set here, whatever the machine's defaults.
    const auto sendBuffers = kq_test::TcpSendBuffers::Large();
    ASSERT_TRUE(sendBuffers.Applied()) << sendBuffers.Error();
    const std::string path = WriteFirmware(m_dir, "fw_slow.sw", 512 * 1024);
    StallUploads(SimDeviceId(10), 120, 64 * 1024);
    std::vector<UpgradeRun> runs = Start(10, 10, path);
    ASSERT_TRUE(AllEnded(runs, 60000)) << "no stop asked for: the bound ends it";
    EXPECT_EQ(runs[0].device->Status(), StatusUpgrade390);
    EXPECT_EQ(runs[0].device->GetStatusText(), "T22");
    EXPECT_EQ(runs[0].log->Codes().back(), 390);
    const std::vector<int> progress = runs[0].log->Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), 99)
        << "the device never answered";
    EXPECT_FALSE(runs[0].device->IsConnected());
    EXPECT_EQ(runs[0].device->UploadThread(), nullptr);
    EXPECT_TRUE(DeviceState(SimDeviceId(10))["sessions"].empty()) << "logged out";

    // The same device record upgrades again once the device reads again.
    Simulator().ClearFaults(SimDeviceId(10));
    runs[0].page->Reset();
    runs[0].device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(OpUpgrade, runs[0].device));
    ASSERT_TRUE(AllEnded(runs, 60000));
    EXPECT_EQ(runs[0].device->Status(), StatusUpgrade391);
    EXPECT_EQ(runs[0].device->GetStatusText(), "T23");
    // Only the second upload reached the device whole.
    const Json::Value uploads = DeviceState(SimDeviceId(10))["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["sha256"].asString(), Sha256Hex(ReadFile(path)));
}

// The upgrade's deadline falls while its upload stalls: the upgrade ends failed, its upload is
// asked to stop and keeps the device until its thread has ended, so no second upload runs
// beside it; the stopped upload's late answer changes nothing, and the device then upgrades
// again.
TEST_F(UpgradeHttpRoadTest, DeadlineDuringAStalledUploadKeepsTheDeviceUntilTheUploadEnds)
{
    struct Restore
    {
        ~Restore()
        {
            DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                               DevicePipeline::kUpgradeAnswerMs);
        }
    } restore;
    const std::string path = WriteFirmware(m_dir, "fw_deadline.sw", 4 * 1024 * 1024);
    StallUploads(SimDeviceId(7), 120);
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs, 1500);
    std::vector<UpgradeRun> runs = Start(7, 7, path);
    DeviceInfo* device = runs[0].device;
    // Whether the upload thread was gone each time a hold was given back.
    std::vector<bool> uploadGoneAtRelease;
    QObject::connect(DeviceHolds::Notifier(), &DeviceHolds::Released, device, [&] {
        if (DeviceHolds::HolderOf(*device) == -1) {
            uploadGoneAtRelease.push_back(device->UploadThread() == nullptr);
        }
    });
    ASSERT_TRUE(UploadStalled(SimDeviceId(7)));
    ASSERT_TRUE(AllEnded(runs, 30000)) << "the deadline ends the upgrade";
    ASSERT_TRUE(PumpUntil([&] { return DeviceHolds::HolderOf(*device) == -1; }, 20000))
        << "the stopped upload gives up soon";
    EXPECT_EQ(device->Status(), StatusUpgrade390);
    EXPECT_EQ(runs[0].page->Finished(), 1) << "one outcome";
    EXPECT_EQ(device->UploadThread(), nullptr);
    EXPECT_EQ(uploadGoneAtRelease, std::vector<bool>{true}) << "given back once, after the upload";
    EXPECT_TRUE(DeviceState(SimDeviceId(7))["sessions"].empty()) << "logged out";

    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);
    Simulator().ClearFaults(SimDeviceId(7));
    runs[0].page->Reset();
    device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(OpUpgrade, device));
    ASSERT_TRUE(AllEnded(runs, 60000));
    EXPECT_EQ(device->Status(), StatusUpgrade391);
    const Json::Value uploads = DeviceState(SimDeviceId(7))["uploads"];
    ASSERT_EQ(uploads.size(), 1u) << "only the second upload reached the device whole";
}

// The upload thread cannot be made (QThread::start then only warns, and the thread never runs):
// the upgrade ends failed at once, not at its deadline half an hour later, logged out and with
// its device given back, and the device then takes a reboot.
TEST_F(UpgradeHttpRoadTest, UploadThatCannotStartEndsTheUpgradeAtOnce)
{
    struct Restore
    {
        ~Restore() { DevicePipeline::SetUploadStartHook(nullptr); }
    } restore;
    DevicePipeline::SetUploadStartHook([](QThread*) {});
    const std::string path = WriteFirmware(m_dir, "fw_nothread.sw", 64 * 1024);
    std::vector<UpgradeRun> runs = Start(12, 12, path);
    DeviceInfo* device = runs[0].device;
    ASSERT_TRUE(AllEnded(runs));
    EXPECT_EQ(device->Status(), StatusUpgrade390);
    EXPECT_EQ(device->GetStatusText(), "T22");
    EXPECT_EQ(runs[0].log->Codes(), (std::vector<int>{764, 390}));
    EXPECT_EQ(device->UploadThread(), nullptr);
    EXPECT_FALSE(device->IsConnected());
    // What the page's tool bar waits for.
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1) << "the device is free";
    EXPECT_TRUE(Requests(SimDeviceId(12), kUploadPath).empty()) << "nothing was uploaded";
    EXPECT_TRUE(DeviceState(SimDeviceId(12))["sessions"].empty()) << "logged out";

    device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(OpReboot, device));
    // Its handler has returned once the device's work is over.
    ASSERT_TRUE(PumpUntil([&] {
        return device->Status() == StatusRebooting && DeviceHolds::HolderOf(*device) == -1 &&
               device->WorkCount() == 0;
    }));
    EXPECT_EQ(DeviceState(SimDeviceId(12))["reboots"].asInt(), 1) << "the reboot reached it";
}

TEST_F(UpgradeHttpRoadTest, DeviceWritingItsFlashBeforeItAnswersGetsItsOwnDeadline)
{
    // Bounds shortened for the test: a stall ends the upload after 1 s, an answer may take 8 s
    // once the device has the whole file.
    HttpTimeouts timeouts = HttpClient::DefaultTimeouts();
    timeouts.lowSpeedTime = std::chrono::seconds(1);
    timeouts.uploadAnswer = std::chrono::seconds(8);
    HttpClient::SetDefaultTimeouts(timeouts);
    const std::string path = WriteFirmware(m_dir, "fw_flash.sw", 512 * 1024);
    const std::string sha = Sha256Hex(ReadFile(path));
    const struct
    {
        const char* name;
        int writeSeconds;
        int code;
        DeviceStatus status;
        const char* text;
    } cases[] = {
        {"answer long after the stall bound", 3, 391, StatusUpgrade391, "T23"},
        {"silent past the answer deadline", 120, 390, StatusUpgrade390, "T22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        Json::Value faults;
        faults["http_upload_write_seconds"] = c.writeSeconds;
        ASSERT_TRUE(Simulator().SetFaults(SimDeviceId(11), faults));
        std::vector<UpgradeRun> runs = Start(11, 11, path);
        ASSERT_TRUE(AllEnded(runs));
        EXPECT_EQ(runs[0].device->Status(), c.status);
        EXPECT_EQ(runs[0].device->GetStatusText(), c.text);
        const std::vector<int> codes = runs[0].log->Codes();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), c.code);
        // The row waited at 99 while the device wrote the file it had whole.
        const std::vector<int> progress = runs[0].log->Progress();
        EXPECT_TRUE(Contains(progress, 99));
        EXPECT_TRUE(NeverDecreases(progress));
        const Json::Value uploads = DeviceState(SimDeviceId(11))["uploads"];
        ASSERT_GE(uploads.size(), 1u);
        EXPECT_EQ(uploads[uploads.size() - 1]["sha256"].asString(), sha);
        EXPECT_EQ(Requests(SimDeviceId(11), kUploadPath)[0]["fault"].asString(), "upload_write");
    }
}

TEST_F(UpgradeHttpRoadTest, LeavingTheEventLoopStopsAndWaitsForStalledUploads)
{
    const std::string path = WriteFirmware(m_dir, "fw_exit.sw", 4 * 1024 * 1024);
    StallUploads(SimDeviceId(7), 120);
    std::vector<UpgradeRun> runs = Start(7, 7, path);
    ASSERT_TRUE(UploadStalled(SimDeviceId(7)));
    QPointer<httpRequest> upload = runs[0].device->UploadThread();
    ASSERT_FALSE(upload.isNull());
    ASSERT_TRUE(upload->isRunning());

    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    ASSERT_FALSE(upload.isNull()) << "the thread is left to its device";
    EXPECT_TRUE(upload->isFinished()) << "stopped and waited for before the loop returned";

    ASSERT_TRUE(AllEnded(runs, 20000));
    EXPECT_EQ(runs[0].device->Status(), StatusUpgrade390);
}

TEST_F(UpgradeHttpRoadTest, DeviceDroppedByANewSearchLivesUntilItsUploadEnds)
{
    const std::string path = WriteFirmware(m_dir, "fw_drop.sw", 4 * 1024 * 1024);
    StallUploads(SimDeviceId(8), 2);  // the device closes the connection after 2 s
    std::vector<UpgradeRun> runs = Start(8, 8, path);
    int destroyed = 0;
    QObject::connect(runs[0].device, &QObject::destroyed, [&destroyed] { ++destroyed; });
    DeviceInfoMng manager;
    manager.SetLanDevices({runs[0].owned.release()});
    ASSERT_TRUE(UploadStalled(SimDeviceId(8)));
    ASSERT_NE(runs[0].device->UploadThread(), nullptr);

    manager.ClearLanDevices();  // as a new search does
    // No event marks "still alive": a short grace lets an early deletion show.
    PumpFor(200);
    EXPECT_EQ(destroyed, 0) << "the running upload still reports to the device";
    ASSERT_TRUE(PumpUntil([&] { return destroyed == 1; }, 30000));
    EXPECT_EQ(runs[0].page->Finished(), 1);
    // A short grace lets a second deletion show.
    PumpFor(100);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(UpgradeHttpRoadTest, TwentyDevicesAtOnceEachGetTheirResult)
{
    const std::string path = WriteFirmware(m_dir, "fw_batch.sw", 2 * 1024 * 1024, 99);
    const std::string sha = Sha256Hex(ReadFile(path));
    std::vector<UpgradeRun> runs = Start(1, kSimDeviceCount, path);
    ASSERT_TRUE(AllEnded(runs, 120000));
    for (const UpgradeRun& run : runs) {
        SCOPED_TRACE(run.simId);
        EXPECT_EQ(run.device->Status(), StatusUpgrade391);
        const std::vector<int> progress = run.log->Progress();
        EXPECT_GE(progress.back(), 99);
        EXPECT_TRUE(NeverDecreases(progress));
        EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end())
            << "at most one progress event per percent";
        const Json::Value uploads = DeviceState(run.simId)["uploads"];
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0]["sha256"].asString(), sha);
    }
}

// The upload thread alone: it sends exactly the announced bytes or nothing.
TEST_F(UpgradeHttpRoadTest, UploadThreadRefusesAFileThatShrankOrVanished)
{
    const std::string path = WriteFirmware(m_dir, "fw_short.sw", 1000);
    struct Case
    {
        std::string path;
        int size;
    };
    const Case cases[] = {{path, 1001}, {m_dir.path().toStdString() + "/gone.sw", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QObject receiver;
        httpRequest upload(&receiver);
        upload.SetSession("", "", SimDeviceIp(9), false, 80);
        upload.SetTask("http://" + SimDeviceIp(9) + ":80" + kUploadPath, "token", c.path, c.size,
                       16);
        std::vector<bool> results;
        QObject::connect(&upload, &httpRequest::taskFinished,
                         [&results](bool ok) { results.push_back(ok); });
        upload.start();
        ASSERT_TRUE(upload.wait(10000));
        // As the pipeline does before it deletes an upload thread: what the thread did is seen.
        kq::HandOffAcquire(&upload);
        EXPECT_EQ(results, (std::vector<bool>{false}));
        upload.setParent(nullptr);
    }
    EXPECT_TRUE(Requests(SimDeviceId(9), kUploadPath).empty()) << "nothing was sent";
}

}  // namespace
