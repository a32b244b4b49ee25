// Sixteen writers at 1080p25 frame sizes (the testsrc2 H.264 fixture), one reader each: the cost
// of a write and of a delivery through the frame buffer, next to keeping one heap copy of every
// frame (a std::vector per frame in a std::deque per stream) and handing it to the reader.
//
// Each benchmark thread is one stream: it writes a frame, then runs its reader's event loop, which
// delivers the frame and asks for the next one. Counters: write_ns and deliver_ns per frame;
// delivered_pct and overs show frames a reader lost when its thread stalled long enough for the
// other writers to wrap the arena (it then restarts at the next key frame). The one-thread row is
// the same work without contention.

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/frame.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/stream_manager.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct fixture_frame
{
    std::size_t size;
    char kind;
};

const std::vector<fixture_frame>& frame_sizes()
{
    static const std::vector<fixture_frame> frames = [] {
        std::vector<fixture_frame> list;
        std::ifstream in(KQ_BUFFER_SIZES_FILE);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            fixture_frame f{};
            fields >> f.size >> f.kind;
            if (fields) {
                list.push_back(f);
            }
        }
        return list;
    }();
    return frames;
}

// One record buffer per thread, large enough for the largest frame.
std::vector<unsigned char> make_payload()
{
    std::size_t largest = 0;
    for (const auto& f : frame_sizes()) {
        largest = std::max(largest, f.size);
    }
    return std::vector<unsigned char>(largest, 0x5A);
}

kq_buffer::frame_head make_head(const fixture_frame& f, int stream, std::uint32_t sequence)
{
    kq_buffer::frame_head head{};
    std::memcpy(head.magic, "KQFm", 4);
    head.kind = static_cast<std::uint8_t>(f.kind);
    head.codec = 2;
    head.channel = static_cast<std::uint8_t>(stream);
    head.sequence = sequence;
    head.length = static_cast<std::uint32_t>(f.size);
    head.rate = 25;
    head.depth = 1;
    return head;
}

double ns_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
}

kq_buffer::stream_manager& bench_manager()
{
    static kq_buffer::allocator* arena = [] {
        auto* a = new kq_buffer::allocator(kq_buffer::allocator::default_arena_size);
        a->init();
        return a;
    }();
    static kq_buffer::stream_manager* manager =
        new kq_buffer::stream_manager(*arena, &kq_buffer::steady_clock_ns);
    return *manager;
}

void BM_FrameBuffer(benchmark::State& state)
{
    const auto& sizes = frame_sizes();
    if (sizes.empty()) {
        state.SkipWithError("no frame-size fixture");
        return;
    }
    const int stream = static_cast<int>(state.thread_index());
    const std::string id =
        R"("id":{"channel":)" + std::to_string(stream) + R"(,"streamType":0,"index":1})";
    hl::json::document writer_desc;
    hl::json::document reader_desc;
    const std::string w = R"({"type":"av",)" + id + "}";
    const std::string r =
        R"({"type":"av",)" + id + R"(,"info":{"reader":"bench","before_time":0}})";
    writer_desc.parse(w.data(), w.size());
    reader_desc.parse(r.data(), r.size());

    boost::asio::io_context io;
    kq_buffer::writer writer(bench_manager());
    kq_buffer::reader reader(bench_manager());
    reader.set_io_context(io);
    if (!writer.open(writer_desc.root()) || !reader.open(reader_desc.root())) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<unsigned char> payload = make_payload();
    std::uint64_t delivered = 0;
    std::uint64_t overs = 0;
    std::uint64_t bytes_seen = 0;
    kq_buffer::read_callback on_frame;
    on_frame = [&](const kq_buffer::weak_buffer& b) {
        ++delivered;
        if (!b.info.empty()) {
            ++overs;  // the reader fell behind: the arena took its next frames back
        }
        if (const kq_buffer::shared_frame f = b.frame.lock()) {
            bytes_seen += f.data()[f.size() - 1];
        }
        reader.read(on_frame);
    };
    reader.read(on_frame);

    double write_ns = 0;
    double deliver_ns = 0;
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        const fixture_frame& f = sizes[sequence % sizes.size()];
        const kq_buffer::frame_head head = make_head(f, stream, sequence);
        const kq_buffer::frame_piece pieces[2] = {{&head, sizeof head}, {payload.data(), f.size}};
        auto start = clock_type::now();
        writer.write(pieces, 2);
        write_ns += ns_since(start);
        start = clock_type::now();
        io.restart();
        io.poll();
        deliver_ns += ns_since(start);
        ++sequence;
    }
    benchmark::DoNotOptimize(bytes_seen);
    reader.reset();
    const double n = static_cast<double>(state.iterations());
    state.counters["write_ns"] = benchmark::Counter(write_ns / n, benchmark::Counter::kAvgThreads);
    state.counters["deliver_ns"] =
        benchmark::Counter(deliver_ns / n, benchmark::Counter::kAvgThreads);
    state.counters["overs"] =
        benchmark::Counter(static_cast<double>(overs), benchmark::Counter::kAvgThreads);
    state.counters["delivered_pct"] = benchmark::Counter(100.0 * static_cast<double>(delivered) / n,
                                                         benchmark::Counter::kAvgThreads);
}

// The peer: every frame copied once into its own heap buffer, kept in a per-stream queue under a
// lock (as many bytes as the arena holds, shared by all streams), and handed to the reader.
void BM_HeapCopyDeque(benchmark::State& state)
{
    const auto& sizes = frame_sizes();
    if (sizes.empty()) {
        state.SkipWithError("no frame-size fixture");
        return;
    }
    static std::atomic<std::size_t> total_bytes{0};
    const std::size_t budget = kq_buffer::allocator::default_arena_size;
    const int stream = static_cast<int>(state.thread_index());
    std::mutex lock;
    std::deque<std::vector<unsigned char>> queue;
    std::size_t next = 0;  // the reader's position in the queue
    std::vector<unsigned char> payload = make_payload();
    std::uint64_t bytes_seen = 0;
    double write_ns = 0;
    double deliver_ns = 0;
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        const fixture_frame& f = sizes[sequence % sizes.size()];
        const kq_buffer::frame_head head = make_head(f, stream, sequence);
        auto start = clock_type::now();
        {
            std::vector<unsigned char> copy(sizeof head + f.size);
            std::memcpy(copy.data(), &head, sizeof head);
            std::memcpy(copy.data() + sizeof head, payload.data(), f.size);
            std::lock_guard<std::mutex> guard(lock);
            total_bytes += copy.size();
            queue.push_back(std::move(copy));
            while (total_bytes > budget && queue.size() > 1) {
                total_bytes -= queue.front().size();
                queue.pop_front();
                if (next > 0) {
                    --next;
                }
            }
        }
        write_ns += ns_since(start);
        start = clock_type::now();
        {
            std::lock_guard<std::mutex> guard(lock);
            if (next < queue.size()) {
                const std::vector<unsigned char>& frame = queue[next++];
                bytes_seen += frame.back();
            }
        }
        deliver_ns += ns_since(start);
        ++sequence;
    }
    benchmark::DoNotOptimize(bytes_seen);
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& v : queue) {
            total_bytes -= v.size();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["write_ns"] = benchmark::Counter(write_ns / n, benchmark::Counter::kAvgThreads);
    state.counters["deliver_ns"] =
        benchmark::Counter(deliver_ns / n, benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_FrameBuffer)->Threads(16)->UseRealTime();
BENCHMARK(BM_FrameBuffer)->Threads(1)->UseRealTime();
BENCHMARK(BM_HeapCopyDeque)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
