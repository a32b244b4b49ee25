// A program that runs streams (writers on the two-worker pool, readers on the live loop) and
// then either returns from main while they run ("return") or first ends the streaming threads
// and checks that none is left ("release": exit 3 when any thread but those that ran before
// main, less the live loop, remains).

#include "StreamRig.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    using namespace buffer_test;
    const bool release = argc > 1 && std::strcmp(argv[1], "release") == 0;
    // Before main: the live loop (and a sanitizer's own thread, if any) besides this one.
    const int at_start = thread_count();
    const std::vector<fixture_frame> sizes = load_frame_sizes();
    if (sizes.empty()) {
        std::fprintf(stderr, "no frame-size fixture\n");
        return 2;
    }
    kq_buffer::allocator::instance().init();
    std::vector<std::shared_ptr<rig_writer>> writers;
    std::vector<std::shared_ptr<rig_reader>> readers;
    for (int s = 0; s < 4; ++s) {
        writers.push_back(std::make_shared<rig_writer>(s, sizes, 0));
        readers.push_back(std::make_shared<rig_reader>(s, 0));
        if (!writers.back()->open() || !readers.back()->open("probe")) {
            return 2;
        }
        readers.back()->start();
        writers.back()->start();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& r : readers) {
        if (r->delivered() == 0 || !r->fault().empty()) {
            std::fprintf(stderr, "reader: %u frames, %s\n", r->delivered(), r->fault().c_str());
            return 4;
        }
    }
    if (release) {
        const int running = thread_count();
        if (running != at_start + 2) {
            std::fprintf(
                stderr,
                "expected the two workers of the two-worker pool: %d threads, %d at start\n",
                running, at_start);
            return 5;
        }
        kq_buffer::stop_threads();
        const int left = thread_count();
        std::printf("threads at start %d, after the stop %d\n", at_start, left);
        return left == at_start - 1 ? 0 : 3;
    }
    return 0;  // the streams are still running
}
