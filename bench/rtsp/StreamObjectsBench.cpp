// N live streams by URL through stream objects in one process: the CPU the process spends per
// second of video delivered (pictures told apart by their time stamps), the time from each start
// call to its first video data callback, the process's peak resident memory, and the status
// codes the first stream reported. Prints one JSON line; run by run_rtsp_stream_bench.py, never
// judged. --frames counts pictures.
//
//   bench_rtsp_streams --streams N --frames F --timeout SECONDS rtsp://host:port/path

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/hl_strand.h"
#include "onvif/rtsp/rtsp_live.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Gives every stream object the same source, whatever channel or flags are asked for: a default
// stream_source with only the port parsed from the URL filled in.
class Owner : public kq_onvifs::stream_owner
{
public:
    explicit Owner(std::string port) : m_port(std::move(port)) {}
    void read_stream_source(int, int, bool, kq_onvifs::stream_source& out) override
    {
        out = kq_onvifs::stream_source();
        out.port = m_port;
    }

private:
    std::string m_port;
};

// Per-stream state handed to the callbacks as user data; lock, changed and done point at main's
// shared ones, and target is the --frames count.
struct Counter
{
    clock_type::time_point started;
    clock_type::time_point first;
    long frames = 0;  // video pictures; on the worker only
    std::uint64_t last_pts = 0;
    std::vector<int> statuses;  // on the worker only
    std::mutex* lock = nullptr;
    std::condition_variable* changed = nullptr;
    long* done = nullptr;
    long target = 0;
};

void KQ_CALL OnData(const char* frame, int, void* user)
{
    auto* c = static_cast<Counter*>(user);
    // Null frames and frames with 'A' in their fifth byte are never counted as pictures.
    if (frame == nullptr || frame[4] == 'A') {
        return;
    }
    // A picture may come in several frames (one per slice): pictures are told by their time.
    std::uint64_t pts = 0;
    // Eight bytes at offset 24, in host byte order; memcpy avoids an unaligned read.
    std::memcpy(&pts, frame + 24, sizeof pts);
    // The frames > 0 test makes the first frame always count, even when its stamp equals the
    // initial zero.
    if (c->frames > 0 && pts == c->last_pts) {
        return;
    }
    c->last_pts = pts;
    // Post-increment: only the first counted picture stamps the first-data time.
    if (c->frames++ == 0) {
        c->first = clock_type::now();
    }
    // Equality is reached once, so each stream adds exactly one to done; with --frames 500 the
    // 500th picture does it, and later pictures still raise frames.
    if (c->frames == c->target) {
        std::lock_guard<std::mutex> hold(*c->lock);
        ++*c->done;
        c->changed->notify_all();
    }
}

void KQ_CALL OnStatus(int code, void* user)
{
    auto* c = static_cast<Counter*>(user);
    // Keeps at most the first 64 status codes.
    if (c->statuses.size() < 64) {
        c->statuses.push_back(code);
    }
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    int streams = 16;
    long frames = 500;
    double timeout = 60;
    std::string url;
    // Any argument that is not a known flag becomes the URL, so the last such argument wins.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--streams" && i + 1 < argc) {
            streams = std::atoi(argv[++i]);
        } else if (arg == "--frames" && i + 1 < argc) {
            frames = std::atol(argv[++i]);
        } else if (arg == "--timeout" && i + 1 < argc) {
            timeout = std::atof(argv[++i]);
        } else {
            url = arg;
        }
    }
    const size_t colon = url.rfind(':');
    const size_t slash = url.find('/', colon == std::string::npos ? 0 : colon);
    if (streams < 1 || frames < 1 || colon == std::string::npos || slash == std::string::npos) {
        std::fprintf(stderr, "usage: bench_rtsp_streams --streams N --frames F --timeout S "
                             "rtsp://host:port/path\n");
        return 2;
    }
    // The allocator is set up before any stream object exists.
    kq_buffer::allocator::instance().init();
    auto owner = std::make_shared<Owner>(url.substr(colon + 1, slash - colon - 1));
    std::mutex lock;
    std::condition_variable changed;
    long done = 0;
    // Sized once and never grown, so the addresses given as user data stay valid.
    std::vector<Counter> counters(static_cast<size_t>(streams));
    std::vector<std::shared_ptr<kq_onvifs::rtsp_base>> objects;
    const double cpu_before = CpuSeconds();
    const clock_type::time_point wall_before = clock_type::now();
    for (int i = 0; i < streams; ++i) {
        Counter& c = counters[size_t(i)];
        c.lock = &lock;
        c.changed = &changed;
        c.done = &done;
        c.target = frames;
        kq_onvifs::preview_param param;
        std::memset(&param, 0, sizeof param);
        param.channel = i % 100;
        param.data_callback = &OnData;
        param.status_callback = &OnStatus;
        param.user_data = &c;
        objects.push_back(kq_onvifs::make_rtsp_live(owner, i));
        // Stamped just before the start call, so the first-data time includes the start itself.
        c.started = clock_type::now();
        objects.back()->start_rtsp_live(&param, url.c_str());
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        // Ends when every stream reached its target or at the timeout; the result is ignored,
        // since the counters decide the outcome.
        changed.wait_for(hold, std::chrono::duration<double>(timeout),
                         [&] { return done == streams; });
    }
    for (auto& o : objects) {
        o->stop();
    }
    // Counters are read once the worker has run everything posted before the stops.
    std::promise<void> drained;
    hl::strand::basic<hl::strand::__global_tag>().post([&drained] { drained.set_value(); });
    drained.get_future().wait();
    const double cpu = CpuSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(clock_type::now() - wall_before).count();
    long total = 0;
    double first_sum = 0;
    double first_max = 0;
    int started = 0;
    for (const Counter& c : counters) {
        total += c.frames;
        if (c.frames > 0) {
            const double ms =
                std::chrono::duration<double, std::milli>(c.first - c.started).count();
            first_sum += ms;
            first_max = std::max(first_max, ms);
            ++started;
        }
    }
    // Video time assumes 25 pictures per second: 16 streams of 500 pictures make 8000 pictures,
    // 320 s, and cpu_per_stream_s is the CPU divided by that.
    const double stream_seconds = double(total) / 25.0;
    rusage usage{};
    // On Linux, ru_maxrss is the peak resident size in kilobytes.
    getrusage(RUSAGE_SELF, &usage);
    std::string statuses;
    // Only the first stream's codes are reported, comma-separated.
    for (const int code : counters.front().statuses) {
        statuses += (statuses.empty() ? "" : ",") + std::to_string(code);
    }
    std::printf("{\"streams\": %d, \"playing\": %d, \"frames\": %ld, \"cpu_s\": %.3f, "
                "\"wall_s\": %.3f, \"cpu_per_stream_s\": %.5f, \"first_ms_mean\": %.1f, "
                "\"first_ms_max\": %.1f, \"max_rss_kb\": %ld, \"statuses\": \"%s\"}\n",
                streams, started, total, cpu, wall, stream_seconds > 0 ? cpu / stream_seconds : 0.0,
                started > 0 ? first_sum / started : 0.0, first_max, long(usage.ru_maxrss),
                statuses.c_str());
    std::fflush(stdout);
    // _Exit skips destructors and exit handlers; the status is 0 only when every stream delivered
    // at least one picture, not necessarily its target.
    std::_Exit(started == streams ? 0 : 1);
}
