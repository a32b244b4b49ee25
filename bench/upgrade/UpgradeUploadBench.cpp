// Firmware upload of the upgrade: the upload thread (file read, HttpClient::PostFile at the
// upgrade's rate cap of 16 x 512 KiB/s, progress events) for 1 and 8 devices at once, side by
// side with plain `curl --data-binary @file` uploads of the same file to the same simulated
// devices, with the same cap (--limit-rate) and without.
//
// Counters: bytes_per_second (achieved per device), cap (bytes per second, 0 = none), of_cap
// (achieved / cap). The program runs itself inside a network namespace of its own (loopback
// only), where the simulated devices listen on 127.0.2.x.

#include "access/httpRequest.h"
#include "tests/support/DeviceSimulator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kDevices = 8;
constexpr const char* kUploadToken = "bench-upgrade-token";
constexpr const char* kCookie = "sid=bench";
constexpr const char* kToken = "bench-token";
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

void Report(benchmark::State& state, double seconds, long long cap)
{
    const double rate = double(kFileBytes) / seconds;
    state.counters["bytes_per_second"] = rate;
    state.counters["cap"] = double(cap);
    state.counters["of_cap"] = cap > 0 ? rate / double(cap) : 0.0;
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
            upload->SetSession(kCookie, kToken, DeviceIp(i), false, 80);
            upload->SetTask(UploadUrl(i), kUploadToken, g_filePath, int(kFileBytes), kRateFactor);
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
    Report(state, total / double(state.iterations()), kCap);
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
            std::vector<std::string> args = {"curl", "-s", "-S", "-o", "/dev/null", "-f",
                                             "-H", std::string("Cookie: ") + kCookie,
                                             "-H", std::string("X-csrftoken: ") + kToken,
                                             "-H", std::string("X-Upgrade-Token: ") + kUploadToken,
                                             "-H", "Expect:",
                                             "--data-binary", "@" + g_filePath};
            if (capped) {
                args.push_back("--limit-rate");
                args.push_back(std::to_string(kCap));
            }
            args.push_back(UploadUrl(i));
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                execvp("curl", argv.data());
                _exit(127);
            }
            children.push_back(pid);
        }
        bool ok = true;
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    Report(state, total / double(state.iterations()), capped ? kCap : 0);
}

BENCHMARK(BM_UploadThread)->Arg(1)->Arg(kDevices)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDataBinary)->Args({1, 1})->Args({kDevices, 1})->Args({1, 0})
    ->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

bool StartDevices(kq_test::DeviceSimulator& simulator)
{
    Json::Value config;
    config["protocols"].append("http");
    for (int i = 0; i < kDevices; ++i) {
        Json::Value device;
        device["id"] = "dev" + std::to_string(i);
        device["address"] = DeviceIp(i);
        device["http"]["https"] = false;
        Json::Value session;
        session["cookie"] = kCookie;
        session["token"] = kToken;
        device["http"]["sessions"].append(session);
        device["http"]["upgrade_tokens"].append(kUploadToken);
        config["devices"].append(device);
    }
    if (!simulator.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", simulator.Error().c_str());
        return false;
    }
    g_filePath = simulator.WorkDir() + "/firmware.sw";
    std::mt19937 random(11);
    std::string data(kFileBytes, '\0');
    for (char& c : data) {
        c = char(random() & 0xFF);
    }
    std::ofstream(g_filePath, std::ios::binary) << data;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Loopback of a namespace of our own: the simulated devices may take port 80 there.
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
