// The testing interface of the simulated KQNet SDK: the call record, the call log file and the
// device file.

#include "KQNetTestSupport.h"

#include <fstream>
#include <sstream>

#include <stdlib.h>
#include <unistd.h>

namespace sdk_test {
namespace {

using kqnet_testing::CallRecord;

// The process id is appended so that runs in separate processes write separate files.
std::string TempPath(const std::string& name)
{
    return "/tmp/" + name + "-" + std::to_string(getpid());
}

std::string ReadFile(const std::string& path)
{
    // When the file cannot be opened the stream stays empty and an empty string comes back.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(KQNetTest, CallRecordKeepsCopiesOfWhatWasPassed)
{
    AddDevice();
    DeliveryLog log;
    std::string address = kIp, user = "admin", password = kPassword;
    KQNetConnectRecord record{};
    record.pszAddress = address.c_str();
    record.nPort = 9000;
    record.pszUser = user.c_str();
    record.pszPassword = password.c_str();
    record.pUser = &log;
    record.pfnStatus = RecordStatus;
    // byKind 7 gives the record a second integer field to find in args.
    record.byKind = 7;
    KQNetHandle handle = KQNetConnectionStartEx(&record);
    // The caller's texts may change after the call; the record keeps what was passed.
    address.assign(address.size(), 'x');
    password.assign(password.size(), 'x');

    const auto calls = kqnet_testing::CallsTo("KQNetConnectionStartEx");
    ASSERT_EQ(calls.size(), 1u);
    const CallRecord& call = calls[0];
    EXPECT_TRUE(call.finished);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(call.result, reinterpret_cast<intptr_t>(handle));
    EXPECT_EQ(call.Text("address"), kIp);
    EXPECT_EQ(call.Text("user"), "admin");
    EXPECT_EQ(call.Text("password"), kPassword);
    // Integer fields are recorded in order: the port, then the kind.
    EXPECT_EQ(call.args, (std::vector<intptr_t>{9000, 7}));
    KQNetConnectRecord copy{};
    // As copies the whole passed struct back, pointers and callbacks included.
    ASSERT_TRUE(call.As(copy));
    EXPECT_EQ(copy.pUser, &log);
    EXPECT_EQ(copy.pfnStatus, &RecordStatus);
    EXPECT_EQ(copy.byKind, 7);

    // The status is awaited before stopping, so the connection's start has run its course.
    ASSERT_TRUE(log.WaitFor(1));
    KQNetConnectionStop(&handle);
    const auto all = kqnet_testing::Calls();
    // Only the start and stop calls were recorded.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].function, "KQNetConnectionStop");
    EXPECT_GT(all[1].sequence, all[0].sequence);
    // Stop's single argument is the handle value that the start returned.
    EXPECT_EQ(all[1].args, (std::vector<intptr_t>{call.result}));
}

TEST_F(KQNetTest, ObserverSeesEveryCallAsItEntersInOrder)
{
    std::vector<std::string> seen;
    std::vector<bool> finishedAtEntry;
    // The observer runs on entry, before the call finishes, so each recorded finished flag is
    // false.
    kqnet_testing::SetCallObserver([&](const CallRecord& call) {
        seen.push_back(call.function);
        finishedAtEntry.push_back(call.finished);
    });
    KQNetInit();
    KQNetSetEncription(1);
    KQNetRelease();
    EXPECT_EQ(seen, (std::vector<std::string>{"KQNetInit", "KQNetSetEncription", "KQNetRelease"}));
    EXPECT_EQ(finishedAtEntry, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetSetEncription").at(0).args, std::vector<intptr_t>{1});
    // A zero timeout only checks the current count: one KQNetRelease call, not two.
    EXPECT_TRUE(kqnet_testing::WaitForCalls("KQNetRelease", 1, std::chrono::milliseconds(0)));
    EXPECT_FALSE(kqnet_testing::WaitForCalls("KQNetRelease", 2, std::chrono::milliseconds(0)));
}

TEST_F(KQNetTest, CallRecordOfAQueryHoldsTheFilledBuffer)
{
    AddDevice();
    DeliveryLog log;
    KQNetHandle handle = Connect(log);
    std::vector<uint8_t> buffer(KQNET_SYSTEM_BLOCK_SIZE, 0);
    KQNetQueryExRecord request{KQNET_PARAM_SYSTEM, 0, buffer.data(), int32_t(buffer.size()), {}};
    ASSERT_EQ(KQNetQueryParamEx(handle, &request), 1);
    const auto call = kqnet_testing::CallsTo("KQNetQueryParamEx").at(0);
    // The recorded buffer is taken after the query filled it, so it equals the caller's buffer.
    EXPECT_EQ(call.data.at("buffer"), buffer);
    KQNetQueryExRecord copy{};
    ASSERT_TRUE(call.As(copy));
    EXPECT_EQ(copy.nType, KQNET_PARAM_SYSTEM);
    KQNetConnectionStop(&handle);
}

TEST_F(KQNetTest, CallLogFileNamesTheCallsButNeverAPassword)
{
    const std::string path = TempPath("kqnet-calls.jsonl");
    std::remove(path.c_str());
    // The log path is set before any call so that every call below is written to it.
    ASSERT_EQ(setenv("KQNET_SIM_CALL_LOG", path.c_str(), 1), 0);
    const kqnet_testing::SimDevice device = AddDevice();
    DeliveryLog log;
    KQNetHandle handle = Connect(log);
    KQNetNetworkRecord network{};
    // The password is also passed inside a network record, so the check below covers more than the
    // login call.
    std::strcpy(network.szPassword, kPassword);
    KQNetSetNewDevInfoEx(&network);
    KQNetConnectionStop(&handle);
    // Unsetting it keeps later tests from writing to this file.
    unsetenv("KQNET_SIM_CALL_LOG");

    const std::string text = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_NE(text.find("\"call\":\"KQNetConnectionStartEx\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"address\":\"10.1.1.20\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"call\":\"KQNetConnectionStop\""), std::string::npos) << text;
    EXPECT_NE(text.find("KQNetSetNewDevInfoEx"), std::string::npos) << text;
    // The password text appears in no line of the log.
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(KQNetTest, DeviceFileNamedByTheEnvironmentIsTheTableAtInit)
{
    const std::string path = TempPath("kqnet-devices.json");
    // The first device sets every key and the second only an ip, so the second shows the defaults.
    std::ofstream(path) << R"({"devices": [
        {"ip": "10.2.0.7", "mac addr": "AA:BB:CC:00:00:07", "user": "root", "password": "p7",
         "media port": 9100, "web port": 8080, "is first login": 1, "network mode": "dhcp",
         "channel number": 4, "device name": "Dock", "feature bits": [40, 255],
         "long password fields": true, "reset kind": "4", "connect code": 112,
         "lan": false, "results": {"KQNetPTZControl": 0}},
        {"ip": "10.2.0.8"}]})";
    ASSERT_EQ(setenv("KQNET_SIM_DEVICES", path.c_str(), 1), 0);
    // Reset empties the table, and the file named by the environment is read at KQNetInit.
    kqnet_testing::Reset();
    KQNetInit();
    unsetenv("KQNET_SIM_DEVICES");
    std::remove(path.c_str());

    ASSERT_EQ(kqnet_testing::Devices().size(), 2u);
    const auto dock = kqnet_testing::FindDevice("10.2.0.7");
    ASSERT_TRUE(dock);
    EXPECT_STREQ(dock->search.szMacAddr, "AA:BB:CC:00:00:07");
    EXPECT_EQ(dock->user, "root");
    EXPECT_EQ(dock->password, "p7");
    EXPECT_EQ(dock->search.nMediaPort, 9100);
    EXPECT_EQ(dock->search.nWebPort, 8080);
    EXPECT_EQ(dock->search.byIsFirstLogin, 1);
    // The "dhcp" network mode becomes 0.
    EXPECT_EQ(dock->search.nNetworkMode, 0);
    EXPECT_EQ(dock->search.nChannelNumber, 4);
    EXPECT_STREQ(dock->search.szDeviceName, "Dock");
    // Feature bits 40 and 255 land as bit 8 of word 1 and bit 31 of word 7.
    EXPECT_EQ(dock->info.dwFeatureMask[1], 1u << 8);
    EXPECT_EQ(dock->info.dwFeatureMask[7], 1u << 31);
    EXPECT_EQ(dock->info.byUserFlags & 0x08, 0x08);
    // The "reset kind" text "4" becomes the character '4'.
    EXPECT_EQ(dock->info.chResetKind, '4');
    EXPECT_EQ(dock->connectCode, 112);
    EXPECT_FALSE(dock->lanVisible);
    EXPECT_EQ(dock->results.at("KQNetPTZControl"), 0);

    const auto plain = kqnet_testing::FindDevice("10.2.0.8");
    ASSERT_TRUE(plain);
    // Defaults: media port 9000 and an empty password.
    EXPECT_EQ(plain->search.nMediaPort, 9000);
    EXPECT_TRUE(plain->password.empty());
}

struct BadFileCase
{
    const char* name;
    const char* json;
};

class KQNetBadFileTest : public KQNetTest, public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P(KQNetBadFileTest, BadDeviceFilesAreRejectedWithAReason)
{
    std::vector<kqnet_testing::SimDevice> devices;
    std::string error;
    const std::string json = GetParam().json;
    // A failed parse leaves the output empty and gives a reason.
    EXPECT_FALSE(kqnet_testing::ParseDevices(json.data(), json.size(), devices, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(devices.empty());
    // LoadDevices adds nothing to the table when the file is bad.
    EXPECT_FALSE(kqnet_testing::LoadDevices(json, error));
    EXPECT_TRUE(kqnet_testing::Devices().empty()) << "nothing of a bad file is added";
}

// The whole file is refused for one bad device, as in SecondDeviceBad; ports above 65535, feature
// bits above 255, text where a number or flag is expected and deep nesting all fail.
INSTANTIATE_TEST_SUITE_P(
    Files, KQNetBadFileTest,
    ::testing::Values(
        BadFileCase{"NotJson", "{devices"}, BadFileCase{"Number", "42"},
        BadFileCase{"DevicesNotAList", R"({"devices": {}})"},
        BadFileCase{"NoIp", R"([{"mac addr": "x"}])"},
        BadFileCase{"ShortIp", R"([{"ip": "10.1.1"}])"},
        BadFileCase{"PortTooLarge", R"([{"ip": "10.1.1.1", "media port": 70000}])"},
        BadFileCase{"PortNotANumber", R"([{"ip": "10.1.1.1", "web port": "80"}])"},
        BadFileCase{"FeatureBitTooLarge", R"([{"ip": "10.1.1.1", "feature bits": [256]}])"},
        BadFileCase{"SecondDeviceBad", R"([{"ip": "10.1.1.1"}, {"ip": "x"}])"},
        BadFileCase{"ResultNotANumber", R"([{"ip": "10.1.1.1", "results": {"KQNetInit": "1"}}])"},
        BadFileCase{"LongPasswordFieldsNotAFlag",
                    R"([{"ip": "10.1.1.1", "long password fields": {"a": 0}}])"},
        BadFileCase{"LongPasswordFieldsText",
                    R"([{"ip": "10.1.1.1", "long password fields": "yes"}])"},
        BadFileCase{"DeepNesting",
                    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                    "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sdk_test
