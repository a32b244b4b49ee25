// rtsp::client against the simulator's scripted RTSP front end: one table of scripts, each row
// checking the requests the front end recorded byte for byte and the states the client
// reported. Times (watchdog, heartbeat, reconnect) are injected. In the test's own network
// namespace; dump files land in a temporary working directory.

#include "onvif/rtsp/client.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/rtsp/ClientTestSupport.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kq_rtsp_test::ClientRig;
using namespace std::chrono_literals;

// Drives one rtsp::client per row of a static table against a DeviceSimulator whose scripted RTSP
// front end is reconfigured by an rtsp_set call before each row. A row's script builds the front
// end's settings, its setup adjusts the client's parameters and injected timing, and its check
// reads two records: the front end's log of requests and events, and the connect states and frame
// heads that the ClientRig collects. The fixture starts one simulator per suite and shares it
// through static members, so every row must leave no connection open; the parameterised test
// enforces this by matching "closed" events to "open" events. Two further tests use the same
// simulator to check how close() orders itself against callbacks that are already running.
const char kPassword[] = "s3cret-Pw";

// Bytes as the front end's latin-1 texts: each byte becomes the code point of its value.
std::string Latin1(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A single H264 track on payload type 96 whose control attribute trackID=1 is what the SETUP URIs
// append to /live.
const std::string kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:trackID=1\r\n";

// The description above with an AAC track, its channel count written as GStreamer writes it.
const std::string kSdpWithAac =
    kSdp + "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/1\r\n"
           "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1188;sizelength=13;"
           "indexlength=3;indexdeltalength=3\r\na=control:trackID=2\r\n";

// Builds a 200 DESCRIBE answer that carries the literal {cseq} token rather than a number; the
// caller supplies the whole Content-Length line so rows can vary its spelling, and the blank line
// that ends the head follows it.
std::string DescribeAnswer(const std::string& length_line, const std::string& sdp = kSdp)
{
    return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n" + length_line +
           "\r\n\r\n" + sdp;
}

// This process's TCP connections to `port` that are still established on its side (the
// kernel's table, IPv4: the test's namespace has only the loopback).
int EstablishedTo(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    int count = 0;
    char remote_port[8];
    std::snprintf(remote_port, sizeof remote_port, ":%04X", port);
    while (std::getline(table, line)) {
        // sl local_address rem_address st ...; state 01 is ESTABLISHED.
        char local[64] = {};
        char remote[64] = {};
        char state[8] = {};
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s", local, remote, state) == 3 &&
            std::string(remote).find(remote_port) != std::string::npos &&
            std::string(state) == "01") {
            ++count;
        }
    }
    return count;
}

// One request as the front end logged it: the connection it came on, its method, its exact bytes
// and the status the front end answered with.
struct Request
{
    int connection;
    std::string method;
    std::string raw;
    int status;
};

// What a row may use.
struct RowContext
{
    // Shared by every row; its log is cleared before each row, so the indices into Requests()
    // start at that row's first request.
    kq_test::DeviceSimulator& sim;
    ClientRig& rig;
    std::shared_ptr<rtsp::client::client> client;
    int port;
    // The intervals, in seconds, for which the client armed its heartbeat.
    std::shared_ptr<std::vector<unsigned>> heartbeats;
    std::shared_ptr<std::mutex> heartbeat_lock;

    // Returns an empty string while nothing has been logged, so waits on a method name keep
    // polling instead of failing.
    std::string LastMethod() const
    {
        const auto methods = Methods();
        return methods.empty() ? std::string() : methods.back();
    }

    // Only log entries that have a "method" member are requests; event entries such as "open" and
    // "closed" are skipped, and the result keeps log order.
    std::vector<Request> Requests() const
    {
        std::vector<Request> out;
        for (const Json::Value& entry : sim.LogOf("rtsp")) {
            if (entry.isMember("method")) {
                out.push_back({entry["connection"].asInt(), entry["method"].asString(),
                               entry["raw"].asString(), entry["status"].asInt()});
            }
        }
        return out;
    }
    // Entries without an "event" member read as an empty string and never match a non-empty name.
    int Events(const std::string& event) const
    {
        int n = 0;
        for (const Json::Value& entry : sim.LogOf("rtsp")) {
            n += entry["event"].asString() == event ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> Methods() const
    {
        std::vector<std::string> out;
        for (const Request& r : Requests()) {
            out.push_back(r.method);
        }
        return out;
    }
    // Waits, polling the simulator's log, until `done` holds; false after the bound.
    bool Until(const std::function<bool()>& done, std::chrono::seconds bound = 60s) const
    {
        return kq_test::WaitUntil(done, bound, 20ms);
    }
};

// A table entry: a null setup keeps the test's default timing and parameters, and script may add
// to settings that already hold empty challenges, an empty script and a null stream.
struct Row
{
    const char* name;
    std::function<void(Json::Value& settings)> script;
    std::function<void(rtsp::client::client_param&, rtsp::client::client_timing&)> setup;
    std::function<void(RowContext&)> check;
};

std::string Header(const std::string& raw, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t at = raw.find(key);
    if (at == std::string::npos) {
        return "<none>";
    }
    const size_t start = at + key.size();
    return raw.substr(start, raw.find("\r\n", start) - start);
}

Json::Value Answer(const std::string& field, const Json::Value& value)
{
    Json::Value answer;
    answer[field] = value;
    return answer;
}

// Points the front end at a fixture capture, which makes it stream media after PLAY; rows without
// this get answers but no frames.
void Stream(Json::Value& settings)
{
    settings["stream"]["capture"] = std::string(KQ_RTSP_FIXTURES) + "/rtp/h264-high.cap";
}

// Null algorithm and qop members leave those fields out of the challenge, and each call appends
// one more challenge to the list.
void DigestChallenge(Json::Value& settings)
{
    Json::Value challenge;
    challenge["scheme"] = "Digest";
    challenge["algorithm"] = Json::Value();
    challenge["qop"] = Json::Value();
    settings["challenges"].append(challenge);
}

// Built once on first use; INSTANTIATE_TEST_SUITE_P also calls it to size the parameter range, so
// rows keep their order and index.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"options twice after a 401", DigestChallenge, nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
             const auto requests = c.Requests();
             ASSERT_GE(requests.size(), 6u);
             // The first DESCRIBE repeats the stored value, made for OPTIONS; this front end
             // checks the method in it, refuses, and the fresh one made for DESCRIBE passes.
             EXPECT_EQ(c.Methods(), (std::vector<std::string>{"OPTIONS", "OPTIONS", "DESCRIBE",
                                                              "DESCRIBE", "SETUP", "PLAY"}));
             EXPECT_EQ(requests[0].raw, "OPTIONS rtsp://127.0.0.1:" + std::to_string(c.port) +
                                            "/live RTSP/1.0\r\nCSeq: 1\r\n\r\n");
             EXPECT_EQ(requests[0].status, 401);
             // Both sides must be equal: the first CRLF must be the one before CSeq, so CSeq is
             // the first header and Authorization follows it directly.
             EXPECT_EQ(requests[1].raw.find("\r\nCSeq: 2\r\nAuthorization: Digest "),
                       requests[1].raw.find("\r\n"));
             // The 9 is the length of CRLF plus "CSeq: 3", which puts Accept right after CSeq and
             // Authorization right after Accept.
             EXPECT_EQ(requests[2].raw.find("\r\nAccept: application/sdp\r\nAuthorization: "),
                       requests[2].raw.find("\r\nCSeq: 3") + 9);
             EXPECT_EQ(Header(requests[2].raw, "Authorization"),
                       Header(requests[1].raw, "Authorization"));
             // These statuses come from the front end refusing the reused credentials on the first
             // DESCRIBE and accepting the fresh ones on the second.
             const std::vector<int> statuses = {401, 200, 401, 200, 200, 200};
             for (size_t i = 0; i < requests.size() && i < statuses.size(); ++i) {
                 EXPECT_EQ(requests[i].status, statuses[i]) << requests[i].raw;
             }
             // SETUP's digest uri is the base URL joined with the description's control attribute
             // trackID=1.
             EXPECT_NE(requests[4].raw.find("uri=\"rtsp://127.0.0.1:" + std::to_string(c.port) +
                                            "/live/trackID=1\""),
                       std::string::npos)
                 << requests[4].raw;
         }},
        {"needmd5 with the MD5 switch clear", DigestChallenge,
         [](rtsp::client::client_param& p, rtsp::client::client_timing&) { p.md5_swh = 0; },
         [](RowContext& c) {
             // With the MD5 switch clear the client reports state 1 after the first Digest
             // challenge and does not answer it.
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             // The point: many reconnect delays pass without a retry.
             std::this_thread::sleep_for(300ms);
             EXPECT_EQ(c.rig.States(), std::vector<int>{1});
             EXPECT_EQ(c.Methods(), std::vector<std::string>{"OPTIONS"});
         }},
        {"551 then one more DESCRIBE",
         [](Json::Value& s) { s["script"]["DESCRIBE"].append(Answer("status", 551)); }, nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
             EXPECT_EQ(c.Methods(), (std::vector<std::string>{"OPTIONS", "DESCRIBE", "DESCRIBE",
                                                              "SETUP", "PLAY"}));
         }},
        {"answers split at every byte",
         [](Json::Value& s) {
             Json::Value describe =
                 Answer("raw", DescribeAnswer("Content-Length: " + std::to_string(kSdp.size())));
             // Split answers make the client assemble each head and body from many reads.
             describe["split"] = true;
             s["script"]["DESCRIBE"].append(describe);
             Json::Value options = Answer("raw", "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n"
                                                 "Public: DESCRIBE, SETUP, PLAY\r\n\r\n");
             options["split"] = true;
             s["script"]["OPTIONS"].append(options);
         },
         nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
             // No challenge is configured here, so OPTIONS, DESCRIBE, SETUP and PLAY are the only
             // requests.
             EXPECT_EQ(c.Methods().size(), 4u);
         }},
        {"lower-case and blank-less Content-Length",
         [](Json::Value& s) {
             s["script"]["DESCRIBE"].append(
                 Answer("raw", DescribeAnswer("content-length: " + std::to_string(kSdp.size()))));
         },
         nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
         }},
        {"blank-less Content-Length",
         [](Json::Value& s) {
             s["script"]["DESCRIBE"].append(
                 Answer("raw", DescribeAnswer("Content-Length:" + std::to_string(kSdp.size()))));
         },
         nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
         }},
        {"non-RTSP data before PLAY gives msgparse and a reconnect",
         [](Json::Value& s) {
             // A status line that is not RTSP; the client reports state 3 and, with the 50ms
             // delay, reconnects and reaches ready, hence two opens.
             s["script"]["DESCRIBE"].append(Answer("raw", "HTTP/1.0 200 OK\r\n\r\n"));
         },
         nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 2; }));
             EXPECT_EQ(c.rig.States(), (std::vector<int>{3, 0}));
             EXPECT_GE(c.Events("open"), 2);
         }},
        {"RTP before the PLAY answer streams",
         [](Json::Value& s) {
             Stream(s);
             Json::Value play = Answer("raw", "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n"
                                              "Session: 5E55104A\r\n\r\n");
             // An RTCP sender report on channel 1 ahead of the answer.
             play["before"] =
                 Latin1(std::string("$\x01\x00\x08\x80\xc8\x00\x06", 8) + std::string(4, '\x11'));
             s["script"]["PLAY"].append(play);
         },
         nullptr,
         [](RowContext& c) {
             // Five frame heads prove that the bytes before the PLAY answer did not stop the
             // client from parsing the answer or the stream after it.
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.heads.size() >= 5; }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
         }},
        {"an AAC track with its channel count is set up and the video plays",
         [](Json::Value& s) {
             Stream(s);
             s["script"]["DESCRIBE"].append(Answer(
                 "raw", DescribeAnswer("Content-Length: " + std::to_string(kSdpWithAac.size()),
                                       kSdpWithAac)));
         },
         [](rtsp::client::client_param& p, rtsp::client::client_timing&) { p.audio = 1; },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.heads.size() >= 5; }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
             EXPECT_EQ(c.Methods(),
                       (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "SETUP", "PLAY"}));
             const auto requests = c.Requests();
             ASSERT_GE(requests.size(), 4u);
             // The fourth request is the second SETUP, which must target the audio track's control
             // URL.
             EXPECT_NE(requests[3].raw.find("/live/trackID=2 RTSP/1.0"), std::string::npos)
                 << requests[3].raw;
         }},
        {"a key frame of 5 MiB plays",
         [](Json::Value& s) { s["stream"]["capture"] = kq_rtsp_test::BigFrameCapture(5u << 20); },
         nullptr,
         [](RowContext& c) {
             // Start code, NAL header and the bytes, after the description's parameter sets.
             const std::uint32_t least = (5u << 20) + 5;
             // Two large key frames show that the buffer copes with more than one such frame, not
             // only with the first.
             ASSERT_TRUE(c.rig.WaitFor([&] {
                 int big = 0;
                 for (const auto& head : c.rig.heads) {
                     big += head.kind == 'I' && head.length >= least ? 1 : 0;
                 }
                 return big >= 2;
             }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
             const auto heads = c.rig.Heads();
             for (const auto& head : heads) {
                 if (head.kind == 'I') {
                     EXPECT_GE(head.length, least);
                     EXPECT_LT(head.length, least + 200);
                     // All key frames must match the first head, so the first head must itself be
                     // a key frame of that size.
                     EXPECT_EQ(head.length, heads.front().length);
                 } else {
                     // Every other frame in this capture is delivered as 8 bytes.
                     EXPECT_EQ(head.length, 8u);
                 }
             }
         }},
        {"a frame above 8 MiB gives frame_too_large and a reconnect",
         [](Json::Value& s) { s["stream"]["capture"] = kq_rtsp_test::BigFrameCapture(9u << 20); },
         nullptr,
         [](RowContext& c) {
             // Only the first three states are checked, because reconnects with the 50ms delay
             // keep adding 4 and 0 pairs.
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 3; }));
             const std::vector<int> states = c.rig.States();
             EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 3),
                       (std::vector<int>{0, 4, 0}));
             for (const auto& head : c.rig.Heads()) {
                 // A frame above the limit must never reach the writer, not even in part.
                 EXPECT_NE(head.kind, 'I');
             }
             EXPECT_GE(c.Events("open"), 2);
         }},
        {"an answer head that never ends is refused at 4,095 bytes",
         [](Json::Value& s) {
             // One byte per write: every read completes, so the watchdog never trips.
             Json::Value answer = Answer("raw", "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nX-Pad: " +
                                                    std::string(20000, 'x') + "\r\n");
             answer["split"] = true;
             s["script"]["DESCRIBE"].append(answer);
         },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             // A one-hour reconnect delay keeps the row to one connection, so the single state 3
             // can only come from the refused head.
             t.reconnect_delay = 1h;
             // The one-second watchdog setting keeps the watchdog out of the picture, so only the
             // head limit can end the session.
             t.watchdog = {1s, 3600};
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{3});
             EXPECT_TRUE(c.Until([&] { return c.Events("closed") == 1; }));
         }},
        {"PLAY answered 454 gives response",
         [](Json::Value& s) { s["script"]["PLAY"].append(Answer("status", 454)); },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             // A one-hour reconnect delay keeps the row to one connection, so the single state 3
             // comes from the 454 answer alone.
             t.reconnect_delay = 1h;
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{3});
             EXPECT_TRUE(c.Until([&] { return c.Events("closed") == 1; }));
         }},
        {"other interleaved channels give stmparse",
         [](Json::Value& s) {
             // The Session header is given through the headers list as a [name, value] pair, and
             // the "after" bytes follow the PLAY answer on the same connection.
             Json::Value play = Answer("status", 200);
             play["headers"].append(Json::Value(Json::arrayValue));
             play["headers"][0].append("Session");
             play["headers"][0].append("5E55104A");
             play["after"] = Latin1(std::string("$\x06\x00\x04"
                                                "abcd",
                                                8));
             s["script"]["PLAY"].append(play);
         },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             t.reconnect_delay = 1h;
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 2; }));
             // State 0 comes from the PLAY answer; state 3 comes from the bytes that follow it,
             // and the one-hour delay prevents another attempt.
             EXPECT_EQ(c.rig.States(), (std::vector<int>{0, 3}));
         }},
        {"silence gives timeout at the idle limit",
         [](Json::Value& s) { s["script"]["PLAY"].append(Answer("silent", true)); },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             // A short watchdog with a one-hour reconnect delay: the silent PLAY must end in one
             // state 3 and exactly one closed connection.
             t.watchdog = {20ms, 10};
             t.reconnect_delay = 1h;
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             EXPECT_EQ(c.rig.States(), std::vector<int>{3});
             EXPECT_TRUE(c.Until([&] { return c.Events("closed") == 1; }));
         }},
        {"one GET_PARAMETER per heartbeat tick, none after pause", Stream,
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             // A 30ms interval replaces the test's one-hour default, so keep-alives come often
             // enough to count within the row.
             t.heartbeat = [](unsigned) { return 30ms; };
         },
         [](RowContext& c) {
             auto keepalives = [&] {
                 int n = 0;
                 for (const auto& m : c.Methods()) {
                     n += m == "GET_PARAMETER" ? 1 : 0;
                 }
                 return n;
             };
             ASSERT_TRUE(c.Until([&] { return keepalives() >= 3; }));
             c.client->command(rtsp::client::command_pause);
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "PAUSE"; }));
             // The count is taken once PAUSE is logged, so any GET_PARAMETER sent after the pause
             // would raise it.
             const int before = keepalives();
             // The point: ten keep-alive ticks pass, and a paused session sends none.
             std::this_thread::sleep_for(300ms);
             EXPECT_EQ(keepalives(), before);
             {
                 // The lock is needed because the client may still call the heartbeat wrapper from
                 // its own thread.
                 std::lock_guard<std::mutex> lock(*c.heartbeat_lock);
                 ASSERT_FALSE(c.heartbeats->empty());
                 for (unsigned seconds : *c.heartbeats) {
                     EXPECT_EQ(seconds, 20u);  // a third of the SETUP answer's timeout=60
                 }
             }
             for (const Request& r : c.Requests()) {
                 if (r.method == "GET_PARAMETER") {
                     // Every keep-alive must carry the session from the front end's SETUP answer.
                     EXPECT_EQ(Header(r.raw, "Session"), "5E55104A");
                 }
             }
         }},
        {"a dropped connection reconnects after the delay",
         [](Json::Value& s) { s["script"]["PLAY"].append(Answer("close", true)); }, nullptr,
         [](RowContext& c) {
             // The closed connection gives state 3; after the 50ms default delay a second
             // connection reaches ready, and there must be exactly two opens.
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 2; }));
             EXPECT_EQ(c.rig.States(), (std::vector<int>{3, 0}));
             EXPECT_EQ(c.Events("open"), 2);
         }},
        {"close during the reconnect wait opens no connection",
         [](Json::Value& s) { s["script"]["PLAY"].append(Answer("close", true)); },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             // A 300ms delay leaves a wide window in which close() lands before any reconnect.
             t.reconnect_delay = 300ms;
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             c.client->close();
             // Three reconnect delays: no new connection.
             std::this_thread::sleep_for(900ms);
             // Only the first connection may ever be opened, and no state may follow the 3 it
             // reported.
             EXPECT_EQ(c.Events("open"), 1);
             EXPECT_EQ(c.rig.States(), std::vector<int>{3});
         }},
        {"pause sends PAUSE; resume sends PLAY with Session, no Range, next CSeq",
         [](Json::Value& s) {
             Stream(s);
             // The Digest challenge makes the resumed PLAY prove that the client still
             // authenticates on a connection it already has.
             DigestChallenge(s);
         },
         nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.heads.size() >= 3; }));
             c.client->command(rtsp::client::command_pause);
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "PAUSE"; }));
             c.client->command(rtsp::client::command_resume);
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "PLAY"; }));
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 2; }));
             // A second ready state is reported after the resumed PLAY, while the first came from
             // the initial PLAY.
             EXPECT_EQ(c.rig.States(), (std::vector<int>{0, 0}));
             const auto requests = c.Requests();
             // The heartbeat default of one hour means no GET_PARAMETER lands between them, so the
             // last two requests are PAUSE and PLAY.
             const Request& pause = requests[requests.size() - 2];
             const Request& play = requests.back();
             EXPECT_EQ(pause.connection, play.connection);
             EXPECT_EQ(Header(pause.raw, "Session"), "5E55104A");
             EXPECT_EQ(Header(play.raw, "Session"), "5E55104A");
             EXPECT_EQ(Header(play.raw, "Range"), "<none>");
             EXPECT_NE(Header(play.raw, "Authorization"), "<none>");
             EXPECT_EQ(play.status, 200);
             EXPECT_EQ(std::stoi(Header(play.raw, "CSeq")),
                       std::stoi(Header(pause.raw, "CSeq")) + 1);
             const size_t frames = c.rig.Heads().size();
             // At least three more frame heads after resume show that media flows again on the
             // same session.
             EXPECT_TRUE(c.rig.WaitFor([&] { return c.rig.heads.size() >= frames + 3; }));
         }},
        {"a pause while connecting: close() returns with the connection closed",
         [](Json::Value& s) { s["script"]["OPTIONS"].append(Answer("silent", true)); }, nullptr,
         [](RowContext& c) {
             // The front end holds the session in its first request while the pause comes.
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "OPTIONS"; }));
             // The front end is holding the OPTIONS answer, so exactly one connection is
             // established.
             ASSERT_EQ(EstablishedTo(c.port), 1);
             c.client->command(rtsp::client::command_pause);
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "PAUSE"; }));
             c.client->close();
             // Checked right after close() returns, with no wait, so close() must already have
             // torn the socket down.
             EXPECT_EQ(EstablishedTo(c.port), 0);
             EXPECT_TRUE(c.Until([&] { return c.Events("closed") == 1; }));
             // The session never reached an answer, so no state may have been reported.
             EXPECT_TRUE(c.rig.States().empty());
         }},
        {"stop while paused closes the connection", Stream, nullptr,
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.heads.size() >= 3; }));
             c.client->command(rtsp::client::command_pause);
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "PAUSE"; }));
             c.client->close();
             // Closing while paused must still end in the front end logging the connection as
             // closed.
             EXPECT_TRUE(c.Until([&] { return c.Events("closed") == 1; }));
         }},
        {"a stall after resume times out and reconnects",
         [](Json::Value& s) {
             // Only the first PLAY is answered; the PLAY that follows a resume gets no answer, so
             // the watchdog must fire then.
             s["script"]["PLAY"].append(Answer("status", 200));
             s["script"]["PLAY"].append(Answer("silent", true));
         },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             t.watchdog = {20ms, 50};
             t.reconnect_delay = 50ms;
         },
         [](RowContext& c) {
             // No media: the pause must come within the idle limit after the PLAY answer.
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             // No capture is set, so no media flows, and the pause must come before the watchdog
             // would fire on the silence after the PLAY answer.
             c.client->command(rtsp::client::command_pause);
             ASSERT_TRUE(c.Until([&] { return c.LastMethod() == "PAUSE"; }));
             // Paused: two idle limits, no time-out.
             std::this_thread::sleep_for(2500ms);
             // The watchdog must be idle while paused, so no state 3 may appear during the sleep.
             EXPECT_EQ(c.rig.States(), std::vector<int>{0});
             c.client->command(rtsp::client::command_resume);
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 3; }));
             const auto states = c.rig.States();
             // After resume the silent PLAY gives 3, and the 50ms reconnect gives a third state.
             EXPECT_EQ(states[1], 3);
             EXPECT_GE(c.Events("open"), 2);
         }},
        {"Digest, then Basic only after a reconnect: no Basic sent, usrpsw",
         [](Json::Value& s) {
             DigestChallenge(s);
             s["script"]["PLAY"].append(Answer("close", true));
         },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             t.reconnect_delay = 300ms;
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return !c.rig.states.empty(); }));
             // Sent during the 300ms reconnect wait, so the second connection meets only a Basic
             // challenge.
             Json::Value command;
             command["cmd"] = "rtsp_set";
             command["device"] = "cam";
             Json::Value basic;
             basic["scheme"] = "Basic";
             command["settings"]["challenges"].append(basic);
             ASSERT_TRUE(c.sim.Call(command)["ok"].asBool());
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.states.size() >= 2; }));
             // The point: reconnect delays pass without a retry after usrpsw.
             std::this_thread::sleep_for(300ms);
             // State 2 follows the Basic-only challenge, and no third connection is opened within
             // the sleep.
             EXPECT_EQ(c.rig.States(), (std::vector<int>{3, 2}));
             EXPECT_EQ(c.Events("open"), 2);
             for (const Request& r : c.Requests()) {
                 // The client must refuse to downgrade to Basic even though it holds credentials.
                 EXPECT_EQ(r.raw.find("Authorization: Basic"), std::string::npos) << r.raw;
             }
         }},
        {"pause dump stays under its cap",
         [](Json::Value& s) {
             Stream(s);
             // With after_pause set, the front end keeps sending data after PAUSE, and that data
             // fills the dump.
             s["stream"]["after_pause"] = true;
         },
         [](rtsp::client::client_param&, rtsp::client::client_timing& t) {
             // A 64 KiB cap is small enough to reach quickly with the fixture stream.
             t.pause_dump_cap = 64 * 1024;
         },
         [](RowContext& c) {
             ASSERT_TRUE(c.rig.WaitFor([&] { return c.rig.heads.size() >= 3; }));
             c.client->command(rtsp::client::command_pause);
             auto size = [] {
                 std::error_code e;
                 // The dump is named relative to the working directory, which TempWorkDir points
                 // at a fresh directory for each test; an absent file counts as size zero.
                 const auto n = std::filesystem::file_size("templog.log", e);
                 return e ? 0u : static_cast<size_t>(n);
             };
             ASSERT_TRUE(c.Until([&] { return size() >= 64 * 1024; }));
             // More data arrives: the dump stays capped.
             std::this_thread::sleep_for(200ms);
             // Exactly the cap: the dump must fill to the limit and then stop growing, not end
             // short of it.
             EXPECT_EQ(size(), 64u * 1024u);
         }},
    };
    return rows;
}

class ClientOnScriptedServer : public ::testing::TestWithParam<size_t>
{
protected:
    // Each suite that uses this fixture starts its own simulator; the RTSP defaults give the front
    // end the user and password that every client here sends. The port is read only when the start
    // succeeded.
    static void SetUpTestSuite()
    {
        Json::Value config = kq_test::RtspCameraConfig();
        config["rtsp"]["defaults"]["user"] = "admin";
        config["rtsp"]["defaults"]["password"] = kPassword;
        sim = new kq_test::DeviceSimulator();
        started = sim->Start(config);
        if (started) {
            port = kq_test::RtspCameraPort(*sim);
        }
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }

    static kq_test::DeviceSimulator* sim;
    static bool started;
    static int port;
};

kq_test::DeviceSimulator* ClientOnScriptedServer::sim = nullptr;
bool ClientOnScriptedServer::started = false;
int ClientOnScriptedServer::port = 0;

// The row index selects the table entry; SCOPED_TRACE puts the row's name on every failure
// message.
TEST_P(ClientOnScriptedServer, Row)
{
    ASSERT_TRUE(started) << sim->Error();
    const Row& row = Rows()[GetParam()];
    SCOPED_TRACE(row.name);
    kq_rtsp_test::TempWorkDir workdir;

    // All three keys are always sent, so an earlier row's challenges, script or stream cannot
    // carry over.
    Json::Value settings;
    settings["challenges"] = Json::Value(Json::arrayValue);
    settings["script"] = Json::Value(Json::objectValue);
    settings["stream"] = Json::Value();
    if (row.script) {
        row.script(settings);
    }
    Json::Value command;
    command["cmd"] = "rtsp_set";
    command["device"] = "cam";
    command["settings"] = settings;
    ASSERT_TRUE(sim->Call(command)["ok"].asBool());
    // Cleared after rtsp_set and before the client starts, so the log holds only this row's
    // traffic.
    sim->ClearLog();

    // Each row gets its own number, distinct from the 300s used by the owner tests.
    ClientRig rig(static_cast<int>(200 + GetParam()));
    rtsp::client::client_param param = rig.Param("127.0.0.1", port, "/live", "admin", kPassword);
    param.audio = 0;
    rtsp::client::client_timing timing;
    // Defaults that rows may override: a 50ms reconnect and a one-hour heartbeat, so no
    // keep-alives appear unless a row asks for them.
    timing.reconnect_delay = 50ms;
    timing.heartbeat = [](unsigned) { return std::chrono::hours(1); };
    if (row.setup) {
        row.setup(param, timing);
    }
    auto heartbeats = std::make_shared<std::vector<unsigned>>();
    auto heartbeat_lock = std::make_shared<std::mutex>();
    // Installed after row.setup so it records the intervals for whatever heartbeat the row chose
    // and then defers to it; the vector and lock are shared pointers so the wrapper can be used by
    // the client wherever it stores it.
    timing.heartbeat = [inner = timing.heartbeat, heartbeats, heartbeat_lock](unsigned seconds) {
        std::lock_guard<std::mutex> lock(*heartbeat_lock);
        heartbeats->push_back(seconds);
        return inner(seconds);
    };
    auto client = rtsp::client::client::create(timing);
    client->start(param);
    RowContext context{*sim, rig, client, port, heartbeats, heartbeat_lock};
    // Assertion failures in check return early from it, but the close and the open/closed check
    // below still run.
    row.check(context);
    client->close();
    // Every connection of the row is closed before the next row starts.
    EXPECT_TRUE(context.Until([&] { return context.Events("closed") == context.Events("open"); }));
}

// One test case per row, so adding a row to the table adds a test.
INSTANTIATE_TEST_SUITE_P(Table, ClientOnScriptedServer, ::testing::Range<size_t>(0, Rows().size()));

class ClientOwnerOnScriptedServer : public ClientOnScriptedServer
{
};

// The owner closes and destroys its writer while the session is between reporting the picture
// size the first frame brought and writing that frame: the frame must not reach the destroyed
// writer (the ASan and TSan runs see it if it does).
TEST_F(ClientOwnerOnScriptedServer, WriterMayGoAsSoonAsCloseReturns)
{
    ASSERT_TRUE(started) << sim->Error();
    kq_rtsp_test::TempWorkDir workdir;
    Json::Value command;
    command["cmd"] = "rtsp_set";
    command["device"] = "cam";
    command["settings"]["challenges"] = Json::Value(Json::arrayValue);
    command["settings"]["script"] = Json::Value(Json::objectValue);
    Stream(command["settings"]);
    ASSERT_TRUE(sim->Call(command)["ok"].asBool());

    // Held by a shared pointer that the callback captures. Its weak_ptr to the client keeps the
    // callback, which the client holds, from keeping the client alive.
    struct Owner
    {
        std::mutex mutex;
        int reports = 0;
        ClientRig* rig = nullptr;
        std::weak_ptr<rtsp::client::client> client;
        bool closed = false;
    };
    // Three runs widen the chance of hitting the window between the second report and the frame's
    // write.
    for (int index = 300; index < 303; ++index) {
        ClientRig rig(index);
        auto owner = std::make_shared<Owner>();
        auto client = rtsp::client::client::create();
        owner->rig = &rig;
        owner->client = client;
        rtsp::client::client_param param =
            rig.Param("127.0.0.1", port, "/live", "admin", kPassword);
        param.audio = 0;
        // Reported first at PLAY from the description, then on the session's strand right
        // before the write of the first frame, whose own parameter sets differ.
        param.on_stream_param =
            std::make_shared<std::function<void(const rtsp::client::stream_param&)>>(
                [owner](const rtsp::client::stream_param&) {
                    std::lock_guard<std::mutex> lock(owner->mutex);
                    // The first report comes from the description at PLAY, so the second is the
                    // one just before the first frame's write. The callback closes the client from
                    // inside the report and then drops the writer.
                    if (++owner->reports == 2) {
                        if (auto c = owner->client.lock()) {
                            c->close();
                        }
                        owner->rig->DropWriter();
                        owner->closed = true;
                    }
                });
        client->start(param);
        // Waits up to 30s, polling every 20ms, for the callback to have closed the client and
        // dropped the writer.
        const bool closed = kq_test::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(owner->mutex);
                return owner->closed;
            },
            30s, 20ms);
        ASSERT_TRUE(closed) << "the picture size of the first frame was never reported";
        // A late report runs against the dropped writer.
        std::this_thread::sleep_for(200ms);
    }
}

// The owner closes its client from another thread while the client's ready report is under
// way: close() returns only after that report, and nothing is reported or written afterwards
// although the stream was about to bring its first frame and the picture size with it.
TEST_F(ClientOwnerOnScriptedServer, CloseWaitsForAReportUnderWayAndNoneFollows)
{
    ASSERT_TRUE(started) << sim->Error();
    kq_rtsp_test::TempWorkDir workdir;
    Json::Value command;
    command["cmd"] = "rtsp_set";
    command["device"] = "cam";
    command["settings"]["challenges"] = Json::Value(Json::arrayValue);
    command["settings"]["script"] = Json::Value(Json::objectValue);
    Stream(command["settings"]);
    ASSERT_TRUE(sim->Call(command)["ok"].asBool());

    // State that the callback and the test's threads share: entered and released hand off the
    // blocked report, returned_during_report records what the report saw, and after_close counts
    // callbacks made after close() returned.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool returned_during_report = false;
        std::atomic<bool> close_returned{false};
        std::atomic<int> after_close{0};
    };
    auto shared = std::make_shared<Shared>();
    ClientRig rig(310);
    auto client = rtsp::client::client::create();
    rtsp::client::client_param param = rig.Param("127.0.0.1", port, "/live", "admin", kPassword);
    param.audio = 0;
    param.on_connect_state = std::make_shared<std::function<void(rtsp::client::connect_state)>>(
        [shared](rtsp::client::connect_state state) {
            // Checked before taking the lock, so a report that starts after close() has returned
            // is counted even while the first report holds the mutex.
            if (shared->close_returned) {
                ++shared->after_close;
            }
            std::unique_lock<std::mutex> lock(shared->mutex);
            // Only the first ready report blocks; any other state, and any later ready report,
            // passes straight through.
            if (shared->entered || state != rtsp::client::connect_state::ready) {
                return;
            }
            shared->entered = true;
            shared->changed.notify_all();
            // The report blocks until the test releases it, or for at most 30s, while close() runs
            // on another thread.
            shared->changed.wait_for(lock, 30s, [&] { return shared->released; });
            shared->returned_during_report = shared->close_returned;
        });
    param.on_stream_param =
        std::make_shared<std::function<void(const rtsp::client::stream_param&)>>(
            [shared](const rtsp::client::stream_param&) {
                if (shared->close_returned) {
                    ++shared->after_close;
                }
            });
    client->start(param);
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        ASSERT_TRUE(shared->changed.wait_for(lock, 30s, [&] { return shared->entered; }));
    }
    // close() runs on its own thread because it is expected to block until the report that is
    // under way returns.
    std::thread closer([&] {
        client->close();
        shared->close_returned = true;
    });
    // Time enough for a close() that does not wait.
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->released = true;
        shared->changed.notify_all();
    }
    closer.join();
    // A frame written from now on would meet a destroyed writer (the sanitizer runs see it).
    rig.DropWriter();
    EXPECT_FALSE(shared->returned_during_report);
    // Once close() has returned, the client's connection must already be gone from the kernel
    // table.
    EXPECT_EQ(EstablishedTo(port), 0);
    // The stream would have brought its first frame.
    std::this_thread::sleep_for(300ms);
    // Neither a state report nor a picture-size report may follow close(), though the stream would
    // have brought its first frame within this time.
    EXPECT_EQ(shared->after_close, 0);
}

}  // namespace
