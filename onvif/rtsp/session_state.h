#pragma once

// The message side of one RTSP session: base URL and credentials, the CSeq counter, the text
// of the last request, the last response's parser and body, the media description and the
// authentication state. Bytes in, results out; no socket and no thread of its own.

#include "onvif/rtsp/client_param.h"
#include "onvif/rtsp/header_parser.h"
#include "onvif/rtsp/media_info.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rtsp {
namespace client {

// Results of check_response.
enum class check_result { ok = 0, failed = 1, unauthorized = 2, option_not_supported = 3 };

// Request kinds.
enum request_kind {
    kind_options = 0,
    kind_describe = 1,
    kind_setup_video = 3,
    kind_setup_audio = 4,
    kind_play = 5,
    kind_pause = 6,
    kind_play_resume = 7,
    kind_get_parameter = 10,
    kind_describe_backchannel = 15,
    kind_setup_backchannel = 16,
    kind_play_backchannel = 17
};

// Session steps, in the order a session goes through them.
enum session_step {
    step_init = 0,
    step_conn = 1,
    step_opt = 2,
    step_desc = 3,
    step_setupv = 4,
    step_setupa = 5,
    step_heartb = 6,
    step_streamrdy = 7,
    step_paused = 8,
    step_streaming = 9
};

// Longest response head that read_response accepts.
constexpr unsigned int kMaxResponseHead = 4095;

// Fills the media description (and the back channel's control URL) from an SDP body; `base`
// is the URL that relative control values are joined to.
void parse_sdp(const std::string& body, const std::string& base, media_info& media,
               std::string& talkback_control);

class session_state
{
public:
    using header_list = std::vector<std::pair<std::string, std::string>>;

    session_state(const client_param& param, int channel, int stream);
    ~session_state();
    session_state(const session_state&) = delete;
    session_state& operator=(const session_state&) = delete;

    // Request text: "METHOD uri RTSP/1.0", CSeq (counter + 1), the headers in order, the empty
    // line; base64 of all of it over the HTTP tunnel. An empty URI means the base URL.
    void format_request(const std::string& method, const header_list& headers,
                        const std::string& uri = std::string());

    // Reads one response from a span that begins with it: the span's length, or -1 when the head
    // is bad, longer than kMaxResponseHead or not complete within the span.
    int read_response(const char* data, size_t length);
    bool check_cseq() const;
    check_result check_response(int kind);
    check_result check_status() const;
    void parse_session(bool backchannel);
    bool has_video_description() const;
    media_info copy_media() const { return media; }
    // Seconds between keep-alive requests: a third of the session time-out, or 20 when that
    // is 0.
    unsigned int keepalive_seconds() const
    {
        return media.session_timeout / 3 != 0 ? media.session_timeout / 3 : 20;
    }
    void parse_sdp();

    // Authentication.
    void store_challenge();
    // The chosen challenge text and false when a Digest challenge is offered (true without).
    std::pair<std::string, bool> select_challenge() const;
    bool challenge_needs_md5() const;
    void make_authorization(const std::string& method, const std::string& uri = std::string());

    // Takes over another state's nonce (a session that resumes a paused one).
    void take_over_nonce(session_state& from);

    const std::string& base_url() const { return param.path; }

    std::shared_ptr<rtsp::helper::header_parser> parser;
    std::string request_text;
    int cseq = 0;
    client_param param;  // path replaced by the base URL
    std::string body;
    media_info media;
    std::string talkback_session;
    std::string talkback_control;
    bool unauthorized = false;
    bool resuming = false;
    std::string challenge;
    std::string authorization;
    std::string nonce_key;
    int channel = 0;
    int stream = 0;
};

}  // namespace client
}  // namespace rtsp
