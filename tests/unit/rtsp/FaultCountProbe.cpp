// Plays one live stream from 127.0.0.1:<port> through a stream object and counts the page faults
// the process's threads take while it receives <frames> frames after <warm-up> frames. Prints
// "frames F faults N huge-kb H" and ends (H: the frame arena's memory on huge pages at the end);
// exit status 0 once the frames came. A process of its own, so that nothing else of a test adds
// to the count.
//
//   rtsp_fault_probe <port> <warm-up> <frames> offered|small
//
// "small" keeps the process on 4-KiB pages (transparent huge pages disabled for it), whatever
// the system offers; "offered" takes what the system gives.
//
// The faults are the kernel's software counter of minor faults, one counter per thread that
// runs when the probe starts, each inherited by the threads started after it. Unlike getrusage,
// it leaves out the pages the library makes resident ahead of its writers (those are put in
// place by the kernel on the library's request, not by a fault of a thread), and counts every
// fault a thread takes on a page not yet there.

#include "onvif/buffer/allocator.h"
#include "onvif/rtsp/rtsp_live.h"
#include "tests/unit/rtsp/LoopbackOwner.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The minor faults of every thread of the process, and of every thread started after.
class FaultCounter
{
public:
    // False when the kernel refuses a counter (no counting is possible then).
    bool Open()
    {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr) {
            return false;
        }
        bool ok = true;
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            perf_event_attr attr;
            std::memset(&attr, 0, sizeof attr);
            attr.size = sizeof attr;
            attr.type = PERF_TYPE_SOFTWARE;
            attr.config = PERF_COUNT_SW_PAGE_FAULTS_MIN;
            attr.inherit = 1;
            const long fd = syscall(SYS_perf_event_open, &attr, std::atoi(entry->d_name), -1, -1,
                                    PERF_FLAG_FD_CLOEXEC);
            if (fd < 0) {
                std::printf("perf_event_open: %s\n", std::strerror(errno));
                ok = false;
                break;
            }
            m_fds.push_back(static_cast<int>(fd));
        }
        closedir(tasks);
        return ok && !m_fds.empty();
    }

    long Read() const
    {
        long total = 0;
        for (const int fd : m_fds) {
            std::uint64_t count = 0;
            if (read(fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
                return -1;
            }
            total += static_cast<long>(count);
        }
        return total;
    }

private:
    std::vector<int> m_fds;
};

FaultCounter g_faults;

// The kilobytes of the mapping that starts at `begin` that lie on huge pages.
long HugeKilobytes(const void* begin)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2) {
            inside = from == reinterpret_cast<std::uintptr_t>(begin);
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1) {
            return kb;
        }
    }
    return -1;
}

// Touched on the stream objects' one worker only, but for the end.
struct Count
{
    long warm_up = 0;
    long measured = 0;
    long frames = 0;
    long faults_at_start = 0;
    long faults = 0;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

void KQ_CALL OnData(const char* frame, int, void* user)
{
    auto* count = static_cast<Count*>(user);
    if (frame == nullptr || count->finished) {
        return;
    }
    ++count->frames;
    if (count->frames == count->warm_up) {
        count->faults_at_start = g_faults.Read();
    } else if (count->frames == count->warm_up + count->measured) {
        const long faults = g_faults.Read() - count->faults_at_start;
        std::lock_guard<std::mutex> hold(count->lock);
        count->faults = faults;
        count->finished = true;
        count->done.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        return 2;
    }
    const std::string pages = argv[4];
    if (pages == "small") {
        // Before the arena's first page is touched; held by every thread of the process.
        if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
            std::printf("PR_SET_THP_DISABLE: %s\n", std::strerror(errno));
            return 1;
        }
    } else if (pages != "offered") {
        return 2;
    }
    if (!g_faults.Open()) {
        return 1;
    }
    kq_buffer::allocator& arena = kq_buffer::allocator::instance();
    arena.init();
    auto owner = std::make_shared<kq_rtsp_test::LoopbackOwner>();
    owner->port = argv[1];
    Count count;
    count.warm_up = std::atol(argv[2]);
    count.measured = std::atol(argv[3]);
    if (count.warm_up < 1 || count.measured < 1) {
        return 2;
    }
    auto stream = kq_onvifs::make_rtsp_live(owner, 1);
    kq_onvifs::preview_param param;
    std::memset(&param, 0, sizeof param);
    param.channel = 1;
    param.data_callback = &OnData;
    param.user_data = &count;
    stream->start_rtsp_live(&param, "rtsp://127.0.0.1/live");
    std::unique_lock<std::mutex> hold(count.lock);
    const bool finished =
        count.done.wait_for(hold, std::chrono::seconds(120), [&] { return count.finished; });
    std::printf("frames %ld faults %ld huge-kb %ld\n", finished ? count.measured : 0L, count.faults,
                HugeKilobytes(arena.begin()));
    std::fflush(stdout);
    // The stream still plays: end without tearing it down under its threads.
    std::_Exit(finished ? 0 : 1);
}
