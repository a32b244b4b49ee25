// The built library as a host sees it: it loads on its own (every symbol the gSOAP runtime calls
// back is there), exports its 32 functions and the callback names of its symbol map and nothing
// else, and the host's road (init, connect, network read and write, stop, release) runs through
// the exports against the simulated ONVIF device. Only the shared header of the library is used.

#include "onvif/KQOnvifs.h"
#include "tests/support/DeviceSimulator.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>

namespace {

// Lists each function of the host interface. The load test resolves each one, and the symbol test
// expects exactly these plus the callback names of the map.
const char* const kExports[] = {
    "KQOnvifInit",
    "KQOnvifRelease",
    "KQOnvifSetSearchTimeout",
    "KQOnvifSearchDevStart",
    "KQOnvifSearchDevStop",
    "KQOnvifConnectionStart",
    "KQOnvifConnectionStop",
    "KQOnvifReconnect",
    "KQOnvifQueryParam",
    "KQOnvifQueryParamEx",
    "KQOnvifSetParam",
    "KQOnvifGetDevInfo",
    "KQOnvifGetServices",
    "KQOnvifGetDeviceDateAndTime",
    "KQOnvifGetLocalTimeZone",
    "KQOnvifPTZControl",
    "KQOnvifAsyncCapture",
    "KQOnvifRemoteTest",
    "KQOnvifGetDevPages",
    "KQOnvifAlarmSubscribe",
    "KQOnvifSubscribeAlarm",
    "KQOnvifUnsubscribeAlarm",
    "KQOnvifStartPreview",
    "KQOnvifStopPreview",
    "KQOnvifStartRtspLive",
    "KQOnvifSetRTSPLiveCommand",
    "KQOnvifStopRtspLive",
    "KQOnvifSearchRecordByMonth",
    "KQOnvifSearchRecordByDay",
    "KQOnvifStopSearchRecord",
    "KQOnvifPlayRecordByTime",
    "KQOnvifStopPlayRecord",
};
// Keeps the list at the 32 names the interface exports.
static_assert(sizeof(kExports) / sizeof(kExports[0]) == 32, "the interface has 32 exports");

std::string LibraryPath()
{
    // Uses the program directory if KQ_PROGRAM_DIR is set, otherwise the current directory.
    const char* dir = std::getenv("KQ_PROGRAM_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/libKQOnvifs.so";
}

std::string SourceDir()
{
    const char* dir = std::getenv("KQ_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// The names the symbol map lists besides the interface's own pattern.
std::set<std::string> MapCallbackNames()
{
    // If the file is missing, its text is empty and no names result. The caller's check on two
    // known names then fails.
    std::ifstream in(SourceDir() + "/onvif/KQOnvifs.map");
    std::stringstream text;
    text << in.rdbuf();
    const std::string map = text.str();
    // Only the part before "local:" lists exported names. With no "local:", find returns npos and
    // substr keeps the whole text.
    const std::string global = map.substr(0, map.find("local:"));
    std::set<std::string> names;
    const std::regex plain(R"(^\s*([A-Za-z_][A-Za-z0-9_]*);)");
    // Takes quoted entries such as "soap_getfault(soap*)". These demangled names contain
    // parentheses and spaces that the plain pattern cannot match.
    const std::regex quoted(R"re("([^"]+)";)re");
    std::istringstream lines(global);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A line matched by the plain pattern is not also tried against the quoted one.
        if (std::regex_search(line, m, plain) && m[1] != "global") {
            names.insert(m[1]);
        } else if (std::regex_search(line, m, quoted)) {
            names.insert(m[1]);
        }
    }
    return names;
}

// The names of the defined dynamic symbols, demangled.
std::set<std::string> DefinedDynamicSymbols(std::string* error)
{
    // -C demangles C++ names so that they compare equal to the quoted map entries. The path is
    // single-quoted so spaces in it survive the shell.
    const std::string command = "nm -D --defined-only -C '" + LibraryPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) {
        *error = "nm cannot run";
        return names;
    }
    std::array<char, 4096> line;
    while (std::fgets(line.data(), int(line.size()), pipe) != nullptr) {
        // "<address> <type> <name>"
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // The name is everything after the second space. Demangled names can contain spaces, so
        // the rest is kept whole: "0000000000012340 T soap_getfault(soap*)" gives
        // "soap_getfault(soap*)". Lines with fewer than two spaces are skipped.
        const size_t first = text.find(' ');
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second != std::string::npos) {
            names.insert(text.substr(second + 1));
        }
    }
    // A nonzero exit is reported through error, while the names read so far are still returned.
    const int status = pclose(pipe);
    if (status != 0) {
        *error = "nm failed with " + std::to_string(status);
    }
    return names;
}

TEST(KQOnvifsLibrary, LoadsAndResolvesEveryExportButNoInternals)
{
    // RTLD_NOW resolves every undefined symbol at load time, so a missing one fails dlopen here.
    // RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kExports) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // The gSOAP runtime calls these back, so they must resolve.
    for (const char* name : {"namespaces", "soap_getelement"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // Internal functions must not resolve under their plain or mangled names, and neither may a
    // decorated variant of an export.
    for (const char* name :
         {"nvc_dev_open", "creat_soap", "_Z12nvc_dev_openPK13nvc_dev_paramPi",
          "_Z10creat_soapP14nvc_dev_handlei", "http_da_save", "_KQOnvifSetRTSPLiveCommand@8"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
    EXPECT_EQ(dlclose(library), 0);
}

TEST(KQOnvifsLibrary, DefinesExactlyTheInterfaceAndTheMapsCallbackNames)
{
    std::string error;
    const std::set<std::string> defined = DefinedDynamicSymbols(&error);
    ASSERT_TRUE(error.empty()) << error;
    const std::set<std::string> callbacks = MapCallbackNames();
    // The gSOAP runtime's calls back into the generated code.
    ASSERT_TRUE(callbacks.count("namespaces") == 1 && callbacks.count("soap_getfault(soap*)") == 1)
        << "the symbol map was not read";
    std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    expected.insert(callbacks.begin(), callbacks.end());
    // Set equality: no name may be extra or missing.
    EXPECT_EQ(defined, expected);
}

// ---- The host's road ----

struct StatusLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<StatusLog*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->codes.push_back(code);
        self->changed.notify_all();
    }
    // Up to a minute: a hang shows as a failure.
    bool WaitFor(int code)
    {
        // Returns true once the code appears anywhere in the log, however many times, or false
        // after a minute.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const int c : codes) {
                if (c == code) {
                    return true;
                }
            }
            return false;
        });
    }
};

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "S3cr3t-Pw";

// One simulated ONVIF camera on 127.0.0.1; its HTTP port, or 0.
int StartCamera(kq_test::DeviceSimulator& sim)
{
    // Configures one ONVIF device "cam" on loopback with digest authentication. A missing port in
    // the reply reads as 0 through asInt, just like a failed start.
    Json::Value config;
    config["protocols"].append("onvif");
    Json::Value device;
    device["id"] = "cam";
    device["address"] = "127.0.0.1";
    config["devices"].append(device);
    config["onvif"]["devices"]["cam"]["user"] = kUser;
    config["onvif"]["devices"]["cam"]["password"] = kPassword;
    config["onvif"]["devices"]["cam"]["auth"] = "digest";
    if (!sim.Start(config)) {
        return 0;
    }
    return sim.Command("onvif_ports")["ports"]["cam"]["http"].asInt();
}

// Reads the device model back from the simulator, which shows what the writes actually changed.
Json::Value CameraModel(kq_test::DeviceSimulator& sim)
{
    Json::Value command;
    command["cmd"] = "onvif_model";
    command["device"] = "cam";
    return sim.Call(command)["model"];
}

TEST(KQOnvifsLibrary, HostRoadReadsAndWritesTheNetworkThroughTheExports)
{
    kq_test::DeviceSimulator sim;
    const int port = StartCamera(sim);
    ASSERT_GT(port, 0) << sim.Error();

    ASSERT_EQ(KQOnvifInit(), 1);
    StatusLog status;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = port;
    param.user = kUser;
    param.password = kPassword;
    param.user_data = &status;
    param.on_status = &StatusLog::OnStatus;
    kq_onvifs::device_handle* handle = KQOnvifConnectionStart(&param);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(status.WaitFor(kq_onvifs::connect_ready));

    kq_onvifs::network_param read;
    std::memset(&read, 0x5a, sizeof read);
    // Every field holds the fill except size, which is set to the record's size. The read must
    // overwrite it.
    read.size = sizeof read;
    kq_onvifs::param_request request{};
    request.type = kq_onvifs::param_type_network;
    request.query_record = &read;
    ASSERT_EQ(KQOnvifQueryParamEx(&handle, &request), 1);
    // After the read, size holds 0 rather than the size that was passed in.
    EXPECT_EQ(read.size, 0);
    EXPECT_EQ(std::vector<int>(read.ip, read.ip + 4), (std::vector<int>{127, 0, 0, 1}));
    EXPECT_EQ(std::vector<int>(read.netmask, read.netmask + 4),
              (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(std::vector<int>(read.gateway, read.gateway + 4), (std::vector<int>{192, 168, 1, 1}));
    EXPECT_EQ(std::vector<int>(read.dns, read.dns + 4), (std::vector<int>{192, 168, 1, 1}));
    EXPECT_EQ(read.http_port, 80);
    EXPECT_EQ(read.is_static, 1);
    EXPECT_EQ(read.dhcp, 0);
    EXPECT_EQ(read.protocol_rtsp_port, 554);
    EXPECT_EQ(read.https_port, 443);

    // Starts from the values just read and changes only the address, mask, gateway, port and
    // static flag.
    kq_onvifs::network_param write = read;
    write.size = sizeof write;
    const uint8_t ip[4] = {127, 0, 0, 1};
    const uint8_t mask[4] = {255, 255, 0, 0};
    const uint8_t gateway[4] = {127, 0, 9, 254};
    std::memcpy(write.ip, ip, 4);
    std::memcpy(write.netmask, mask, 4);
    std::memcpy(write.gateway, gateway, 4);
    write.http_port = 8080;
    write.is_static = 1;
    kq_onvifs::param_request set{};
    set.type = kq_onvifs::param_type_network;
    set.set_record = &write;
    EXPECT_EQ(KQOnvifSetParam(&handle, &set), 1);

    const Json::Value network = CameraModel(sim)["network"];
    EXPECT_EQ(network["protocols"][0]["name"].asString(), "HTTP");
    EXPECT_EQ(network["protocols"][0]["ports"][0].asInt(), 8080);
    EXPECT_EQ(network["gateway"][0].asString(), "127.0.9.254");
    EXPECT_EQ(network["interfaces"][0]["manual"][0]["address"].asString(), "127.0.0.1");
    EXPECT_EQ(network["interfaces"][0]["manual"][0]["prefix"].asInt(), 16);
    EXPECT_FALSE(network["interfaces"][0]["dhcp"].asBool());

    KQOnvifConnectionStop(&handle);
    EXPECT_EQ(handle, nullptr);
    KQOnvifRelease();
    // Locks because the callback thread could still be writing codes.
    std::lock_guard<std::mutex> lock(status.mutex);
    // The connection reported exactly these two codes in order, with no retry or extra report.
    EXPECT_EQ(status.codes, (std::vector<int>{0, 101}));
}

// ---- Threads of the life cycle ----

std::set<std::string> ThreadIds()
{
    // Each entry under /proc/self/task is one thread of this process. Entries starting with a dot
    // are skipped, and an unreadable directory gives an empty set.
    std::set<std::string> ids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return ids;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ids.insert(entry->d_name);
        }
    }
    closedir(dir);
    return ids;
}

TEST(KQOnvifsLibrary, ReleaseLeavesNoThreadOfInitOrOfTheDevicesWork)
{
    kq_test::DeviceSimulator sim;
    const int port = StartCamera(sim);
    ASSERT_GT(port, 0) << sim.Error();
    // The first Release also ends the runtime the load made (its live loop's thread), whether
    // this test or an earlier one calls it; after it, the load-time I/O context's thread, which
    // lives until unload, is among these.
    ASSERT_EQ(KQOnvifInit(), 1);
    KQOnvifRelease();
    const std::set<std::string> before = ThreadIds();
    // An empty set would mean /proc could not be read, and the comparisons below would then mean
    // nothing.
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(KQOnvifInit(), 1);
    EXPECT_EQ(KQOnvifInit(), 1) << "a second Init does nothing";
    StatusLog status;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = port;
    param.user = kUser;
    param.password = kPassword;
    param.user_data = &status;
    param.on_status = &StatusLog::OnStatus;
    kq_onvifs::device_handle* handle = KQOnvifConnectionStart(&param);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(status.WaitFor(kq_onvifs::connect_ready));
    // The channel-status report goes to the library's work pool.
    kq_onvifs::dev_info info{};
    EXPECT_TRUE(KQOnvifGetDevInfo(&handle, &info, int(sizeof info)));
    // After the device work, the process must have gained at least one thread over the baseline.
    EXPECT_GT(ThreadIds().size(), before.size());
    KQOnvifConnectionStop(&handle);
    KQOnvifRelease();
    // The ids themselves are compared, not just their count, so a thread swapped for another would
    // still fail.
    EXPECT_EQ(ThreadIds(), before);
    KQOnvifRelease();  // a second Release does nothing
    EXPECT_EQ(ThreadIds(), before);
}

}  // namespace
