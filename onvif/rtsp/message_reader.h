#pragma once

// Decides, from the bytes received so far, whether a session has a whole RTSP response to read,
// what a session does with the bytes of each read (read on, go on with an answer, hand media to
// the stream, drop what a paused session reads), and whether a tunnel's GET channel has its
// whole HTTP answer head. Bytes in, a verdict or an action out; no I/O, so every split of an
// answer over reads gets the same verdict in the end.

#include "onvif/rtsp/client_param.h"

#include <cstddef>
#include <cstdint>

namespace rtsp {
namespace client {

class session_state;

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

// What the bytes at the front of a session's receive buffer may be, by the session's step.
enum class read_phase {
    answers,      // OPTIONS to SETUP: only answers may come
    play,         // PLAY sent: its answer, or media that starts the stream without one
    resume_play,  // PLAY of a resumed session: the paused session's unread tail comes first
    paused,       // answers are dropped, media is dumped and dropped
    streaming     // everything goes to the stream handler
};

// The read phase of a session in `step` (a session_step); `resuming` for a session that took
// over a paused one.
read_phase read_phase_of(int step, bool resuming);

// Whether a request of `kind` waits for its answer. A keep-alive's and a PAUSE's answers are
// taken by the reading under way (the stream's, or the paused session's).
bool awaits_answer(int kind);
// Whether the session starts reading once a request of `kind` is written: not while paused,
// where the paused reading takes every answer.
bool reads_answer_after_write(int kind, read_phase phase);

enum class read_step {
    read,    // read on into the buffer at `at`
    idle,    // read no more (a paused session whose read brought nothing)
    fail,    // end the session with `error`
    answer,  // a whole answer is read into the session state: go on with `valid` bytes
    media,   // stream data: `valid` bytes from the buffer's start for the stream handler
    // media before PLAY's answer: the stream starts with `valid` bytes without one
    stream_start
};

struct read_action
{
    read_step step = read_step::read;
    std::size_t at = 0;
    std::size_t valid = 0;
    // Bytes at the buffer's start to append to the pause dump before the step.
    std::size_t dump = 0;
    error_type error = error_type::response;
};

// Decides what a session does with the bytes of a read: `bytes` arrived at `position` of the
// receive buffer `data` of `capacity` bytes (data from 0 to position came before). A whole
// answer is read into `session` (read_response and its CSeq check). A resumed session's PLAY
// phase first drops what precedes the first "RTSP/1.0 " and the answer to PAUSE that the paused
// session left unread, moving the rest to the buffer's start. `scan` carries the search over
// reads of one answer; it starts afresh at position 0.
read_action next_read_action(session_state& session, read_phase phase, std::uint8_t* data,
                             std::size_t capacity, std::size_t position, std::size_t bytes,
                             response_scan& scan);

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
