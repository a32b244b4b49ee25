// A device's reply of tens of MiB of tiny JSON values, through the real client from a peer on the
// loopback: whatever its status, and when it runs past the client's cap, it is a failed request
// and no tree is built from it. The receive buffer behind it never holds room past its cap,
// whatever the sizes of the chunks libcurl hands it.

#include "access/ApiClient.h"
#include "access/JsonBounds.h"
#include "tests/support/BulkReplyPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

TEST(LargeReply, TinyValuesInAnyFormAreAFailedRequestWithoutATree)
{
    const struct
    {
        const char* name;
        int status;
        std::size_t bytes;
        bool posted;
        int curlResult;
        bool bodyKept;
    } cases[] = {
        {"60 MiB in a 200", 200, 60 * kMiB, true, 0, true},
        {"60 MiB in a 500", 500, 60 * kMiB, false, 0, true},
        // libcurl's write error: the client stopped taking bytes at its cap.
        {"cut at the cap", 200, HttpClient::kMaxBodyBytes + 4 * kMiB, false, 23, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kq_test::BulkReplyPeer peer(c.status, c.bytes);
        ASSERT_NE(peer.Port(), 0);
        ApiEndpoint endpoint;
        endpoint.address = "127.0.0.1";
        endpoint.port = peer.Port();
        ApiClient client(endpoint);
        // Tens of MiB may take longer than a device's reply on a loaded machine.
        HttpTimeouts timeouts = client.Http().Timeouts();
        timeouts.total = std::chrono::minutes(2);
        client.Http().SetTimeouts(timeouts);

        Json::Value request;
        request["version"] = "1.0";
        EXPECT_EQ(client.Post("/API/Login/Range", request), c.posted);
        EXPECT_EQ(client.Http().HttpStatus(), c.status);
        EXPECT_EQ(client.Http().LastCurlResult(), c.curlResult);
        EXPECT_EQ(peer.Requests(), 1);

        const std::string& body = client.LastResponse();
        EXPECT_LE(body.size(), HttpClient::kMaxBodyBytes);
        if (c.bodyKept) {
            // The whole reply, a JSON object jsoncpp would take: only the bound refuses it.
            ASSERT_EQ(body.size(), peer.BodyBytes());
            EXPECT_EQ(body.compare(0, std::strlen(peer.BodyStart()), peer.BodyStart()), 0);
            EXPECT_EQ(body.compare(body.size() - 4, 4, ",0]}"), 0);
            EXPECT_FALSE(JsonWithinBounds(body.data(), body.size()));
        } else {
            // Nothing of a cut reply is left to be parsed.
            EXPECT_TRUE(body.empty());
        }
        Json::Value reply;
        EXPECT_FALSE(client.ParseLastResponse(reply));
        EXPECT_TRUE(reply.isNull());
    }
}

// Chunks of the given sizes (the last one repeated) go into a body buffer until it refuses one:
// it keeps exactly the chunks that fit, in order, and its room never passes the cap.
void FillUntilRefused(const std::vector<std::size_t>& sizes)
{
    constexpr std::size_t kCap = HttpClient::kMaxBodyBytes;
    HttpClient::Buffer buffer;
    std::string chunk;
    std::size_t kept = 0;
    std::vector<std::size_t> keptSizes;
    for (std::size_t i = 0;; ++i) {
        const std::size_t size = sizes[std::min(i, sizes.size() - 1)];
        chunk.assign(size, char('a' + i % 26));
        const std::size_t taken = HttpClient::OnBodyData(&chunk[0], 1, size, &buffer);
        ASSERT_LE(buffer.text.capacity(), kCap) << "after chunk " << i;
        if (kept + size > kCap) {
            EXPECT_EQ(taken, 0u) << "a chunk past the cap ends the transfer";
            EXPECT_TRUE(buffer.overflowed);
            break;
        }
        ASSERT_EQ(taken, size);
        kept += size;
        keptSizes.push_back(size);
    }
    ASSERT_EQ(buffer.text.size(), kept);
    EXPECT_EQ(buffer.count, kept);
    std::size_t at = 0;
    for (std::size_t i = 0; i < keptSizes.size(); ++i) {
        const std::size_t end = at + keptSizes[i];
        ASSERT_EQ(buffer.text.find_first_not_of(char('a' + i % 26), at),
                  end < kept ? end : std::string::npos)
            << "chunk " << i;
        at = end;
    }
}

// Before the cap the room grows by doubling from the first chunk, so where that lands next to the
// cap depends on the sizes: a growth past it would hold up to twice the cap.
TEST(LargeReply, BodyBufferNeverHoldsRoomPastTheCapWhateverTheChunks)
{
    constexpr std::size_t kCap = HttpClient::kMaxBodyBytes;
    const struct
    {
        const char* name;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"libcurl's 16 KiB chunks", {16384}},
        {"a first chunk shortened by the header lines", {16200, 16384}},
        {"7 bytes", {7}},
        {"1000 bytes", {1000}},
        {"64 KiB and one", {65537}},
        {"1 MiB and one", {kMiB + 1}},
        {"24 MiB and three", {24 * kMiB + 3}},
        {"40 MiB", {40 * kMiB}},
        {"one byte, then the rest of the cap", {1, kCap - 1}},
        {"the cap less one, then two", {kCap - 1, 2}},
        {"the whole cap", {kCap}},
        {"one byte past the cap", {kCap + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillUntilRefused(c.sizes);
    }
}

}  // namespace
