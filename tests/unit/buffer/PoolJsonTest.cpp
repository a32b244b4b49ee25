// Worker pools, the bound handler and the shared JSON values.

#include "BufferTestSupport.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/hl_strand.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using global_tag = hl::strand::__global_tag;

TEST(WorkerPool, ConcurrentFirstHandlesGetOnePoolWithOneWorker)
{
    const int before = buffer_test::thread_count();
    // Its one worker starts with the first handle, unless a test before this one made one.
    const bool first = kq_onvifs::runtime::workers(kq_onvifs::loop_id::stream_pool) == 0;
    std::promise<void> start;
    std::shared_future<void> go = start.get_future().share();
    hl::strand::pool* seen[2] = {};
    std::thread a([&] {
        go.wait();
        seen[0] = &hl::strand::basic<global_tag>().get_pool();
    });
    std::thread b([&] {
        go.wait();
        seen[1] = &hl::strand::basic<global_tag>().get_pool();
    });
    start.set_value();
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->worker_count(), 1u);
    // A joined thread may still be listed a moment after pthread_join returns: the kernel wakes
    // the joiner before it takes the exited thread off the task list, which gives no signal.
    const int expected = before + (first ? 1 : 0);
    kq_test::WaitUntil([&] { return buffer_test::thread_count() == expected; },
                       std::chrono::seconds(5));
    EXPECT_EQ(buffer_test::thread_count(), expected);
    EXPECT_EQ(hl::strand::basic<hl::strand::__cpu_tag>().get_pool().worker_count(), 1u);
}

TEST(WorkerPool, BoundHandlerRunsAtOnceOnItsWorkerAndPostsFromElsewhere)
{
    hl::strand::basic<global_tag> handle;
    std::atomic<int> value{0};
    std::promise<std::thread::id> ran_on;
    auto bound = handle.wrap([&](int v) {
        value = v;
        ran_on.set_value(std::this_thread::get_id());
    });
    // From a foreign thread: posted, runs later on the worker.
    std::promise<void> block;
    std::shared_future<void> unblock = block.get_future().share();
    boost::asio::post(handle.context(), [unblock] { unblock.wait(); });  // keep the worker busy
    bound(7);
    EXPECT_EQ(value, 0) << "posted, not run on the calling thread";
    block.set_value();
    auto worker = ran_on.get_future();
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(worker.get(), std::this_thread::get_id());
    EXPECT_EQ(value, 7);

    // On the worker: runs before the call returns.
    std::promise<bool> inline_result;
    boost::asio::post(handle.context(), [&] {
        bool ran = false;
        auto inner = handle.wrap([&](bool v) { ran = v; });
        inner(true);
        inline_result.set_value(ran);
    });
    auto result = inline_result.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST(WorkerPool, CpuHandlesRunOnTheirOwnStrands)
{
    hl::strand::basic<hl::strand::__cpu_tag> one;
    hl::strand::basic<hl::strand::__cpu_tag> two;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    std::promise<void> all;
    for (int i = 0; i < 200; ++i) {
        one.post([&] {
            if (++inside > 1) {
                overlapped = true;
            }
            std::this_thread::yield();
            --inside;
            if (++done == 200) {
                all.set_value();
            }
        });
    }
    // Another handle's strand may run beside it; on its own strand a handler is "inside".
    std::promise<bool> on_two;
    two.post(
        [&] { on_two.set_value(two.running_in_this_thread() && !one.running_in_this_thread()); });
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(on_two.get_future().get());
}

TEST(SharedJsonValue, AssignCopiesDeepIntoOneChunk)
{
    hl::json::shared_value value;
    hl::json::document null_doc;
    null_doc.root().SetNull();
    value.assign(null_doc.root());
    EXPECT_TRUE(value.empty());

    hl::json::shared_value over;
    {
        hl::json::document doc;
        doc.root().AddMember("over", true, doc.allocator());
        over.assign(doc.root());
    }  // the source is gone; the copy stands alone
    ASSERT_FALSE(over.empty());
    ASSERT_TRUE(over->IsObject());
    EXPECT_EQ(over->MemberCount(), 1u);
    EXPECT_TRUE((*over)["over"].GetBool());

    hl::json::shared_value copy = over;
    EXPECT_EQ(copy.get(), over.get());
    EXPECT_EQ(over.use_count(), 2);
    over.assign(null_doc.root());
    EXPECT_TRUE(over.empty());
    EXPECT_TRUE((*copy)["over"].GetBool());

    // A larger value still lands in a single chunk of exactly what it needs.
    hl::json::document big;
    const char text[] =
        R"({"a":[1,2,3,{"b":"a string that is long enough to need its own copy"}],"c":{"d":1.5}})";
    ASSERT_TRUE(big.parse(text, sizeof text - 1));
    hl::json::shared_value shared;
    shared.assign(big.root());
    EXPECT_TRUE(*shared == big.root());
    hl::json::document measure;
    hl::json::value again(big.root(), measure.allocator());
    EXPECT_EQ(shared.storage_capacity(), measure.allocator().Size());
}

TEST(JsonDocument, StartsAsAnEmptyObjectAndRefusesBadText)
{
    hl::json::document doc;
    EXPECT_TRUE(doc.root().IsObject());
    EXPECT_EQ(doc.root().MemberCount(), 0u);
    EXPECT_EQ(doc.allocator().Capacity(),
              16384u - 3 * sizeof(std::size_t));  // the pool's chunk header
    EXPECT_FALSE(doc.parse("{\"a\":", 5));
    EXPECT_TRUE(doc.root().IsObject());
    EXPECT_FALSE(doc.parse(nullptr, 0));
}

}  // namespace
