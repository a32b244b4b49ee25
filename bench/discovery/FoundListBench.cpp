// The LAN search's found list at scale: N records of one address with distinct MACs, as one host
// answering a search as N devices delivers them, handed to the engine one by one. Next to it the
// same records with the duplicate test off: the floor of making and listing the devices.

#include "core/search/LanSearchEngine.h"
#include "sdk/common/SearchDevRsp.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

const std::vector<SearchDevRsp>& OneHostRecords(int count)
{
    static std::map<int, std::vector<SearchDevRsp>> cache;
    std::vector<SearchDevRsp>& records = cache[count];
    if (records.empty()) {
        for (int i = 0; i < count; ++i) {
            SearchDevRsp record;
            std::memset(&record, 0, sizeof record);
            SetRecordText(record.szIp, "198.18.1.1");
            char mac[18];
            std::snprintf(mac, sizeof mac, "02:00:00:%02x:%02x:%02x", (i >> 16) & 0xff,
                          (i >> 8) & 0xff, i & 0xff);
            SetRecordText(record.szMacAddr, mac);
            records.push_back(record);
        }
    }
    return records;
}

void FeedEngine(benchmark::State& state, bool dropDuplicates)
{
    const std::vector<SearchDevRsp>& records = OneHostRecords(static_cast<int>(state.range(0)));
    int kept = 0;
    for (auto _ : state) {
        auto engine = std::make_unique<LanSearchEngine>();
        engine->SetDropDuplicates(dropDuplicates);
        for (const SearchDevRsp& record : records) {
            engine->AddSearchResult(&record);
        }
        state.PauseTiming();
        kept = engine->FoundDevices().size();
        engine.reset();
        state.ResumeTiming();
    }
    if (kept != state.range(0)) {
        state.SkipWithError("a record with its own MAC was dropped");
    }
    state.counters["kept"] = kept;
}

void BM_FoundList_DuplicateTest(benchmark::State& state)
{
    FeedEngine(state, true);
}

void BM_FoundList_NoDuplicateTest(benchmark::State& state)
{
    FeedEngine(state, false);
}

BENCHMARK(BM_FoundList_DuplicateTest)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoundList_NoDuplicateTest)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each found device is moved to the application's thread.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
