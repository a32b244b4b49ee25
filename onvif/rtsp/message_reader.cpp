#include "onvif/rtsp/message_reader.h"

#include "onvif/rtsp/stream_handler.h"
#include "onvif/rtsp/text_utils.h"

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

}  // namespace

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
