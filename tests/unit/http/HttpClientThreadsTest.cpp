// Many threads making, using and destroying HTTP clients at once (built with ThreadSanitizer and
// AddressSanitizer by the sanitizer steps of the test script).

#include "access/HttpClient.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace http_test;

namespace {

TEST(HttpClientThreads, SixteenThreadsMakeUseAndDestroyClientsAtOnce)
{
    ASSERT_TRUE(Simulator().IsRunning());
    ResetSimulator();
    constexpr int kThreads = 16;
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    std::atomic<int> posts{0};
    // Threads spin on this flag until all sixteen exist, so their clients are made, used and
    // destroyed at the same time.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Counters and flag are captured by reference; t by value, since the loop variable changes
        // while threads start.
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                // Alternates HTTP and HTTPS by thread and round, so both kinds of connection run
                // side by side.
                const bool https = (t + round) % 2 == 1;
                auto* client = new HttpClient;
                client->SetCookie(kCookie);
                client->SetToken(kToken);
                client->SetHttps(https);
                client->SetHost(kDeviceIp);
                for (int post = 0; post < 2; ++post) {
                    const std::string document = "{\"thread\":" + std::to_string(t) +
                                                 ",\"round\":" + std::to_string(round) + "}";
                    // A post counts as failed if it returns false or the reply differs from the
                    // device's default success document.
                    if (!client->PostJson(RequestTo("/API/Threads/Get", document, https)) ||
                        client->LastResponse() != "{\"result\":\"success\",\"data\":{}}") {
                        failures.fetch_add(1);
                    }
                    posts.fetch_add(1);
                }
                delete client;
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(posts.load(), kThreads * kRounds * 2);
    // Every post, failed or not, leaves one log entry: 16 threads × 6 rounds × 2 posts = 192.
    EXPECT_EQ(HttpLog().size(), Json::ArrayIndex(kThreads * kRounds * 2));
}

}  // namespace
