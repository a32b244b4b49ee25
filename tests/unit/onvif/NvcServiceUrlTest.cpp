// Service addresses on the handle's host and port, and the report of an HTTPS handle whose
// address falls back to plain HTTP.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "onvif/onvif_client/nvc_api.h"

namespace {

nvc_dev_handle MakeHandle(const char* host, int port, int https, int httpsPort)
{
    nvc_dev_handle dev;
    std::snprintf(dev.host, sizeof(dev.host), "%s", host);
    dev.port = uint16_t(port);
    dev.https = uint8_t(https);
    dev.https_port = httpsPort;
    dev.verify = std::make_shared<hl::app_verify_arg>();
    return dev;
}

TEST(NvcServiceUrl, DeviceServiceAddressFollowsTheHandle)
{
    struct Case
    {
        const char* host;
        int https;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"10.0.0.5", 0, "", "http://10.0.0.5:80/onvif/device_service"},
        {"10.0.0.5", 0, "onvif/device_service", "http://10.0.0.5:80/onvif/device_service"},
        {"10.0.0.5", 0, "x", "http://10.0.0.5:80/onvif/device_service"},
        {"10.0.0.5", 0, "dev/svc", "http://10.0.0.5:80/dev/svc"},
        {"10.0.0.5", 1, "", "https://10.0.0.5:443/onvif/device_service"},
        {"fe80::1", 0, "", "http://[fe80::1]:80/onvif/device_service"},
        {"fe80::1", 1, "dev/svc", "https://[fe80::1]:443/dev/svc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        nvc_dev_handle dev = MakeHandle(c.host, 80, c.https, 443);
        std::snprintf(dev.service_path, sizeof(dev.service_path), "%s", c.path);
        char url[256];
        nvc_device_service_url(&dev, url);
        EXPECT_STREQ(url, c.expected);
    }
}

TEST(NvcServiceUrl, CapabilityAddressesAreRebuiltOntoTheConnectedHostAndPort)
{
    struct Case
    {
        const char* host;
        int https;
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"10.0.0.5", 0, "http://192.168.1.20:8080/onvif/media_service",
         "http://10.0.0.5:80/onvif/media_service"},
        {"10.0.0.5", 1, "http://192.168.1.20:8080/onvif/media_service",
         "https://10.0.0.5:443/onvif/media_service"},
        {"fe80::1", 0, "http://[fe80::2]/onvif/ptz", "http://[fe80::1]:80/onvif/ptz"},
        {"10.0.0.5", 0, "http://192.168.1.20:8080", "http://192.168.1.20:8080"},
        {"10.0.0.5", 0, "no scheme/at all", "no scheme/at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        nvc_dev_handle dev = MakeHandle(c.host, 80, c.https, 443);
        char url[256];
        nvc_make_service_url(c.address, url, &dev);
        EXPECT_STREQ(url, c.expected);
    }
    // A long address is cut, never overrun.
    nvc_dev_handle dev = MakeHandle("10.0.0.5", 80, 0, 443);
    const std::string longAddress = "http://h/" + std::string(300, 'p');
    char url[256];
    nvc_make_service_url(longAddress.c_str(), url, &dev);
    EXPECT_EQ(std::string(url).size(), 255u);
}

TEST(NvcServiceUrl, DowngradeIsReportedOnlyWithEverythingConfigured)
{
    struct Case
    {
        int https;
        bool callbacks;
        bool digest;
        int suppress;
        bool reported;
    };
    const Case cases[] = {
        {1, true, true, 0, true},   {2, true, true, 0, false}, {0, true, true, 0, false},
        {1, false, true, 0, false}, {1, true, false, 0, false}, {1, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.https << c.callbacks << c.digest << c.suppress);
        nvc_dev_handle dev = MakeHandle("10.0.0.5", 80, c.https, 443);
        std::vector<int> codes;
        std::vector<std::string> digests;
        if (c.callbacks) {
            dev.verify->code_report = [&](int code) { codes.push_back(code); };
            dev.verify->digest_report = [&](const std::string& d) { digests.push_back(d); };
        }
        if (c.digest) {
            dev.verify->expected_digest = std::string(32, '\x5a');
        }
        dev.suppress_downgrade_report = uint8_t(c.suppress);
        char url[256];
        // An address without a path is used unchanged, so it stays plain http.
        nvc_make_service_url("http://192.168.1.20", url, &dev);
        EXPECT_STREQ(url, "http://192.168.1.20");
        EXPECT_EQ(codes, c.reported ? std::vector<int>{666} : std::vector<int>{});
        EXPECT_EQ(digests.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(digests[0], dev.verify->expected_digest);
        }
        // An address rebuilt onto https is no downgrade.
        codes.clear();
        nvc_make_service_url("http://192.168.1.20/onvif/media", url, &dev);
        if (c.https != 0) {
            EXPECT_TRUE(codes.empty());
        }
    }
}

TEST(NvcServiceUrl, OperationsRefuseAMissingHandleOrAddress)
{
    char url[256] = "x";
    nvc_make_service_url(nullptr, url, nullptr);
    EXPECT_STREQ(url, "");
    nvc_device_service_url(nullptr, url);
    EXPECT_STREQ(url, "");
}

}  // namespace
