// A WWW-Authenticate value through the whole answer path: choice of challenge, the challenge
// grammar, the nonce table and the Digest header for three requests, in the mode that the
// first byte picks.

#include "onvif/rtsp/digest_auth.h"
#include "onvif/rtsp/session_state.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
    const size_t before = rtsp::client::nonce_table_size();
    if (size == 0) {
        return 0;
    }
    {
        const uint8_t md5 = data[0] & 1;
        rtsp::client::client_param param;
        param.host = "fuzz-host";
        param.port = "554";
        param.path = "/ch1";
        param.user = "admin";
        param.password = "s3cret-Pw";
        param.md5_swh = md5;
        rtsp::client::session_state state(param, 1, 0);
        state.challenge.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        (void)state.select_challenge();
        state.make_authorization("OPTIONS");
        state.make_authorization("DESCRIBE");
        state.make_authorization("SETUP", "rtsp://192.0.2.7:554/ch1/track1");
        const std::string& value = state.authorization;
        if (value.find('\r') != std::string::npos || value.find('\n') != std::string::npos) {
            __builtin_trap();  // an Authorization value never breaks the request's lines
        }
        rtsp::client::digest_params params;
        (void)rtsp::client::parse_challenge(state.challenge, params);
    }
    if (rtsp::client::nonce_table_size() != before) {
        __builtin_trap();  // every entry went with its session
    }
    return 0;
}
