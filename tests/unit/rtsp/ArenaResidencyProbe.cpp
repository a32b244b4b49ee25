// Counts, with mincore, the resident pages of the library's frame arena: right after KQOnvifInit;
// after a live stream started to a closed port of 127.0.0.1 has reported that its session
// ended; then after a live stream by URL from 127.0.0.1:<port> has delivered <frames> frames.
// The arena is the one anonymous read-write mapping of 32 MiB on a 2-MiB boundary; the frames'
// addresses must fall inside it. Prints
//   "pages P init R closed R frames R reach B covered 0|1 inside 0|1"
// (B: the bytes from the arena's start to the end of the highest frame; covered: every page
// the frames lie on is resident) and ends; exit status 0 once the frames came. A process of its
// own, so that it starts with a fresh library.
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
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

// The resident pages of [begin, end), begin on a page boundary.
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

// A port of 127.0.0.1 that refuses connections for as long as the socket is held: bound, never
// listening. -1 on failure.
int BindClosedPort(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The statuses of the stream to the closed port, written on the library's callback worker.
struct Statuses
{
    std::mutex lock;
    std::condition_variable came;
    std::vector<int> codes;
};

void KQ_CALL OnStatus(int code, void* user)
{
    auto* statuses = static_cast<Statuses*>(user);
    std::lock_guard<std::mutex> hold(statuses->lock);
    statuses->codes.push_back(code);
    statuses->came.notify_all();
}

constexpr int kSessionEnded = 203;

// Written on the library's callback worker, read by main under the lock. The arena is measured
// on that worker as the last frame counted comes, so that the writer is at most the frames in
// flight ahead of the frames counted.
struct Frames
{
    std::mutex lock;
    std::condition_variable came;
    Span arena;
    long wanted = 0;
    long count = 0;
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t highest = 0;
    long resident = -1;
};

void KQ_CALL OnData(const char* frame, int length, void* user)
{
    auto* frames = static_cast<Frames*>(user);
    if (frame == nullptr || length <= 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(frames->lock);
    if (frames->count >= frames->wanted) {
        return;  // the stream plays on: the frames counted are the first ones
    }
    const auto at = reinterpret_cast<std::uintptr_t>(frame);
    frames->lowest = std::min(frames->lowest, at);
    frames->highest = std::max(frames->highest, at + std::uintptr_t(length));
    if (++frames->count == frames->wanted) {
        frames->resident = ResidentPages(frames->arena);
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

    // A start that never reaches a server: its stream opens, its session ends.
    int closed_port = 0;
    const int closed_fd = BindClosedPort(closed_port);
    if (closed_fd < 0) {
        std::printf("no closed port\n");
        return 1;
    }
    Statuses statuses;
    kq_onvifs::rtsp_live_param to_closed{};
    to_closed.url = "rtsp://127.0.0.1/live";
    to_closed.port = static_cast<uint16_t>(closed_port);
    to_closed.user_name = "admin";
    to_closed.password = "-";
    to_closed.channel = 2;
    to_closed.status_callback = &OnStatus;
    to_closed.user_data = &statuses;
    kq_onvifs::device_handle* closed = KQOnvifStartRtspLive(&to_closed);
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(statuses.lock);
        ended = statuses.came.wait_for(hold, std::chrono::seconds(60), [&] {
            return std::find(statuses.codes.begin(), statuses.codes.end(), kSessionEnded) !=
                   statuses.codes.end();
        });
    }
    const long after_closed = ResidentPages(arena);
    if (closed == nullptr || !ended) {
        std::printf("the start to the closed port %s\n",
                    closed == nullptr ? "was refused" : "reported no end");
        return 1;
    }
    KQOnvifStopRtspLive(&closed);
    close(closed_fd);

    kq_onvifs::rtsp_live_param live{};
    live.url = "rtsp://127.0.0.1/live";
    live.port = static_cast<uint16_t>(std::atoi(argv[1]));
    live.user_name = "admin";
    live.password = "-";
    live.channel = 1;
    live.data_callback = &OnData;
    live.user_data = &frames;
    {
        std::lock_guard<std::mutex> hold(frames.lock);
        frames.arena = arena;
    }
    kq_onvifs::device_handle* handle = KQOnvifStartRtspLive(&live);
    bool came = false;
    {
        std::unique_lock<std::mutex> hold(frames.lock);
        came = frames.came.wait_for(hold, std::chrono::seconds(60),
                                    [&] { return frames.count >= frames.wanted; });
    }
    long after_frames = -1;
    bool inside = false;
    Span taken;
    {
        std::lock_guard<std::mutex> hold(frames.lock);
        after_frames = frames.resident;
        inside = frames.lowest >= arena.begin && frames.highest <= arena.end;
        taken.begin = frames.lowest;
        taken.end = frames.highest;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    bool covered = false;
    if (inside) {
        taken.begin -= taken.begin % page;
        covered = ResidentPages(taken) == long((taken.end - taken.begin + page - 1) / page);
    }
    std::printf("pages %ld init %ld closed %ld frames %ld reach %lu covered %d inside %d\n", pages,
                at_init, after_closed, after_frames,
                inside ? static_cast<unsigned long>(taken.end - arena.begin) : 0UL, covered ? 1 : 0,
                inside ? 1 : 0);
    std::fflush(stdout);
    // The stream still plays: end without tearing it down under its threads.
    (void)handle;
    std::_Exit(came && handle != nullptr ? 0 : 1);
}
