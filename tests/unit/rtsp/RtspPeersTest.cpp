// Our requests and Authorization values against real servers over plain sockets: GStreamer's
// rtsp-server (Basic only, Digest, both) and the simulator's RTSP front end, which checks every
// Digest answer with its own code (SHA-256, userhash, qop=auth, counts). Runs in its own network
// namespace; the servers listen on loopback.

#include "onvif/rtsp/session_state.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/RtspServerProcess.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using rtsp::client::check_result;
using rtsp::client::session_state;

// One blocking TCP socket to a loopback port, closed by the destructor; a failed connect leaves
// the descriptor at -1 and ok() false.
class Connection
{
public:
    explicit Connection(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool ok() const { return m_fd >= 0; }

    // Sends the request text and returns one whole response (head and Content-Length body).
    std::string Exchange(const std::string& request)
    {
        // MSG_NOSIGNAL makes a peer that closed the socket yield an error instead of SIGPIPE; a
        // short send counts as failure and is not retried.
        if (send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            return std::string();
        }
        std::string data;
        while (true) {
            const size_t head = data.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t length = 0;
                // Both spellings are 17 bytes long with the leading CRLF, hence the offset; at <
                // head ignores matches in the body, and strtoul skips the space after the colon.
                for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
                    const size_t at = data.find(name);
                    if (at != std::string::npos && at < head) {
                        length = std::strtoul(data.c_str() + at + 17, nullptr, 10);
                    }
                }
                // The response is complete once the head and its body have arrived: for example, a
                // head ending at 100 with Content-Length 20 needs 124 bytes.
                if (data.size() >= head + 4 + length) {
                    return data;
                }
            }
            pollfd fd{m_fd, POLLIN, 0};
            // Waits up to 10 s for more data; on timeout or a closed peer it returns whatever
            // arrived so far.
            if (poll(&fd, 1, 10000) <= 0) {
                return data;
            }
            char buffer[65536];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return data;
            }
            data.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int m_fd = -1;
};

// One request of a session: made by format_request, answered, read and its CSeq checked.
// Returns the status code text ("" when the answer could not be read).
std::string Request(Connection& connection, session_state& state, const std::string& method,
                    bool withAuthorization, const std::string& uri = std::string())
{
    session_state::header_list headers;
    if (withAuthorization) {
        // The value is computed for this method and the same uri later passed to format_request,
        // and the headers keep this insertion order, Authorization first.
        state.make_authorization(method, uri);
        headers.emplace_back("Authorization", state.authorization);
    }
    if (method == "DESCRIBE") {
        headers.emplace_back("Accept", "application/sdp");
    }
    if (method == "SETUP") {
        headers.emplace_back("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1");
    }
    if (method == "PLAY") {
        // Takes whatever session_id the state holds at this moment.
        headers.emplace_back("Session", state.media.session_id);
    }
    state.format_request(method, headers, uri);
    const std::string response = connection.Exchange(state.request_text);
    // A partly consumed answer or a CSeq mismatch yields "", which no status comparison in the
    // callers accepts.
    if (state.read_response(response.data(), response.size()) !=
            static_cast<int>(response.size()) ||
        !state.check_cseq()) {
        return std::string();
    }
    // Only the status text is returned; callers run check_response themselves when they need the
    // verdict.
    return state.parser->status_code();
}

rtsp::client::client_param Param(const std::string& host, int port, const std::string& path,
                                 const std::string& password)
{
    rtsp::client::client_param param;
    param.host = host;
    param.port = std::to_string(port);
    param.path = path;
    // ScriptedPeer overrides the user with admin afterwards.
    param.user = kq_test::RtspServerProcess::kUser;
    param.password = password;
    return param;
}

class GStreamerPeer : public ::testing::Test
{
protected:
    // One server serves the whole suite; SetUp asserts the start result, so each test fails with
    // the server's error instead of running against no server.
    static void SetUpTestSuite()
    {
        server = new kq_test::RtspServerProcess();
        started = server->Start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->Error(); }

    // DESCRIBE without, then with an Authorization value: the second status and the value sent.
    static std::pair<std::string, std::string>
    Describe(const std::string& host, const std::string& mount, const std::string& password)
    {
        // Each call uses a new connection and a new session_state, yet
        // NoBasicForAHostThatOfferedDigest expects the Digest seen for a host to affect later
        // sessions on that host.
        Connection connection(server->Port());
        EXPECT_TRUE(connection.ok());
        session_state state(Param(host, server->Port(), mount, password), 1, 0);
        // The first DESCRIBE must be refused; check_response classifies the 401 and
        // store_challenge must follow before make_authorization can answer it.
        EXPECT_EQ(Request(connection, state, "DESCRIBE", false), "401") << mount;
        EXPECT_EQ(state.check_response(rtsp::client::kind_describe), check_result::unauthorized);
        state.store_challenge();
        const std::string status = Request(connection, state, "DESCRIBE", true);
        // Only an accepted session goes on to OPTIONS; on 401 the caller gets the status and the
        // value that was refused.
        if (status == "200") {
            EXPECT_EQ(state.check_response(rtsp::client::kind_describe), check_result::ok) << mount;
            EXPECT_EQ(state.media.video_codec, "H264");
            // OPTIONS with its own Authorization value as well.
            EXPECT_EQ(Request(connection, state, "OPTIONS", true), "200") << mount;
            EXPECT_EQ(state.check_response(rtsp::client::kind_options), check_result::ok);
        }
        return {status, state.authorization};
    }

    static kq_test::RtspServerProcess* server;
    static bool started;
};

kq_test::RtspServerProcess* GStreamerPeer::server = nullptr;
bool GStreamerPeer::started = false;

TEST_F(GStreamerPeer, OpenMountAnswersWithoutAuthorization)
{
    Connection connection(server->Port());
    // An open mount: no challenge comes, so the password is never used.
    session_state state(Param("127.0.0.1", server->Port(), "/h265", "-"), 1, 0);
    EXPECT_EQ(Request(connection, state, "OPTIONS", false), "200");
    EXPECT_EQ(state.check_response(rtsp::client::kind_options), check_result::ok);
    EXPECT_EQ(Request(connection, state, "DESCRIBE", false), "200");
    EXPECT_EQ(state.check_response(rtsp::client::kind_describe), check_result::ok);
    EXPECT_EQ(state.media.video_codec, "H265");
    EXPECT_FALSE(state.media.sps.empty());
}

TEST_F(GStreamerPeer, BasicOnlyMount)
{
    // A host text that never offered Digest in this process.
    const auto right = Describe("localhost", "/basic", kq_test::RtspServerProcess::kPassword);
    EXPECT_EQ(right.first, "200");
    // rfind(prefix, 0) == 0 tests the prefix.
    EXPECT_EQ(right.second.rfind("Basic ", 0), 0u) << right.second;
    const auto wrong = Describe("localhost", "/basic", "wrong-Pw");
    EXPECT_EQ(wrong.first, "401");
    EXPECT_EQ(wrong.second.rfind("Basic ", 0), 0u) << wrong.second;
}

TEST_F(GStreamerPeer, DigestMount)
{
    const auto right = Describe("127.0.0.1", "/digest", kq_test::RtspServerProcess::kPassword);
    EXPECT_EQ(right.first, "200");
    EXPECT_EQ(right.second.rfind("Digest ", 0), 0u) << right.second;
    EXPECT_EQ(right.second.find("qop"), std::string::npos) << "GStreamer offers no qop";
    const auto wrong = Describe("127.0.0.1", "/digest", "wrong-Pw");
    EXPECT_EQ(wrong.first, "401");
}

TEST_F(GStreamerPeer, BasicAndDigestMountGetsDigest)
{
    const auto right =
        Describe("127.0.0.1", "/basic-digest", kq_test::RtspServerProcess::kPassword);
    EXPECT_EQ(right.first, "200");
    EXPECT_EQ(right.second.rfind("Digest ", 0), 0u) << right.second;
    const auto wrong = Describe("127.0.0.1", "/basic-digest", "wrong-Pw");
    EXPECT_EQ(wrong.first, "401");
    EXPECT_EQ(wrong.second.rfind("Digest ", 0), 0u) << wrong.second;
}

TEST_F(GStreamerPeer, NoBasicForAHostThatOfferedDigest)
{
    Describe("127.0.0.1", "/digest", kq_test::RtspServerProcess::kPassword);
    const auto basic = Describe("127.0.0.1", "/basic", kq_test::RtspServerProcess::kPassword);
    EXPECT_EQ(basic.first, "401");
    EXPECT_EQ(basic.second, "");
}

// The simulator's RTSP front end with scripted challenges.
class ScriptedPeer : public ::testing::Test
{
protected:
    // Set as the camera's password in SetUpTestSuite; Sequence also takes other passwords.
    static constexpr const char* kPassword = "Sim-Pw.42";

    static void SetUpTestSuite()
    {
        Json::Value config = kq_test::RtspCameraConfig();
        config["rtsp"]["defaults"]["user"] = "admin";
        config["rtsp"]["defaults"]["password"] = kPassword;
        sim = new kq_test::DeviceSimulator();
        started = sim->Start(config);
        if (started) {
            // The port is read only after a successful start; SetUp asserts that it is positive.
            port = kq_test::RtspCameraPort(*sim);
        }
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << sim->Error();
        ASSERT_GT(port, 0);
    }

    // Appends one challenge for device cam, with null JSON for an absent algorithm or qop, then
    // clears the log so ExpectVerdicts counts only the requests that follow.
    static void Script(const char* algorithm, const char* qop, bool userhash)
    {
        Json::Value command;
        command["cmd"] = "rtsp_set";
        command["device"] = "cam";
        Json::Value challenge;
        challenge["scheme"] = "Digest";
        challenge["algorithm"] = algorithm != nullptr ? Json::Value(algorithm) : Json::Value();
        challenge["qop"] = qop != nullptr ? Json::Value(qop) : Json::Value();
        challenge["userhash"] = userhash;
        command["settings"]["challenges"].append(challenge);
        ASSERT_TRUE(sim->Call(command)["ok"].asBool());
        sim->ClearLog();
    }

    // The session's request sequence, each with its own Authorization value after the 401.
    static void Sequence(const std::string& password, bool md5Mode, bool expectAccepted)
    {
        Connection connection(port);
        ASSERT_TRUE(connection.ok());
        rtsp::client::client_param param = Param("127.0.0.1", port, "/live", password);
        param.user = "admin";
        // The MD5 switch on the parameters follows md5Mode.
        param.md5_swh = md5Mode ? 1 : 0;
        session_state state(param, 1, 0);
        ASSERT_EQ(Request(connection, state, "OPTIONS", false), "401");
        ASSERT_EQ(state.check_response(rtsp::client::kind_options), check_result::unauthorized);
        // A challenge that needs MD5 is a failure unless md5Mode is set.
        EXPECT_FALSE(state.challenge_needs_md5() && !md5Mode);
        state.store_challenge();
        const std::string options = Request(connection, state, "OPTIONS", true);
        // A wrong password stops after the refused OPTIONS, which yields one verdict.
        if (!expectAccepted) {
            EXPECT_EQ(options, "401");
            return;
        }
        ASSERT_EQ(options, "200") << state.authorization;
        ASSERT_EQ(Request(connection, state, "DESCRIBE", true), "200");
        ASSERT_EQ(state.check_response(rtsp::client::kind_describe), check_result::ok);
        // SETUP targets the video control URL taken from the DESCRIBE answer.
        ASSERT_EQ(Request(connection, state, "SETUP", true, state.media.video_control), "200");
        ASSERT_EQ(state.check_response(rtsp::client::kind_setup_video), check_result::ok);
        EXPECT_EQ(state.keepalive_seconds(), 20u);
        ASSERT_EQ(Request(connection, state, "PLAY", true), "200");
        // With one nonce, the nonce count reaches 4 on PLAY: OPTIONS, DESCRIBE, SETUP and PLAY
        // each used one.
        EXPECT_NE(state.authorization.find("nc=00000004"), std::string::npos)
            << state.authorization;
    }

    // Every request the front end received with an Authorization, and its verdict.
    static void ExpectVerdicts(const char* verdict, int count)
    {
        int seen = 0;
        for (const Json::Value& entry : sim->LogOf("rtsp")) {
            // Requests without a scheme, such as the first bare OPTIONS, are skipped.
            if (entry["scheme"].isNull()) {
                continue;
            }
            EXPECT_EQ(entry["scheme"].asString(), "Digest");
            EXPECT_EQ(entry["auth"].asString(), verdict) << entry["method"].asString();
            ++seen;
        }
        EXPECT_EQ(seen, count);
    }

    static kq_test::DeviceSimulator* sim;
    static bool started;
    static int port;
};

kq_test::DeviceSimulator* ScriptedPeer::sim = nullptr;
bool ScriptedPeer::started = false;
int ScriptedPeer::port = 0;

TEST_F(ScriptedPeer, Sha256WithQopAuth)
{
    Script("SHA-256", "auth", false);
    Sequence(kPassword, false, true);
    // Four authorized requests: OPTIONS, DESCRIBE, SETUP and PLAY.
    ExpectVerdicts("ok", 4);
    // The challenge is scripted again before the wrong-password run, which also clears the log.
    Script("SHA-256", "auth", false);
    Sequence("wrong", false, false);
    ExpectVerdicts("wrong response", 1);
}

TEST_F(ScriptedPeer, Sha256Userhash)
{
    Script("SHA-256", "auth", true);
    Sequence(kPassword, false, true);
    ExpectVerdicts("ok", 4);
    Script("SHA-256", "auth", true);
    Sequence("wrong", false, false);
    ExpectVerdicts("wrong response", 1);
}

TEST_F(ScriptedPeer, Md5QopAuthChosenFromTheList)
{
    // A qop list is offered; the sequence succeeds with md5Mode on.
    Script("MD5", "auth, auth-int", false);
    Sequence(kPassword, true, true);
    ExpectVerdicts("ok", 4);
    Script("MD5", "auth, auth-int", false);
    Sequence("wrong", true, false);
    ExpectVerdicts("wrong response", 1);
}

TEST_F(ScriptedPeer, Sha256WithoutQopInSha256Mode)
{
    Script("SHA-256", nullptr, false);
    Connection connection(port);
    rtsp::client::client_param param = Param("127.0.0.1", port, "/live", kPassword);
    // SHA-256 mode, with a challenge without qop; only the retried OPTIONS is authorized, hence
    // one verdict.
    param.md5_swh = 0;
    session_state state(param, 1, 0);
    ASSERT_EQ(Request(connection, state, "OPTIONS", false), "401");
    state.store_challenge();
    EXPECT_EQ(Request(connection, state, "OPTIONS", true), "200") << state.authorization;
    ExpectVerdicts("ok", 1);
}

}  // namespace
