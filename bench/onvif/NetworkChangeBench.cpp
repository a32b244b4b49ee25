// The batch network change of many simulated ONVIF devices through the program's own road (the
// search page's way: each device's parameters set, its operation queued on the worker pool, the
// login by the ONVIF road, the change step on the device's thread, the logout and the page told)
// with the real KQOnvifs library, next to the npm "onvif" package making the same SOAP changes
// one device after another against the same kind of simulated devices. Each side gets fresh
// devices in every round, so every run starts from the same state.
//
//   bench_onvif_network_change [<folder holding node_modules/onvif> [rounds [devices]]]
//
// Without the folder only the program is measured. For each side: the batch time (queueing the
// first device to the last device's outcome), how many devices ended as changed, and how many of
// the simulated devices hold the new address, gateway and static addressing afterwards; and the
// SOAP requests the devices answered. The table goes to standard error: the library's log lines
// take standard output. Install the peer outside the source tree, e.g.
//   mkdir -p build/npm-onvif && cd build/npm-onvif && npm install onvif@0.7

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "bench/support/BenchNetns.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceObservers.h"
#include "core/device/DeviceTasks.h"
#include "onvif/KQOnvifs.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/RecordBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-Pw1";
// How long one batch may take before the round is given up.
constexpr int kBatchLimitMs = 600000;

// The change an installer makes to the batch: consecutive static addresses from a first one, one
// netmask and gateway for all, static addressing (mode 2). The HTTP port field stays empty (0),
// so each device keeps the port it is reached on.
constexpr const char* kNetmask = "255.255.255.0";
constexpr const char* kGateway = "10.20.0.1";
constexpr int kPrefixLength = 24;
constexpr int kStaticMode = 2;

std::string NewAddress(int index)
{
    return "10.20.0." + std::to_string(10 + index);
}

std::string DeviceId(int index)
{
    return "cam" + std::to_string(index);
}

struct Outcome
{
    double ms = -1;
    int changed = 0;  // devices that reported success
    int failed = 0;   // devices that reported anything else, or nothing
    int applied = 0;  // simulated devices holding the whole change afterwards
    std::map<std::string, int> requests;
    std::vector<std::string> errors;
};

// The search page's part: it waits for each device's final outcome.
class BatchPage : public DeviceSearchObserver
{
public:
    BatchPage(int expected, QEventLoop* loop) : m_expected(expected), m_loop(loop) {}
    BatchPage(const BatchPage&) = delete;
    BatchPage& operator=(const BatchPage&) = delete;
    ~BatchPage() override { StopDeviceHooks(); }

    void OnDeviceFinished(DeviceInfo* device, bool, bool finished) override
    {
        if (!finished) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_statuses.emplace(device, device->Status()).second) {
            return;
        }
        if (int(m_statuses.size()) == m_expected) {
            m_end = Clock::now();
            QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        }
    }

    bool AllFinished() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_statuses.size()) == m_expected;
    }
    Clock::time_point End() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_end;
    }
    std::map<DeviceInfo*, int> Statuses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }

private:
    const int m_expected;
    QEventLoop* const m_loop;
    mutable std::mutex m_mutex;
    std::map<DeviceInfo*, int> m_statuses;
    Clock::time_point m_end;
};

// Fresh simulated devices, one ONVIF device each, WS-Security authentication.
bool StartDevices(kq_test::DeviceSimulator& sim, int count, std::vector<int>& ports)
{
    Json::Value config;
    config["protocols"].append("onvif");
    for (int i = 0; i < count; ++i) {
        Json::Value entry;
        entry["id"] = DeviceId(i);
        entry["address"] = "127.0.0.1";
        config["devices"].append(entry);
    }
    config["onvif"]["defaults"]["auth"] = "wsse";
    config["onvif"]["defaults"]["user"] = kUser;
    config["onvif"]["defaults"]["password"] = kPassword;
    if (!sim.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", sim.Error().c_str());
        return false;
    }
    const Json::Value listed = sim.Command("onvif_ports")["ports"];
    ports.clear();
    for (int i = 0; i < count; ++i) {
        const int port = listed[DeviceId(i)]["http"].asInt();
        if (port <= 0) {
            std::fprintf(stderr, "device simulator: no port for %s\n", DeviceId(i).c_str());
            return false;
        }
        ports.push_back(port);
    }
    return true;
}

// What the devices show afterwards: how many hold the whole change, and the SOAP requests they
// had answered by then, by operation (requests of a logout may still be on their way).
void ReadDevices(kq_test::DeviceSimulator& sim, const std::vector<int>& ports, Outcome& outcome)
{
    const int count = int(ports.size());
    for (int i = 0; i < count; ++i) {
        Json::Value command;
        command["cmd"] = "onvif_model";
        command["device"] = DeviceId(i);
        const Json::Value network = sim.Call(command)["model"]["network"];
        const Json::Value& iface = network["interfaces"][0];
        const Json::Value& manual = iface["manual"][0];
        int httpPort = 0;
        for (const Json::Value& protocol : network["protocols"]) {
            if (protocol["name"].asString() == "HTTP") {
                httpPort = protocol["ports"][0].asInt();
            }
        }
        const bool applied = !iface["dhcp"].asBool() && httpPort == ports[std::size_t(i)] &&
                             manual["address"].asString() == NewAddress(i) &&
                             manual["prefix"].asInt() == kPrefixLength &&
                             network["gateway"][0].asString() == kGateway;
        outcome.applied += applied ? 1 : 0;
    }
    for (const Json::Value& entry : sim.LogOf("onvif")) {
        ++outcome.requests[entry["op"].asString()];
    }
}

// The program's road: every device set up and queued as the search page does it, then the
// event loop runs until each one has reported its outcome.
Outcome Ours(const std::vector<int>& ports)
{
    Outcome outcome;
    const int count = int(ports.size());
    QEventLoop loop;
    BatchPage page(count, &loop);
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (int i = 0; i < count; ++i) {
        const SearchDevRsp record = kq_test::RecordBuilder("127.0.0.1").WebPort(ports[i]);
        auto device = std::make_unique<DeviceInfo>();
        device->SetSearchInfo(&record, true);
        device->SetSearchObserver(&page);
        device->SetStatus(StatusInWork);
        device->SetOperationParams(kUser, kPassword, QString(), QString(), QString(), QString(),
                                   QString(), 0, 0, 0, 0);
        device->SetNetworkParams(QString::fromStdString(NewAddress(i)), 0, 0, kGateway, kNetmask,
                                 kStaticMode, QString(), QString());
        devices.push_back(std::move(device));
    }

    const Clock::time_point start = Clock::now();
    for (auto& device : devices) {
        if (!QueueDeviceTask(OpOnvifModifyNetwork, device.get())) {
            // What the page does with a device it could not queue.
            device->SetStatus(StatusFailed);
            page.OnDeviceFinished(device.get(), true, true);
        }
    }
    if (!page.AllFinished()) {
        QTimer::singleShot(kBatchLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (page.AllFinished()) {
        outcome.ms = std::chrono::duration<double, std::milli>(page.End() - start).count();
    } else {
        outcome.errors.push_back("the batch did not end in time");
    }

    // The devices go once nothing holds them any more.
    QElapsedTimer settle;
    settle.start();
    auto busy = [&] {
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& d) { return d->WorkCount() != 0 || d->IsConnected(); });
    };
    while (busy() && settle.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (busy()) {
        outcome.errors.push_back("devices still in work after the batch");
        // Deleting a device in work would pull it from under its task.
        for (auto& device : devices) {
            device.release();
        }
    }

    const std::map<DeviceInfo*, int> statuses = page.Statuses();
    for (const auto& device : devices) {
        if (device == nullptr) {
            continue;
        }
        const auto found = statuses.find(device.get());
        const bool changed = found != statuses.end() && found->second == StatusDone;
        (changed ? outcome.changed : outcome.failed) += 1;
    }
    return outcome;
}

// The npm package, one device after another.
Outcome Theirs(const std::string& modules, const std::vector<int>& ports)
{
    Outcome outcome;
    const std::string script =
        std::string(KQ_BENCH_SOURCE_DIR) + "/bench/onvif/onvif_npm_network_change.js";
    std::string command = "node '" + script + "' '" + modules + "' 127.0.0.1 " + kUser + " " +
                          kPassword + " " + NewAddress(0) + " " + std::to_string(kPrefixLength) +
                          " " + kGateway;
    for (const int port : ports) {
        command += " " + std::to_string(port);
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        outcome.failed = int(ports.size());
        outcome.errors.push_back("node did not start");
        return outcome;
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
    if (!reader->parse(output.data(), output.data() + output.size(), &parsed, &errors)) {
        outcome.failed = int(ports.size());
        outcome.errors.push_back("no result from node: " + output);
        return outcome;
    }
    outcome.ms = parsed["ms"].asDouble();
    outcome.changed = parsed["changed"].asInt();
    outcome.failed = int(ports.size()) - outcome.changed;
    for (const Json::Value& error : parsed["errors"]) {
        outcome.errors.push_back(error.asString());
    }
    return outcome;
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void QuietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The device core's debug lines would bury the table.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    const std::string modules = argc > 1 ? std::string(argv[1]) + "/node_modules" : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;

    qInstallMessageHandler(&QuietDebug);
    QCoreApplication app(argc, argv);
    // The start-up steps of the program that the ONVIF road needs.
    KQAppSetting* settings = KQAppSetting::Instance();
    KQOnvifInit();
    settings->SetOnvifReady(KQOnvifSetSearchTimeout(2, 2, 2));
    WorkThreadPool* pool = WorkThreadPool::Instance();

    struct Side
    {
        const char* name = "";
        std::vector<double> times;
        int changed = 0, failed = 0, applied = 0, runs = 0;
        std::map<std::string, int> requests;
    } sides[2];
    sides[0].name = "UnitLocator + KQOnvifs";
    sides[1].name = "npm onvif 0.7 serial";
    const int sideCount = modules.empty() ? 1 : 2;

    for (int r = 0; r < rounds; ++r) {
        for (int s = 0; s < sideCount; ++s) {
            kq_test::DeviceSimulator sim;
            std::vector<int> ports;
            if (!StartDevices(sim, count, ports)) {
                return 1;
            }
            Outcome outcome = s == 0 ? Ours(ports) : Theirs(modules, ports);
            ReadDevices(sim, ports, outcome);
            sim.Stop();
            Side& side = sides[s];
            if (outcome.ms >= 0) {
                side.times.push_back(outcome.ms);
            }
            side.changed += outcome.changed;
            side.failed += outcome.failed;
            side.applied += outcome.applied;
            ++side.runs;
            // The request counts of the last round.
            side.requests = outcome.requests;
            for (const std::string& error : outcome.errors) {
                std::fprintf(stderr, "%s: %s\n", side.name, error.c_str());
            }
        }
    }

    std::fprintf(stderr, "\n%d devices, %d rounds, fresh devices each run\n", count, rounds);
    std::fprintf(stderr, "%-24s %12s %12s %9s %9s %9s\n", "client", "median ms", "best ms",
                 "changed", "failed", "applied");
    for (int s = 0; s < sideCount; ++s) {
        const Side& side = sides[s];
        const double best =
            side.times.empty() ? -1 : *std::min_element(side.times.begin(), side.times.end());
        std::fprintf(stderr, "%-24s %12.1f %12.1f %5d/%-3d %5d/%-3d %5d/%-3d\n", side.name,
                     Median(side.times), best, side.changed, side.runs * count, side.failed,
                     side.runs * count, side.applied, side.runs * count);
    }
    for (int s = 0; s < sideCount; ++s) {
        std::fprintf(stderr, "\nSOAP requests answered, last round, %s:\n", sides[s].name);
        for (const auto& request : sides[s].requests) {
            std::fprintf(stderr, "  %-28s %5d\n", request.first.c_str(), request.second);
        }
    }
    std::fflush(stderr);

    pool->Shutdown();
    pool->WaitForThreads(std::chrono::seconds(5));
    KQOnvifRelease();
    return 0;
}
