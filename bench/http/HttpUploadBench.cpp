// Firmware upload rate: HttpClient::PostFile against the simulated device at several rate caps,
// side by side with the curl command-line tool uploading the same file to the same device with
// the same cap (--limit-rate), and both without a cap.
//
// Counters: bytes_per_second (achieved), cap (bytes per second, 0 = none), of_cap (achieved /
// cap). The program runs itself inside a network namespace of its own (loopback only), where
// the simulated device listens on 127.0.0.2.

#include "access/HttpClient.h"
#include "tests/support/DeviceSimulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kDeviceIp = "127.0.0.2";
constexpr const char* kUploadToken = "bench-upload-token";
constexpr const char* kCookie = "sid=bench";
constexpr const char* kToken = "bench-token";
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr long long kRateUnit = 524288;
constexpr std::size_t kFileBytes = 2 * 1024 * 1024;

kq_test::DeviceSimulator* g_simulator = nullptr;
std::string g_filePath;

const std::string& FileBytes()
{
    static const std::string bytes = [] {
        std::mt19937 random(7);
        std::string data(kFileBytes, '\0');
        for (char& c : data) {
            c = char(random() & 0xFF);
        }
        return data;
    }();
    return bytes;
}

std::string UploadUrl()
{
    return std::string("http://") + kDeviceIp + ":80" + kUploadPath;
}

void Report(benchmark::State& state, double seconds, long long cap)
{
    const double rate = double(kFileBytes) / seconds;
    state.counters["bytes_per_second"] = rate;
    state.counters["cap"] = double(cap);
    state.counters["of_cap"] = cap > 0 ? rate / double(cap) : 0.0;
}

// Ours: rate factor x 512 KiB/s, 0 without a cap.
void BM_PostFile(benchmark::State& state)
{
    const int factor = int(state.range(0));
    double total = 0;
    for (auto _ : state) {
        HttpClient client;
        client.SetCookie(kCookie);
        client.SetToken(kToken);
        client.SetHost(kDeviceIp);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = client.PostFile(UploadUrl(), kUploadToken, FileBytes(), int(kFileBytes), factor);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!ok) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    Report(state, total / double(state.iterations()), factor > 0 ? factor * kRateUnit : 0);
}

// The peer: the curl tool with the same headers, body and cap.
void BM_CurlTool(benchmark::State& state)
{
    const int factor = int(state.range(0));
    const long long cap = factor > 0 ? factor * kRateUnit : 0;
    std::vector<std::string> args = {"curl", "-s", "-S", "-o", "/dev/null", "-f",
                                     "-H", std::string("Cookie: ") + kCookie,
                                     "-H", std::string("X-csrftoken: ") + kToken,
                                     "-H", std::string("X-Upgrade-Token: ") + kUploadToken,
                                     "-H", "Expect:",
                                     "--data-binary", "@" + g_filePath};
    if (cap > 0) {
        args.push_back("--limit-rate");
        args.push_back(std::to_string(cap));
    }
    args.push_back(UploadUrl());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execvp("curl", argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    Report(state, total / double(state.iterations()), cap);
}

BENCHMARK(BM_PostFile)->Arg(1)->Arg(4)->Arg(0)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlTool)->Arg(1)->Arg(4)->Arg(0)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

bool StartDevice()
{
    Json::Value config;
    config["protocols"].append("http");
    Json::Value device;
    device["id"] = "dev";
    device["address"] = kDeviceIp;
    device["http"]["https"] = false;
    Json::Value session;
    session["cookie"] = kCookie;
    session["token"] = kToken;
    device["http"]["sessions"].append(session);
    device["http"]["upgrade_tokens"].append(kUploadToken);
    config["devices"].append(device);
    static kq_test::DeviceSimulator simulator;
    if (!simulator.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", simulator.Error().c_str());
        return false;
    }
    g_simulator = &simulator;
    g_filePath = simulator.WorkDir() + "/firmware.sw";
    std::ofstream(g_filePath, std::ios::binary) << FileBytes();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Loopback of a namespace of our own: the simulated device may take port 80 there.
    if (std::getenv("KQ_IN_NETNS") == nullptr) {
        static char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) {
            return 1;
        }
        self[length] = '\0';
        std::vector<char*> args = {const_cast<char*>(KQ_NETNS_WRAPPER), self};
        for (int i = 1; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execv(KQ_NETNS_WRAPPER, args.data());
        std::perror("cannot enter a network namespace");
        return 1;
    }
    setenv("KQ_SOURCE_DIR", KQ_SOURCE_DIR_TEXT, 0);
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
