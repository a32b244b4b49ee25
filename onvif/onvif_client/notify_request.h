#pragma once

// The notification listener's reading of one HTTP request, as a function of the bytes received
// so far: no socket, no allocation. A device posts WS-BaseNotification messages to the listener;
// the listener reads until the request is complete, then walks the body for the messages.

#include <cstddef>
#include <string_view>

namespace kq_onvifs {

// What a connection may hold: one request of at most this many bytes.
constexpr size_t notify_request_limit = 10239;

enum class notify_parse : int {
    incomplete = 0,      // more bytes are awaited
    complete = 1,        // header and exactly the announced body are there
    too_long = -1,       // the limit reached before the request was complete
    no_length = -2,      // the header has no Content-Length, or one without a number
    zero_length = -3,    // Content-Length is 0
    body_too_long = -4,  // more body bytes than announced
};

struct notify_request
{
    notify_parse state = notify_parse::incomplete;
    size_t content_length = 0;
    // The body (only when complete): exactly content_length bytes.
    std::string_view body;
};

// Reads the `count` bytes received so far. Content-Length is taken from the header lines only
// (name at the start of a line, any case, leading spaces of the value skipped).
notify_request parse_notify_request(const char* data, size_t count);

// One WS-BaseNotification message of a body: the topic text between the Topic element's tags,
// and the message element with both of its tags. Either may be empty.
struct notify_message
{
    std::string_view topic;
    std::string_view message;
};

// Walks `body` for wsnt:NotificationMessage blocks in body order and calls `visit` with each;
// stops at the first incomplete block, or when `visit` answers false. Answers the number of
// blocks visited.
template <typename Visit>
size_t for_each_notify_message(std::string_view body, Visit&& visit);

// One step of the walk: the next block at or after `from`; npos in `next` when there is none.
struct notify_step
{
    notify_message message;
    size_t next = std::string_view::npos;
};
notify_step next_notify_message(std::string_view body, size_t from);

template <typename Visit>
size_t for_each_notify_message(std::string_view body, Visit&& visit)
{
    size_t visited = 0;
    for (size_t from = 0;;) {
        const notify_step step = next_notify_message(body, from);
        if (step.next == std::string_view::npos) {
            return visited;
        }
        ++visited;
        if (!visit(step.message)) {
            return visited;
        }
        from = step.next;
    }
}

}  // namespace kq_onvifs
