// Peak memory of an HTTP-road parameter import of one large file into a batch of devices: the
// import handler (DeviceInfo::ImportParams) runs for as many devices at once as the import
// page's memory budget allows (ImportDevicesAtOnce), each on a thread of its own, the next
// device starting when one ends, as the page queues a batch, against simulated devices; beside
// it the peer, the curl tool posting a body of the same size to the same device, four at once.
//
// Without arguments the program runs a batch of 4 with a 64 MiB file (the largest text an import
// carries) and the curl peer, each in a fresh process so that each peak is its own, and prints
// one line each. "--mib N --devices D" sets the file and the batch, "--budget-mib B" the budget
// (0: every device at once); "--run ours|curl" runs one form in this process. The program runs
// itself inside a network namespace of its own.
//
// Printed: the form, the file, the batch, the devices at once, the seconds, every device's
// status (18 imported), and the peak resident memory (VmHWM of this process, or of the largest
// curl) in MiB, with the process's resident memory before the batch.

#include "bench/support/BenchNetns.h"
#include "bench/support/SelfInChild.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/ParamFileCheck.h"
#include "tests/support/CoreApp.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/RecordBuilder.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives the bench the login data a search and a login would leave in the device.
struct DeviceHandlerTestAccess
{
    static void SetLoginData(DeviceInfo& device, const std::string& cookie,
                             const std::string& token, bool https);
};

void DeviceHandlerTestAccess::SetLoginData(DeviceInfo& device, const std::string& cookie,
                                           const std::string& token, bool https)
{
    device.m_httpCookie = cookie;
    device.m_httpToken = token;
    device.m_https = https;
}

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr const char* kCookie = "sid=bench";
constexpr const char* kToken = "bench-token";
constexpr const char* kPassword = "BenchPassw0rd";

std::string DeviceIp(int i)
{
    return "127.0.0." + std::to_string(10 + i);
}

long ReadHwmKiB(const char* field = "VmHWM:")
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::atol(line.c_str() + length);
        }
    }
    return -1;
}

bool StartDevices(kq_test::DeviceSimulator& simulator, int devices)
{
    Json::Value config;
    config["protocols"].append("http");
    for (int i = 0; i < devices; ++i) {
        Json::Value device;
        device["id"] = "imp" + std::to_string(i);
        device["address"] = DeviceIp(i);
        Json::Value session;
        session["cookie"] = kCookie;
        session["token"] = kToken;
        device["http"]["sessions"].append(session);
        device["http"]["user"] = "admin";
        device["http"]["password"] = kPassword;
        device["http"]["keys"]["salt_size"] = 16;
        device["http"]["keys"]["iterations"] = 1000;
        config["devices"].append(device);
    }
    if (!simulator.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", simulator.Error().c_str());
        return false;
    }
    return true;
}

// A parameter text of `mib` MiB: lines of configuration, ASCII with quotes to escape.
bool WriteFile(const std::string& path, std::size_t mib)
{
    std::string line = "<item name=\"channel\" value=\"1\">camera settings</item>";
    line.resize(63, ' ');
    line += '\n';
    std::string block;
    for (std::size_t i = 0; i < kMiB / line.size(); ++i) {
        block += line;
    }
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < mib; ++i) {
        out.write(block.data(), std::streamsize(block.size()));
    }
    return bool(out);
}

int RunOurs(const std::string& path, std::size_t mib, int count, long budgetMib)
{
    kq_test::EnsureCoreApplication();
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (int i = 0; i < count; ++i) {
        const SearchDevRsp record =
            kq_test::RecordBuilder(DeviceIp(i).c_str()).MediaPort(9000).WebPort(80);
        auto device = std::make_unique<DeviceInfo>();
        device->SetSearchInfo(&record, false);
        device->SetOperationParams(QStringLiteral("admin"), QString::fromLatin1(kPassword),
                                   QString(), QString(), QString(), QString(), QString(), 0, 0, 0,
                                   0);
        DeviceHandlerTestAccess::SetLoginData(*device, kCookie, kToken, false);
        device->SetImportFilePath(QString::fromStdString(path));
        devices.push_back(std::move(device));
    }
    const int atOnce =
        budgetMib <= 0
            ? count
            : std::min(count, ImportDevicesAtOnce(qint64(budgetMib) * qint64(kMiB),
                                                  QFileInfo(QString::fromStdString(path)).size()));
    const long before = ReadHwmKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    std::vector<std::thread> batch;
    for (int lane = 0; lane < atOnce; ++lane) {
        batch.emplace_back([&devices, &next, count] {
            for (int i = next++; i < count; i = next++) {
                DeviceInfo::ImportParams(devices[std::size_t(i)].get());
            }
        });
    }
    for (std::thread& thread : batch) {
        thread.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string statuses;
    for (const auto& device : devices) {
        statuses += std::to_string(device->Status()) + ",";
    }
    statuses.pop_back();
    std::printf("form=ours file_mib=%zu devices=%d at_once=%d seconds=%.2f statuses=%s "
                "rss_before_mib=%ld peak_mib=%ld\n",
                mib, count, atOnce, seconds, statuses.c_str(), before / 1024, ReadHwmKiB() / 1024);
    std::fflush(stdout);
    return 0;
}

// The peer: curl posts a body of the file's size to each device, all at once.
int RunCurl(const std::string& path, std::size_t mib, int count)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string url = "http://" + DeviceIp(i) + "/API/Bench/Body";
            const std::string data = "@" + path;
            ::execlp("curl", "curl", "-s", "-o", "/dev/null", "--noproxy", "*", "-H",
                     "Content-Type: application/json", "--data-binary", data.c_str(), url.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
    }
    long peakKiB = 0;
    int ok = 0;
    for (pid_t pid : children) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            peakKiB = std::max(peakKiB, usage.ru_maxrss);
            ok += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("form=curl file_mib=%zu devices=%d seconds=%.2f succeeded=%d "
                "peak_mib_per_process=%ld peak_mib_all=%ld\n",
                mib, count, seconds, ok, peakKiB / 1024, peakKiB * count / 1024);
    std::fflush(stdout);
    return ok == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string form;
    std::string path;
    std::size_t mib = 64;
    int devices = 4;
    long budgetMib = long(kDefaultImportBudgetBytes / qint64(kMiB));
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--run") == 0) {
            form = argv[i + 1];
        } else if (std::strcmp(argv[i], "--mib") == 0) {
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--devices") == 0) {
            devices = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--budget-mib") == 0) {
            budgetMib = std::atol(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--file") == 0) {
            path = argv[i + 1];
        }
    }
    if (!form.empty()) {
        return form == "curl" ? RunCurl(path, mib, devices)
                              : RunOurs(path, mib, devices, budgetMib);
    }
    // Loopback of a namespace of our own: the simulated devices take port 80 there.
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    kq_test::DeviceSimulator simulator;
    if (!StartDevices(simulator, devices)) {
        return 1;
    }
    path = simulator.WorkDir() + "/import.txt";
    if (!WriteFile(path, mib)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    bool ok = true;
    for (const char* each : {"ours", "curl"}) {
        ok =
            kq_bench::RunSelfInChild(argv[0], {"--run", each, "--mib", std::to_string(mib),
                                               "--devices", std::to_string(devices), "--budget-mib",
                                               std::to_string(budgetMib), "--file", path}) &&
            ok;
    }
    return ok ? 0 : 1;
}
