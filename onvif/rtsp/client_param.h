#pragma once

// The start record of an RTSP client and the values a session reports to its owner.

#include "onvif/rtsp/media_info.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kq_buffer {
class writer;
}

namespace rtsp {
namespace client {

// frame_too_large: the session ended on a video frame that the receive buffer cannot hold.
enum class connect_state { ready = 0, needmd5 = 1, usrpsw = 2, other = 3, frame_too_large = 4 };

enum class error_type {
    send = 0,
    msgparse = 1,
    stmparse = 2,
    neterr = 3,
    timeout = 4,
    cseq = 5,
    response = 6,
    usrpsw = 7,
    bfuseup = 8,
    needmd5 = 9,
    outside = 10,
    bigframe = 11  // a video frame outgrew the receive buffer's maximum
};

// Values of client_param::transport.
enum transport_kind : int32_t { transport_tcp = 0, transport_http = 1, transport_https = 2 };

struct client_param
{
    std::string host;
    std::string port;  // decimal, such as "554"
    std::string path;  // path and query after the port, starting with "/"
    std::string user;
    std::string password;
    int32_t transport = transport_tcp;
    uint8_t frame_rate = 25;
    uint8_t channel = 0;
    uint8_t stream_type = 0;
    uint8_t audio = 1;
    uint8_t md5_swh = 1;  // set: MD5 digest answered; clear: only SHA-256 digest
    void* user_data = nullptr;
    std::shared_ptr<std::function<void(connect_state)>> on_connect_state;
    std::shared_ptr<std::function<void(const stream_param&)>> on_stream_param;
    kq_buffer::writer* writer = nullptr;       // receives every frame; may be empty
    kq_buffer::writer* talk_writer = nullptr;  // two-way-talk audio; nothing is written to it
};

}  // namespace client
}  // namespace rtsp
