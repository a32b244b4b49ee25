// The device-free pieces of the firmware upgrade: file head and name, token document and
// reply, the network SDK's upgrade mode and the reading of its callback.

#include "UpgradeTestSupport.h"
#include "access/FirmwareUpgradeApi.h"
#include "access/httpRequest.h"
#include "core/device/DeviceEvents.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

using namespace upgrade_test;

namespace {

// ReadFirmwareHead is checked on three inputs: a file shorter than the head, a file longer than
// it, and a missing file. For the 300-byte file, every byte from 300 up to kFirmwareHeadBytes must
// read zero, so the unread tail holds no stale data.
TEST(FirmwareHeadTest, SizeIsTheFileLengthAndTheHeadIsPaddedWithZeros)
{
    QTemporaryDir dir;
    const std::string shortPath = WriteFirmware(dir, "short.sw", 300);
    const std::string longPath = WriteFirmware(dir, "long.sw", 5000);

    const FirmwareHead shortHead = ReadFirmwareHead(QString::fromStdString(shortPath));
    ASSERT_TRUE(shortHead.opened);
    EXPECT_EQ(shortHead.size, 300);
    const std::string shortData = ReadFile(shortPath);
    EXPECT_EQ(std::memcmp(shortHead.head.data(), shortData.data(), 300), 0);
    // Asserting each byte with its index streamed shows the first nonzero position, not just that
    // the buffers differ.
    for (std::size_t i = 300; i < kFirmwareHeadBytes; ++i) {
        ASSERT_EQ(shortHead.head[i], 0) << i;
    }

    const FirmwareHead longHead = ReadFirmwareHead(QString::fromStdString(longPath));
    EXPECT_EQ(longHead.size, 5000);
    // For the 5000-byte file only the first kFirmwareHeadBytes are compared, while size still
    // reports all 5000 bytes.
    EXPECT_EQ(std::memcmp(longHead.head.data(), ReadFile(longPath).data(), kFirmwareHeadBytes), 0);

    // A path that cannot be opened gives opened false, size 0 and an all-zero head. An empty
    // QString likewise gives size 0.
    const FirmwareHead missing = ReadFirmwareHead(dir.path() + "/missing.sw");
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.head, (std::array<uint8_t, kFirmwareHeadBytes>{}));
    EXPECT_EQ(ReadFirmwareHead(QString()).size, 0);
}

TEST(FirmwareFileNameTest, OnlyTheTextAfterTheLastSlashNames)
{
    struct Case
    {
        const char* path;
        bool ok;
        const char* name;
    };
    const Case cases[] = {
        {"/home/u/fw/IPC_V1.2.sw", true, "IPC_V1.2.sw"},
        {"C:/fw/a.SW", true, "a.SW"},
        {"dir\\sub/b.sw", true, "b.sw"},
        {"C:\\fw\\a.sw", false, ""},  // backslashes do not count
        {"a.sw", false, ""},
        {"", false, ""},
        {"/fw/", false, ""},  // a folder names no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The output starts as "unchanged" so each failing case proves FirmwareFileName leaves it
        // untouched rather than clearing it.
        std::string name = "unchanged";
        EXPECT_EQ(FirmwareFileName(c.path, name), c.ok);
        EXPECT_EQ(name, c.ok ? c.name : "unchanged");
    }
}

TEST(FirmwareFileNameTest, PathBytesAreGb2312)
{
    // Plain ASCII passes through the conversion byte for byte.
    EXPECT_EQ(FirmwarePathBytes("/fw/a.sw"), "/fw/a.sw");
    // U+56FA U+4EF6 ("firmware") in GB2312.
    EXPECT_EQ(FirmwarePathBytes(QString::fromUtf8("/fw/\xE5\x9B\xBA\xE4\xBB\xB6.sw")),
              "/fw/\xB9\xCC\xBC\xFE.sw");
}

TEST(UpgradeTokenDocumentTest, CarriesTheBlockNameSizeAndAllHeadBytes)
{
    // Bytes 0, 1 and 1023 sit at the signed-char edges 0xFF, 0x7F and 0x80. A sign-extending
    // conversion would turn them into negative ints, and 1023 also proves the last byte is
    // carried.
    std::array<uint8_t, kFirmwareHeadBytes> head{};
    head[0] = 0xFF;
    head[1] = 0x7F;
    head[1023] = 0x80;
    Json::Value block;
    block["cipher"] = "abc=";
    block["seq"] = 7;
    const Json::Value document = MakeUpgradeTokenDocument(block, "fw.sw", 123456, head);

    EXPECT_EQ(document["version"].asString(), "1.0");
    const Json::Value& data = document["data"];
    EXPECT_EQ(data["base_secondary_authentication"], block);
    EXPECT_EQ(data["file_name"].asString(), "fw.sw");
    ASSERT_TRUE(data["file_size"].isInt());
    EXPECT_EQ(data["file_size"].asInt(), 123456);
    const Json::Value& bytes = data["upgrade_head"];
    ASSERT_TRUE(bytes.isArray());
    // The head goes into the document whole, one JSON int per byte, 1024 entries, even where most
    // of them are zero.
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes[0].asInt(), 255) << "bytes are unsigned";
    EXPECT_EQ(bytes[1].asInt(), 127);
    EXPECT_EQ(bytes[2].asInt(), 0);
    EXPECT_EQ(bytes[1023].asInt(), 128);
}

TEST(UpgradeTokenDocumentTest, TokenIsReadFromDataOrEmpty)
{
    Json::Value reply;
    reply["data"]["upgrade_token"] = "tok";
    // Only a string under data.upgrade_token counts. An int there, an object without data, and a
    // reply that is not an object all read as an empty token.
    EXPECT_EQ(ReadUpgradeToken(reply), "tok");
    reply["data"]["upgrade_token"] = 5;
    EXPECT_EQ(ReadUpgradeToken(reply), "") << "a wrong type reads as missing";
    EXPECT_EQ(ReadUpgradeToken(Json::Value(Json::objectValue)), "");
    EXPECT_EQ(ReadUpgradeToken(Json::Value("text")), "");
}

TEST(UpgradeModeTest, FeatureBitFortySelectsModeSeven)
{
    KQNetDeviceInfo info{};
    EXPECT_EQ(UpgradeModeOf(true, info), 3);
    info.dwFeatureMask[1] = 1u << 8;  // bit 40 = bit 8 of the word at offset 556
    // Bit 40 sits in word 40 / 32 = 1 at bit 40 % 32 = 8, so this single bit switches the mode to
    // 7. Setting every other bit instead leaves mode 3.
    EXPECT_EQ(UpgradeModeOf(true, info), 7);
    EXPECT_EQ(UpgradeModeOf(false, info), 3) << "a failed query selects mode 3";
    info.dwFeatureMask[1] = ~(1u << 8);
    EXPECT_EQ(UpgradeModeOf(true, info), 3);
    // Copying raw bytes over info also replaces the earlier mask. Bytes 556 and 557 set to 0x00
    // and 0x01 form 0x0100 = 1 << 8 in a little-endian word, which is bit 40 again.
    uint8_t bytes[sizeof info] = {};
    bytes[556] = 0x00;
    bytes[557] = 0x01;
    std::memcpy(&info, bytes, sizeof info);
    EXPECT_EQ(UpgradeModeOf(true, info), 7) << "little-endian word at offset 556";
}

TEST(SdkUpgradeCallbackTest, DetailRecordGivesCodeProgressAndThirdValue)
{
    // For the detail code, the second argument is a record pointer. chCode becomes code,
    // chProgress becomes value, and nValue becomes extra. Any other code passes through, with the
    // argument as value and extra set to -1.
    UpgradeProgressRecord record{};
    record.nValue = 123456;
    record.chCode = 5;
    record.chProgress = -1;
    const SdkUpgradeReport detail =
        ReadSdkUpgradeCallback(KQNET_UPGRADE_DETAIL, reinterpret_cast<intptr_t>(&record));
    EXPECT_EQ(detail.code, 5);
    EXPECT_EQ(detail.value, -1);
    EXPECT_EQ(detail.extra, 123456);

    const SdkUpgradeReport progress = ReadSdkUpgradeCallback(394, 57);
    EXPECT_EQ(progress.code, 394);
    EXPECT_EQ(progress.value, 57);
    EXPECT_EQ(progress.extra, -1);

    // A zero pointer with the detail code reads as a zero code rather than dereferencing it.
    const SdkUpgradeReport none = ReadSdkUpgradeCallback(KQNET_UPGRADE_DETAIL, 0);
    EXPECT_EQ(none.code, 0) << "a missing record reads as zeros instead of crashing";
}

TEST(SdkUpgradeCallbackTest, CallbackPostsToTheDeviceOnlyWithAUser)
{
    UseRoad(true);
    auto device = MakeDevice("10.9.9.9");
    UpgradeEventLog log(*device);
    UpgradeProgressRecord record{};
    record.nValue = 77;
    record.chCode = 5;
    record.chProgress = -1;
    DeviceInfo::OnUpgradeProgress(KQNET_UPGRADE_DETAIL, reinterpret_cast<intptr_t>(&record),
                                  device.get());
    DeviceInfo::OnUpgradeProgress(394, 40, device.get());
    // The third call has a null user, so nothing is posted for it, and only two events reach the
    // log.
    DeviceInfo::OnUpgradeProgress(394, 41, nullptr);
    // The callbacks ran on this thread; what they posted is handled here.
    kq_test::DeliverPostedEvents();
    const std::vector<UpgradeEventRecord> events = log.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, 5);
    EXPECT_EQ(events[0].value, -1);
    EXPECT_EQ(events[0].extra, 77);
    EXPECT_EQ(events[1].code, 394);
    EXPECT_EQ(events[1].value, 40);
    EXPECT_EQ(events[1].extra, -1);
}

// Runs an upload of a small file announced larger than the address space left to the process;
// 0 when the upload reported its failure.
int UploadWithCappedMemory(const std::string& path)
{
    // The first field of statm is the process's total size in pages. Times the page size plus 512
    // MiB, it caps the address space just above what is already in use; for example, 10000 pages
    // of 4096 bytes gives about 41 MB plus 512 MiB.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
    rlimit limit;
    limit.rlim_cur = cap;
    limit.rlim_max = cap;
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        // Returning 2 when the limit cannot be set gives a nonzero exit, so the test fails instead
        // of passing without a cap.
        return 2;
    }
    httpRequest upload(nullptr);
    upload.SetSession("", "", "127.0.0.1", false, 9);
    // The task announces 2000000000 bytes for a 1000-byte file, far beyond the 512 MiB of
    // headroom.
    upload.SetTask("http://127.0.0.1:9/upload", "token", path, 2000000000, 16);
    // result starts true, so the child exits 0 only when taskFinished reports false. wait() keeps
    // the signal from arriving after the return.
    bool result = true;
    QObject::connect(&upload, &httpRequest::taskFinished, [&result](bool ok) { result = ok; });
    upload.start();
    upload.wait();
    return result ? 1 : 0;
}

// The upload holds the whole file in memory. A file too large for that fails the upload (the
// device's upgrade ends with 390) and the program goes on. Run in a child whose address space
// is capped, so that the allocation fails whatever the machine has.
TEST(UploadMemoryTest, FileThatCannotBeHeldFailsTheUploadInsteadOfEndingTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + "/fw.sw").toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
    }
    // With the threadsafe style the child re-runs the test binary, so the address-space cap never
    // touches the parent. _Exit hands the code straight back without running exit handlers. A
    // crash on the failed allocation, a success (1) or an unset cap (2) all miss the expected 0.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(UploadWithCappedMemory(path)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
