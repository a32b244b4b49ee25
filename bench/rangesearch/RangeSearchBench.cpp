// The address-range search's sweep of a /24: found/N and the time of one whole search of the SDK
// wrapper (every address probed over the HTTP JSON interface, at most 64 at a time, the
// product's time-outs), next to nmap's TCP connect scan of port 80 over the same range.
//
// Only inside the namespace LAN that run_range_bench.py builds; it names the range and the number
// of simulated devices in KQ_RANGE_START, KQ_RANGE_STOP and KQ_RANGE_DEVICES.

#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set: run run_range_bench.py");
    }
    return value;
}

struct Sweep
{
    std::mutex mutex;
    std::condition_variable ended;
    int found = 0;
    bool done = false;
};

void KQ_CALL OnReply(const char* reply, void* user)
{
    auto* sweep = static_cast<Sweep*>(user);
    std::lock_guard<std::mutex> lock(sweep->mutex);
    if (reply == nullptr) {
        sweep->done = true;
        sweep->ended.notify_all();
    } else {
        ++sweep->found;
    }
}

int WrapperSweep(const std::string& start, const std::string& stop)
{
    Json::Value request;
    request["oem type"] = "Q71";
    request["start ip"] = start;
    request["stop ip"] = stop;
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), request);
    Sweep sweep;
    if (kq_search_device(text.c_str(), OnReply, &sweep) != 0) {
        throw std::runtime_error("kq_search_device refused the range");
    }
    std::unique_lock<std::mutex> lock(sweep.mutex);
    sweep.ended.wait(lock, [&] { return sweep.done; });
    return sweep.found;
}

// "a.b.c.d" to "a.b.c.e" in nmap's range form "a.b.c.d-e" (the bench's ranges stay in one /24).
std::string NmapRange(const std::string& start, const std::string& stop)
{
    return start + "-" + stop.substr(stop.rfind('.') + 1);
}

int NmapSweep(const std::string& start, const std::string& stop)
{
    const std::string command =
        "nmap -sT -p 80 -n --open -oG - " + NmapRange(start, stop) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run nmap");
    }
    int found = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::string(line).find("80/open/tcp") != std::string::npos) {
            ++found;
        }
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error("nmap failed");
    }
    return found;
}

template <class Run>
void Measure(benchmark::State& state, Run run)
{
    const std::string start = Variable("KQ_RANGE_START");
    const std::string stop = Variable("KQ_RANGE_STOP");
    const int devices = std::stoi(Variable("KQ_RANGE_DEVICES"));
    int found = 0;
    for (auto _ : state) {
        found = run(start, stop);
    }
    state.counters["N"] = devices;
    state.counters["found"] = found;
    state.counters["found/N"] = devices > 0 ? double(found) / devices : 0.0;
}

void BM_RangeSweep_SdkWrapper(benchmark::State& state)
{
    kqsdkwrapper_testing::ResetRangeSearchCounters();
    Measure(state, WrapperSweep);
    state.counters["max in flight"] = kqsdkwrapper_testing::RangeSearchCounters().maxInFlight;
}

void BM_RangeSweep_Nmap(benchmark::State& state)
{
    Measure(state, NmapSweep);
}

BENCHMARK(BM_RangeSweep_SdkWrapper)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSweep_Nmap)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
