// The two libcurl transfers against the simulated device: snapshot download and file upload, and
// where the credentials may go.

#include "onvif/onvif_client/nvc_api.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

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

    // The Authorization schemes the device saw, in order ("-": none).
    static std::string Schemes(const Json::Value& log)
    {
        std::string schemes;
        for (const Json::Value& entry : log) {
            schemes += (schemes.empty() ? "" : ",") + (entry["auth_scheme"].isNull()
                                                           ? std::string("-")
                                                           : entry["auth_scheme"].asString());
        }
        return schemes;
    }

    // A small file to upload; its path, empty on failure.
    static std::string UploadFile()
    {
        char path[] = "/tmp/nvc-upload-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            return std::string();
        }
        const bool written = write(fd, "firmware", 8) == 8;
        close(fd);
        return written ? std::string(path) : std::string();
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

// One rule for the password on transfers: Basic only to a peer that offered no Digest
// challenge, never after it offered one.
TEST_F(NvcTransferTest, BasicOnlyWhereNoDigestWasOffered)
{
    struct Case
    {
        const char* mode;
        const char* fault;
        bool picture;
        const char* schemes;  // the Authorization schemes the device saw, in order ("-": none)
    };
    const Case cases[] = {
        {"basic", nullptr, true, "-,Basic"},
        {"digest", nullptr, true, "-,Digest"},
        // Digest and Basic offered: digest; then the digest refused with a Basic challenge
        // alone: the transfer ends rather than send Basic.
        {"digest", "basic_after_digest", false, "-,Digest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.fault != nullptr ? std::string(" ") + c.fault : ""));
        Json::Value settings;
        settings["auth"] = c.mode;
        settings["faults"] = Json::Value(Json::objectValue);
        if (c.fault != nullptr) {
            settings["faults"][c.fault] = true;
        }
        ASSERT_TRUE(sim.Set(settings));
        sim.ClearLog();
        nvc_snapshot_ctx ctx;
        std::snprintf(ctx.address, sizeof(ctx.address), "%s",
                      Url("127.0.0.1", "/snapshot.jpg").c_str());
        ctx.timeout = 10;
        const int result = nvc_curl_get(&ctx, &dev);
        ASSERT_TRUE(ctx.buffer);
        EXPECT_EQ(result == 0, c.picture) << result;
        EXPECT_EQ(*ctx.buffer == FromHex(sim.Model()["snapshot_hex"].asString()), c.picture);
        std::string schemes;
        for (const Json::Value& entry : sim.Log()) {
            schemes += (schemes.empty() ? "" : ",") + (entry["auth_scheme"].isNull()
                                                           ? std::string("-")
                                                           : entry["auth_scheme"].asString());
        }
        EXPECT_EQ(schemes, c.schemes);

        // The upload follows the same rule.
        sim.ClearLog();
        char path[] = "/tmp/nvc-upload-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "firmware", 8), 8);
        close(fd);
        nvc_upgrade_request request;
        request.file_path = path;
        request.timeout = 10;
        EXPECT_EQ(nvc_curl_upload_file(&dev, &request, Url("127.0.0.1", "/upgrade")),
                  c.picture ? 0 : -1);
        std::remove(path);
        schemes.clear();
        for (const Json::Value& entry : sim.Log()) {
            schemes += (schemes.empty() ? "" : ",") + (entry["auth_scheme"].isNull()
                                                           ? std::string("-")
                                                           : entry["auth_scheme"].asString());
        }
        EXPECT_EQ(schemes, c.schemes);
    }
}

// The Digest memory outlives the transfer: a peer that offered Digest once and then offers
// Basic alone gets no Basic on a later transfer, which fails instead; a Basic-only peer never
// seen with Digest still gets Basic.
TEST_F(NvcTransferTest, APeerThatOnceOfferedDigestNeverGetsBasic)
{
    // A second device (another port) that has only ever offered Basic.
    kq_test::OnvifSim basicPeer;
    Json::Value basic;
    basic["auth"] = "basic";
    ASSERT_TRUE(basicPeer.Start(basic)) << basicPeer.Error();

    const nvc_snapshot_ctx first = Snapshot(Url("127.0.0.1", "/snapshot.jpg"));
    ASSERT_TRUE(first.buffer);
    ASSERT_FALSE(first.buffer->empty()) << "the digest transfer";
    ASSERT_EQ(Schemes(sim.Log()), "-,Digest");

    // The same peer now offers Basic alone: both transfers end at its challenge.
    ASSERT_TRUE(sim.Set(basic));
    sim.ClearLog();
    nvc_snapshot_ctx ctx;
    std::snprintf(ctx.address, sizeof(ctx.address), "%s",
                  Url("127.0.0.1", "/snapshot.jpg").c_str());
    ctx.timeout = 10;
    EXPECT_EQ(nvc_curl_get(&ctx, &dev), 23) << "CURLE_WRITE_ERROR: ended before Basic was sent";
    ASSERT_TRUE(ctx.buffer);
    EXPECT_TRUE(ctx.buffer->empty());
    const std::string path = UploadFile();
    ASSERT_FALSE(path.empty());
    nvc_upgrade_request request;
    request.file_path = path;
    request.timeout = 10;
    EXPECT_EQ(nvc_curl_upload_file(&dev, &request, Url("127.0.0.1", "/upgrade")), -1);
    EXPECT_EQ(Schemes(sim.Log()), "-,-");

    // The Basic-only peer gets Basic, for both transfers.
    const std::string other = "http://127.0.0.1:" + std::to_string(basicPeer.HttpPort());
    nvc_snapshot_ctx fromOther;
    std::snprintf(fromOther.address, sizeof(fromOther.address), "%s",
                  (other + "/snapshot.jpg").c_str());
    fromOther.timeout = 10;
    EXPECT_EQ(nvc_curl_get(&fromOther, &dev), 0);
    ASSERT_TRUE(fromOther.buffer);
    EXPECT_EQ(*fromOther.buffer, FromHex(basicPeer.Model()["snapshot_hex"].asString()));
    nvc_upgrade_request toOther;
    toOther.file_path = path;
    toOther.timeout = 10;
    EXPECT_EQ(nvc_curl_upload_file(&dev, &toOther, other + "/upgrade"), 0);
    EXPECT_EQ(Schemes(basicPeer.Log()), "-,Basic,-,Basic");
    std::remove(path.c_str());
}

// A device that stalls ends the transfer with libcurl's failure, also when the caller asked
// for no time-out (the library's default holds then).
TEST_F(NvcTransferTest, AStalledDeviceEndsTheSnapshotWithItsFailureCode)
{
    Json::Value faults;
    faults["stall"] = 30;
    ASSERT_TRUE(sim.SetFaults(faults));
    for (int timeout : {1, 0, -1}) {
        SCOPED_TRACE(timeout);
        nvc_snapshot_ctx ctx;
        std::snprintf(ctx.address, sizeof(ctx.address), "%s",
                      Url("127.0.0.1", "/snapshot.jpg").c_str());
        ctx.timeout = timeout;
        EXPECT_EQ(nvc_curl_get(&ctx, &dev), int(28)) << "CURLE_OPERATION_TIMEDOUT";
        ASSERT_TRUE(ctx.buffer);
        EXPECT_TRUE(ctx.buffer->empty());
    }
}

// An upload the device refuses is no upload: 401 (wrong password) and 500 fail, whatever body
// came with the refusal.
TEST_F(NvcTransferTest, ARefusedUploadFails)
{
    char path[] = "/tmp/nvc-upload-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "firmware", 8), 8);
    close(fd);
    struct Case
    {
        const char* password;
        int status;
        int result;
    };
    const Case cases[] = {
        {kq_test::OnvifSim::kPassword, 200, 0},  {"wrong-S3cr3t", 200, -1},
        {kq_test::OnvifSim::kPassword, 500, -1}, {kq_test::OnvifSim::kPassword, 403, -1},
        {kq_test::OnvifSim::kPassword, 404, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.password);
        Json::Value settings;
        settings["model"]["upload_status"] = c.status;
        ASSERT_TRUE(sim.Set(settings));
        std::snprintf(dev.password, sizeof(dev.password), "%s", c.password);
        nvc_upgrade_request request;
        request.file_path = path;
        request.timeout = 0;  // the library's default
        EXPECT_EQ(nvc_curl_upload_file(&dev, &request, Url("127.0.0.1", "/upgrade")), c.result);
    }
    std::remove(path);
}

}  // namespace
