// Firmware upload of the upgrade: the upload thread (file read, HttpClient::PostFile at the
// upgrade's rate cap of 16 x 512 KiB/s, progress events) for 1 and 8 devices at once, side by
// side with plain `curl --data-binary @file` uploads of the same file to the same simulated
// devices, with the same cap (--limit-rate) and without.
//
// Counters: bytes_per_second (achieved per device), cap (bytes per second, 0 = none), of_cap
// (achieved / cap). The program runs itself inside a network namespace of its own (loopback
// only), where the simulated devices listen on 127.0.2.x.

#include "access/httpRequest.h"
#include "bench/support/BenchNetns.h"
#include "bench/support/UploadPeer.h"
#include "tests/support/DeviceSimulator.h"

#include <QCoreApplication>
#include <QObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDevices = 8;
constexpr kq_bench::UploadSession kSession = {"sid=bench", "bench-token", "bench-upgrade-token"};
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr int kRateFactor = 16;
constexpr long long kCap = kRateFactor * 524288LL;
constexpr std::size_t kFileBytes = 8 * 1024 * 1024;

std::string g_filePath;

std::string DeviceIp(int index)
{
    return "127.0.2." + std::to_string(index + 1);
}

std::string UploadUrl(int index)
{
    return "http://" + DeviceIp(index) + ":80" + kUploadPath;
}

// Ours: one upload thread per device, all started together; the time until the last ends.
void BM_UploadThread(benchmark::State& state)
{
    const int devices = int(state.range(0));
    double total = 0;
    for (auto _ : state) {
        QObject receiver;
        std::vector<std::unique_ptr<httpRequest>> uploads;
        std::vector<int> results(std::size_t(devices), -1);
        for (int i = 0; i < devices; ++i) {
            auto upload = std::make_unique<httpRequest>(&receiver);
            upload->setParent(nullptr);
            upload->SetSession(kSession.cookie, kSession.token, DeviceIp(i), false, 80);
            upload->SetTask(UploadUrl(i), kSession.uploadToken, g_filePath, int(kFileBytes),
                            kRateFactor);
            QObject::connect(upload.get(), &httpRequest::taskFinished,
                             [&results, i](bool ok) { results[std::size_t(i)] = ok ? 1 : 0; });
            uploads.push_back(std::move(upload));
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto& upload : uploads) {
            upload->start();
        }
        for (auto& upload : uploads) {
            upload->wait();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QCoreApplication::removePostedEvents(&receiver);
        state.SetIterationTime(seconds);
        total += seconds;
        for (int result : results) {
            if (result != 1) {
                state.SkipWithError("upload failed");
                return;
            }
        }
    }
    kq_bench::ReportRate(state, kFileBytes, total / double(state.iterations()), kCap);
}

// The peer: `curl --data-binary @file`, one process per device, with the same headers.
void BM_CurlDataBinary(benchmark::State& state)
{
    const int devices = int(state.range(0));
    const bool capped = state.range(1) != 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> children;
        for (int i = 0; i < devices; ++i) {
            children.push_back(
                kq_bench::StartCurlUpload(kSession, g_filePath, capped ? kCap : 0, UploadUrl(i)));
        }
        bool ok = true;
        for (pid_t pid : children) {
            ok = kq_bench::WaitSucceeded(pid) && ok;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!ok) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    kq_bench::ReportRate(state, kFileBytes, total / double(state.iterations()), capped ? kCap : 0);
}

BENCHMARK(BM_UploadThread)
    ->Arg(1)
    ->Arg(kDevices)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDataBinary)
    ->Args({1, 1})
    ->Args({kDevices, 1})
    ->Args({1, 0})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

bool StartDevices(kq_test::DeviceSimulator& simulator)
{
    Json::Value config;
    config["protocols"].append("http");
    for (int i = 0; i < kDevices; ++i) {
        config["devices"].append(
            kq_bench::UploadDevice("dev" + std::to_string(i), DeviceIp(i), kSession));
    }
    if (!simulator.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", simulator.Error().c_str());
        return false;
    }
    g_filePath = simulator.WorkDir() + "/firmware.sw";
    std::ofstream(g_filePath, std::ios::binary) << kq_bench::RandomBytes(kFileBytes, 11);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Loopback of a namespace of our own: the simulated devices may take port 80 there.
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    kq_test::DeviceSimulator simulator;
    if (!StartDevices(simulator)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
