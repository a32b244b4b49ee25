// Requests per operation and CPU per call of the per-device client, next to the npm "onvif"
// package on the same simulated device: the requests a connection sends until it is ready, and
// those and the CPU time of one device-information query (device information and network
// interfaces, as KQOnvifGetDevInfo reads them), per authentication mode of the device. Requests
// are counted in the simulator's log, operations as the requests the device answered with
// success (ours reads DNS, host name and gateway with the interfaces, npm's Cam does not); CPU is
// the calling thread's (ours) or the node process's (theirs), per query and per operation.
//
//   bench_onvif_requests [<folder holding node_modules/onvif> [queries]]
//
// KQ_BENCH_SHOW_LOG=1 lists the requests of each of our connections.
//
// Without the folder only ours is measured. The table goes to standard error: the library's log
// lines take standard output. Install the peer outside the source tree, e.g.
//   mkdir -p build/npm-onvif && cd build/npm-onvif && npm install onvif@0.7

#include "bench/support/BenchNetns.h"
#include "onvif/device/device.h"
#include "onvif/runtime/runtime.h"
#include "tests/support/ConnectionReady.h"
#include "tests/support/DeviceSimulator.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-Pw1";

struct Row
{
    const char* client = "";
    double connect_requests = -1;
    double query_requests = -1;
    double query_operations = -1;
    double cpu_us = -1;
    std::string error;
};

double ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The SOAP requests in the simulator's log.
double Requests(kq_test::DeviceSimulator& sim)
{
    double count = 0;
    for (const Json::Value& entry : sim.LogOf("onvif")) {
        count += entry["op"].isNull() ? 0 : 1;
    }
    return count;
}

// The SOAP operations the device answered (the last request of each).
double Answered(kq_test::DeviceSimulator& sim)
{
    double count = 0;
    for (const Json::Value& entry : sim.LogOf("onvif")) {
        count += !entry["op"].isNull() && entry["status"].asInt() == 200 ? 1 : 0;
    }
    return count;
}

Row Ours(kq_test::DeviceSimulator& sim, int port, int queries)
{
    Row row;
    row.client = "KQOnvifs device";
    kq_test::ConnectionReady ready;
    // The event thread's pulls are not part of what is counted.
    auto device = ready.MakeDevice("127.0.0.1", port, kUser, kPassword);
    sim.ClearLog();
    device->start();
    if (!ready.Wait(std::chrono::seconds(60))) {
        device->stop();
        row.error = "not ready";
        return row;
    }
    // What the event thread sent meanwhile (its subscription) is not the connection's.
    double events = 0;
    for (const Json::Value& entry : sim.LogOf("onvif")) {
        const std::string op = entry["op"].asString();
        events += op == "CreatePullPointSubscription" || op == "Subscribe" ? 1 : 0;
    }
    row.connect_requests = Requests(sim) - events;
    if (std::getenv("KQ_BENCH_SHOW_LOG") != nullptr) {
        for (const Json::Value& entry : sim.LogOf("onvif")) {
            std::fprintf(stderr, "  %s %d %s\n", entry["op"].asString().c_str(),
                         entry["status"].asInt(), entry["auth_scheme"].asString().c_str());
        }
    }
    sim.ClearLog();
    kq_onvifs::dev_info info{};
    const double before = ThreadCpuMicroseconds();
    for (int i = 0; i < queries; ++i) {
        if (!device->get_dev_info(&info, sizeof info)) {
            row.error = "query failed";
        }
    }
    row.cpu_us = (ThreadCpuMicroseconds() - before) / queries;
    row.query_requests = Requests(sim) / queries;
    row.query_operations = Answered(sim) / queries;
    device->stop();
    return row;
}

Json::Value RunNode(const std::string& modules, int port, int queries)
{
    const std::string script =
        std::string(KQ_BENCH_SOURCE_DIR) + "/bench/onvif/onvif_npm_requests.js";
    const std::string command = "node '" + script + "' '" + modules + "' 127.0.0.1 " + kUser + " " +
                                kPassword + " " + std::to_string(port) + " " +
                                std::to_string(queries);
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        ::pclose(pipe);
    }
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(output.data(), output.data() + output.size(), &parsed, &errors)) {
        parsed = Json::Value();
        parsed["error"] = "no result: " + output;
    }
    return parsed;
}

Row Theirs(kq_test::DeviceSimulator& sim, const std::string& modules, int port, int queries)
{
    Row row;
    row.client = "npm onvif 0.7 Cam";
    sim.ClearLog();
    const Json::Value connected = RunNode(modules, port, 0);
    if (connected.isMember("error")) {
        row.error = connected["error"].asString();
        return row;
    }
    row.connect_requests = Requests(sim);
    const double connect_answered = Answered(sim);
    sim.ClearLog();
    const Json::Value queried = RunNode(modules, port, queries);
    if (queried.isMember("error")) {
        row.error = queried["error"].asString();
        return row;
    }
    row.query_requests = (Requests(sim) - row.connect_requests) / queries;
    row.query_operations = (Answered(sim) - connect_answered) / queries;
    row.cpu_us = queried["cpu_us_per_call"].asDouble();
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    const std::string modules = argc > 1 ? std::string(argv[1]) + "/node_modules" : "";
    const int queries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    kq_onvifs::runtime::start();

    std::fprintf(stderr, "%-8s %-18s %13s %11s %10s %9s %13s %10s  %s\n", "auth", "client",
                 "connect reqs", "reqs/query", "ops/query", "reqs/op", "CPU us/query", "CPU us/op",
                 "");
    for (const char* auth : {"none", "digest", "wsse"}) {
        Json::Value config;
        config["protocols"].append("onvif");
        Json::Value entry;
        entry["id"] = "cam";
        entry["address"] = "127.0.0.1";
        config["devices"].append(entry);
        config["onvif"]["defaults"]["auth"] = auth;
        config["onvif"]["defaults"]["user"] = kUser;
        config["onvif"]["defaults"]["password"] = kPassword;
        kq_test::DeviceSimulator sim;
        if (!sim.Start(config)) {
            std::fprintf(stderr, "device simulator: %s\n", sim.Error().c_str());
            return 1;
        }
        const int port = sim.Command("onvif_ports")["ports"]["cam"]["http"].asInt();
        Row rows[2];
        rows[0] = Ours(sim, port, queries);
        const int sides = modules.empty() ? 1 : 2;
        if (sides == 2) {
            rows[1] = Theirs(sim, modules, port, queries);
        }
        for (int side = 0; side < sides; ++side) {
            const Row& row = rows[side];
            if (row.connect_requests < 0) {
                std::fprintf(stderr, "%-8s %-18s failed: %s\n", auth, row.client,
                             row.error.c_str());
                continue;
            }
            const double ops = row.query_operations > 0 ? row.query_operations : -1;
            std::fprintf(stderr, "%-8s %-18s %13.1f %11.2f %10.2f %9.2f %13.1f %10.1f  %s\n", auth,
                         row.client, row.connect_requests, row.query_requests, row.query_operations,
                         row.query_requests / ops, row.cpu_us, row.cpu_us / ops, row.error.c_str());
            std::fflush(stderr);
        }
    }
    kq_onvifs::runtime::stop();
    return 0;
}
