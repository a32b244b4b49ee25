// Firmware upload rate: HttpClient::PostFile against the simulated device at several rate caps,
// side by side with the curl command-line tool uploading the same file to the same device with
// the same cap (--limit-rate), and both without a cap.
//
// Counters: bytes_per_second (achieved), cap (bytes per second, 0 = none), of_cap (achieved /
// cap). The program runs itself inside a network namespace of its own (loopback only), where
// the simulated device listens on 127.0.0.2.

#include "access/HttpClient.h"
#include "bench/support/BenchNetns.h"
#include "bench/support/UploadPeer.h"
#include "tests/support/DeviceSimulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr const char* kDeviceIp = "127.0.0.2";
constexpr kq_bench::UploadSession kSession = {"sid=bench", "bench-token", "bench-upload-token"};
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr long long kRateUnit = 524288;
constexpr std::size_t kFileBytes = 2 * 1024 * 1024;

kq_test::DeviceSimulator* g_simulator = nullptr;
std::string g_filePath;

const std::string& FileBytes()
{
    static const std::string bytes = kq_bench::RandomBytes(kFileBytes, 7);
    return bytes;
}

std::string UploadUrl()
{
    return std::string("http://") + kDeviceIp + ":80" + kUploadPath;
}

// Ours: rate factor x 512 KiB/s, 0 without a cap.
void BM_PostFile(benchmark::State& state)
{
    const int factor = int(state.range(0));
    double total = 0;
    for (auto _ : state) {
        HttpClient client;
        client.SetCookie(kSession.cookie);
        client.SetToken(kSession.token);
        client.SetHost(kDeviceIp);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = client.PostFile(UploadUrl(), kSession.uploadToken, FileBytes(),
                                        int(kFileBytes), factor);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!ok) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    kq_bench::ReportRate(state, kFileBytes, total / double(state.iterations()),
                         factor > 0 ? factor * kRateUnit : 0);
}

// The peer: the curl tool with the same headers, body and cap.
void BM_CurlTool(benchmark::State& state)
{
    const int factor = int(state.range(0));
    const long long cap = factor > 0 ? factor * kRateUnit : 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = kq_bench::WaitSucceeded(
            kq_bench::StartCurlUpload(kSession, g_filePath, cap, UploadUrl()));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!ok) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    kq_bench::ReportRate(state, kFileBytes, total / double(state.iterations()), cap);
}

BENCHMARK(BM_PostFile)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlTool)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

bool StartDevice()
{
    Json::Value config;
    config["protocols"].append("http");
    config["devices"].append(kq_bench::UploadDevice("dev", kDeviceIp, kSession));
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
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
