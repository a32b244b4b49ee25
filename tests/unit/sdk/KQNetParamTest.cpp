// Parameter calls of the simulated KQNet SDK on a logged-in connection.

#include "KQNetTestSupport.h"

namespace sdk_test {
namespace {

using kqnet_testing::Bytes;
using kqnet_testing::FindDevice;

// Fixture that registers one simulated device with two channels and feature bit 40 set, then
// connects to it before each test, so every TEST_F using it starts from a connected handle that
// TearDown stops.
class KQNetParamTest : public KQNetTest
{
protected:
    void SetUp() override
    {
        KQNetTest::SetUp();
        // The two channels set here are why the per-channel stream query below yields exactly two
        // records.
        kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, kPassword);
        device.search.nChannelNumber = 2;
        // Word 1 covers bits 32 to 63, so bit 8 of it is bit 40;
        // DeviceInformationCarriesTheFeatureMask reads it back as word 40 / 32 and bit 40 % 32.
        device.info.dwFeatureMask[1] |= 1u << 8;  // feature bit 40
        kqnet_testing::AddDevice(device);
        // m_status is a fixture member, so the status callbacks of this connection keep a live log
        // until TearDown stops the handle.
        m_handle = Connect(m_status);
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the handle is stopped first, then the base
        // fixture's own teardown runs.
        KQNetConnectionStop(&m_handle);
        KQNetTest::TearDown();
    }

    // Runs a query and returns what the callbacks saw by the time the call returned.
    std::vector<Delivery> Query(int type, int headerLength, int recordLength, int* result)
    {
        DeliveryLog log;
        // A 36-byte selection with every bit set names every channel;
        // BrokenRequestsFailWithoutTouchingTheDevice shows that a 32-byte length or a single
        // selected channel makes the query fail.
        KQNetChannelSelection channels{36, {}};
        std::fill(std::begin(channels.dwChannels), std::end(channels.dwChannels), 0xFFFFFFFFu);
        KQNetQueryRecord request{};
        request.nType = type;
        request.pChannels = &channels;
        request.nHeaderLength = headerLength;
        // A header callback is passed only when a header length is asked for; the stream query
        // passes 0 and so receives records only.
        request.pfnHeader = headerLength > 0 ? RecordParam : nullptr;
        request.nRecordLength = recordLength;
        request.pfnRecord = RecordParam;
        // The log itself is the user pointer, so the loop below can check that each delivery
        // carried the same pointer back.
        request.pUser = &log;
        *result = KQNetQueryParam(m_handle, &request);
        // The log is read right after KQNetQueryParam returns, so every delivery counted here
        // arrived before the call returned.
        for (const Delivery& d : log.All()) {
            EXPECT_EQ(d.user, &log);
        }
        return log.All();
    }

    DeliveryLog m_status;
    KQNetHandle m_handle = nullptr;
};

TEST_F(KQNetParamTest, QueryDeliversHeaderAndRecordsOnAnSdkThreadBeforeReturning)
{
    int result = 0;
    // A user query with a header gives two deliveries: the header first, then the single user
    // record.
    const auto users =
        Query(KQNET_PARAM_USER, KQNET_PARAM_HEADER_SIZE, KQNET_USER_RECORD_SIZE, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(users.size(), 2u) << "one header and one user record";
    // With no header, the stream query gives one record for each of the two channels from SetUp.
    const auto streams = Query(KQNET_PARAM_MAIN_STREAM, 0, KQNET_STREAM_RECORD_SIZE, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(streams.size(), 2u) << "one record per channel";
    // Each callback ran on a thread other than the test's, even though all of them finished before
    // Query returned.
    for (const Delivery& d : streams) {
        EXPECT_NE(d.thread, std::this_thread::get_id());
    }
}

TEST_F(KQNetParamTest, RecordsSetAreTheRecordsQueriedAfterwards)
{
    // Two zeroed OSD records, each with a 10-byte name placed at byte 16 of its own record.
    std::vector<uint8_t> records(2 * KQNET_OSD_RECORD_SIZE, 0);
    std::memcpy(records.data() + 16, "Gate-North", 10);
    std::memcpy(records.data() + KQNET_OSD_RECORD_SIZE + 16, "Gate-South", 10);
    // A list set: no block pointer, the record array and a count of 2.
    KQNetSetRecord set{KQNET_PARAM_OSD, nullptr, records.data(), 2, 0};
    ASSERT_EQ(KQNetSetParam(m_handle, &set), 1);

    int result = 0;
    // The records come back in the order they were set, so records[0] is osd[0].
    const auto osd = Query(KQNET_PARAM_OSD, 0, KQNET_OSD_RECORD_SIZE, &result);
    ASSERT_EQ(osd.size(), 2u);
    EXPECT_EQ(osd[0].text.substr(16, 10), "Gate-North");
    EXPECT_EQ(osd[1].text.substr(16, 10), "Gate-South");
    // The simulated device's own stored records are checked too, not only what the query
    // delivered.
    const auto device = FindDevice(kIp);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->records.at(KQNET_PARAM_OSD).size(), 2u);
    EXPECT_EQ(std::memcmp(device->records.at(KQNET_PARAM_OSD)[1].data() + 16, "Gate-South", 10), 0);
}

struct PasswordCase
{
    const char* name;
    // longFields turns on device flag 0x08, the flag the device file's "long password fields" key
    // sets; offset and width place the password field in the user record for that layout, 8 and 8
    // for the short one, 80 and 32 for the long one.
    bool longFields;
    std::size_t offset;
    std::size_t width;
    std::string newPassword;
    std::string expected;
};

class KQNetUserRecordTest : public KQNetTest, public ::testing::WithParamInterface<PasswordCase>
{
};

TEST_P(KQNetUserRecordTest, UserRecordSetChangesThePasswordTheDeviceAccepts)
{
    const PasswordCase& c = GetParam();
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kIp, kPassword);
    if (c.longFields) {
        device.info.byUserFlags |= 0x08;
    }
    kqnet_testing::AddDevice(device);
    DeliveryLog status;
    KQNetHandle handle = Connect(status);

    std::vector<uint8_t> record(KQNET_USER_RECORD_SIZE, 0);
    // At most width bytes are copied, so "Longer-Than-8" (13 bytes) leaves only "Longer-T" in the
    // 8-byte field, which is the password the device is expected to store.
    std::memcpy(record.data() + c.offset, c.newPassword.data(),
                std::min(c.width, c.newPassword.size()));
    record[34] = 1;
    KQNetSetRecord set{KQNET_PARAM_USER, nullptr, record.data(), 1, 0};
    ASSERT_EQ(KQNetSetParam(handle, &set), 1);
    // The connection is stopped before the device is checked, so the new password is tested by a
    // fresh login below rather than by the old session.
    KQNetConnectionStop(&handle);
    EXPECT_EQ(FindDevice(kIp)->password, c.expected);

    DeliveryLog again;
    // Logging in again with the expected password and getting CONNECTED as the first status shows
    // the device accepts the password, not only stores it.
    KQNetHandle second = StartConnection(kIp, "admin", c.expected, 9000, &again);
    ASSERT_TRUE(again.WaitFor(1));
    EXPECT_EQ(again.All().front().code, KQNET_STATUS_CONNECTED);
    KQNetConnectionStop(&second);
}

// The name lambda names each instance after the case's name field, so failures read as
// Layouts/.../Short and so on.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KQNetUserRecordTest,
    ::testing::Values(PasswordCase{"Short", false, 8, 8, "New-1234", "New-1234"},
                      PasswordCase{"ShortCutToItsField", false, 8, 8, "Longer-Than-8", "Longer-T"},
                      PasswordCase{"Long", true, 80, 32, "A-Much-Longer-Password-99",
                                   "A-Much-Longer-Password-99"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KQNetParamTest, QueryExFillsTheCallersBuffer)
{
    std::vector<uint8_t> system(KQNET_SYSTEM_BLOCK_SIZE, 0);
    const int32_t length = KQNET_SYSTEM_BLOCK_SIZE;
    // The buffer's first four bytes carry its length as an int32; the general-block case in
    // BrokenRequestsFailWithoutTouchingTheDevice shows a query without it fails.
    std::memcpy(system.data(), &length, 4);
    KQNetQueryExRecord request{KQNET_PARAM_SYSTEM, 0, system.data(), KQNET_SYSTEM_BLOCK_SIZE, {}};
    ASSERT_EQ(KQNetQueryParamEx(m_handle, &request), 1);
    // The system block holds the device's version string at KQNET_SYSTEM_VERSION_OFFSET, the same
    // text the device reports in its search data.
    EXPECT_STREQ(reinterpret_cast<const char*>(system.data() + KQNET_SYSTEM_VERSION_OFFSET),
                 FindDevice(kIp)->search.szDeviceVersion);

    // A block set is what the next query reads.
    std::vector<uint8_t> general(KQNET_GENERAL_BLOCK_SIZE, 0);
    const int32_t generalLength = KQNET_GENERAL_BLOCK_SIZE;
    std::memcpy(general.data(), &generalLength, 4);
    general[56] = 1;
    // A block set: the block pointer, no record list and a count of 0.
    KQNetSetRecord set{KQNET_PARAM_GENERAL, general.data(), nullptr, 0, 0};
    ASSERT_EQ(KQNetSetParam(m_handle, &set), 1);
    std::vector<uint8_t> read(KQNET_GENERAL_BLOCK_SIZE, 0);
    // The read buffer needs the length word as well before it is queried.
    std::memcpy(read.data(), &generalLength, 4);
    KQNetQueryExRecord query{KQNET_PARAM_GENERAL, 0, read.data(), KQNET_GENERAL_BLOCK_SIZE, {}};
    ASSERT_EQ(KQNetQueryParamEx(m_handle, &query), 1);
    // The whole buffer must match, length word and byte 56 included.
    EXPECT_EQ(read, general);
}

TEST_F(KQNetParamTest, BrokenRequestsFailWithoutTouchingTheDevice)
{
    std::vector<uint8_t> buffer(64, 0);
    // A length of 2 is too small for a general block, so the query fails.
    KQNetQueryExRecord tiny{KQNET_PARAM_GENERAL, 0, buffer.data(), 2, {}};
    EXPECT_EQ(KQNetQueryParamEx(m_handle, &tiny), 0);
    KQNetQueryExRecord unknownType{999, 0, buffer.data(), 64, {}};
    EXPECT_EQ(KQNetQueryParamEx(m_handle, &unknownType), 0);
    KQNetQueryExRecord noBuffer{KQNET_PARAM_GENERAL, 0, nullptr, 64, {}};
    EXPECT_EQ(KQNetQueryParamEx(m_handle, &noBuffer), 0);

    // result starts at -1 so that reading 0 afterwards shows Query wrote the failure.
    int result = -1;
    // A record length of 0 fails and delivers nothing.
    EXPECT_TRUE(Query(KQNET_PARAM_OSD, 0, 0, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Query(999, 0, 100, &result).empty());
    EXPECT_EQ(result, 0);

    // A record query must name its type's record length, a header of 0 or 48 bytes and, for the
    // per-channel types, a channel selection of 36 bytes naming every channel.
    KQNetChannelSelection every{36, {}};
    std::fill(std::begin(every.dwChannels), std::end(every.dwChannels), 0xFFFFFFFFu);
    // Each copy breaks exactly one rule of the valid selection, so a failure can be pinned to that
    // one rule.
    KQNetChannelSelection shortLength = every;
    shortLength.nLength = 32;
    KQNetChannelSelection firstOnly = every;
    firstOnly.dwChannels[0] = 1;
    const struct
    {
        const char* name;
        int type;
        int headerLength;
        int recordLength;
        const KQNetChannelSelection* channels;
    } broken[] = {
        {"stream record length of the OSD", KQNET_PARAM_MAIN_STREAM, 0, KQNET_OSD_RECORD_SIZE,
         &every},
        {"OSD without channel selection", KQNET_PARAM_OSD, 0, KQNET_OSD_RECORD_SIZE, nullptr},
        {"channel selection of 32 bytes", KQNET_PARAM_SUB_STREAM, 0, KQNET_STREAM_RECORD_SIZE,
         &shortLength},
        {"one channel selected", KQNET_PARAM_OSD, 0, KQNET_OSD_RECORD_SIZE, &firstOnly},
        {"header of 12 bytes", KQNET_PARAM_USER, 12, KQNET_USER_RECORD_SIZE, nullptr},
        {"user record of 132 bytes", KQNET_PARAM_USER, 48, KQNET_STREAM_RECORD_SIZE, nullptr},
    };
    // SCOPED_TRACE labels any failing expectation with the case's name.
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        DeliveryLog log;
        KQNetQueryRecord request{};
        request.nType = c.type;
        request.pChannels = c.channels;
        request.nHeaderLength = c.headerLength;
        request.pfnHeader = c.headerLength > 0 ? RecordParam : nullptr;
        request.nRecordLength = c.recordLength;
        request.pfnRecord = RecordParam;
        request.pUser = &log;
        EXPECT_EQ(KQNetQueryParam(m_handle, &request), 0);
        // A rejected request must not deliver anything, not even a header.
        EXPECT_TRUE(log.All().empty());
    }
    // A general block query carries its length in the buffer's first word.
    std::vector<uint8_t> general(KQNET_GENERAL_BLOCK_SIZE, 0);
    // The buffer is still all zero, so its length word is 0 and the query fails; writing the
    // length then makes the same request succeed.
    KQNetQueryExRecord unmarked{
        KQNET_PARAM_GENERAL, 0, general.data(), KQNET_GENERAL_BLOCK_SIZE, {}};
    EXPECT_EQ(KQNetQueryParamEx(m_handle, &unmarked), 0);
    const int32_t generalLength = KQNET_GENERAL_BLOCK_SIZE;
    std::memcpy(general.data(), &generalLength, 4);
    EXPECT_EQ(KQNetQueryParamEx(m_handle, &unmarked), 1);

    // A set is held to the same length word: a block claiming 2 bytes is refused.
    const int32_t badLength = 2;
    std::memcpy(buffer.data(), &badLength, 4);
    KQNetSetRecord shortBlock{KQNET_PARAM_GENERAL, buffer.data(), nullptr, 0, 0};
    EXPECT_EQ(KQNetSetParam(m_handle, &shortBlock), 0);
    // A list set with a count of 0 is refused.
    KQNetSetRecord noRecords{KQNET_PARAM_OSD, nullptr, buffer.data(), 0, 0};
    EXPECT_EQ(KQNetSetParam(m_handle, &noRecords), 0);
    KQNetSetRecord unknownList{999, nullptr, buffer.data(), 1, 0};
    EXPECT_EQ(KQNetSetParam(m_handle, &unknownList), 0);
    EXPECT_EQ(KQNetSetParam(m_handle, nullptr), 0);
    // None of the refused sets stored a block or a record on the device.
    EXPECT_TRUE(FindDevice(kIp)->blocks.empty());
    EXPECT_TRUE(FindDevice(kIp)->records.empty());

    // Devices reached without a connection.
    KQNetSetRecord defaults{KQNET_PARAM_DEFAULTS, buffer.data(), nullptr, 0, 0};
    // A null handle is refused even for the defaults type.
    EXPECT_EQ(KQNetSetParam(nullptr, &defaults), 0);
}

TEST_F(KQNetParamTest, DeviceBlockRenamesTheDeviceAndIdentityBlockIsKept)
{
    std::vector<uint8_t> block(KQNET_DEVICE_BLOCK_SIZE, 0);
    const int32_t length = KQNET_DEVICE_BLOCK_SIZE;
    const uint32_t mask = 0x20 | 0x10;
    std::memcpy(block.data(), &length, 4);
    // A mask word follows the length word at offset 4.
    std::memcpy(block.data() + 4, &mask, 4);
    std::memcpy(block.data() + 136, "NVR", 3);
    // The test expects the text at byte 168 to become the device name and the text at byte 136 the
    // device type.
    std::memcpy(block.data() + 168, "Lobby-Cam", 9);
    KQNetSetExRecord rename{KQNET_PARAMEX_MAIN,
                            KQNET_PARAMEX_DEVICE_BLOCK,
                            block.data(),
                            KQNET_DEVICE_BLOCK_SIZE,
                            0,
                            0,
                            1};
    ASSERT_EQ(KQNetSetParamEx(m_handle, &rename), 1);

    // The identity block is stored exactly as given: all 32 bytes are compared below.
    KQNetIdentityBlock identity{32, 0xABCD, "BOARD-7", 0xFF, {}};
    KQNetSetExRecord setIdentity{
        KQNET_PARAMEX_MAIN, KQNET_PARAMEX_IDENTITY, &identity, 32, 0, 0, 1};
    ASSERT_EQ(KQNetSetParamEx(m_handle, &setIdentity), 1);

    const auto device = FindDevice(kIp);
    EXPECT_STREQ(device->search.szDeviceName, "Lobby-Cam");
    EXPECT_STREQ(device->search.szDeviceType, "NVR");
    ASSERT_EQ(device->exBlocks.at(KQNET_PARAMEX_IDENTITY).size(), 32u);
    EXPECT_EQ(std::memcmp(device->exBlocks.at(KQNET_PARAMEX_IDENTITY).data(), &identity, 32), 0);

    // The same identity block under a main type of 215 is refused.
    KQNetSetExRecord wrongMain{215, KQNET_PARAMEX_IDENTITY, &identity, 32, 0, 0, 1};
    EXPECT_EQ(KQNetSetParamEx(m_handle, &wrongMain), 0);
}

TEST_F(KQNetParamTest, DeviceInformationCarriesTheFeatureMask)
{
    KQNetDeviceInfo info{};
    ASSERT_EQ(KQNetGetDevInfo(m_handle, &info, sizeof info), 1);
    // This is the bit that SetUp put into word 1.
    EXPECT_TRUE(info.dwFeatureMask[40 / 32] & (1u << (40 % 32)));
    std::vector<uint8_t> small(100, 0);
    // A 100-byte buffer is too small for the device information and fails, as does a null buffer.
    EXPECT_EQ(KQNetGetDevInfo(m_handle, small.data(), int(small.size())), 0);
    EXPECT_EQ(KQNetGetDevInfo(m_handle, nullptr, sizeof info), 0);
}

TEST_F(KQNetParamTest, ARefusedConnectionServesNoRequest)
{
    DeliveryLog log;
    // A wrong password makes the first status REFUSED.
    KQNetHandle refused = Connect(log, "wrong");
    ASSERT_EQ(log.All().front().code, KQNET_STATUS_REFUSED);

    KQNetDeviceInfo info{};
    std::vector<uint8_t> buffer(KQNET_GENERAL_BLOCK_SIZE, 0);
    KQNetQueryExRecord queryEx{KQNET_PARAM_GENERAL, 0, buffer.data(), int32_t(buffer.size()), {}};
    // The query, the reboot and the upgrade all point their callbacks at log, so any delivery from
    // them would show up there.
    KQNetQueryRecord query{KQNET_PARAM_OSD,       nullptr,     0,    nullptr,
                           KQNET_OSD_RECORD_SIZE, RecordParam, &log, 0};
    KQNetSetRecord set{KQNET_PARAM_GENERAL, buffer.data(), nullptr, 0, 0};
    KQNetPtzRecord ptz{};
    KQNetRemoteCommandRecord reboot{KQNET_REMOTE_REBOOT, 0, 0, &log, RecordNotify, 0};
    KQNetExportRecord exportRecord{&log, [](const char*, int, void*) {}};
    RemoteUpgradeRecord upgrade{"/dev/null", RecordUpgrade, &log, 3, 0};

    EXPECT_EQ(KQNetGetDevInfo(refused, &info, sizeof info), 0);
    EXPECT_EQ(KQNetQueryParamEx(refused, &queryEx), 0);
    EXPECT_EQ(KQNetQueryParam(refused, &query), 0);
    EXPECT_EQ(KQNetSetParam(refused, &set), 0);
    EXPECT_EQ(KQNetPTZControl(refused, KQNET_PTZ_DEFAULT, &ptz), 0);
    EXPECT_EQ(KQNetRemoteTest(refused, &reboot), 0);
    EXPECT_EQ(KQNetExportBackupNew(refused, &exportRecord), 0);
    EXPECT_EQ(KQNetStartRemoteUpgrade(refused, &upgrade), nullptr);
    // log already holds the REFUSED status, so a second entry within 100 ms would mean one of
    // these requests called back.
    EXPECT_FALSE(log.WaitFor(2, std::chrono::milliseconds(100)));
    // The reboot command never reached the device.
    EXPECT_EQ(FindDevice(kIp)->rebootCount, 0);
    KQNetConnectionStop(&refused);
}

TEST_F(KQNetParamTest, ScriptedResultsReplaceTheAnswerAndTheDevicesOwnComeFirst)
{
    std::vector<uint8_t> block(KQNET_GENERAL_BLOCK_SIZE, 0);
    const int32_t length = KQNET_GENERAL_BLOCK_SIZE;
    std::memcpy(block.data(), &length, 4);
    KQNetSetRecord set{KQNET_PARAM_GENERAL, block.data(), nullptr, 0, 0};

    // A global scripted result of 2 is returned instead of doing the set, and the device's blocks
    // stay empty.
    kqnet_testing::SetResult("KQNetSetParam", 2);
    EXPECT_EQ(KQNetSetParam(m_handle, &set), 2);
    EXPECT_TRUE(FindDevice(kIp)->blocks.empty()) << "a scripted answer changes nothing";

    kqnet_testing::SimDevice device = *FindDevice(kIp);
    // With the global result still set, the device's own result of 0 wins, because it comes first.
    device.results["KQNetSetParam"] = 0;
    kqnet_testing::AddDevice(device);
    EXPECT_EQ(KQNetSetParam(m_handle, &set), 0);

    // Both the global and the device's scripted results must be cleared before the real set runs
    // and returns 1.
    kqnet_testing::ClearResults();
    device.results.clear();
    kqnet_testing::AddDevice(device);
    EXPECT_EQ(KQNetSetParam(m_handle, &set), 1);
}

}  // namespace
}  // namespace sdk_test
