#include "onvif/rtsp/rtsp_live.h"

#include <cstring>

namespace kq_onvifs {
namespace {

rtsp_live::call blank_call(rtsp_live::call_kind kind)
{
    rtsp_live::call made;
    made.kind = kind;
    std::memset(&made.preview, 0, sizeof made.preview);
    std::memset(&made.playback, 0, sizeof made.playback);
    made.command = 0;
    return made;
}

}  // namespace

rtsp_live::rtsp_live(std::weak_ptr<device> owner, int index)
    : m_device(std::move(owner)), m_index(index)
{
}

rtsp_live::~rtsp_live() = default;

void rtsp_live::record(call made, bool start)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(made));
    if (start) {
        m_running = true;
    }
}

void rtsp_live::play_record_by_time(const playback_param* param, const char* url)
{
    call made = blank_call(call_kind::play_record_by_time);
    if (param != nullptr) {
        made.playback = *param;
    }
    made.url = url != nullptr ? url : "";
    record(std::move(made), param != nullptr && url != nullptr);
}

void rtsp_live::start_rtsp_live(const preview_param* param, const char* url)
{
    call made = blank_call(call_kind::start_rtsp_live);
    if (param != nullptr) {
        made.preview = *param;
    }
    made.url = url != nullptr ? url : "";
    record(std::move(made), param != nullptr && url != nullptr);
}

void rtsp_live::start_preview(const preview_param* param)
{
    call made = blank_call(call_kind::start_preview);
    if (param != nullptr) {
        made.preview = *param;
    }
    record(std::move(made), param != nullptr);
}

void rtsp_live::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_calls.push_back(blank_call(call_kind::stop));
}

int rtsp_live::set_command(int command)
{
    call made = blank_call(call_kind::set_command);
    made.command = command;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(made));
    return m_running ? 1 : 0;
}

bool rtsp_live::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

std::vector<rtsp_live::call> rtsp_live::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::shared_ptr<rtsp_base> make_rtsp_live(std::weak_ptr<device> owner, int index)
{
    try {
        return std::make_shared<rtsp_live>(std::move(owner), index);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace kq_onvifs
