// Plays live streams from 127.0.0.1:<port> through stream objects and leaves the program while
// they play, without stopping them: half are still held by static storage, half never released.
// The exit status is the program's own: 0 once every stream delivered frames, else 1.

#include "onvif/buffer/allocator.h"
#include "onvif/rtsp/rtsp_live.h"
#include "tests/unit/rtsp/LoopbackOwner.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> frames[4];

void KQ_CALL OnData(const char* frame, int, void* user)
{
    if (frame != nullptr) {
        static_cast<std::atomic<int>*>(user)->fetch_add(1);
    }
}

std::vector<std::shared_ptr<kq_onvifs::rtsp_base>> held;
// Never released; reachable through this pointer only.
auto* const kept = new std::vector<std::shared_ptr<kq_onvifs::rtsp_base>>;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    kq_buffer::allocator::instance().init();
    auto owner = std::make_shared<kq_rtsp_test::LoopbackOwner>();
    owner->port = argv[1];
    for (int i = 0; i < 4; ++i) {
        auto stream = kq_onvifs::make_rtsp_live(owner, 1);
        kq_onvifs::preview_param param;
        std::memset(&param, 0, sizeof param);
        param.channel = i;
        param.data_callback = &OnData;
        param.user_data = &frames[i];
        stream->start_rtsp_live(&param, "rtsp://127.0.0.1/live");
        if (i % 2 == 0) {
            held.push_back(stream);
        } else {
            kept->push_back(stream);
        }
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < give_up) {
        // The library's worker bumps the frame counters with no signal: poll under the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        all = true;
        for (const auto& n : frames) {
            all = all && n.load() >= 10;
        }
    }
    return all ? 0 : 1;
}
