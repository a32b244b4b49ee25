// A program that runs streams (writers on the client pool, readers on the live loop) and
// then either returns from main while they run ("return"), or first ends the runtime and checks
// that none of its threads is left ("release": exit 3 when any thread but those that ran before
// main, less the live loop, remains), or ends it, starts it again and checks that the streams
// made before the stop and new ones all deliver, then ends it once more ("restart": exit 6 when
// a stream stays silent after the start, 3 or 5 for a wrong thread count).

#include "StreamRig.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace buffer_test;

struct streams
{
    std::vector<std::shared_ptr<rig_writer>> writers;
    std::vector<std::shared_ptr<rig_reader>> readers;
};

bool open_streams(streams& s, int first, int count, const std::vector<fixture_frame>& sizes)
{
    for (int i = first; i < first + count; ++i) {
        s.writers.push_back(std::make_shared<rig_writer>(i, sizes, 0));
        s.readers.push_back(std::make_shared<rig_reader>(i, 0));
        if (!s.writers.back()->open() || !s.readers.back()->open("probe")) {
            return false;
        }
        s.readers.back()->start();
        s.writers.back()->start();
    }
    return true;
}

// Waits until `done` holds, for at most 30 s.
bool wait_until(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // The threads counted here give no signal when they end: poll under the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True once every reader has taken `more` frames beyond what it had at the call, without fault.
bool all_deliver(const streams& s, std::uint32_t more)
{
    std::vector<std::uint32_t> from;
    for (const auto& r : s.readers) {
        from.push_back(r->delivered());
    }
    const bool delivered = wait_until([&] {
        for (std::size_t i = 0; i < s.readers.size(); ++i) {
            if (s.readers[i]->delivered() < from[i] + more) {
                return false;
            }
        }
        return true;
    });
    for (const auto& r : s.readers) {
        if (!r->fault().empty()) {
            std::fprintf(stderr, "reader: %s\n", r->fault().c_str());
            return false;
        }
    }
    if (!delivered) {
        std::fprintf(stderr, "a stream stayed silent\n");
    }
    return delivered;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "return";
    // Before main: the live loop (and a sanitizer's own thread, if any) besides this one.
    const int at_start = thread_count();
    const std::vector<fixture_frame> sizes = load_frame_sizes();
    if (sizes.empty()) {
        std::fprintf(stderr, "no frame-size fixture\n");
        return 2;
    }
    kq_buffer::allocator::instance().init();
    streams before;
    if (!open_streams(before, 0, 4, sizes)) {
        return 2;
    }
    if (!all_deliver(before, 1)) {
        return 4;
    }
    if (mode == "return") {
        return 0;  // the streams are still running
    }
    const int running = thread_count();
    if (running != at_start + 1) {
        std::fprintf(stderr,
                     "expected the one worker of the client pool: %d threads, %d at start\n",
                     running, at_start);
        return 5;
    }
    kq_onvifs::runtime::stop();
    const int left = thread_count();
    std::printf("threads at start %d, after the stop %d\n", at_start, left);
    if (left != at_start - 1) {
        return 3;
    }
    if (mode != "restart") {
        return 0;
    }
    // The start brings the pool back and starts the main loop besides.
    if (!kq_onvifs::runtime::start() || thread_count() != running + 1) {
        std::fprintf(stderr, "after the start: %d threads, %d before the stop\n", thread_count(),
                     running);
        return 5;
    }
    // The streams of before the stop go on, and new ones play beside them.
    streams after;
    if (!open_streams(after, 4, 4, sizes)) {
        return 2;
    }
    if (!all_deliver(before, 20) || !all_deliver(after, 20)) {
        return 6;
    }
    kq_onvifs::runtime::stop();
    std::printf("after the second stop %d\n", thread_count());
    return thread_count() == at_start - 1 ? 0 : 3;
}
