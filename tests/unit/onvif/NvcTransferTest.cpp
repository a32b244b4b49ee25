// The two libcurl transfers against the simulated device: snapshot download and file upload, and
// where the credentials may go.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <unistd.h>

#include "onvif/onvif_client/nvc_api.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

namespace {

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

class NvcTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Json::Value settings;
        settings["auth"] = "digest";
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        // The handle as nvc_dev_open leaves it; the transfers need no capabilities.
        std::snprintf(dev.host, sizeof(dev.host), "127.0.0.1");
        dev.port = uint16_t(sim.HttpPort());
        std::snprintf(dev.user, sizeof(dev.user), "%s", kq_test::OnvifSim::kUser);
        std::snprintf(dev.password, sizeof(dev.password), "%s", kq_test::OnvifSim::kPassword);
    }

    std::string Url(const char* host, const char* path) const
    {
        return std::string("http://") + host + ":" + std::to_string(sim.HttpPort()) + path;
    }

    nvc_snapshot_ctx Snapshot(const std::string& url)
    {
        nvc_snapshot_ctx ctx;
        std::snprintf(ctx.address, sizeof(ctx.address), "%s", url.c_str());
        ctx.timeout = 10;
        nvc_curl_get(&ctx, &dev);
        return ctx;
    }

    kq_test::OnvifSim sim;
    nvc_dev_handle dev;
};

TEST_F(NvcTransferTest, SnapshotFromTheDeviceWithItsCredentials)
{
    nvc_snapshot_ctx ctx = Snapshot(Url("127.0.0.1", "/snapshot.jpg"));
    ASSERT_TRUE(ctx.buffer);
    EXPECT_EQ(*ctx.buffer, FromHex(sim.Model()["snapshot_hex"].asString()));
    const Json::Value log = sim.Log();
    ASSERT_EQ(log.size(), 2u) << "a digest challenge, then the picture";
    EXPECT_EQ(log[1]["digest"].asString(), "ok");
}

TEST_F(NvcTransferTest, CredentialsGoOnlyToTheDevicesOwnHost)
{
    // "localhost" reaches the same server, but is not the host the caller connected to.
    nvc_snapshot_ctx ctx = Snapshot(Url("localhost", "/snapshot.jpg"));
    ASSERT_TRUE(ctx.buffer);
    const Json::Value log = sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["status"].asInt(), 401);
    EXPECT_FALSE(log[0]["authorization"].asBool());
    // The body is whatever the server sent, here its refusal.
    EXPECT_NE(*ctx.buffer, FromHex(sim.Model()["snapshot_hex"].asString()));
}

TEST_F(NvcTransferTest, OnlyHttpAndHttpsAreSpoken)
{
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "dict://127.0.0.1:1/"}) {
        SCOPED_TRACE(url);
        nvc_snapshot_ctx ctx = Snapshot(url);
        ASSERT_TRUE(ctx.buffer);
        EXPECT_TRUE(ctx.buffer->empty());
    }
    nvc_snapshot_ctx ctx;
    nvc_curl_get(&ctx, nullptr);
    ASSERT_TRUE(ctx.buffer);
    EXPECT_TRUE(ctx.buffer->empty());
    nvc_curl_get(nullptr, &dev);
}

TEST_F(NvcTransferTest, UploadSendsTheFileAsOctetStream)
{
    char path[] = "/tmp/nvc-upload-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string content(300 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = char(i * 131 % 251);
    }
    std::ofstream(path, std::ios::binary) << content;

    nvc_upgrade_request request;
    request.file_path = path;
    request.timeout = 30;
    EXPECT_EQ(nvc_curl_upload_file(&dev, &request, Url("127.0.0.1", "/upgrade")), 0);
    EXPECT_EQ(request.answer, "upgrade accepted");
    const Json::Value uploads = sim.Model()["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["size"].asUInt64(), content.size());
    EXPECT_EQ(uploads[0]["sha256"].asString(), Sha256Hex(content));
    EXPECT_EQ(uploads[0]["type"].asString(), "application/octet-stream");
    std::remove(path);
}

TEST_F(NvcTransferTest, UploadOfAMissingFileSendsNothing)
{
    nvc_upgrade_request request;
    request.file_path = "/nonexistent/firmware.sw";
    request.timeout = 5;
    EXPECT_EQ(nvc_curl_upload_file(&dev, &request, Url("127.0.0.1", "/upgrade")), -1);
    EXPECT_EQ(sim.Log().size(), 0u);
    EXPECT_EQ(nvc_curl_upload_file(nullptr, &request, "http://127.0.0.1/"), -1);
    EXPECT_EQ(nvc_curl_upload_file(&dev, nullptr, "http://127.0.0.1/"), -1);

    // A device that is not there: -1.
    request.file_path = "/proc/self/cmdline";
    EXPECT_EQ(nvc_curl_upload_file(&dev, &request, "http://127.0.0.1:1/upgrade"), -1);
}

}  // namespace
