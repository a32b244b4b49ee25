// The depacketiser's cost per RTP packet on a 60-s 1080p25 H.264 stream of about 7 Mbit/s, next
// to GStreamer (filesrc ! rtpstreamdepay ! rtph264depay ! fakesink) on the same packets in
// RFC 4571 framing, in the same run.
//
// At start the stream is made in a scratch folder: ffmpeg codes lavfi testsrc2 with libx264, and
// gst-launch-1.0 payloads it with rtph264pay into rtpstreampay's framing, which is converted in
// memory to the interleaved framing a session receives. Nothing of it is kept.
//
// Rows:
// - Depacketise: the packets replayed from memory through process_packets in 64 KiB reads, as
//   the session feeds it (frames taken, kept bytes at the front); cpu_ns_per_packet.
// - GStreamerDepay: one gst-launch-1.0 run per iteration; the child's user and system CPU time
//   per packet (its start-up included).
// - Callgrind: the replay run once under valgrind --tool=callgrind, instructions per packet
//   (the replay's own copying of the reads included, as valgrind's memcpy counts it).

#include "onvif/rtsp/stream_handler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string g_dir;
std::string g_rfc4571;  // path of the RFC 4571 file
std::string g_stream;   // the same packets, interleaved
std::size_t g_packets = 0;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

void MakeStream()
{
    char pattern[] = "/tmp/kq-bench-rtsp-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("no scratch folder");
    }
    g_dir = pattern;
    const std::string es = g_dir + "/stream.h264";
    g_rfc4571 = g_dir + "/stream.rtp";
    Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
        "-t 60 -c:v libx264 -preset veryfast -b:v 7M -maxrate 7M -bufsize 7M -g 50 "
        "-pix_fmt yuv420p -f h264 " +
        es);
    Run("gst-launch-1.0 -q filesrc location=" + es +
        " ! h264parse ! rtph264pay ! "
        "rtpstreampay ! filesink location=" +
        g_rfc4571);
    const std::string framed = ReadFile(g_rfc4571);
    std::size_t pos = 0;
    while (pos + 2 <= framed.size()) {
        const std::size_t length =
            (std::size_t(std::uint8_t(framed[pos])) << 8) | std::uint8_t(framed[pos + 1]);
        if (pos + 2 + length > framed.size()) {
            break;
        }
        g_stream += '$';
        g_stream += '\0';
        g_stream.append(framed, pos, 2 + length);
        pos += 2 + length;
        ++g_packets;
    }
    std::remove(es.c_str());
}

// One replay as the session does it; returns the number of frames.
extern "C" __attribute__((noinline)) std::size_t kq_bench_replay()
{
    static std::vector<std::uint8_t> buffer(rtsp::client::kMaxReceiveBuffer);
    rtsp::client::media_info media;
    media.video_codec = "H264";
    rtsp::client::stream_handler handler(false);
    handler.set_media(media);
    std::vector<kq_buffer::frame_piece> pieces;
    bool taken = true;
    bool changed = false;
    std::size_t valid = 0;
    std::size_t fed = 0;
    std::size_t frames = 0;
    for (;;) {
        const int r = handler.process_packets(buffer.data(), valid, pieces, taken, changed);
        if (r < 0) {
            throw std::runtime_error("the depacketiser failed");
        }
        if (!pieces.empty()) {
            ++frames;
            benchmark::DoNotOptimize(pieces.data());
            pieces.clear();
            taken = true;
            continue;
        }
        taken = false;
        if (fed == g_stream.size()) {
            return frames;
        }
        std::size_t n = std::min<std::size_t>(65536, g_stream.size() - fed);
        n = std::min(n, buffer.size() - static_cast<std::size_t>(r));
        std::memcpy(buffer.data() + r, g_stream.data() + fed, n);
        fed += n;
        valid = static_cast<std::size_t>(r) + n;
    }
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Depacketise(benchmark::State& state)
{
    std::size_t frames = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        frames = kq_bench_replay();
        cpu += ProcessCpuSeconds() - before;
    }
    state.counters["packets"] = static_cast<double>(g_packets);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["cpu_ns_per_packet"] =
        cpu * 1e9 / (static_cast<double>(g_packets) * static_cast<double>(state.iterations()));
}

double ChildCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

void GStreamerDepay(benchmark::State& state)
{
    const std::string command =
        "gst-launch-1.0 -q filesrc location=" + g_rfc4571 +
        " ! 'application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=H264' ! "
        "rtpstreamdepay ! rtph264depay ! fakesink";
    double cpu = 0;
    for (auto _ : state) {
        const double before = ChildCpuSeconds();
        Run(command);
        cpu += ChildCpuSeconds() - before;
    }
    state.counters["packets"] = static_cast<double>(g_packets);
    state.counters["cpu_ns_per_packet"] =
        cpu * 1e9 / (static_cast<double>(g_packets) * static_cast<double>(state.iterations()));
}

void Callgrind(benchmark::State& state)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        state.SkipWithError("no path of the program");
        return;
    }
    self[n] = '\0';
    const std::string out = g_dir + "/callgrind.out";
    double instructions = 0;
    for (auto _ : state) {
        Run("valgrind --tool=callgrind --collect-atstart=no --toggle-collect=kq_bench_replay "
            "--callgrind-out-file=" +
            out + " " + self + " --replay-once " + g_rfc4571 + " >/dev/null 2>&1");
        const std::string text = ReadFile(out);
        const std::size_t at = text.find("\ntotals: ");
        const std::size_t summary = text.find("\nsummary: ");
        const std::size_t use = at != std::string::npos ? at + 9 : summary + 10;
        instructions = std::strtod(text.c_str() + use, nullptr);
    }
    state.counters["packets"] = static_cast<double>(g_packets);
    state.counters["instructions_per_packet"] = instructions / static_cast<double>(g_packets);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--replay-once") == 0) {
        // The run under callgrind: the packets of the given file, one replay.
        g_rfc4571 = argv[2];
        const std::string framed = ReadFile(g_rfc4571);
        for (std::size_t pos = 0; pos + 2 <= framed.size();) {
            const std::size_t length =
                (std::size_t(std::uint8_t(framed[pos])) << 8) | std::uint8_t(framed[pos + 1]);
            g_stream += '$';
            g_stream += '\0';
            g_stream.append(framed, pos, 2 + length);
            pos += 2 + length;
        }
        return kq_bench_replay() > 0 ? 0 : 1;
    }
    MakeStream();
    benchmark::RegisterBenchmark("Depacketise", Depacketise)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GStreamerDepay", GStreamerDepay)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Callgrind", Callgrind)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove((g_dir + "/callgrind.out").c_str());
    std::remove(g_rfc4571.c_str());
    rmdir(g_dir.c_str());
    return 0;
}
