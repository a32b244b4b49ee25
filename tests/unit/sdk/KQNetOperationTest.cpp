// Firmware upgrade, parameter export and import, reboot, first password and network change of
// the simulated KQNet SDK.

#include "KQNetTestSupport.h"

#include <fstream>

#include <stdlib.h>
#include <unistd.h>

namespace sdk_test {
namespace {

using kqnet_testing::FindDevice;

// Each test gets a fresh temporary directory with a 4096-byte firmware file, and both are removed
// afterwards.
class KQNetOperationTest : public KQNetTest
{
protected:
    void SetUp() override
    {
        KQNetTest::SetUp();
        // mkdtemp rewrites the six X's in place, so after the call pattern holds the created
        // directory's path.
        char pattern[] = "/tmp/kqnet-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_firmware = m_dir + "/camera.sw";
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before any upgrade reads it.
        std::ofstream(m_firmware, std::ios::binary) << std::string(4096, 'F');
    }

    void TearDown() override
    {
        // rmdir removes only an empty directory, so the firmware file goes first. The missing file
        // in the unreadable-file test is never created, so nothing else is left behind.
        std::remove(m_firmware.c_str());
        rmdir(m_dir.c_str());
        KQNetTest::TearDown();
    }

    KQNetHandle StartUpgrade(KQNetHandle connection, const std::string& path, DeliveryLog& log)
    {
        // The record keeps path.c_str(), so the string passed in must outlive the start call.
        RemoteUpgradeRecord record{path.c_str(), RecordUpgrade, &log, 7, 0};
        return KQNetStartRemoteUpgrade(connection, &record);
    }

    // Detail deliveries carry their content in text, so their value is zeroed. That leaves plain
    // code/value pairs to compare against fixed lists.
    static std::vector<std::pair<int, intptr_t>> Codes(const DeliveryLog& log)
    {
        std::vector<std::pair<int, intptr_t>> codes;
        for (const Delivery& d : log.All()) {
            codes.emplace_back(d.code, d.code == int(KQNET_UPGRADE_DETAIL) ? 0 : d.value);
        }
        return codes;
    }

    std::string m_dir;
    std::string m_firmware;
};

TEST_F(KQNetOperationTest, UpgradeReportsProgressThenTheResultOnAnSdkThread)
{
    AddDevice();
    DeliveryLog status, progress;
    KQNetHandle connection = Connect(status);
    KQNetHandle upgrade = StartUpgrade(connection, m_firmware, progress);
    ASSERT_NE(upgrade, nullptr);
    ASSERT_TRUE(progress.WaitFor(4));

    // Progress at 0, 50 and 100, then success: four deliveries, which is what WaitFor(4) waited
    // for.
    const std::vector<std::pair<int, intptr_t>> expected = {{KQNET_UPGRADE_PROGRESS, 0},
                                                            {KQNET_UPGRADE_PROGRESS, 50},
                                                            {KQNET_UPGRADE_PROGRESS, 100},
                                                            {KQNET_UPGRADE_SUCCEEDED, 0}};
    EXPECT_EQ(Codes(progress), expected);
    for (const Delivery& d : progress.All()) {
        EXPECT_EQ(d.user, &progress);
        EXPECT_NE(d.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(FindDevice(kIp)->upgradedPath, m_firmware);
    // The upgrade having finished does not end its handle: stop still returns 1 and nulls it.
    EXPECT_EQ(KQNetStopRemoteUpgrade(&upgrade), 1);
    EXPECT_EQ(upgrade, nullptr);
    KQNetConnectionStop(&connection);
}

TEST_F(KQNetOperationTest, UpgradeOfAFileThatCannotBeReadFails)
{
    AddDevice();
    DeliveryLog status, progress;
    KQNetHandle connection = Connect(status);
    // An unreadable file still gets a handle. The error comes through the callback, and the device
    // records no upgraded path.
    KQNetHandle upgrade = StartUpgrade(connection, m_dir + "/missing.sw", progress);
    ASSERT_NE(upgrade, nullptr);
    ASSERT_TRUE(progress.WaitFor(1));
    EXPECT_EQ(progress.All().front().code, int(KQNET_UPGRADE_FILE_ERROR));
    EXPECT_TRUE(FindDevice(kIp)->upgradedPath.empty());
    KQNetStopRemoteUpgrade(&upgrade);
    KQNetConnectionStop(&connection);
}

TEST_F(KQNetOperationTest, ScriptedDetailStepPassesARecordThatLivesDuringTheCall)
{
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, kPassword);
    kqnet_testing::UpgradeStep detail;
    detail.code = KQNET_UPGRADE_DETAIL;
    detail.detail.nValue = 77;
    detail.detail.chCode = 5;
    detail.detail.chProgress = -1;
    // The scripted steps replace the default progress. They are delivered in list order: the
    // detail step first, then a refusal with value 0 and an empty detail.
    device.upgradeSteps = {detail, {KQNET_UPGRADE_REFUSED, 0, {}}};
    kqnet_testing::AddDevice(device);

    DeliveryLog status, progress;
    KQNetHandle connection = Connect(status);
    KQNetHandle upgrade = StartUpgrade(connection, m_firmware, progress);
    ASSERT_TRUE(progress.WaitFor(2));
    // The text holds chCode, chProgress and nValue in that order, read from the detail record
    // while the callback ran.
    EXPECT_EQ(progress.All()[0].text, "5/-1/77");
    EXPECT_EQ(progress.All()[1].code, int(KQNET_UPGRADE_REFUSED));
    KQNetStopRemoteUpgrade(&upgrade);
    KQNetConnectionStop(&connection);
}

TEST_F(KQNetOperationTest, StoppingTheUpgradeOrItsConnectionEndsItsCallbacks)
{
    AddDevice();
    // The delay slows the upgrade so that the stop lands while reports are still due.
    kqnet_testing::SetDelay("KQNetStartRemoteUpgrade", std::chrono::milliseconds(60));
    // Both ways of ending an upgrade: stopping its own handle, or stopping the connection it
    // belongs to.
    for (bool viaConnection : {false, true}) {
        DeliveryLog status, progress;
        KQNetHandle connection = Connect(status);
        KQNetHandle upgrade = StartUpgrade(connection, m_firmware, progress);
        ASSERT_TRUE(progress.WaitFor(1));
        if (viaConnection) {
            KQNetConnectionStop(&connection);
        } else {
            KQNetStopRemoteUpgrade(&upgrade);
        }
        const std::size_t atStop = progress.Size();
        // No event marks "no progress": a grace of several report periods lets a late one show.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(progress.Size(), atStop) << (viaConnection ? "connection stop" : "upgrade stop");
        // Either way the upgrade handle is already ended. In the connection round it was never
        // stopped directly, so the connection stop ended it.
        EXPECT_EQ(KQNetStopRemoteUpgrade(&upgrade), 0) << "already ended";
        KQNetConnectionStop(&connection);
        // In the connection round the handle is already null here, and nothing stays open.
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    }
}

void KQ_CALL KeepExport(const char* data, int length, void* user)
{
    // The code field holds the byte count.
    Delivery d{length, 0, user};
    // Copies exactly length bytes, so embedded control or zero bytes survive.
    d.text.assign(data, std::size_t(length));
    static_cast<DeliveryLog*>(user)->Add(d);
}

TEST_F(KQNetOperationTest, ExportHandsTheBytesOverDuringTheCallOnTheCallingThread)
{
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, kPassword);
    const std::string exported = "param-a=1\nparam-b=\x01\x02 binary";
    device.exportData.assign(exported.begin(), exported.end());
    kqnet_testing::AddDevice(device);
    DeliveryLog status, data;
    KQNetHandle connection = Connect(status);

    KQNetExportRecord record{&data, KeepExport};
    ASSERT_EQ(KQNetExportBackupNew(connection, &record), 1);
    // Checked without waiting: the export delivers inside the call, on the calling thread.
    ASSERT_EQ(data.Size(), 1u) << "delivered before the call returned";
    EXPECT_EQ(data.All()[0].text, exported);
    EXPECT_EQ(data.All()[0].thread, std::this_thread::get_id());
    KQNetConnectionStop(&connection);
}

// A held export returns before its data come; they come on the connection's thread when
// released, and never for a connection stopped before.
TEST_F(KQNetOperationTest, HeldExportHandsTheBytesOverAfterTheCallOnlyToAnOpenConnection)
{
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, kPassword);
    // The explicit length keeps the embedded zero byte, which construction from the literal alone
    // would cut off.
    const std::string exported("late\x00 bytes", 11);
    device.exportData.assign(exported.begin(), exported.end());
    kqnet_testing::AddDevice(device);
    DeliveryLog status, otherStatus, data, stopped;
    KQNetHandle connection = Connect(status);
    KQNetHandle other = Connect(otherStatus);

    // The hold covers both exports made while it is on.
    kqnet_testing::HoldExportCallbacks();
    KQNetExportRecord record{&data, KeepExport};
    ASSERT_EQ(KQNetExportBackupNew(connection, &record), 1);
    KQNetExportRecord otherRecord{&stopped, KeepExport};
    ASSERT_EQ(KQNetExportBackupNew(other, &otherRecord), 1);
    EXPECT_EQ(data.Size(), 0u) << "nothing during the call";
    KQNetConnectionStop(&other);

    // The 1 matches the one connection still open; the stopped connection's export is dropped.
    EXPECT_EQ(kqnet_testing::ReleaseExportCallbacks(), 1);
    // Checked without waiting: the release delivers before it returns, but on the connection's
    // thread rather than the test's.
    ASSERT_EQ(data.Size(), 1u) << "handed over before the release returned";
    EXPECT_EQ(data.All()[0].text, exported);
    EXPECT_NE(data.All()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(stopped.Size(), 0u);
    // The hold has ended: the next export hands over during its call.
    ASSERT_EQ(KQNetExportBackupNew(connection, &record), 1);
    EXPECT_EQ(data.Size(), 2u);
    KQNetConnectionStop(&connection);
}

TEST_F(KQNetOperationTest, ImportKeepsNameAndBytesAndRejectsABrokenRecord)
{
    AddDevice();
    DeliveryLog status;
    KQNetHandle connection = Connect(status);
    auto record = std::make_unique<KQNetImportRecord>();
    std::memset(record.get(), 0, sizeof *record);
    // nLength must equal the record's size; a value of 40 is rejected below.
    record->nLength = sizeof *record;
    record->nDataLength = 5;
    std::memcpy(record->szName, "lobby", 5);
    std::memcpy(record->byData, "a=1\nb", 5);
    EXPECT_EQ(KQNetRemoteParamImportNew(connection, record.get()), 1);
    EXPECT_EQ(FindDevice(kIp)->importedName, "lobby");
    EXPECT_EQ(FindDevice(kIp)->importedData, (kqnet_testing::Bytes{'a', '=', '1', '\n', 'b'}));

    // One byte over the maximum data length is rejected.
    record->nDataLength = KQNET_IMPORT_DATA_MAX + 1;
    EXPECT_EQ(KQNetRemoteParamImportNew(connection, record.get()), 0);
    record->nDataLength = 5;
    // The data length is valid again, so only the wrong nLength causes this rejection.
    record->nLength = 40;
    EXPECT_EQ(KQNetRemoteParamImportNew(connection, record.get()), 0);
    KQNetConnectionStop(&connection);
}

TEST_F(KQNetOperationTest, RebootIsAcceptedAndNotifiedOnTheConnectionsThread)
{
    AddDevice();
    DeliveryLog status, notify;
    KQNetHandle connection = Connect(status);
    KQNetRemoteCommandRecord record{KQNET_REMOTE_REBOOT, 0, 0, &notify, RecordNotify, 0};
    // The reboot call returns 1 at once, and its notification arrives separately on the
    // connection's thread with value 1.
    ASSERT_EQ(KQNetRemoteTest(connection, &record), 1);
    ASSERT_TRUE(notify.WaitFor(1));
    EXPECT_EQ(notify.All()[0].code, KQNET_REMOTE_REBOOT);
    EXPECT_EQ(notify.All()[0].value, 1);
    EXPECT_NE(notify.All()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(FindDevice(kIp)->rebootCount, 1);

    KQNetPtzRecord ptz{};
    // A zeroed PTZ record is accepted, and the device counts the call.
    EXPECT_EQ(KQNetPTZControl(connection, KQNET_PTZ_DEFAULT, &ptz), 1);
    EXPECT_EQ(FindDevice(kIp)->ptzCount, 1);
    KQNetConnectionStop(&connection);
}

struct SavePasswordCase
{
    const char* name;
    std::string address;
    int port;
    uint8_t firstLogin;
    std::string password;
    int expected;
};

class KQNetSavePasswordTest : public KQNetTest,
                              public ::testing::WithParamInterface<SavePasswordCase>
{
};

TEST_P(KQNetSavePasswordTest, FirstPasswordIsSetOnlyOnADeviceWaitingForIt)
{
    const SavePasswordCase& c = GetParam();
    // Built with an empty password, as a device still waiting for its first one.
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, "");
    device.search.byIsFirstLogin = c.firstLogin;
    kqnet_testing::AddDevice(device);

    KQNetPasswordBlock block{};
    block.nLength = sizeof block;
    // No terminator is copied; the zeroed block supplies it, so a password must be shorter than
    // szPassword.
    std::memcpy(block.szPassword, c.password.data(), c.password.size());
    DeliveryLog log;
    KQNetSavePasswordRecord record{};
    record.pszAddress = c.address.c_str();
    record.nPort = c.port;
    record.pUser = &log;
    record.pfnStatus = RecordStatus;
    record.pPasswordBlock = &block;
    // Must equal the block's size: the test without a proper block shows 100 gives no handle.
    record.nBlockLength = sizeof block;
    KQNetHandle handle = KQNetStartSavePasword(&record);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.All()[0].code, c.expected);
    EXPECT_EQ(log.All()[0].user, &log);
    EXPECT_NE(log.All()[0].thread, std::this_thread::get_id());

    // Only an accepted save changes the device: it sets the password and clears the first-login
    // flag. Any other outcome leaves both as they were.
    const bool applied = c.expected == KQNET_STATUS_CONNECTED;
    EXPECT_EQ(FindDevice(kIp)->password, applied ? c.password : std::string());
    EXPECT_EQ(FindDevice(kIp)->search.byIsFirstLogin, applied ? 0 : c.firstLogin);
    EXPECT_EQ(KQNetStopSavePasword(&handle), 1);
    EXPECT_EQ(handle, nullptr);
}

// The rows cover the accepted case, a device already set up, an empty password, the wrong port and
// an address with no device. Only the last two fail rather than being refused.
INSTANTIATE_TEST_SUITE_P(Cases, KQNetSavePasswordTest,
                         ::testing::Values(SavePasswordCase{"FirstLogin", "10.1.1.20", 9000, 1,
                                                            "First-S3cr3t-1",
                                                            KQNET_STATUS_CONNECTED},
                                           SavePasswordCase{"AlreadySetUp", "10.1.1.20", 9000, 0,
                                                            "First-S3cr3t-1", KQNET_STATUS_REFUSED},
                                           SavePasswordCase{"EmptyPassword", "10.1.1.20", 9000, 1,
                                                            "", KQNET_STATUS_REFUSED},
                                           SavePasswordCase{"WrongPort", "10.1.1.20", 9100, 1,
                                                            "First-S3cr3t-1", KQNET_STATUS_FAILED},
                                           SavePasswordCase{"UnknownAddress", "10.7.7.7", 9000, 1,
                                                            "First-S3cr3t-1", KQNET_STATUS_FAILED}),
                         [](const auto& info) { return std::string(info.param.name); });

// A block length that differs from the block's size, a null block or a null record each give no
// handle, so there is nothing to stop.
TEST_F(KQNetOperationTest, SavePasswordWithoutItsBlockGivesNoHandle)
{
    AddDevice();
    KQNetPasswordBlock block{};
    KQNetSavePasswordRecord record{};
    record.pszAddress = kIp;
    record.nPort = 9000;
    record.pPasswordBlock = &block;
    record.nBlockLength = 100;
    EXPECT_EQ(KQNetStartSavePasword(&record), nullptr);
    record.pPasswordBlock = nullptr;
    record.nBlockLength = sizeof block;
    EXPECT_EQ(KQNetStartSavePasword(&record), nullptr);
    EXPECT_EQ(KQNetStartSavePasword(nullptr), nullptr);
}

// The current address bytes must match the address the tests add the device at, since the move
// below finds the device gone from it. byApply is set on every request built here.
KQNetNetworkRecord NetworkRecord(const char* mac, const char* password)
{
    KQNetNetworkRecord r{};
    std::strcpy(r.szVersion, "12");
    std::strcpy(r.szUser, "admin");
    std::strcpy(r.szPassword, password);
    const uint8_t current[4] = {10, 1, 1, 20}, next[4] = {10, 1, 1, 99}, mask[4] = {255, 255, 0, 0},
                  gateway[4] = {10, 1, 0, 1}, dns[4] = {10, 1, 0, 2};
    std::memcpy(r.byCurrentIp, current, 4);
    std::memcpy(r.byNewIp, next, 4);
    std::memcpy(r.byNetmask, mask, 4);
    std::memcpy(r.byGateway, gateway, 4);
    std::memcpy(r.byDns1, dns, 4);
    // Copying at most size-1 bytes leaves the zeroed last byte in place, so the MAC stays
    // terminated.
    std::strncpy(r.szMac, mac, sizeof r.szMac - 1);
    r.dwMediaPort = 9100;
    r.dwWebPort = 8080;
    r.byNetworkMode = 2;
    r.byApply = 1;
    return r;
}

TEST_F(KQNetOperationTest, NetworkChangeMovesTheDeviceToItsNewAddress)
{
    const kqnet_testing::SimDevice device = AddDevice();
    KQNetNetworkRecord record = NetworkRecord(device.search.szMacAddr, kPassword);
    // The MAC is matched without regard to case.
    for (char* c = record.szMac; *c; ++c) {
        *c = char(std::tolower(*c));
    }
    // Accepted: the device is now found only under its new address. Its search fields show the
    // mask, gateway and DNS bytes as dotted strings, and the ports and mode as given.
    ASSERT_EQ(KQNetSetNewDevInfoEx(&record), 1);
    EXPECT_FALSE(FindDevice(kIp));
    const auto moved = FindDevice("10.1.1.99");
    ASSERT_TRUE(moved);
    EXPECT_STREQ(moved->search.szNetmask, "255.255.0.0");
    EXPECT_STREQ(moved->search.szGateway, "10.1.0.1");
    EXPECT_STREQ(moved->search.szDns1, "10.1.0.2");
    EXPECT_EQ(moved->search.nMediaPort, 9100);
    EXPECT_EQ(moved->search.nWebPort, 8080);
    EXPECT_EQ(moved->search.nNetworkMode, 2);
}

TEST_F(KQNetOperationTest, NetworkChangeIsRefusedForTheWrongDeviceOrCredentials)
{
    const kqnet_testing::SimDevice device = AddDevice();
    KQNetNetworkRecord wrongMac = NetworkRecord("00:00:00:00:00:01", kPassword);
    KQNetNetworkRecord wrongPassword = NetworkRecord(device.search.szMacAddr, "nope");
    KQNetNetworkRecord noAddress = NetworkRecord(device.search.szMacAddr, kPassword);
    // A zero new address is refused.
    std::memset(noAddress.byNewIp, 0, 4);
    KQNetNetworkRecord unknown = NetworkRecord(device.search.szMacAddr, kPassword);
    // Changing the last byte of the current address makes it match no device.
    unknown.byCurrentIp[3] = 77;

    EXPECT_EQ(KQNetSetNewDevInfoEx(&wrongMac), 0);
    EXPECT_EQ(KQNetSetNewDevInfoEx(&wrongPassword), 0);
    EXPECT_EQ(KQNetSetNewDevInfoEx(&noAddress), 0);
    EXPECT_EQ(KQNetSetNewDevInfoEx(&unknown), 0);
    EXPECT_EQ(KQNetSetNewDevInfoEx(nullptr), 0);
    // None of the refused requests changed the device: its netmask and media port keep the values
    // it was added with.
    const auto unchanged = FindDevice(kIp);
    ASSERT_TRUE(unchanged);
    EXPECT_STREQ(unchanged->search.szNetmask, "255.255.255.0");
    EXPECT_EQ(unchanged->search.nMediaPort, 9000);
}

}  // namespace
}  // namespace sdk_test
