#pragma once

// Decides, from the bytes received so far, whether a session has a whole RTSP response to read
// and whether a tunnel's GET channel has its whole HTTP answer head. Bytes in, a verdict out; no
// I/O, so every split of an answer over reads gets the same verdict in the end.

#include <cstddef>

namespace rtsp {
namespace client {

enum class response_verdict {
    need_more,  // a response has begun but is not complete: read on at the end of the data
    complete,   // head and Content-Length body are all there
    not_rtsp,   // the data does not begin with "RTSP": stream data, or a fault before PLAY
    too_large   // the data fills the buffer, or kMessageHeadLimit bytes hold no empty line
};

// What examine_response has learnt of one answer so far, so that each read costs only its own
// bytes. A fresh one for each answer: whenever the data no longer begins where it began.
struct response_scan
{
    std::size_t searched = 0;  // no empty line starts before this position
    std::size_t head_end = 0;  // the head's length with its empty line; 0 while unknown
    std::size_t body = 0;      // the head's Content-Length, once head_end is known
};

// `data`/`end` are the bytes received from the start of the receive buffer, `capacity` the
// buffer's size. Data of fewer than four bytes that begins like "RTSP" needs more. The body
// length is the head's Content-Length header, its name matched without regard to case and its
// value read with or without blanks after the colon. `scan` carries the search over from the
// call before, on the same data with more bytes behind it.
response_verdict examine_response(const char* data, std::size_t end, std::size_t capacity,
                                  response_scan& scan);
// The same with a fresh scan.
response_verdict examine_response(const char* data, std::size_t end, std::size_t capacity);

// Longest HTTP answer head a tunnel's GET channel accepts, the empty line included.
constexpr std::size_t kTunnelHeadLimit = 4096;

enum class tunnel_head_verdict {
    need_more,  // no empty line yet, and room for more
    accepted,   // a whole head whose status line is an HTTP 200 answer
    refused,    // a whole head with another status, or no HTTP status line
    too_long    // no empty line within kTunnelHeadLimit bytes
};

// `data`/`size` are the bytes received on the GET channel so far. With `accepted`, `head_length`
// is the length of the head with its empty line: bytes after it are the first tunnelled data.
tunnel_head_verdict examine_tunnel_head(const char* data, std::size_t size,
                                        std::size_t& head_length);

}  // namespace client
}  // namespace rtsp
