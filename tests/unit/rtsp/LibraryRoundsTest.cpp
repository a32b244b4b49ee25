// The library started, used and released several times in one process: each round's live
// stream by URL (GStreamer's rtsp-server) gets its status and data calls, and each release
// leaves as many threads as the first one did, also when a stream's server never answers. A program
// of its own, since init and release act on the whole process. In the test's own network namespace.

#include "onvif/KQOnvifs.h"
#include "tests/support/RtspServerProcess.h"
#include "tests/unit/rtsp/StreamObjectSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kq_stream_test::Caller;

int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            count += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

TEST(LibraryRounds, EachInitPlaysItsStreamAndEachReleaseEndsItsThreads)
{
    kq_test::RtspServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();
    std::vector<int> left;  // threads after each release
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(KQOnvifInit(), 1);
        Caller caller;
        kq_onvifs::rtsp_live_param live{};
        live.url = "rtsp://127.0.0.1/h264";
        live.port = uint16_t(server.Port());
        live.user_name = "";
        live.password = "";
        live.channel = round;
        live.data_callback = &Caller::OnData;
        live.status_callback = &Caller::OnStatus;
        live.user_data = &caller;
        kq_onvifs::device_handle* handle = KQOnvifStartRtspLive(&live);
        ASSERT_NE(handle, nullptr);
        const bool played =
            caller.WaitFor([&] { return caller.statuses.size() >= 3 && caller.frames >= 10; });
        KQOnvifStopRtspLive(&handle);
        EXPECT_EQ(handle, nullptr);
        KQOnvifRelease();
        left.push_back(ThreadCount());
        ASSERT_TRUE(played) << "statuses " << caller.Copy(caller.statuses).size() << ", frames "
                            << caller.Frames();
        const auto statuses = caller.Copy(caller.statuses);
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
                  (std::vector<int>{201, 202, 209}));
        for (const auto& head : caller.Copy(caller.heads)) {
            EXPECT_EQ(head.channel & 0x7F, round);
        }
        EXPECT_TRUE(caller.Copy(caller.lengths_ok));
        EXPECT_EQ(left.back(), left.front());
    }
}

// A server that takes connections and never answers them.
class SilentServer
{
public:
    SilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(m_socket, 4) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentServer()
    {
        for (const int peer : m_peers) {
            close(peer);
        }
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    uint16_t Port() const { return m_port; }
    // Takes the next connection (waits up to a minute) and keeps it open without a word.
    bool Accept()
    {
        pollfd waiting{m_socket, POLLIN, 0};
        const int peer =
            poll(&waiting, 1, 60000) == 1 ? accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        if (peer >= 0) {
            m_peers.push_back(peer);
        }
        return peer >= 0;
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
    std::vector<int> m_peers;
};

// A live stream by URL to the server; null when the library refused it.
kq_onvifs::device_handle* StartLive(const SilentServer& server, Caller& caller)
{
    kq_onvifs::rtsp_live_param live{};
    live.url = "rtsp://127.0.0.1/h264";
    live.port = server.Port();
    live.user_name = "";
    live.password = "";
    live.data_callback = &Caller::OnData;
    live.status_callback = &Caller::OnStatus;
    live.user_data = &caller;
    return KQOnvifStartRtspLive(&live);
}

// A live stream whose server takes the connection and never answers: the release ends every
// thread of the library all the same, and the stream, held across it, stops under the next init.
TEST(LibraryRounds, AStreamStalledOnItsServerLetsReleaseEnd)
{
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    // Whatever ran before, the threads of a released library that has connected a stream once:
    // the first connection starts the name resolver's own thread, which lives as long as the
    // stream clients' event loop, that is until the process ends.
    {
        ASSERT_EQ(KQOnvifInit(), 1);
        Caller caller;
        kq_onvifs::device_handle* handle = StartLive(server, caller);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(server.Accept());
        KQOnvifStopRtspLive(&handle);
        KQOnvifRelease();
    }
    const int released = ThreadCount();

    ASSERT_EQ(KQOnvifInit(), 1);
    Caller caller;
    kq_onvifs::device_handle* handle = StartLive(server, caller);
    ASSERT_NE(handle, nullptr);
    // The client has connected; nothing will ever answer it.
    ASSERT_TRUE(server.Accept());

    KQOnvifRelease();
    EXPECT_EQ(ThreadCount(), released);

    ASSERT_EQ(KQOnvifInit(), 1);
    KQOnvifStopRtspLive(&handle);
    EXPECT_EQ(handle, nullptr);
    KQOnvifRelease();
    EXPECT_EQ(ThreadCount(), released);
    EXPECT_EQ(caller.Frames(), 0);
}

}  // namespace
