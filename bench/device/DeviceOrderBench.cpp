// Sorting found devices by address, next to sorting the same addresses as plain integers
// (the least any address sort can cost), and the strict address parse next to inet_pton.

#include "access/Ipv4.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceOrder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace {

// Each benchmark reports items as iterations times this count, so every per-item rate is per
// address.
constexpr int kDeviceCount = 100000;

// Holds one set of random addresses four ways, and index i in each member refers to the same
// address: the owned devices, raw pointers to those same devices, the 32-bit values and their
// dotted text.
struct Population
{
    // Owns the devices that list points into; the population is a function-local static, so the
    // pointers stay valid for the whole run.
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    QList<DeviceInfo*> list;
    std::vector<uint32_t> numbers;
    std::vector<std::string> texts;
};

// Built once, on the first call, with a fixed seed, so every run and every benchmark works on the
// same 100000 addresses; values are drawn uniformly, so duplicates can occur.
const Population& Devices()
{
    static const Population population = [] {
        Population p;
        std::mt19937 random(2024);
        std::uniform_int_distribution<uint32_t> any;
        for (int i = 0; i < kDeviceCount; ++i) {
            const uint32_t number = any(random);
            // Most significant byte first: 0x0A000001 gives the bytes {10, 0, 0, 1}.
            const uint8_t bytes[4] = {uint8_t(number >> 24), uint8_t(number >> 16),
                                      uint8_t(number >> 8), uint8_t(number)};
            // Sixteen bytes hold the longest dotted form, 15 characters, plus its terminator.
            char text[16];
            IpBytesToText(bytes, text, sizeof text);
            SearchDevRsp record;
            // Zeroed so that every field except szIp is zero for each device.
            std::memset(&record, 0, sizeof record);
            SetRecordText(record.szIp, text);
            auto device = std::make_unique<DeviceInfo>();
            device->SetSearchInfo(&record, false);
            p.list << device.get();
            p.devices.push_back(std::move(device));
            p.numbers.push_back(number);
            p.texts.emplace_back(text);
        }
        return p;
    }();
    return population;
}

void BM_SortDevicesByIp(benchmark::State& state)
{
    const Population& p = Devices();
    for (auto _ : state) {
        state.PauseTiming();
        // The QList copy is implicitly shared; detaching here, with timing paused, makes the deep
        // copy now, so the timed sort does not pay for it and p.list stays unsorted for the next
        // iteration.
        QList<DeviceInfo*> list = p.list;
        list.detach();
        state.ResumeTiming();
        SortDevicesByIp(list.begin(), list.end());
        benchmark::DoNotOptimize(list.first());
    }
    state.SetItemsProcessed(state.iterations() * kDeviceCount);
}
BENCHMARK(BM_SortDevicesByIp)->Unit(benchmark::kMillisecond);

// The comparator alone, as std::sort calls it: every comparison parses both addresses.
void BM_StdSortWithLessByIp(benchmark::State& state)
{
    const Population& p = Devices();
    for (auto _ : state) {
        state.PauseTiming();
        QList<DeviceInfo*> list = p.list;
        list.detach();
        state.ResumeTiming();
        // For 100000 items std::sort makes on the order of N log2 N, about 1.7 million
        // comparisons, each one going through the comparator.
        std::sort(list.begin(), list.end(), DeviceInfoLessByIp);
        benchmark::DoNotOptimize(list.first());
    }
    state.SetItemsProcessed(state.iterations() * kDeviceCount);
}
BENCHMARK(BM_StdSortWithLessByIp)->Unit(benchmark::kMillisecond);

void BM_SortPlainIntegers(benchmark::State& state)
{
    const Population& p = Devices();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy of the unsorted values each iteration, made outside the timed region.
        std::vector<uint32_t> numbers = p.numbers;
        state.ResumeTiming();
        std::sort(numbers.begin(), numbers.end());
        benchmark::DoNotOptimize(numbers.data());
    }
    state.SetItemsProcessed(state.iterations() * kDeviceCount);
}
BENCHMARK(BM_SortPlainIntegers)->Unit(benchmark::kMillisecond);

void BM_ParseIPv4(benchmark::State& state)
{
    const Population& p = Devices();
    for (auto _ : state) {
        // Each iteration parses all 100000 texts, so items per second compares directly with the
        // inet_pton row.
        for (const std::string& text : p.texts) {
            uint8_t out[4];
            benchmark::DoNotOptimize(ParseIPv4(text.c_str(), out));
        }
    }
    state.SetItemsProcessed(state.iterations() * kDeviceCount);
}
BENCHMARK(BM_ParseIPv4)->Unit(benchmark::kMicrosecond);

void BM_InetPton(benchmark::State& state)
{
    const Population& p = Devices();
    for (auto _ : state) {
        for (const std::string& text : p.texts) {
            in_addr out;
            // inet_pton returns 1 for a valid dotted address and 0 for an invalid one.
            benchmark::DoNotOptimize(inet_pton(AF_INET, text.c_str(), &out));
        }
    }
    state.SetItemsProcessed(state.iterations() * kDeviceCount);
}
BENCHMARK(BM_InetPton)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
