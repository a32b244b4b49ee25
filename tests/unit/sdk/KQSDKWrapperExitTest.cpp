// The process exits while an SDK wrapper login waits for its device: the login must end before
// exit tears down libcurl and OpenSSL under it. A program of its own, so the forked child's exit
// handlers are registered in a known order (nothing in this process logged in before).

#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void KQ_CALL IgnoreReply(const char*, void*) {}

// Registered before the child's first login, so it runs after the wrapper's own exit handler.
void FailWhenALoginStillRuns()
{
    if (kqsdkwrapper_testing::RunningLoginCount() != 0) {
        _exit(3);
    }
}

// A loopback listener that takes the request and never answers.
int SilentListener(int& port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0) {
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

// Logs in to the silent device, waits until its request has arrived, then exits.
void ExitDuringALogin(int listener, int port)
{
    std::atexit(FailWhenALoginStillRuns);
    kq_device_handle device = kq_create_device();
    const std::string document =
        "{\"ip or id\":\"127.0.0.1\",\"user\":\"admin\",\"password\":\"pw\","
        "\"ddns id server addr\":\"\",\"p2p type\":\"ip\",\"oem type\":\"default\","
        "\"protocol\":\"auto\",\"port\":" +
        std::to_string(port) + "}";
    kq_login_info info{};
    info.device = device;
    info.login_json = document.c_str();
    info.on_reply = IgnoreReply;
    if (kq_device_login_ex(&info) != 0) {
        _exit(4);
    }
    const int connection = accept(listener, nullptr, nullptr);
    std::string request;
    char chunk[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(connection, chunk, sizeof chunk);
        if (n <= 0) {
            _exit(5);
        }
        request.append(chunk, size_t(n));
    }
    std::exit(0);
}

TEST(KQSDKWrapperExitTest, ExitEndsALoginInFlightFirst)
{
    int port = 0;
    const int listener = SilentListener(port);
    ASSERT_GE(listener, 0);
    EXPECT_EXIT(ExitDuringALogin(listener, port), ::testing::ExitedWithCode(0), "");
    close(listener);
}

}  // namespace
