// WWW-Authenticate values through the whole answer path: choice of challenge, the challenge
// grammar, the nonce table and the Authorization header for three requests, in the mode that
// the first byte picks. With its second bit set, the rest holds two challenges (split at the
// first zero byte) that one host offers to two sessions in turn, so that an answer after an
// earlier Digest offer is reached too. Each input starts with no host known to offer Digest.

#include "onvif/rtsp/digest_auth.h"
#include "onvif/rtsp/session_state.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Answer(const std::string& challenge, bool md5)
{
    rtsp::client::client_param param;
    param.host = "fuzz-host";
    param.port = "554";
    param.path = "/ch1";
    param.user = "admin";
    param.password = "s3cret-Pw";
    param.md5_swh = md5 ? 1 : 0;
    rtsp::client::session_state state(param, 1, 0);
    state.challenge = challenge;
    const bool offered = rtsp::client::host_offered_digest(param.host);
    (void)state.select_challenge();
    state.make_authorization("OPTIONS");
    state.make_authorization("DESCRIBE");
    state.make_authorization("SETUP", "rtsp://192.0.2.7:554/ch1/track1");
    const std::string& value = state.authorization;
    if (value.find('\r') != std::string::npos || value.find('\n') != std::string::npos) {
        __builtin_trap();  // an Authorization value never breaks the request's lines
    }
    if (offered && value.compare(0, 6, "Basic ") == 0) {
        __builtin_trap();  // never Basic towards a host that offered Digest
    }
    rtsp::client::digest_params params;
    (void)rtsp::client::parse_challenge(state.challenge, params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool fixed = [] {
        rtsp::client::set_cnonce_source([](std::string& cnonce) {
            cnonce = "0a4f113b";
            return true;
        });
        return true;
    }();
    (void)fixed;
    rtsp::client::forget_digest_hosts();
    const size_t before = rtsp::client::nonce_table_size();
    if (size == 0) {
        return 0;
    }
    const bool md5 = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 2) != 0) {
        const size_t split = rest.find('\0');
        Answer(rest.substr(0, split), md5);
        Answer(split == std::string::npos ? std::string() : rest.substr(split + 1), md5);
    } else {
        Answer(rest, md5);
    }
    if (rtsp::client::nonce_table_size() != before) {
        __builtin_trap();  // every entry went with its session
    }
    return 0;
}
