// Start to ready (status 101) of the per-device client for 1 and 100 simulated devices started at
// once, next to the npm "onvif" package's Cam connect against the same devices, and the threads
// the process runs once 100 devices are ready. Medians over the devices of several rounds.
//
//   bench_onvif_device_start [<folder holding node_modules/onvif> [rounds]]
//
// Without the folder only ours is measured. The table goes to standard error: the library's log
// lines take standard output. Install the peer outside the source tree, e.g.
//   mkdir -p build/npm-onvif && cd build/npm-onvif && npm install onvif@0.7

#include "bench/support/BenchNetns.h"
#include "onvif/device/device.h"
#include "onvif/runtime/runtime.h"
#include "tests/support/DeviceSimulator.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The same user and password go into the simulator's ONVIF defaults below and into both clients,
// so under "wsse" every login is accepted.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-Pw1";

// One per device, handed to it as user data; the pointers lead to the round's shared mutex,
// condition variable and ready counter, and ms stays -1 until the device first reports ready.
struct Ready
{
    std::mutex* mutex;
    std::condition_variable* changed;
    int* count;
    Clock::time_point started;
    double ms = -1;

    // Codes other than connect_ready are ignored. Under the shared lock only the first ready is
    // timed and counted, so a repeated ready can't push the count past the device total the waiter
    // in Ours expects.
    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<Ready*>(user);
        if (code != kq_onvifs::connect_ready) {
            return;
        }
        std::lock_guard<std::mutex> lock(*self->mutex);
        if (self->ms < 0) {
            self->ms =
                std::chrono::duration<double, std::milli>(Clock::now() - self->started).count();
            ++*self->count;
            self->changed->notify_all();
        }
    }
};

// Takes a copy so sorting leaves the caller's vector alone; empty gives -1. E.g. {3,1,2} gives 2,
// and {4,1,3,2} gives (2+3)/2 = 2.5.
double Median(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            // substr(8) drops "Threads:", and stoi skips the tab before the number.
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Only devices that reached ready add a time; the rest add a failure. threads stays -1 where
// nothing was counted, which Theirs never fills in.
struct Round
{
    std::vector<double> times;
    int failures = 0;
    int threads = -1;
};

// All devices started at once; each one's start to 101.
Round Ours(const std::vector<int>& ports)
{
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    // Each Ready sits behind a unique_ptr so the address given as user_data stays fixed while the
    // vector grows.
    std::vector<std::unique_ptr<Ready>> ready;
    std::vector<std::shared_ptr<kq_onvifs::device>> devices;
    for (const int port : ports) {
        ready.push_back(std::make_unique<Ready>(Ready{&mutex, &changed, &count, {}}));
        kq_onvifs::connect_param param{};
        param.host = "127.0.0.1";
        param.port = port;
        param.user = kUser;
        param.password = kPassword;
        param.user_data = ready.back().get();
        param.on_status = &Ready::OnStatus;
        devices.push_back(kq_onvifs::device::make(param));
    }
    // Every device is made before any starts, and each one's clock is set just before its own
    // start(), so a late start in the loop adds nothing to its time.
    for (size_t i = 0; i < devices.size(); ++i) {
        ready[i]->started = Clock::now();
        devices[i]->start();
    }
    Round round;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after 120 seconds without all devices ready; those still at -1 are counted as
        // failures below.
        changed.wait_for(lock, std::chrono::seconds(120),
                         [&] { return count == int(ports.size()); });
    }
    // Counted while every device is still running, which is the thread figure the table reports.
    round.threads = ThreadCount();
    for (auto& d : devices) {
        d->stop();
    }
    devices.clear();
    // The callbacks write ms under this mutex, so it is held while the times are read.
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& r : ready) {
        if (r->ms >= 0) {
            round.times.push_back(r->ms);
        } else {
            ++round.failures;
        }
    }
    return round;
}

Round Theirs(const std::string& modules, const std::vector<int>& ports)
{
    const std::string script =
        std::string(KQ_BENCH_SOURCE_DIR) + "/bench/onvif/onvif_npm_connect.js";
    // The script gets the modules folder, host, user, password and then one argument per port.
    std::string command =
        "node '" + script + "' '" + modules + "' 127.0.0.1 " + kUser + " " + kPassword;
    for (const int port : ports) {
        command += " " + std::to_string(port);
    }
    Round round;
    FILE* pipe = ::popen(command.c_str(), "r");
    // When node can't be started, every device of the round counts as failed.
    if (pipe == nullptr) {
        round.failures = int(ports.size());
        return round;
    }
    std::string output;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Output that isn't JSON also fails every device; otherwise "times", "failures" and "errors"
    // are read from it.
    if (!reader->parse(output.data(), output.data() + output.size(), &parsed, &errors)) {
        std::fprintf(stderr, "npm onvif: no result (%s)\n", output.c_str());
        round.failures = int(ports.size());
        return round;
    }
    for (const Json::Value& t : parsed["times"]) {
        round.times.push_back(t.asDouble());
    }
    round.failures = parsed["failures"].asInt();
    for (const Json::Value& error : parsed["errors"]) {
        std::fprintf(stderr, "npm onvif: %s\n", error.asString().c_str());
    }
    return round;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    // An empty modules path means only our side runs, in the loops below.
    const std::string modules = argc > 1 ? std::string(argv[1]) + "/node_modules" : "";
    // At least one round; a non-numeric count gives 0 and so 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Started once before any device and stopped after the last row is printed.
    kq_onvifs::runtime::start();

    std::fprintf(stderr, "%-5s %-6s %-18s %12s %12s %9s %8s\n", "auth", "N", "client", "median ms",
                 "last ms", "failures", "threads");
    // Each auth mode and device count gets a fresh simulator of its own.
    for (const char* auth : {"none", "wsse"}) {
        for (const int count : {1, 100}) {
            Json::Value config;
            config["protocols"].append("onvif");
            for (int i = 0; i < count; ++i) {
                Json::Value entry;
                entry["id"] = "cam" + std::to_string(i);
                entry["address"] = "127.0.0.1";
                config["devices"].append(entry);
            }
            config["onvif"]["defaults"]["auth"] = auth;
            config["onvif"]["defaults"]["user"] = kUser;
            config["onvif"]["defaults"]["password"] = kPassword;
            kq_test::DeviceSimulator sim;
            if (!sim.Start(config)) {
                std::fprintf(stderr, "device simulator: %s\n", sim.Error().c_str());
                return 1;
            }
            // Ports are looked up by the same "cam<i>" ids given in the configuration.
            const Json::Value listed = sim.Command("onvif_ports")["ports"];
            std::vector<int> ports;
            for (int i = 0; i < count; ++i) {
                ports.push_back(listed["cam" + std::to_string(i)]["http"].asInt());
            }
            struct Row
            {
                const char* client = "";
                std::vector<double> times, lasts;
                int failures = 0, threads = -1;
            } rows[2];
            rows[0].client = "KQOnvifs device";
            rows[1].client = "npm onvif 0.7 Cam";
            for (int r = 0; r < rounds; ++r) {
                // Both clients take turns within each round rather than all rounds of one then the
                // other.
                for (int side = 0; side < (modules.empty() ? 1 : 2); ++side) {
                    const Round round = side == 0 ? Ours(ports) : Theirs(modules, ports);
                    Row& row = rows[side];
                    row.times.insert(row.times.end(), round.times.begin(), round.times.end());
                    if (!round.times.empty()) {
                        // The slowest device of each round; the median of these is the "last ms"
                        // column.
                        row.lasts.push_back(
                            *std::max_element(round.times.begin(), round.times.end()));
                    }
                    row.failures += round.failures;
                    // The highest thread count over all rounds; Theirs leaves -1, printed as "-".
                    row.threads = std::max(row.threads, round.threads);
                }
            }
            for (int side = 0; side < (modules.empty() ? 1 : 2); ++side) {
                const Row& row = rows[side];
                std::fprintf(stderr, "%-5s %-6d %-18s %12.1f %12.1f %9d %8s\n", auth, count,
                             row.client, Median(row.times), Median(row.lasts), row.failures,
                             row.threads >= 0 ? std::to_string(row.threads).c_str() : "-");
                std::fflush(stderr);
            }
        }
    }
    kq_onvifs::runtime::stop();
    return 0;
}
