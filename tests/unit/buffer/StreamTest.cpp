// Frame streams and their readers with an injected clock: the codec filter, the clock, the key
// frame index, trimming, every start placement, parking, falling behind, and the printed lines.

#include "StreamTestSupport.h"
#include "onvif/buffer/write_observer.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace buffer_test;
using kq_buffer::av_stream;

// Fills every field and compares the bytes with a hand-made table. This pins the head to 40 bytes
// with no padding, with each number stored least significant byte first: sequence 0x01020304 is
// stored as 04 03 02 01.
TEST(FrameRecord, HeadIsFortyLittleEndianBytes)
{
    kq_buffer::frame_head head{};
    std::memcpy(head.magic, "KQFm", 4);
    head.kind = 'I';
    head.codec = 2;
    head.channel = 3;
    head.flags = 0x04;
    head.sequence = 0x01020304;
    head.length = 0x0A0B0C0D;
    head.time = 0;
    head.pts = 0x1122334455667788ull;
    // Height goes in the high 16 bits and width in the low 16. Since 1920 is 0x0780 and 1080 is
    // 0x0438, the bytes are 80 07 38 04.
    head.format = (1080u << 16) | 1920u;
    head.rate = 25;
    head.depth = 1;
    head.audio_length = 0xBEEF;
    const unsigned char golden[40] = {
        'K',  'Q',  'F',  'm',
        'I',  2,    3,    0x04,  // magic, kind, codec, channel, flags
        0x04, 0x03, 0x02, 0x01,
        0x0D, 0x0C, 0x0B, 0x0A,  // sequence, length
        0,    0,    0,    0,
        0,    0,    0,    0,  // time
        0x88, 0x77, 0x66, 0x55,
        0x44, 0x33, 0x22, 0x11,  // pts
        0x80, 0x07, 0x38, 0x04,
        25,   1,    0xEF, 0xBE};  // width, height, rate, depth, audio length
    EXPECT_EQ(std::memcmp(&head, golden, sizeof golden), 0);
}

class FrameStream : public StreamFixture
{
};

TEST_F(FrameStream, CodecFilterTable)
{
    struct row
    {
        std::uint8_t codec;
        bool stored;
    };
    // Codecs 2, 7, 8 and 0 are stored; codecs 3 to 6 are dropped, and no line is printed for them.
    const row table[] = {{2, true},  {3, false}, {4, false}, {5, false},
                         {6, false}, {7, true},  {8, true},  {0, true}};
    for (const row& r : table) {
        SCOPED_TRACE(int(r.codec));
        kq_buffer::writer w(manager);
        // Each row writes to its own stream, 100 + codec, so frames from earlier rows are not
        // counted.
        ASSERT_TRUE(w.open(json(av_writer_desc(100 + r.codec))->root()));
        testing::internal::CaptureStdout();
        write(w, 'I', 0, 100, r.codec);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(w.stream()->frame_times().size(), r.stored ? 1u : 0u);
    }
    // A head shorter than 40 bytes skips the test: stored, with one line.
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc(99))->root()));
    // Only six bytes are set and the rest are zero. Codec 5 is dropped when the head is full
    // length, yet this short record is stored.
    const unsigned char shorty[10] = {'K', 'Q', 'F', 'm', 'I', 5};
    kq_buffer::frame_piece piece{shorty, sizeof shorty};
    testing::internal::CaptureStdout();
    w.write(&piece, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out,
        std::regex(
            R"(\[NEW BUFFER\]F:kq_buffer::stream_base::filde_mjpeg, L:\d+ first data size < 40\n)")))
        << out;
    EXPECT_EQ(w.stream()->frame_times().size(), 1u);
    // No pieces, or a piece without bytes behind it: nothing stored.
    w.write(nullptr, 1);
    // The second piece claims five bytes but points nowhere; the whole write is refused, so the
    // count stays at one.
    kq_buffer::frame_piece hollow[2] = {{shorty, sizeof shorty}, {nullptr, 5}};
    w.write(hollow, 2);
    EXPECT_EQ(w.stream()->frame_times().size(), 1u);
}

TEST_F(FrameStream, ClockStartsAtTheFirstWriteAndCountsWholeMicroseconds)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    // Stored times are whole microseconds counted from the first write, not from the clock's base.
    now_ns = base_ns + 777;  // the creation tick does not count
    write(w, 'I', 0);
    now_ns += 40000000;
    write(w, 'P', 1);
    // The third write is 40,001.999 us after the first and is kept as 40001: times are truncated,
    // not rounded.
    now_ns += 1999;  // 1.999 us: one whole microsecond
    write(w, 'P', 2);
    EXPECT_EQ(w.stream()->frame_times(), (std::vector<std::uint64_t>{0, 40000, 40001}));
}

TEST_F(FrameStream, KeyFramesAreIndexedAndOthersAreNot)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    // Key frames fall at sequences 0 and 4, at times 0 and 4 × 40000 = 160000 us, and only those
    // enter the index.
    const char kinds[] = {'I', 'P', 'A', 'P', 'I', 'A'};
    for (std::uint32_t i = 0; i < 6; ++i) {
        at_us(i * 40000);
        write(w, kinds[i], i);
    }
    auto* av = dynamic_cast<av_stream*>(w.stream().get());
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av->index_times(), (std::vector<std::uint64_t>{0, 160000}));
    const kq_buffer::shared_frame latest = av->latest_key();
    ASSERT_TRUE(latest);
    EXPECT_EQ(head_of(latest.data()).sequence, 4u);
    EXPECT_EQ(w.stream()->frame_times().size(), 6u);
}

class SmallArenaStream : public StreamFixture
{
protected:
    // A 4096-byte arena, small enough to wrap after a few writes.
    SmallArenaStream() : StreamFixture(4096) {}
};

TEST_F(SmallArenaStream, TrimmingFollowsTheArenaCursor)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    auto* av = dynamic_cast<av_stream*>(w.stream().get());
    // 1000-byte payloads take 1064 bytes: three fit; the fourth takes the oldest block back.
    const char kinds[] = {'I', 'P', 'I', 'P'};
    for (std::uint32_t i = 0; i < 3; ++i) {
        at_us(i * 1000);
        // Each frame takes 24 + 40 + 1000 = 1064 bytes, so three make 3192 of the 4096.
        write(w, kinds[i], i, 1000);
    }
    EXPECT_EQ(av->index_times(), (std::vector<std::uint64_t>{0, 2000}));
    // A frame held outside still leaves the stream once the cursor passed it.
    const kq_buffer::shared_frame held = av->latest_key();
    at_us(3000);
    // The fourth frame needs 1064 bytes but only 904 are left, so the block of frame 0 is taken
    // back, and with it the index entry at 0.
    write(w, kinds[3], 3, 1000);
    EXPECT_EQ(w.stream()->frame_times(), (std::vector<std::uint64_t>{1000, 2000, 3000}));
    EXPECT_EQ(av->index_times(), (std::vector<std::uint64_t>{2000}));
    // A write as large as the arena makes the cursor pass every block (it fails: two blocks are
    // held); the next trim then finds every frame passed, empties the lists and clears the index.
    testing::internal::CaptureStdout();
    at_us(4000);
    // 4096 - 24 - 40 is the largest payload that one block spanning the whole arena could hold.
    write(w, 'P', 4, 4096 - 24 - 40);
    // The line printed by the failed write is captured and thrown away.
    testing::internal::GetCapturedStdout();
    at_us(5000);
    write(w, 'P', 5, 100);
    EXPECT_EQ(w.stream()->frame_times(), (std::vector<std::uint64_t>{5000}));
    EXPECT_TRUE(av->index_times().empty());
    EXPECT_TRUE(held) << "the reference held outside stays valid";
}

TEST_F(SmallArenaStream, FullArenaLosesTheFrameWithOneLine)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    testing::internal::CaptureStdout();
    // A 5000-byte payload cannot fit in a 4096-byte arena at all.
    write(w, 'I', 0, 5000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out,
        std::regex(
            R"(\[NEW BUFFER\]F:kq_buffer::stream_base::alloc_and_copy, L:\d+ buffer no free!!!\n)")))
        << out;
    EXPECT_TRUE(w.stream()->frame_times().empty());
}

// History: 20 frames 100 ms apart (stream times 0 to 1.9 s), key frames at 0, 0.5, 1.0, 1.5 s.
struct placement_row
{
    const char* name;
    // Whether the 20 history frames are written before the reader is made.
    bool history;
    const char* info;
    std::vector<std::pair<std::uint64_t, char>> then;  // writes after the reader was made
    long first;                                        // the sequence delivered first
};

class Placement : public StreamFixture, public testing::WithParamInterface<placement_row>
{
};

// Each row places one reader on this history and checks only the first frame it receives.
TEST_P(Placement, FirstDelivery)
{
    const placement_row& row = GetParam();
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    std::uint32_t sequence = 0;
    // Keys fall at sequences 0, 5, 10 and 15 because every fifth frame is 'I'; the last history
    // frame, 19, is at 1.9 s.
    if (row.history) {
        for (; sequence < 20; ++sequence) {
            at_us(sequence * 100000);
            write(w, sequence % 5 == 0 ? 'I' : 'P', sequence);
        }
    }
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    ASSERT_TRUE(r.open(json(av_reader_desc(row.info))->root()));
    std::vector<delivery> got;
    r.read(collect(got));
    // Before each later write the loop is run and must deliver nothing, which proves the reader
    // waited. Sequences continue from 20, or from 0 when there is no history.
    for (const auto& [t, kind] : row.then) {
        run();
        EXPECT_TRUE(got.empty()) << "delivered before the awaited frame was written";
        at_us(t);
        write(w, kind, sequence++);
    }
    run();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sequence, row.first);
    EXPECT_TRUE(got[0].buffer.info.empty()) << "nothing was lost";
}

// before_time counts back from the newest frame at 1.9 s. So before_time 1 aims at 0.9 s: the
// default takes the key before it, 0.5 s (sequence 5), and is_before_iframe false takes the key
// after it, 1.0 s (10). before_time 0 gives 1.5 s (15), or, with false, waits for the key written
// at 2.1 s (21). index_time 1.05 s moves on to the key at 1.5 s (15), and an exact 0.1 s takes
// frame 1 even though it is not a key.
INSTANTIATE_TEST_SUITE_P(
    Readers, Placement,
    testing::Values(
        placement_row{"IndexExactKey", true, R"({"reader":"r","index_time":1000000})", {}, 10},
        placement_row{"IndexExactOtherFrame", true, R"({"reader":"r","index_time":100000})", {}, 1},
        placement_row{
            "IndexLaterGoesToNextKey", true, R"({"reader":"r","index_time":1050000})", {}, 15},
        placement_row{"IndexBeyondWaitsForKeyAtOrAfter",
                      true,
                      R"({"reader":"r","index_time":5000000})",
                      {{2000000, 'I'}, {4900000, 'P'}, {5000000, 'I'}},
                      22},
        placement_row{
            "BeforeNowStartsAtNewestKey", true, R"({"reader":"r","before_time":0})", {}, 15},
        placement_row{
            "BeforeOneSecondOneEntryEarlier", true, R"({"reader":"r","before_time":1})", {}, 5},
        placement_row{"BeforeOneSecondWithoutEarlierEntry",
                      true,
                      R"({"reader":"r","before_time":1,"is_before_iframe":false})",
                      {},
                      10},
        placement_row{"BeforeNowWithoutEarlierEntryWaitsForNextKey",
                      true,
                      R"({"reader":"r","before_time":0,"is_before_iframe":false})",
                      {{2000000, 'P'}, {2100000, 'I'}},
                      21},
        placement_row{"BeforeBeyondHistoryStartsAtOldestKey",
                      true,
                      R"({"reader":"r","before_time":100})",
                      {},
                      0},
        placement_row{"WrongTypedOptionsCountAsAbsent",
                      true,
                      R"({"reader":"r","before_time":0.5,"is_before_iframe":1})",
                      {},
                      15},
        placement_row{"EmptyStreamWaitsForFirstKeyFrame",
                      false,
                      R"({"reader":"r","before_time":0})",
                      {{0, 'P'}, {40000, 'A'}, {80000, 'I'}},
                      2}),
    [](const testing::TestParamInfo<placement_row>& info) { return std::string(info.param.name); });

TEST_F(FrameStream, NewestFrameIsDeliveredAtOnceAndReadsFollowOneByOne)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    at_us(0);
    write(w, 'I', 0);
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    ASSERT_TRUE(r.open(json(av_reader_desc(R"({"reader":"r","before_time":0})"))->root()));
    std::vector<delivery> got;
    r.read(collect(got));
    run();
    ASSERT_EQ(got.size(), 1u) << "the only frame is delivered without waiting for another";
    EXPECT_EQ(got[0].sequence, 0);
    EXPECT_EQ(got[0].buffer.time, 0u);
    // Park, then each write completes the parked read at once.
    for (std::uint32_t i = 1; i <= 5; ++i) {
        r.read(collect(got));
        // With nothing newer stored, the read waits on the stream as a parked read.
        EXPECT_EQ(r.get()->stream()->parked_count(), 1u);
        at_us(i * 40000);
        write(w, i % 2 ? 'P' : 'A', i);
        // The write itself completes the parked read; the callback only runs once the loop is run.
        EXPECT_EQ(r.get()->stream()->parked_count(), 0u);
        run();
        ASSERT_EQ(got.size(), i + 1);
        EXPECT_EQ(got[i].sequence, static_cast<long>(i));
        EXPECT_EQ(got[i].buffer.time, i * 40000);
    }
    // Frames written while nobody reads are delivered in order afterwards.
    for (std::uint32_t i = 6; i <= 8; ++i) {
        at_us(i * 40000);
        write(w, 'P', i);
    }
    // Each read takes the next stored frame in turn, not the newest.
    for (long expected = 6; expected <= 8; ++expected) {
        r.read(collect(got));
        run();
        EXPECT_EQ(got.back().sequence, expected);
    }
}

TEST_F(SmallArenaStream, OvertakenReaderRestartsAtAKeyFrameWithOver)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    at_us(0);
    // Each frame is 24 + 40 + 300 = 364 bytes, so the arena holds eleven at most.
    write(w, 'I', 0, 300);
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    ASSERT_TRUE(r.open(json(av_reader_desc(R"({"reader":"slow","before_time":0})"))->root()));
    std::vector<delivery> got;
    r.read(collect(got));
    run();
    ASSERT_EQ(got.size(), 1u);
    // 20 frames of about 360 bytes wrap the 4 KiB arena: the reader's next frames are gone.
    for (std::uint32_t i = 1; i <= 20; ++i) {
        at_us(i * 1000);
        write(w, i % 4 == 0 ? 'I' : 'P', i, 300);
    }
    const std::vector<std::uint64_t> kept = r.get()->stream()->frame_times();
    ASSERT_GT(kept.front(), 1000u) << "frame 1 should have been taken back";
    r.read(collect(got));
    run();
    ASSERT_EQ(got.size(), 2u);
    // The jump is reported with an info object holding "over": true and nothing else.
    ASSERT_FALSE(got[1].buffer.info.empty());
    EXPECT_TRUE(got[1].buffer.info->IsObject());
    EXPECT_EQ(got[1].buffer.info->MemberCount(), 1u);
    ASSERT_TRUE(got[1].buffer.info->HasMember("over"));
    EXPECT_TRUE((*got[1].buffer.info)["over"].GetBool());
    // The first key frame still stored.
    ASSERT_GE(got[1].sequence, 0);
    // The writes put key frames at every sequence divisible by 4, so the restart lands on one of
    // them.
    EXPECT_EQ(got[1].sequence % 4, 0);
    EXPECT_GE(got[1].buffer.time, kept.front());
    // The next delivery carries nothing again.
    r.read(collect(got));
    run();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[2].buffer.info.empty());
    // After the restart the reader goes on one frame at a time again.
    EXPECT_EQ(got[2].sequence, got[1].sequence + 1);
}

TEST_F(FrameStream, SecondReadBeforeTheCallbackPrintsOnceAndIsForgotten)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    ASSERT_TRUE(r.open(json(av_reader_desc(R"({"reader":"l_preview","before_time":0})"))->root()));
    int first = 0;
    int second = 0;
    testing::internal::CaptureStdout();
    // No frame is stored yet, so this read is parked; the second read arrives while it is still
    // pending.
    r.read([&](const kq_buffer::weak_buffer&) { ++first; });
    r.read([&](const kq_buffer::weak_buffer&) { ++second; });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out,
        std::regex(
            R"(\[NEW BUFFER\]F:kq_buffer::stream_base::read, L:\d+ l_preview call read again before first callback invoked\n)")))
        << out;
    // Three writes give only one delivery: the first callback does not read again, and the second
    // read was never kept.
    for (std::uint32_t i = 0; i < 3; ++i) {
        at_us(i * 40000);
        write(w, 'I', i);
        run();
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(FrameStream, ReleasedReaderLeavesNoParkedRead)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    std::shared_ptr<kq_buffer::stream_base> stream = w.stream();
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    ASSERT_TRUE(r.open(json(av_reader_desc(R"({"reader":"r"})"))->root()));
    int calls = 0;
    r.read([&](const kq_buffer::weak_buffer&) { ++calls; });
    EXPECT_EQ(stream->parked_count(), 1u);
    // Resetting the handle takes its parked read off the stream, so the write below finds no one
    // to call.
    r.reset();
    EXPECT_EQ(stream->parked_count(), 0u);
    write(w, 'I', 0);
    run();
    EXPECT_EQ(calls, 0);
}

TEST_F(FrameStream, TwoWayTalkReaderStartsAtTheNewestFrame)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(R"({"type":"dualtalk","id":{"channel":1}})")->root()));
    ASSERT_NE(dynamic_cast<kq_buffer::dualtalk_stream*>(w.stream().get()), nullptr);
    // These are all 'A' frames: a two-way-talk reader does not wait for a key frame but starts at
    // the newest, sequence 2.
    for (std::uint32_t i = 0; i < 3; ++i) {
        at_us(i * 20000);
        write(w, 'A', i);
    }
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    ASSERT_TRUE(
        r.open(json(R"({"type":"dualtalk","id":{"channel":1},"info":{"reader":"talk"}})")->root()));
    std::vector<delivery> got;
    r.read(collect(got));
    run();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sequence, 2);
    r.read(collect(got));
    at_us(60000);
    write(w, 'A', 3);
    run();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].sequence, 3);
}

TEST_F(FrameStream, SecondWriterIsAcceptedWithOneLine)
{
    kq_buffer::writer first(manager);
    kq_buffer::writer second(manager);
    ASSERT_TRUE(first.open(json(av_writer_desc())->root()));
    testing::internal::CaptureStdout();
    // A second open on the same key is allowed and prints one line; both handles then hold the
    // same stream.
    ASSERT_TRUE(second.open(json(av_writer_desc())->root()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out,
        std::regex(
            R"(\[NEW BUFFER\]F:kq_buffer::stream_base::create_writer, L:\d+ _one_stream_only_one_write_thanks\n)")))
        << out;
    EXPECT_EQ(first.stream(), second.stream());
    at_us(0);
    write(first, 'I', 0);
    at_us(10);
    // Frames from both writers go into that stream in call order.
    write(second, 'P', 1);
    at_us(20);
    write(first, 'P', 2);
    EXPECT_EQ(first.stream()->frame_times(), (std::vector<std::uint64_t>{0, 10, 20}));
}

TEST_F(FrameStream, WriteObserverSeesEveryStoredFrameWhileSet)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(w.open(json(av_writer_desc())->root()));
    std::vector<std::size_t> seen;
    // The observer receives each record as it is stored, head first.
    kq_buffer::set_write_observer(std::make_shared<kq_buffer::write_observer>(
        [&](const unsigned char* record, std::size_t size) {
            EXPECT_EQ(std::memcmp(record, "KQFm", 4), 0);
            seen.push_back(size);
        }));
    write(w, 'I', 0, 100);
    write(w, 'P', 1, 7);
    kq_buffer::reset_write_observer();
    write(w, 'P', 2, 9);
    // Each size is the 40-byte head plus the payload, giving 140 and 47; the 9-byte frame came
    // after the reset and is not seen.
    EXPECT_EQ(seen, (std::vector<std::size_t>{140, 47}));
}

}  // namespace
