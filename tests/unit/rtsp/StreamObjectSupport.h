#pragma once

// What the stream-object tests drive kq_onvifs::rtsp_live with: a device side of their own (the
// address, port, credentials and stream address it hands out), the caller's side that records
// every callback with the thread it ran on, and a probe through the one-worker pool.

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/frame.h"
#include "onvif/buffer/hl_strand.h"
#include "onvif/rtsp/rtsp_live.h"
#include "onvif/runtime/runtime.h"
#include "tests/unit/rtsp/PoolThreadsStop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kq_stream_test {

using StreamingThreadsStop = kq_rtsp_test::PoolThreadsStop;

inline void InitArena()
{
    static std::once_flag arena;
    std::call_once(arena, [] { kq_buffer::allocator::instance().init(); });
}

// Runs a probe on the one-worker pool and waits for it: everything posted there before has run.
// Returns the worker's thread id.
inline std::thread::id DrainWorker()
{
    std::promise<std::thread::id> ran;
    auto done = ran.get_future();
    hl::strand::basic<hl::strand::__global_tag>().post(
        [&ran] { ran.set_value(std::this_thread::get_id()); });
    return done.get();
}

class FakeOwner : public kq_onvifs::stream_owner
{
public:
    void read_stream_source(int channel, int stream_type, bool want_uri,
                            kq_onvifs::stream_source& out) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        out = source;
        out.uri = want_uri ? uri_of(channel, stream_type) : std::string();
        asked_uri += want_uri ? 1 : 0;
    }

    std::mutex mutex;
    kq_onvifs::stream_source source;
    std::function<std::string(int channel, int stream_type)> uri_of = [](int, int) {
        return std::string();
    };
    int asked_uri = 0;
};

// The caller's side of one stream: every callback in order ("201", "D" for a frame, "END" for
// the end-of-playback call), the frames' heads and payloads, and the threads the callbacks ran on.
class Caller
{
public:
    static void KQ_CALL OnData(const char* frame, int length, void* user)
    {
        auto* self = static_cast<Caller*>(user);
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->threads.insert(std::this_thread::get_id());
            if (frame == nullptr) {
                self->events.push_back(length == 0 ? "END" : "END?");
            } else if (length >= int(kq_buffer::frame_head_size)) {
                kq_buffer::frame_head head;
                std::memcpy(&head, frame, sizeof head);
                self->heads.push_back(head);
                self->payloads.emplace_back(frame + sizeof head, std::size_t(length) - sizeof head);
                self->lengths_ok &= head.length + sizeof head == std::size_t(length);
                if (self->events.empty() || self->events.back() != "D") {
                    self->events.push_back("D");
                }
                ++self->frames;
            }
            hook = self->on_data;
            self->changed.notify_all();
        }
        if (hook) {
            hook();
        }
    }
    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<Caller*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->threads.insert(std::this_thread::get_id());
        self->events.push_back(std::to_string(code));
        self->statuses.push_back(code);
        self->changed.notify_all();
    }

    kq_onvifs::preview_param Preview(int channel, int stream_type)
    {
        kq_onvifs::preview_param p;
        std::memset(&p, 0, sizeof p);
        p.channel = channel;
        p.stream_type = static_cast<std::uint8_t>(stream_type);
        p.data_callback = &OnData;
        p.status_callback = &OnStatus;
        p.user_data = this;
        return p;
    }
    kq_onvifs::playback_param Playback(int channel, int stream_type)
    {
        kq_onvifs::playback_param p;
        std::memset(&p, 0, sizeof p);
        p.channel = channel;
        p.stream_type = stream_type;
        p.data_callback = &OnData;
        p.status_callback = &OnStatus;
        p.user_data = this;
        return p;
    }

    // Waits until `done` holds (checked under the lock); false after a generous bound.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, done);
    }
    template <class T>
    T Copy(const T& field)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return field;
    }
    int Frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<int> statuses;
    std::vector<kq_buffer::frame_head> heads;
    std::vector<std::string> payloads;
    std::set<std::thread::id> threads;
    int frames = 0;
    bool lengths_ok = true;
    std::function<void()> on_data;  // called after each frame, outside the lock
};

inline std::shared_ptr<kq_onvifs::rtsp_live> MakeStream(const std::shared_ptr<FakeOwner>& owner,
                                                        bool fast = true)
{
    InitArena();
    auto made =
        std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(kq_onvifs::make_rtsp_live(owner, 9));
    if (made && fast) {
        rtsp::client::client_timing timing;
        timing.reconnect_delay = std::chrono::milliseconds(50);
        made->set_client_timing(timing);
    }
    return made;
}

// NAL units of an Annex B stream, without start codes or trailing zero bytes.
inline std::vector<std::string> NalUnits(const std::string& data)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
        }
    }
    std::vector<std::string> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        while (k + 1 < starts.size() && end > starts[k] && data[end - 1] == 0) {
            --end;
        }
        units.push_back(data.substr(starts[k], end - starts[k]));
    }
    return units;
}

// The picture units of an H.264 or H.265 stream: parameter sets and access-unit delimiters left
// out (the frames repeat the stream's sets ahead of each key picture).
inline std::vector<std::string> PictureUnits(const std::vector<std::string>& units, bool h265)
{
    std::vector<std::string> out;
    for (const std::string& unit : units) {
        if (unit.empty()) {
            continue;
        }
        const int type = h265 ? (std::uint8_t(unit[0]) >> 1) & 0x3F : std::uint8_t(unit[0]) & 0x1F;
        const bool parameter_set = h265 ? type >= 32 && type <= 35 : type >= 7 && type <= 9;
        if (!parameter_set) {
            out.push_back(unit);
        }
    }
    return out;
}

}  // namespace kq_stream_test
