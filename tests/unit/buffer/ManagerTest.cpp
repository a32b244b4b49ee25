// The stream manager and the writer and reader handles: keys, descriptions, stream lifetime and
// a last release racing a new open.

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace buffer_test;

// Each row gives a description, whether make_stream_key accepts it, and the key it should produce:
// the type, then the id's members in order, joined by "/". Only strings and integers that fit 32
// bits make it into the key. In the ninth row true, 1.5, 2147483648, null, [1] and {} are all
// dropped, and only d = 2147483647 stays. A "/" inside a string is written as "\/", and an empty
// id gives the type alone.
TEST(StreamKey, Table)
{
    struct row
    {
        const char* description;
        bool ok;
        const char* key;
    };
    const row table[] = {
        {R"({"type":"av","id":{"channel":1,"streamType":0,"index":7}})", true, "av/1/0/7"},
        {R"({"type":"av","id":{"channel":1,"streamType":10,"index":3}})", true, "av/1/10/3"},
        {R"({"type":"av","id":{"channel":11,"streamType":0,"index":3}})", true, "av/11/0/3"},
        {R"({"type":"av","id":{"channel":1,"streamType":0,"index":23}})", true, "av/1/0/23"},
        {R"({"type":"av","id":{"channel":10,"streamType":2,"index":3}})", true, "av/10/2/3"},
        {R"({"type":"av","id":{"channel":-5,"name":"cam"}})", true, "av/-5/cam"},
        {R"({"type":"av","id":{"a":"1/2"}})", true, "av/1\\/2"},
        {R"({"type":"av","id":{"a":1,"b":2}})", true, "av/1/2"},
        {R"({"type":"av","id":{"a":true,"b":1.5,"c":2147483648,"d":2147483647,"e":null,"f":[1],"g":{}}})",
         true, "av/2147483647"},
        {R"({"type":"av","id":{"c":-2147483648,"d":-2147483649}})", true, "av/-2147483648"},
        {R"({"type":"av","id":{}})", true, "av"},
        {R"({"id":{"channel":1}})", false, ""},
        {R"({"type":7,"id":{"channel":1}})", false, ""},
        {R"({"type":"av"})", false, ""},
        {R"({"type":"av","id":[1,2]})", false, ""},
        {R"([1])", false, ""},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.description);
        // Seeded with a value so that a success must replace the key rather than add to it; after
        // a failure the key is not checked.
        std::string key = "stale";
        EXPECT_EQ(kq_buffer::make_stream_key(json(r.description)->root(), key), r.ok);
        if (r.ok) {
            EXPECT_EQ(key, r.key);
        }
    }
}

// Empty subclass of StreamFixture that only names this group of tests.
class Manager : public StreamFixture
{
};

TEST_F(Manager, WriterAndReaderOfOneDescriptionShareOneStream)
{
    kq_buffer::writer w(manager);
    ASSERT_TRUE(
        w.open(json(R"({"type":"av","id":{"channel":1,"streamType":0,"index":3}})")->root()));
    kq_buffer::reader r(manager);
    r.set_io_context(io);
    // The reader's description has the writer's type and id plus an info object that names the
    // reader, and it joins the writer's stream.
    ASSERT_TRUE(r.open(
        json(
            R"({"type":"av","id":{"channel":1,"streamType":0,"index":3},"info":{"reader":"l_preview","before_time":0}})")
            ->root()));
    EXPECT_EQ(r.get()->stream(), w.stream());
    EXPECT_NE(dynamic_cast<kq_buffer::av_stream*>(w.stream().get()), nullptr);
    EXPECT_TRUE(manager.contains("av/1/0/3"));

    // Ids that ran together before are different streams now.
    kq_buffer::writer other(manager);
    // With "/" between the parts, channel 11 index 3 gives av/11/0/3 and channel 1 streamType 10
    // index 3 gives av/1/10/3; written without separators, both would read 1103.
    ASSERT_TRUE(
        other.open(json(R"({"type":"av","id":{"channel":11,"streamType":0,"index":3}})")->root()));
    kq_buffer::writer first(manager);
    ASSERT_TRUE(
        first.open(json(R"({"type":"av","id":{"channel":1,"streamType":10,"index":3}})")->root()));
    EXPECT_NE(other.stream(), first.stream());
    EXPECT_NE(other.stream(), w.stream());
}

TEST_F(Manager, KindsByTypeAndBadDescriptions)
{
    kq_buffer::writer talk(manager);
    ASSERT_TRUE(talk.open(json(R"({"type":"dualtalk","id":{"channel":1}})")->root()));
    EXPECT_NE(dynamic_cast<kq_buffer::dualtalk_stream*>(talk.stream().get()), nullptr);

    // Descriptions a writer must refuse: an unknown type, no id, a type that is not a string, and
    // an id that is not an object.
    const char* writer_bad[] = {
        R"({"type":"video","id":{"channel":1}})",
        R"({"type":"av"})",
        R"({"type":1,"id":{}})",
        R"({"type":"av","id":"x"})",
    };
    for (const char* d : writer_bad) {
        SCOPED_TRACE(d);
        kq_buffer::writer w(manager);
        // The handle is first opened on a good stream, so the failed open below must also drop
        // that stream, not only refuse the new one.
        ASSERT_TRUE(w.open(json(R"({"type":"av","id":{"channel":42}})")->root()));
        EXPECT_FALSE(w.open(json(d)->root()));
        EXPECT_FALSE(w.is_open()) << "a failed open leaves the handle empty";
        w.write(nullptr, 0);  // an empty handle writes nothing
    }
    // A reader also needs an info object with a string reader name. An index_time, when given, may
    // be neither a string nor negative, and the id is required as it is for writers.
    const char* reader_bad[] = {
        R"({"type":"video","id":{"channel":1},"info":{"reader":"r"}})",
        R"({"type":"av","id":{"channel":1}})",
        R"({"type":"av","id":{"channel":1},"info":"r"})",
        R"({"type":"av","id":{"channel":1},"info":{}})",
        R"({"type":"av","id":{"channel":1},"info":{"reader":5}})",
        R"({"type":"av","id":{"channel":1},"info":{"reader":"r","index_time":"0"}})",
        R"({"type":"av","id":{"channel":1},"info":{"reader":"r","index_time":-1}})",
        R"({"type":"av","info":{"reader":"r"}})",
    };
    for (const char* d : reader_bad) {
        SCOPED_TRACE(d);
        kq_buffer::reader r(manager);
        r.set_io_context(io);
        EXPECT_FALSE(r.open(json(d)->root()));
        EXPECT_FALSE(r.is_open());
        r.read([](const kq_buffer::weak_buffer&) { ADD_FAILURE() << "read on an empty handle"; });
    }
    // A reader handle without an event loop opens nothing.
    kq_buffer::reader no_loop(manager);
    EXPECT_FALSE(
        no_loop.open(json(R"({"type":"av","id":{"channel":1},"info":{"reader":"r"}})")->root()));
    // An empty shared description opens nothing.
    kq_buffer::writer w(manager);
    EXPECT_FALSE(w.open(hl::json::shared_value()));
    // The channel-42 streams went with their handles, and the refused reader opens left nothing
    // behind.
    EXPECT_EQ(manager.size(), 1u) << "only the two-way-talk stream is alive";
}

TEST_F(Manager, KeyIsGoneAfterTheLastHandleAndTheNextOpenIsFresh)
{
    const auto desc = json(R"({"type":"av","id":{"channel":2,"streamType":1,"index":9}})");
    auto reader_desc =
        json(R"({"type":"av","id":{"channel":2,"streamType":1,"index":9},"info":{"reader":"r"}})");
    {
        kq_buffer::writer w(manager);
        ASSERT_TRUE(w.open(desc->root()));
        // One frame is written so that, further down, an empty frame list proves the stream was
        // made anew rather than found again under the same key.
        write(w, 'I', 0);
        kq_buffer::reader r(manager);
        r.set_io_context(io);
        ASSERT_TRUE(r.open(reader_desc->root()));
        w.reset();
        EXPECT_TRUE(manager.contains("av/2/1/9")) << "the reader keeps the stream";
        // Once the last handle is gone, the key leaves the manager at once, before the block ends.
        r.reset();
        EXPECT_FALSE(manager.contains("av/2/1/9"));
        EXPECT_EQ(manager.size(), 0u);
    }
    kq_buffer::writer again(manager);
    ASSERT_TRUE(again.open(desc->root()));
    EXPECT_TRUE(again.stream()->frame_times().empty()) << "a fresh, empty stream";
}

TEST_F(Manager, LastReleaseRacingANewOpenNeverLosesTheNewStream)
{
    const auto desc = json(R"({"type":"av","id":{"channel":5}})");
    // Many rounds are run because the last release and the new open overlap only some of the time.
    // Each round must end with the key mapped to the stream the new writer holds, whichever side
    // went first.
    for (int round = 0; round < 2000; ++round) {
        // Held in a unique_ptr so that the other thread can drop the last handle with reset.
        auto old_writer = std::make_unique<kq_buffer::writer>(manager);
        ASSERT_TRUE(old_writer->open(desc->root()));
        kq_buffer::writer new_writer(manager);
        std::atomic<bool> go{false};
        std::thread releaser([&] {
            // Spins instead of blocking, so the release starts as close as possible to the open
            // below.
            while (!go) {
            }
            old_writer.reset();
        });
        go = true;
        ASSERT_TRUE(new_writer.open(desc->root()));
        // Joined before the checks, so the release has finished whatever order the two took.
        releaser.join();
        ASSERT_TRUE(manager.contains("av/5")) << "round " << round;
        ASSERT_EQ(manager.get_stream("av/5"), new_writer.stream()) << "round " << round;
    }
}

}  // namespace
