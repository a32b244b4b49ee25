// Counts, with mincore, the resident pages of the library's frame arena: right after KQOnvifInit,
// then after a live stream by URL from 127.0.0.1:<port> has delivered <frames> frames. The arena
// is the one anonymous read-write mapping of 32 MiB on a 2-MiB boundary; the frames' addresses
// must fall inside it. Prints "pages P init R frames R inside 0|1" and ends; exit status 0 once
// the frames came. A process of its own, so that it starts with a fresh library.
//
//   rtsp_arena_probe <port> <frames>

#include "onvif/KQOnvifs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uintptr_t kArenaSize = 33554432;
constexpr std::uintptr_t kHugePage = 2097152;

struct Span
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Every anonymous private read-write mapping of the arena's size and alignment.
std::vector<Span> ArenaCandidates()
{
    std::vector<Span> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        const std::size_t dash = range.find('-');
        if (dash == std::string::npos || perms != "rw-p" || inode != "0" || !path.empty()) {
            continue;
        }
        Span span;
        span.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        span.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (span.end - span.begin == kArenaSize && span.begin % kHugePage == 0) {
            found.push_back(span);
        }
    }
    return found;
}

long ResidentPages(const Span& span)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> vector((span.end - span.begin + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(span.begin), span.end - span.begin, vector.data()) != 0) {
        return -1;
    }
    long resident = 0;
    for (const unsigned char v : vector) {
        resident += v & 1;
    }
    return resident;
}

// Written on the library's callback worker, read by main under the lock.
struct Frames
{
    std::mutex lock;
    std::condition_variable came;
    long wanted = 0;
    long count = 0;
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t highest = 0;
};

void KQ_CALL OnData(const char* frame, int length, void* user)
{
    auto* frames = static_cast<Frames*>(user);
    if (frame == nullptr || length <= 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(frames->lock);
    const auto at = reinterpret_cast<std::uintptr_t>(frame);
    frames->lowest = std::min(frames->lowest, at);
    frames->highest = std::max(frames->highest, at + std::uintptr_t(length));
    if (++frames->count == frames->wanted) {
        frames->came.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    Frames frames;
    frames.wanted = std::atol(argv[2]);
    if (frames.wanted < 1) {
        return 2;
    }
    KQOnvifInit();
    const std::vector<Span> candidates = ArenaCandidates();
    if (candidates.size() != 1) {
        std::printf("arena mappings found: %zu\n", candidates.size());
        return 1;
    }
    const Span arena = candidates.front();
    const long pages = long(arena.end - arena.begin) / sysconf(_SC_PAGESIZE);
    const long at_init = ResidentPages(arena);

    kq_onvifs::rtsp_live_param live{};
    live.url = "rtsp://127.0.0.1/live";
    live.port = static_cast<uint16_t>(std::atoi(argv[1]));
    live.user_name = "admin";
    live.password = "-";
    live.channel = 1;
    live.data_callback = &OnData;
    live.user_data = &frames;
    kq_onvifs::device_handle* handle = KQOnvifStartRtspLive(&live);
    bool came = false;
    {
        std::unique_lock<std::mutex> hold(frames.lock);
        came = frames.came.wait_for(hold, std::chrono::seconds(60),
                                    [&] { return frames.count >= frames.wanted; });
    }
    const long after_frames = ResidentPages(arena);
    bool inside = false;
    {
        std::lock_guard<std::mutex> hold(frames.lock);
        inside = frames.lowest >= arena.begin && frames.highest <= arena.end;
    }
    std::printf("pages %ld init %ld frames %ld inside %d\n", pages, at_init, after_frames,
                inside ? 1 : 0);
    std::fflush(stdout);
    // The stream still plays: end without tearing it down under its threads.
    (void)handle;
    std::_Exit(came && handle != nullptr ? 0 : 1);
}
