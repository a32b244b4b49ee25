/*
 * Builds the text of each RTSP request from a request kind. It picks the method, the request URI
 * (the control URL for SETUP, empty for the rest) and the headers in order, with any Authorization
 * header first; session_state::format_request writes the text.
 */
#include "onvif/rtsp/request_builder.h"

#include <string>

namespace rtsp {
namespace client {

// Defined outside the anonymous namespace so the header's extern declaration links to it.
const char kBackchannelTag[] = "www.onvif.org/ver20/backchannel";

namespace {

const char kAuthorization[] = "Authorization";

// make_authorization must run first: it computes the value read next for this method and URI.
void add_authorization(session_state& state, session_state::header_list& headers,
                       const char* method, const std::string& uri)
{
    state.make_authorization(method, uri);
    headers.emplace_back(kAuthorization, state.authorization);
}

}  // namespace

bool build_request(session_state& state, int kind, bool fresh)
{
    session_state::header_list headers;
    const std::string& session = state.media.session_id;
    switch (kind) {
    case kind_options:
        // A fresh OPTIONS stores the challenge again before computing the header.
        if (fresh) {
            state.store_challenge();
            add_authorization(state, headers, "OPTIONS", std::string());
        }
        state.format_request("OPTIONS", headers);
        return true;
    case kind_describe:
    case kind_describe_backchannel: {
        if (fresh) {
            // After a 401 a challenge is stored only when none is held; otherwise the held one is
            // reused.
            if (state.unauthorized && state.challenge.empty()) {
                state.store_challenge();
            }
            add_authorization(state, headers, "DESCRIBE", std::string());
        }
        headers.emplace_back("Accept", "application/sdp");
        if (kind == kind_describe_backchannel) {
            headers.emplace_back("Require", kBackchannelTag);
        }
        // A repeated DESCRIBE after a 401 reuses the last computed value, placed after the other
        // headers.
        if (!fresh && state.unauthorized) {
            headers.emplace_back(kAuthorization, state.authorization);
        }
        state.format_request("DESCRIBE", headers);
        return true;
    }
    case kind_setup_video:
    case kind_setup_audio:
    case kind_setup_backchannel: {
        const std::string& control = kind == kind_setup_video   ? state.media.video_control
                                     : kind == kind_setup_audio ? state.media.audio_control
                                                                : state.talkback_control;
        if (state.unauthorized) {
            add_authorization(state, headers, "SETUP", control);
        }
        if (kind == kind_setup_video) {
            // Each stream gets its own interleaved channel pair on the TCP connection: 0-1 video,
            // 2-3 audio, 4-5 back channel.
            headers.emplace_back("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1");
        } else if (kind == kind_setup_audio) {
            headers.emplace_back("Transport", "RTP/AVP/TCP;unicast;interleaved=2-3");
            // The audio SETUP joins the session of the video SETUP unless resuming.
            if (!state.resuming) {
                headers.emplace_back("Session", session);
            }
        } else {
            headers.emplace_back("Transport", "RTP/AVP/TCP;unicast;interleaved=4-5");
            headers.emplace_back("Require", kBackchannelTag);
        }
        state.format_request("SETUP", headers, control);
        return true;
    }
    case kind_play:
    case kind_play_resume:
    case kind_play_backchannel:
    case kind_pause:
    case kind_get_parameter: {
        const char* method = kind == kind_pause           ? "PAUSE"
                             : kind == kind_get_parameter ? "GET_PARAMETER"
                                                          : "PLAY";
        if (state.unauthorized) {
            add_authorization(state, headers, method, std::string());
        }
        // The back channel plays under its own session identifier.
        if (kind == kind_play_backchannel) {
            headers.emplace_back("Session", state.talkback_session);
            headers.emplace_back("Require", kBackchannelTag);
        } else {
            headers.emplace_back("Session", session);
        }
        // Only a first plain PLAY asks for the range from zero; a resume or a resuming session
        // does not.
        if (kind == kind_play && !state.resuming) {
            headers.emplace_back("Range", "npt=0.000-");
        }
        state.format_request(method, headers);
        return true;
    }
    // Emptied so no earlier request text is sent again.
    default: state.request_text.clear(); return false;
    }
}

}  // namespace client
}  // namespace rtsp
