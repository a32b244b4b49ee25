// How long a stop of a recording search, and a playback by time started during one, wait on a
// device that lists many recordings and answers each replay address request slowly. A fresh
// per-device client per measure connects to the simulated device, starts a month search, and
// after a while either stops it or starts a playback; or it starts a second month search 1 s
// after the first and later stops the second, which waits for the first's chain; or it stops the
// device and waits until the search has let go of it. The wall time of that call is reported
// with the replay address requests the device had received by then and those it received during
// the call. A call still waiting at the cap is reported as such; the device then answers at
// once, so that the chain ends.
//
//   bench_onvif_search_stop [recordings [answer seconds [seconds before the call [cap seconds]]]]
//
// Defaults: 500 recordings, 1 s per replay address answer, the call 5 s in, a 60 s cap. The
// table goes to standard error: the library's log lines take standard output.

#include "bench/support/BenchNetns.h"
#include "onvif/device/device.h"
#include "onvif/runtime/runtime.h"
#include "tests/support/ConnectionReady.h"
#include "tests/support/DeviceSimulator.h"

#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-Pw1";

int ReplayRequests(kq_test::DeviceSimulator& sim)
{
    int count = 0;
    for (const Json::Value& entry : sim.LogOf("onvif")) {
        count += entry["op"].asString() == "GetReplayUri" ? 1 : 0;
    }
    return count;
}

double g_answer = 1.0;

// The device's settings command: replay addresses answered after g_answer seconds, or at once.
Json::Value Settings(double answer)
{
    Json::Value command;
    command["cmd"] = "onvif_set";
    command["device"] = "cam";
    command["settings"]["faults"]["delay"] = answer;
    command["settings"]["fault_ops"].append("GetReplayUri");
    return command;
}
Json::Value Slow()
{
    return Settings(g_answer);
}
Json::Value Answering()
{
    return Settings(0);
}

struct Measure
{
    double seconds = -1;  // negative: still waiting at the cap
    int requests_sent = 0;
    int requests_during = 0;  // of those, sent while the call ran
    std::string error;
};

// Connects a device, starts a search (and with `second`, another one 1 s later), waits until
// `before` after the first and times `call` with the last search's id on a thread of its own.
Measure Run(kq_test::DeviceSimulator& sim, int port, double before, double cap, bool second,
            const std::function<void(kq_onvifs::device&, int search)>& call)
{
    Measure measure;
    kq_test::ConnectionReady ready;
    auto device = ready.MakeDevice("127.0.0.1", port, kUser, kPassword);
    device->start();
    if (!ready.Wait(std::chrono::seconds(60))) {
        device->stop();
        measure.error = "not ready";
        return measure;
    }
    sim.ClearLog();
    kq_onvifs::search_month_request month{};
    const int first = device->search_record_by_month(&month);
    int search = first;
    double waited = 0;
    if (second) {
        waited = std::min(1.0, before);
        std::this_thread::sleep_for(std::chrono::duration<double>(waited));
        search = device->search_record_by_month(&month);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(before - waited));
    const int sentBefore = ReplayRequests(sim);

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    const Clock::time_point start = Clock::now();
    std::thread caller([&] {
        call(*device, search);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::duration<double>(cap), [&] { return done; })) {
            measure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    measure.requests_sent = ReplayRequests(sim);
    measure.requests_during = measure.requests_sent - sentBefore;
    // A call still waiting is let go: the device answers at once from here on.
    if (!sim.Call(Answering())["ok"].asBool()) {
        measure.error = "cannot change the device";
    }
    caller.join();
    // A first search the call left running would go on asking after the device's stop, into
    // the next measure.
    device->stop_search(first);
    device->stop();
    if (!sim.Call(Slow())["ok"].asBool()) {
        measure.error = "cannot change the device";
    }
    return measure;
}

void Print(const char* what, const Measure& measure, double cap)
{
    if (!measure.error.empty()) {
        std::fprintf(stderr, "%-34s failed: %s\n", what, measure.error.c_str());
    } else if (measure.seconds < 0) {
        std::fprintf(stderr, "%-34s %12s %.0f s %22d %16d\n", what, "still waiting at", cap,
                     measure.requests_sent, measure.requests_during);
    } else {
        std::fprintf(stderr, "%-34s %20.3f s %22d %16d\n", what, measure.seconds,
                     measure.requests_sent, measure.requests_during);
    }
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    const int recordings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const double answer = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 1.0;
    g_answer = answer;
    const double before = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 5.0;
    const double cap = argc > 4 ? std::max(1.0, std::atof(argv[4])) : 60.0;
    kq_onvifs::runtime::start();

    Json::Value config;
    config["protocols"].append("onvif");
    Json::Value entry;
    entry["id"] = "cam";
    entry["address"] = "127.0.0.1";
    config["devices"].append(entry);
    Json::Value& defaults = config["onvif"]["defaults"];
    defaults["auth"] = "digest";
    defaults["user"] = kUser;
    defaults["password"] = kPassword;
    defaults["faults"]["delay"] = answer;
    defaults["fault_ops"].append("GetReplayUri");
    defaults["model"]["recordings"]["count"] = recordings;
    kq_test::DeviceSimulator sim;
    if (!sim.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", sim.Error().c_str());
        return 1;
    }
    const int port = sim.Command("onvif_ports")["ports"]["cam"]["http"].asInt();

    std::fprintf(stderr,
                 "%d recordings, each replay address answered after %.2f s, call %.1f s "
                 "after the search started\n",
                 recordings, answer, before);
    std::fprintf(stderr, "%-34s %22s %22s %16s\n", "call", "wall time", "GetReplayUri sent",
                 "during the call");
    const auto stop = [](kq_onvifs::device& device, int search) { device.stop_search(search); };
    Print("stop the search", Run(sim, port, before, cap, false, stop), cap);
    Print("stop a second search (1 s later)", Run(sim, port, before, cap, true, stop), cap);
    Print("playback by time during the search",
          Run(sim, port, before, cap, false,
              [](kq_onvifs::device& device, int) {
                  kq_onvifs::playback_param playback{};
                  playback.start_time = {2026, 2, 3, 4, 5, 6, 0};
                  playback.end_time = {2026, 2, 3, 5, 0, 0, 0};
                  device.play_record_by_time(&playback);
              }),
          cap);
    Print("stop the device until it is let go",
          Run(sim, port, before, cap, false,
              [](kq_onvifs::device& device, int) {
                  device.stop();
                  // The measure's own reference is the last but the search's.
                  const std::weak_ptr<kq_onvifs::device> held = device.weak_from_this();
                  while (held.use_count() > 1) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              }),
          cap);
    kq_onvifs::runtime::stop();
    return 0;
}
