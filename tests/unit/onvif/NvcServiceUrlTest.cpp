// Service addresses on the handle's host and port, and the report of an HTTPS handle whose
// address falls back to plain HTTP.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds a handle on the stack with only the fields these tests read. verify gets an empty shared
// argument so report callbacks can be set on it.
nvc_dev_handle MakeHandle(const char* host, int port, int https, int httpsPort)
{
    nvc_dev_handle dev;
    std::snprintf(dev.host, sizeof(dev.host), "%s", host);
    dev.port = uint16_t(port);
    dev.https = uint8_t(https);
    // The HTTPS port is separate from port: the cases expect port 80 for plain addresses and 443
    // when https is set.
    dev.https_port = httpsPort;
    dev.verify = std::make_shared<hl::app_verify_arg>();
    return dev;
}

// The scheme comes from the https flag, and host and port come from the handle. IPv6 hosts are
// bracketed. Paths "" and "x" both give the default /onvif/device_service, while "dev/svc" is used
// after a leading slash.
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

// The device's own host, port and scheme are dropped. Only the path after the host is kept. An
// address with no path, or only "/", becomes the handle's host with "/".
TEST(NvcServiceUrl, CapabilityAddressesAreRebuiltOntoTheConnectedHostAndPort)
{
    struct Case
    {
        const char* host;
        int https;
        const char* address;
        int result;
        const char* expected;
    };
    const Case cases[] = {
        {"10.0.0.5", 0, "http://192.168.1.20:8080/onvif/media_service", 0,
         "http://10.0.0.5:80/onvif/media_service"},
        {"10.0.0.5", 1, "http://192.168.1.20:8080/onvif/media_service", 0,
         "https://10.0.0.5:443/onvif/media_service"},
        {"fe80::1", 0, "http://[fe80::2]/onvif/ptz", 0, "http://[fe80::1]:80/onvif/ptz"},
        // Without a path the device's host would be used: the connected host, empty path.
        {"10.0.0.5", 0, "http://192.168.1.20:8080", 0, "http://10.0.0.5:80/"},
        {"10.0.0.5", 0, "http://203.0.113.9", 0, "http://10.0.0.5:80/"},
        {"10.0.0.5", 0, "http://203.0.113.9/", 0, "http://10.0.0.5:80/"},
        {"10.0.0.5", 1, "http://203.0.113.9", 0, "https://10.0.0.5:443/"},
        {"fe80::1", 0, "HTTP://203.0.113.9 http://203.0.113.10", 0, "http://[fe80::1]:80/"},
        // Without "://" there is nothing to rebuild: refused.
        {"10.0.0.5", 0, "no scheme/at all", -1, ""},
        {"10.0.0.5", 0, "203.0.113.9:80/onvif/media", -1, ""},
        {"10.0.0.5", 0, "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        nvc_dev_handle dev = MakeHandle(c.host, 80, c.https, 443);
        // The url is prefilled with "stale" to show that a refused address leaves it empty.
        char url[256] = "stale";
        EXPECT_EQ(nvc_make_service_url(c.address, url, &dev), c.result);
        EXPECT_STREQ(url, c.expected);
    }
    // A long address is cut, never overrun.
    nvc_dev_handle dev = MakeHandle("10.0.0.5", 80, 0, 443);
    const std::string longAddress = "http://h/" + std::string(300, 'p');
    char url[256];
    nvc_make_service_url(longAddress.c_str(), url, &dev);
    EXPECT_EQ(std::string(url).size(), 255u);
}

// A downgrade is reported only when https is exactly 1, both callbacks are set, an expected digest
// is present and the report is not suppressed. Removing any one of these gives no report.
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
        {1, true, true, 0, true},   {2, true, true, 0, false},  {0, true, true, 0, false},
        {1, false, true, 0, false}, {1, true, false, 0, false}, {1, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.https << c.callbacks << c.digest << c.suppress);
        nvc_dev_handle dev = MakeHandle("10.0.0.5", 80, c.https, 443);
        std::vector<int> codes;
        std::vector<std::string> digests;
        if (c.callbacks) {
            // The callbacks capture this iteration's vectors by reference and are called only
            // inside the iteration.
            dev.verify->code_report = [&](int code) { codes.push_back(code); };
            dev.verify->digest_report = [&](const std::string& d) { digests.push_back(d); };
        }
        if (c.digest) {
            // Any 32-byte value will do; the report must pass it back unchanged.
            dev.verify->expected_digest = std::string(32, '\x5a');
        }
        dev.suppress_downgrade_report = uint8_t(c.suppress);
        // A plain http address on this handle.
        nvc::ReportDowngrade(&dev, "http://10.0.0.5:80/onvif/media");
        // One report carries the code 666 and the handle's expected digest.
        EXPECT_EQ(codes, c.reported ? std::vector<int>{666} : std::vector<int>{});
        ASSERT_EQ(digests.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(digests[0], dev.verify->expected_digest);
        }
        // Every device address, with or without a path, is rebuilt onto the handle's scheme:
        // no downgrade.
        codes.clear();
        char url[256];
        for (const char* address : {"http://192.168.1.20/onvif/media", "http://192.168.1.20"}) {
            ASSERT_EQ(nvc_make_service_url(address, url, &dev), 0);
            if (c.https != 0) {
                EXPECT_TRUE(codes.empty()) << url;
                EXPECT_EQ(std::string(url).rfind("https://10.0.0.5:443/", 0), 0u) << url;
            }
        }
    }
}

TEST(NvcServiceUrl, OperationsRefuseAMissingHandleOrAddress)
{
    char url[256] = "x";
    // A null address and handle return -1 and still empty the output.
    EXPECT_EQ(nvc_make_service_url(nullptr, url, nullptr), -1);
    EXPECT_STREQ(url, "");
    // With a null handle, the device service address comes back empty.
    nvc_device_service_url(nullptr, url);
    EXPECT_STREQ(url, "");
}

}  // namespace
