// Prints the given number of tunnel cookies, one a line: two of these started together must
// never print the same cookie.

#include "onvif/rtsp/connection.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    for (int i = 0; i < count; ++i) {
        std::printf("%s\n", rtsp::client::make_tunnel_cookie().c_str());
    }
    return 0;
}
