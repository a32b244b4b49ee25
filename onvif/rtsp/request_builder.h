#pragma once

// The requests a session sends: one builder per request kind, which picks the method, the
// request URI, the headers in their order and whether an Authorization header goes first, and
// the dispatch that writes the built request through the session's connection.

#include "onvif/rtsp/session_state.h"

#include <cstddef>
#include <utility>

namespace rtsp {
namespace client {

// The feature tag of the audio back channel, sent as the Require value of its requests.
extern const char kBackchannelTag[];

// Fills state.request_text with the request of `kind`. `fresh` asks OPTIONS and DESCRIBE for a
// newly computed Authorization; the other kinds carry one whenever a 401 was met. False, with
// the text emptied, for a kind that is no request.
bool build_request(session_state& state, int kind, bool fresh);

// Builds the request and writes the whole text through `connection`, whose write calls
// `handler` with its error code and byte count. A kind that is no request closes the
// connection instead; its handler is never called. The text lives in `state` until the write
// is done.
template <class Connection, class Handler>
void dispatch_request(session_state& state, int kind, Connection& connection, Handler&& handler,
                      bool fresh)
{
    if (!build_request(state, kind, fresh)) {
        connection.close();
        return;
    }
    connection.write(state.request_text.data(), state.request_text.size(),
                     std::forward<Handler>(handler));
}

}  // namespace client
}  // namespace rtsp
