// The test peer itself, played by independent clients from Debian (ffmpeg and GStreamer's
// rtspsrc): every media mount over TCP, over the HTTP tunnel on the same port and over the
// tunnel in TLS through stunnel4, and the Basic-only mount with Basic on each of them. The
// client tests rely on these paths; here they are shown to work without our code. Runs in its
// own network namespace; the server listens on loopback.

#include "tests/support/RtspServerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kPlayLimit = "60";  // seconds a client may take for a 2-s mount

struct ClientRun
{
    int status = -1;  // the exit status, -1 when it did not exit normally
    std::string out;  // standard output
    std::string log;  // standard error
};

// Runs a shell command, standard error to a file of its own, under a time limit.
ClientRun RunCommand(const std::string& command)
{
    char errPath[] = "/tmp/rtsp-peer-client-XXXXXX";
    const int errFd = mkstemp(errPath);
    ClientRun run;
    if (errFd < 0) {
        run.log = "mkstemp failed";
        return run;
    }
    close(errFd);
    const std::string line = std::string("timeout -s KILL ") + kPlayLimit + " " + command + " 2>'" +
                             errPath + "' </dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            run.out.append(buffer, n);
        }
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream err(errPath, std::ios::binary);
    run.log.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    unlink(errPath);
    return run;
}

// The end of a client's log, for a failure message.
std::string Tail(const std::string& log)
{
    return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}

// ffmpeg's framecrc output: packets per stream index ("0, dts, pts, duration, size, crc").
std::map<int, int> PacketsPerStream(const std::string& framecrc)
{
    std::map<int, int> counts;
    std::istringstream lines(framecrc);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos) {
            ++counts[std::atoi(line.c_str())];
        }
    }
    return counts;
}

enum class Transport { tcp, http, https };

const char* Name(Transport transport)
{
    switch (transport) {
    case Transport::tcp: return "tcp";
    case Transport::http: return "http";
    case Transport::https: return "https";
    }
    return "?";
}

const std::vector<Transport>& AllTransports()
{
    static const std::vector<Transport> all = {Transport::tcp, Transport::http, Transport::https};
    return all;
}

class RtspPeerClients : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new kq_test::RtspServerProcess();
        started = server->Start(true);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->Error(); }

    // ffmpeg (its own RTSP client, its HTTP tunnel and its TLS) copying every stream of the
    // mount into framecrc lines; credentials in the URL when given. The log at "trace" holds
    // the RTSP answers' header lines as well.
    static ClientRun Ffmpeg(Transport transport, const std::string& mount,
                            const std::string& credentials = std::string(),
                            const std::string& level = "debug")
    {
        const int port = transport == Transport::https ? server->TlsPort() : server->Port();
        const std::string url = "rtsp://" + (credentials.empty() ? "" : credentials + "@") +
                                "127.0.0.1:" + std::to_string(port) + mount;
        return RunCommand("ffmpeg -hide_banner -nostdin -v " + level + " -rtsp_transport " +
                          Name(transport) + " -i '" + url + "' -map 0 -c copy -f framecrc -");
    }

    // The tunnel's two HTTP requests in ffmpeg's log: present for http and https only.
    static void ExpectTunnel(const ClientRun& run, Transport transport, const std::string& mount)
    {
        const std::string get = "request: GET " + mount + " HTTP/1.1";
        const std::string post = "request: POST " + mount + " HTTP/1.1";
        const bool tunnelled = transport != Transport::tcp;
        EXPECT_EQ(run.log.find(get) != std::string::npos, tunnelled) << Name(transport);
        EXPECT_EQ(run.log.find(post) != std::string::npos, tunnelled) << Name(transport);
        if (transport == Transport::https) {
            EXPECT_NE(run.log.find("[https @"), std::string::npos) << "not through TLS";
        }
    }

    static kq_test::RtspServerProcess* server;
    static bool started;
};

kq_test::RtspServerProcess* RtspPeerClients::server = nullptr;
bool RtspPeerClients::started = false;

TEST_F(RtspPeerClients, FfmpegPlaysEveryMountOverEachTransport)
{
    struct Mount
    {
        const char* path;
        int videoFrames;  // every picture of the 2-s file arrives over a reliable transport
        bool audio;
    };
    const std::vector<Mount> mounts = {
        {"/h264", 50, false},   {"/h265", 50, false},   {"/mjpeg", 20, false}, {"/pcmu", 50, true},
        {"/g726-32", 50, true}, {"/g726-40", 50, true}, {"/aac", 50, true}};
    for (const Mount& mount : mounts) {
        // The three transports of a mount at once: each client gets a media of its own.
        std::vector<std::future<ClientRun>> runs;
        for (Transport transport : AllTransports()) {
            runs.push_back(std::async(
                std::launch::async, [transport, &mount] { return Ffmpeg(transport, mount.path); }));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const Transport transport = AllTransports()[i];
            const ClientRun run = runs[i].get();
            SCOPED_TRACE(std::string(mount.path) + " over " + Name(transport));
            EXPECT_EQ(run.status, 0) << Tail(run.log);
            const std::map<int, int> packets = PacketsPerStream(run.out);
            EXPECT_EQ(packets.count(0) ? packets.at(0) : 0, mount.videoFrames);
            if (mount.audio) {
                EXPECT_GT(packets.count(1) ? packets.at(1) : 0, 0);
            } else {
                EXPECT_EQ(packets.count(1), 0u);
            }
            ExpectTunnel(run, transport, mount.path);
        }
    }
}

TEST_F(RtspPeerClients, BasicOnlyMountPlaysWithBasicOnEachTransport)
{
    const std::string user = kq_test::RtspServerProcess::kUser;
    for (Transport transport : AllTransports()) {
        SCOPED_TRACE(Name(transport));
        const std::string password = kq_test::RtspServerProcess::kPassword;
        const ClientRun right = Ffmpeg(transport, "/basic", user + ":" + password, "trace");
        EXPECT_EQ(right.status, 0) << Tail(right.log);
        const std::map<int, int> packets = PacketsPerStream(right.out);
        EXPECT_EQ(packets.count(0) ? packets.at(0) : 0, 50);
        // Only Basic is offered and only Basic is answered, inside the tunnel as well; the
        // tunnel's GET and POST themselves carry no credentials.
        EXPECT_NE(right.log.find("WWW-Authenticate: Basic"), std::string::npos);
        EXPECT_EQ(right.log.find("WWW-Authenticate: Digest"), std::string::npos);
        EXPECT_NE(right.log.find("Authorization: Basic "), std::string::npos);
        EXPECT_EQ(right.log.find("Authorization: Digest "), std::string::npos);
        ExpectTunnel(right, transport, "/basic");

        const ClientRun wrong = Ffmpeg(transport, "/basic", user + ":wrong-Pw");
        EXPECT_NE(wrong.status, 0);
        EXPECT_NE(wrong.log.find("401 Unauthorized"), std::string::npos) << Tail(wrong.log);
        EXPECT_TRUE(PacketsPerStream(wrong.out).empty());

        const ClientRun none = Ffmpeg(transport, "/basic");
        EXPECT_NE(none.status, 0);
        EXPECT_TRUE(PacketsPerStream(none.out).empty());
    }
}

// GStreamer's rtspsrc as a second, unrelated client: interleaved TCP (rtspt), the HTTP tunnel
// (rtsph) and the tunnel in TLS (rtspsh, the self-signed certificate accepted), counting the
// access units its depayloader hands on.
TEST_F(RtspPeerClients, GStreamerPlaysOverTcpTunnelAndTlsTunnel)
{
    const std::string tcp = std::to_string(server->Port());
    const std::string tls = std::to_string(server->TlsPort());
    const std::string credentials = std::string(" user-id=") + kq_test::RtspServerProcess::kUser +
                                    " user-pw=" + kq_test::RtspServerProcess::kPassword;
    struct Case
    {
        std::string location;
        std::string extra;
    };
    const std::vector<Case> cases = {
        {"rtspt://127.0.0.1:" + tcp + "/h264", ""},
        {"rtsph://127.0.0.1:" + tcp + "/h264", ""},
        {"rtspsh://127.0.0.1:" + tls + "/h264", " tls-validation-flags=0"},
        {"rtsph://127.0.0.1:" + tcp + "/basic", credentials},
        {"rtspsh://127.0.0.1:" + tls + "/basic", " tls-validation-flags=0" + credentials}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const ClientRun run =
            RunCommand("gst-launch-1.0 -v rtspsrc location=" + c.location + c.extra +
                       " ! rtph264depay ! h264parse ! video/x-h264,alignment=au ! "
                       "fakesink silent=false num-buffers=50");
        size_t units = 0;
        for (size_t at = run.out.find("last-message = chain"); at != std::string::npos;
             at = run.out.find("last-message = chain", at + 1)) {
            ++units;
        }
        EXPECT_EQ(units, 50u);
        // The sink ends the pipeline after the file's 50 access units (num-buffers), so the
        // exit does not wait on how the server ends the stream. What rtspsrc reports while it
        // tears the session down after that end (the server or stunnel closing first, a reply
        // cut short) is between the two Debian peers; an error before the end is a failure.
        const bool playedToEnd =
            units == 50u && run.out.find("Got EOS from element") != std::string::npos;
        EXPECT_TRUE(run.status == 0 || playedToEnd) << run.status << "\n" << Tail(run.log);
    }
}

}  // namespace
