// A device's reply of tens of MiB of tiny JSON values, through the real client from a peer on the
// loopback: whatever its status, and when it runs past the client's cap, it is a failed request
// and no tree is built from it.

#include "access/ApiClient.h"
#include "access/JsonBounds.h"
#include "tests/support/BulkReplyPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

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

}  // namespace
