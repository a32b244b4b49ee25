#pragma once

// The stream objects a device makes for its previews, live streams and playbacks. This version
// opens nothing: a stream remembers what it was asked to do, counts as started from a start until
// its stop, and answers commands only while started. The RTSP client and the frame buffer take
// its place behind the same interface.

#include "onvif/KQOnvifs.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kq_onvifs {

class device;

class rtsp_base : public std::enable_shared_from_this<rtsp_base>
{
public:
    virtual ~rtsp_base() = default;
    // Each start copies its record and text; the result is not used.
    virtual void play_record_by_time(const playback_param* param, const char* url) = 0;
    virtual void start_rtsp_live(const preview_param* param, const char* url) = 0;
    virtual void start_preview(const preview_param* param) = 0;
    // Stops the stream; a stopped stream may be stopped again. Any thread, also with the
    // device's mutex held.
    virtual void stop() = 0;
    // 1 when the stream runs, else 0.
    virtual int set_command(int command) = 0;
};

class rtsp_live : public rtsp_base
{
public:
    enum class call_kind { play_record_by_time, start_rtsp_live, start_preview, stop, set_command };
    struct call
    {
        call_kind kind;
        preview_param preview;
        playback_param playback;
        std::string url;
        int command;
    };

    rtsp_live(std::weak_ptr<device> owner, int index);
    ~rtsp_live() override;

    void play_record_by_time(const playback_param* param, const char* url) override;
    void start_rtsp_live(const preview_param* param, const char* url) override;
    void start_preview(const preview_param* param) override;
    void stop() override;
    int set_command(int command) override;

    int index() const { return m_index; }
    std::weak_ptr<device> owner() const { return m_device; }
    bool running() const;
    std::vector<call> calls() const;

private:
    void record(call made, bool start);

    std::weak_ptr<device> m_device;
    int m_index;
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::vector<call> m_calls;
};

// A new stream object of the device with its object id, seen by the device as its base.
std::shared_ptr<rtsp_base> make_rtsp_live(std::weak_ptr<device> owner, int index);

}  // namespace kq_onvifs
