#include "onvif/rtsp/message_reader.h"

#include "onvif/rtsp/session_state.h"
#include "onvif/rtsp/stream_handler.h"
#include "onvif/rtsp/text_utils.h"

#include <algorithm>
#include <cstring>

namespace rtsp {
namespace client {

namespace {

// Position of the first "\r\n\r\n" in data/size, or size when there is none.
std::size_t find_empty_line(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
            return i;
        }
    }
    return size;
}

// Drops the bytes before the first "RTSP/1.0 " of data/end (all but a tail that may begin one
// when there is none, `found` then clear) and gives the length left.
std::size_t skip_to_answer(std::uint8_t* data, std::size_t end, bool& found)
{
    static const char kAnswer[] = "RTSP/1.0 ";
    const std::size_t length = sizeof kAnswer - 1;
    for (std::size_t i = 0; i + length <= end; ++i) {
        if (std::memcmp(data + i, kAnswer, length) == 0) {
            if (i != 0) {
                std::memmove(data, data + i, end - i);
            }
            found = true;
            return end - i;
        }
    }
    found = false;
    const std::size_t keep = std::min(end, length - 1);
    std::memmove(data, data + end - keep, keep);
    return keep;
}

// Length of the whole answer (head and Content-Length body) at the start of data/end.
std::size_t answer_length(const char* data, std::size_t end)
{
    const std::size_t empty_line = find_empty_line(data, end);
    if (empty_line == end) {
        return end;
    }
    const std::size_t head = empty_line + 4;
    return std::min(end, head + content_length(data, head, kMaxReceiveBuffer));
}

read_action go_on(read_step step, std::size_t valid)
{
    read_action action;
    action.step = step;
    action.valid = valid;
    return action;
}

read_action read_at(std::size_t at)
{
    read_action action;
    action.at = at;
    return action;
}

read_action fail(error_type error)
{
    read_action action;
    action.step = read_step::fail;
    action.error = error;
    return action;
}

// A paused session reads again from the buffer's start for as long as its reads bring bytes.
read_action read_again_if(std::size_t bytes)
{
    read_action action;
    action.step = bytes > 0 ? read_step::read : read_step::idle;
    return action;
}

}  // namespace

read_phase read_phase_of(int step, bool resuming)
{
    switch (step) {
    case step_paused: return read_phase::paused;
    case step_streaming: return read_phase::streaming;
    case step_heartb: return resuming ? read_phase::resume_play : read_phase::play;
    case step_streamrdy: return read_phase::play;
    default: return read_phase::answers;
    }
}

bool awaits_answer(int kind)
{
    return kind != kind_get_parameter && kind != kind_pause;
}

bool reads_answer_after_write(int kind, read_phase phase)
{
    return awaits_answer(kind) && phase != read_phase::paused;
}

read_action next_read_action(session_state& session, read_phase phase, std::uint8_t* data,
                             std::size_t capacity, std::size_t position, std::size_t bytes,
                             response_scan& scan)
{
    std::size_t end = position + bytes;
    if (phase == read_phase::streaming) {
        return go_on(read_step::media, end);
    }
    // The answer must leave room for the zero byte put after it.
    if (end >= capacity) {
        return fail(error_type::response);
    }
    if (position == 0) {
        scan = response_scan();
    }
    const char* text = reinterpret_cast<const char*>(data);
    for (;;) {
        if (phase == read_phase::resume_play) {
            // What the paused session left unread is the tail of the stream before PAUSE, cut
            // anywhere: a resumed session starts at its PLAY answer.
            bool found = false;
            const std::size_t before = end;
            end = skip_to_answer(data, end, found);
            if (end != before) {
                scan = response_scan();
            }
            if (!found) {
                return read_at(end);
            }
        }
        switch (examine_response(text, end, capacity, scan)) {
        case response_verdict::need_more: return read_at(end);
        case response_verdict::too_large: return fail(error_type::response);
        case response_verdict::complete: {
            data[end] = 0;
            const int result = session.read_response(text, end);
            if (result < 0) {
                return fail(error_type::msgparse);
            }
            if (!session.check_cseq()) {
                if (phase != read_phase::resume_play) {
                    return fail(error_type::cseq);
                }
                // The answer to PAUSE, read by nobody before the hand-over: drop it.
                const std::size_t length = answer_length(text, end);
                std::memmove(data, data + length, end - length);
                end -= length;
                bytes = end;
                scan = response_scan();
                continue;
            }
            if (phase == read_phase::paused) {
                return read_again_if(bytes);
            }
            return go_on(read_step::answer, static_cast<std::size_t>(result));
        }
        case response_verdict::not_rtsp:
            if (phase == read_phase::paused) {
                read_action action = read_again_if(bytes);
                action.dump = end;
                return action;
            }
            if (phase == read_phase::answers) {
                return fail(error_type::msgparse);
            }
            return go_on(read_step::stream_start, end);
        }
        return fail(error_type::response);
    }
}

response_verdict examine_response(const char* data, std::size_t end, std::size_t capacity,
                                  response_scan& scan)
{
    if (end >= capacity) {
        return response_verdict::too_large;
    }
    static const char kStart[] = "RTSP";
    const std::size_t start = end < 4 ? end : 4;
    if (std::memcmp(data, kStart, start) != 0) {
        return response_verdict::not_rtsp;
    }
    if (end < 4) {
        return response_verdict::need_more;
    }
    if (scan.head_end == 0) {
        scan.head_end = find_head_end(data, end, scan.searched);
        if (scan.head_end == 0) {
            // A head that cannot end within the limit any more is refused now, not when its
            // empty line finally comes.
            return end >= kMessageHeadLimit ? response_verdict::too_large
                                            : response_verdict::need_more;
        }
        scan.body = content_length(data, scan.head_end, kMaxReceiveBuffer);
    }
    return scan.body > end - scan.head_end ? response_verdict::need_more
                                           : response_verdict::complete;
}

response_verdict examine_response(const char* data, std::size_t end, std::size_t capacity)
{
    response_scan scan;
    return examine_response(data, end, capacity, scan);
}

tunnel_head_verdict examine_tunnel_head(const char* data, std::size_t size,
                                        std::size_t& head_length)
{
    head_length = 0;
    const std::size_t scan = size < kTunnelHeadLimit ? size : kTunnelHeadLimit;
    const std::size_t empty_line = find_empty_line(data, scan);
    if (empty_line == scan) {
        return size >= kTunnelHeadLimit ? tunnel_head_verdict::too_long
                                        : tunnel_head_verdict::need_more;
    }
    // Status line: "HTTP/" version, blanks, the code 200, then a blank or the line end.
    static const char kVersion[] = "HTTP/";
    if (empty_line < 5 || std::memcmp(data, kVersion, 5) != 0) {
        return tunnel_head_verdict::refused;
    }
    std::size_t i = 5;
    while (i < empty_line && data[i] != ' ' && data[i] != '\r') {
        ++i;
    }
    if (i >= empty_line || data[i] != ' ') {
        return tunnel_head_verdict::refused;
    }
    while (i < empty_line && data[i] == ' ') {
        ++i;
    }
    if (i + 3 > empty_line || std::memcmp(data + i, "200", 3) != 0 ||
        (data[i + 3] != ' ' && data[i + 3] != '\r')) {
        return tunnel_head_verdict::refused;
    }
    head_length = empty_line + 4;
    return tunnel_head_verdict::accepted;
}

}  // namespace client
}  // namespace rtsp
