// A response read as a session reads it, then checked as the answer to one request kind (the
// first byte picks it).

#include "onvif/rtsp/session_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The reader reports undecodable parameter sets on the standard output; libFuzzer reports on
// the standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kKinds[] = {0, 1, 3, 4, 5, 6, 7, 10, 15, 16, 17, 2};
    rtsp::client::client_param param;
    param.host = "192.0.2.7";
    param.port = "554";
    param.path = "/ch1";
    param.user = "admin";
    param.password = "pw";
    if (size == 0) {
        return 0;
    }
    const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    rtsp::client::session_state state(param, 1, 0);
    state.cseq = 1;
    const int read = state.read_response(reinterpret_cast<const char*>(data + 1), size - 1);
    if (read != -1 && read != static_cast<int>(size - 1)) {
        __builtin_trap();
    }
    (void)state.check_cseq();
    (void)state.check_response(kind);
    (void)state.keepalive_seconds();
    return 0;
}
