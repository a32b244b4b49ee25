// Plays one live stream from 127.0.0.1:<port> through a stream object and counts, with
// getrusage, the minor page faults of the whole process while it receives <frames> frames after
// <warm-up> frames. Prints "frames F faults N" and ends; exit status 0 once the frames came.
// A process of its own, so that nothing else of a test adds to the count.
//
//   rtsp_fault_probe <port> <warm-up> <frames>

#include "onvif/buffer/allocator.h"
#include "onvif/rtsp/rtsp_live.h"
#include "tests/unit/rtsp/LoopbackOwner.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <sys/resource.h>

namespace {

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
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
        count->faults_at_start = MinorFaults();
    } else if (count->frames == count->warm_up + count->measured) {
        const long faults = MinorFaults() - count->faults_at_start;
        std::lock_guard<std::mutex> hold(count->lock);
        count->faults = faults;
        count->finished = true;
        count->done.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    kq_buffer::allocator::instance().init();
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
    std::printf("frames %ld faults %ld\n", finished ? count.measured : 0L, count.faults);
    std::fflush(stdout);
    // The stream still plays: end without tearing it down under its threads.
    std::_Exit(finished ? 0 : 1);
}
