// What a session does with the bytes of each read: answers cut anywhere, media before and after
// PLAY's answer, bytes while paused, the tail a resumed session finds on the connection, and
// garbage. The reads are played the way the session performs the actions: every "read" puts the
// next piece at the position the action names.

#include "onvif/rtsp/message_reader.h"
#include "onvif/rtsp/session_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rtsp::client::error_type;
using rtsp::client::read_action;
using rtsp::client::read_phase;
using rtsp::client::read_step;

constexpr std::size_t kCapacity = 4096;

rtsp::client::client_param Param()
{
    rtsp::client::client_param param;
    param.host = "192.0.2.7";
    param.port = "554";
    param.path = "/ch1";
    return param;
}

std::string Answer(int cseq, const std::string& extra = std::string())
{
    return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\nSession: 12345678\r\n" +
           extra + "\r\n";
}

std::string Media(std::size_t length, char fill = 'm')
{
    std::string packet = "$";
    packet.push_back('\0');
    packet.push_back(static_cast<char>(length >> 8));
    packet.push_back(static_cast<char>(length & 0xff));
    return packet + std::string(length, fill);
}

// A session's receive buffer and its reads.
struct Reader
{
    explicit Reader(read_phase phase_, int cseq = 3, std::size_t capacity = kCapacity)
        : session(Param(), 0, 0), phase(phase_), buffer(capacity, 0)
    {
        session.cseq = cseq;
    }

    // Feeds the pieces as the session reads them and gives the last action. The pieces go in
    // while the actions ask for more; `consumed` tells how many went in.
    read_action Feed(const std::vector<std::string>& pieces)
    {
        read_action action;
        std::size_t at = 0;
        consumed = 0;
        for (const std::string& piece : pieces) {
            EXPECT_LE(at + piece.size(), buffer.size()) << "piece " << consumed;
            std::memcpy(buffer.data() + at, piece.data(), piece.size());
            action = rtsp::client::next_read_action(session, phase, buffer.data(), buffer.size(),
                                                    at, piece.size(), scan);
            ++consumed;
            if (action.step != read_step::read) {
                break;
            }
            at = action.at;
        }
        return action;
    }

    std::string Front(std::size_t length) const
    {
        return std::string(reinterpret_cast<const char*>(buffer.data()), length);
    }

    rtsp::client::session_state session;
    read_phase phase;
    std::vector<std::uint8_t> buffer;
    rtsp::client::response_scan scan;
    std::size_t consumed = 0;
};

// Every cut of `text` into two reads, and one read per byte.
std::vector<std::vector<std::string>> Splits(const std::string& text)
{
    std::vector<std::vector<std::string>> splits;
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        splits.push_back({text.substr(0, cut), text.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (char c : text) {
        bytes.emplace_back(1, c);
    }
    splits.push_back(bytes);
    splits.push_back({text});
    return splits;
}

TEST(ReadAction, WholeAnswersAtEverySplit)
{
    const std::string body = "v=0\r\ns=x\r\n";
    struct Case
    {
        const char* name;
        read_phase phase;
        std::string text;
    };
    const Case cases[] = {
        {"OPTIONS answer", read_phase::answers, Answer(3)},
        {"DESCRIBE with body", read_phase::answers,
         Answer(3, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body},
        {"PLAY answer", read_phase::play, Answer(3)},
    };
    for (const Case& c : cases) {
        for (const auto& pieces : Splits(c.text)) {
            Reader reader(c.phase);
            const read_action action = reader.Feed(pieces);
            ASSERT_EQ(action.step, read_step::answer) << c.name << " in " << pieces.size();
            EXPECT_EQ(reader.consumed, pieces.size()) << c.name;
            EXPECT_EQ(action.valid, c.text.size()) << c.name;
            EXPECT_EQ(action.dump, 0u);
            EXPECT_EQ(reader.session.parser->status_code(), "200") << c.name;
        }
    }
}

TEST(ReadAction, FaultsEndTheSession)
{
    struct Case
    {
        const char* name;
        read_phase phase;
        std::vector<std::string> pieces;
        error_type error;
    };
    const Case cases[] = {
        {"media before PLAY", read_phase::answers, {Media(8)}, error_type::msgparse},
        {"HTTP answer", read_phase::answers, {"HTTP/1.1 200 OK\r\n\r\n"}, error_type::msgparse},
        {"binary garbage",
         read_phase::answers,
         {std::string("\x00\xff\x13RTSP", 7)},
         error_type::msgparse},
        {"another CSeq", read_phase::answers, {Answer(2)}, error_type::cseq},
        {"no CSeq", read_phase::play, {"RTSP/1.0 200 OK\r\n\r\n"}, error_type::cseq},
        {"bad status line",
         read_phase::answers,
         {"RTSPX 200\r\nCSeq: 3\r\n\r\n"},
         error_type::msgparse},
        {"answer fills the buffer",
         read_phase::answers,
         {"RTSP/1.0 200 OK\r\nCSeq: 3\r\nX: ", std::string(kCapacity, 'x')},
         error_type::response},
        {"head beyond the limit",
         read_phase::play,
         {"RTSP/1.0 200 OK\r\nCSeq: 3\r\nX: " + std::string(4090, 'y')},
         error_type::response},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces = c.pieces;
        Reader reader(c.phase, 3, kCapacity + 64);
        if (pieces.size() > 1 && pieces[1].size() == kCapacity) {
            pieces[1].resize(reader.buffer.size() - pieces[0].size());
        }
        const read_action action = reader.Feed(pieces);
        EXPECT_EQ(action.step, read_step::fail) << c.name;
        EXPECT_EQ(action.error, c.error) << c.name;
    }
}

TEST(ReadAction, MediaGoesToTheStream)
{
    // Before PLAY's answer, media starts the stream; once streaming, every byte is the stream's,
    // an answer to a keep-alive among them.
    const std::string media = Media(20) + Answer(9) + Media(5);
    {
        Reader reader(read_phase::play);
        const read_action action = reader.Feed({media});
        EXPECT_EQ(action.step, read_step::stream_start);
        EXPECT_EQ(action.valid, media.size());
    }
    for (const auto& pieces : Splits(media)) {
        Reader reader(read_phase::streaming);
        std::size_t at = 0;
        for (const std::string& piece : pieces) {
            std::memcpy(reader.buffer.data() + at, piece.data(), piece.size());
            const read_action action = rtsp::client::next_read_action(
                reader.session, read_phase::streaming, reader.buffer.data(), reader.buffer.size(),
                at, piece.size(), reader.scan);
            ASSERT_EQ(action.step, read_step::media);
            at += piece.size();
            ASSERT_EQ(action.valid, at);
        }
        EXPECT_EQ(reader.Front(at), media);
    }
}

TEST(ReadAction, PausedReadsDropAnswersAndDumpMedia)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        read_step step;
        std::size_t dump;
    };
    const Case cases[] = {
        {"PAUSE answer", Answer(3), read_step::read, 0},
        {"media", Media(30), read_step::read, Media(30).size()},
        // Close does nothing while paused: the session then stays as it is.
        {"stale answer", Answer(2), read_step::fail, 0},
    };
    for (const Case& c : cases) {
        Reader reader(read_phase::paused);
        const read_action action = reader.Feed({c.bytes});
        EXPECT_EQ(action.step, c.step) << c.name;
        EXPECT_EQ(action.dump, c.dump) << c.name;
        if (action.step == read_step::read) {
            EXPECT_EQ(action.at, 0u) << c.name;  // a paused session reads from the start again
        }
    }
    // Media that ends a paused read of nothing is dumped once more, and reading stops.
    Reader reader(read_phase::paused);
    std::memcpy(reader.buffer.data(), Media(4).data(), Media(4).size());
    const read_action action =
        rtsp::client::next_read_action(reader.session, read_phase::paused, reader.buffer.data(),
                                       reader.buffer.size(), Media(4).size(), 0, reader.scan);
    EXPECT_EQ(action.step, read_step::idle);
    EXPECT_EQ(action.dump, Media(4).size());
}

TEST(ReadAction, ResumeStartsAtThePlayAnswer)
{
    // What the paused session left on the connection: the tail of a packet, a whole packet, the
    // PAUSE answer (CSeq 4), then the resumed session's PLAY answer (CSeq 5) and media.
    const std::string play = Answer(5, "Range: npt=0.000-\r\n");
    const std::string after = Media(12, 'a');
    struct Case
    {
        const char* name;
        std::string before;
    };
    const Case cases[] = {
        {"nothing left", ""},
        {"packet tail", std::string(37, 'q') + Media(16)},
        {"tail like an answer", "RTSP/1.0" + Media(3)},
        {"PAUSE answer", Media(7) + Answer(4)},
        {"PAUSE answer with body", Media(2) + Answer(4, "Content-Length: 5\r\n") + "RTSP/"},
        {"tail ending in RTSP", "xxRTS"},
    };
    for (const Case& c : cases) {
        const std::string stream = c.before + play + after;
        for (const auto& pieces : Splits(stream)) {
            Reader reader(read_phase::resume_play, 5);
            const read_action action = reader.Feed(pieces);
            ASSERT_EQ(action.step, read_step::answer) << c.name << " in " << pieces.size();
            // The answer can come whole before the media after it has.
            ASSERT_GE(action.valid, play.size()) << c.name;
            EXPECT_EQ(reader.Front(play.size()), play) << c.name;
            EXPECT_EQ(reader.Front(action.valid), (play + after).substr(0, action.valid)) << c.name;
            EXPECT_TRUE(reader.session.check_cseq());
        }
    }
    // A resumed session keeps no more than a possible start of "RTSP/1.0 " of a tail.
    Reader reader(read_phase::resume_play, 5);
    const read_action action = reader.Feed({std::string(500, 'z') + "RTSP/1"});
    EXPECT_EQ(action.step, read_step::read);
    EXPECT_EQ(action.at, 8u);
    EXPECT_EQ(reader.Front(8), "zzRTSP/1");
}

TEST(ReadAction, PhasesAndReadsAfterWrites)
{
    using rtsp::client::read_phase_of;
    struct Case
    {
        int step;
        bool resuming;
        read_phase phase;
    };
    const Case cases[] = {
        {rtsp::client::step_init, false, read_phase::answers},
        {rtsp::client::step_conn, false, read_phase::answers},
        {rtsp::client::step_setupv, false, read_phase::answers},
        {rtsp::client::step_heartb, false, read_phase::play},
        {rtsp::client::step_heartb, true, read_phase::resume_play},
        {rtsp::client::step_streamrdy, true, read_phase::play},
        {rtsp::client::step_paused, true, read_phase::paused},
        {rtsp::client::step_streaming, false, read_phase::streaming},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_phase_of(c.step, c.resuming), c.phase) << c.step << " " << c.resuming;
    }
    using rtsp::client::reads_answer_after_write;
    EXPECT_TRUE(reads_answer_after_write(rtsp::client::kind_options, read_phase::answers));
    EXPECT_TRUE(reads_answer_after_write(rtsp::client::kind_play, read_phase::resume_play));
    EXPECT_FALSE(reads_answer_after_write(rtsp::client::kind_options, read_phase::paused));
    EXPECT_FALSE(reads_answer_after_write(rtsp::client::kind_pause, read_phase::answers));
    EXPECT_FALSE(reads_answer_after_write(rtsp::client::kind_get_parameter, read_phase::streaming));
}

}  // namespace
