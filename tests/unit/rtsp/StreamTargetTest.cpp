// Where a stream object connects, for each kind of start: the host of the address or of the
// device, the port of the address, of the device's live-stream setting or 554, and the path with
// its query as the address spells it.

#include "onvif/rtsp/rtsp_live.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamTarget, AddressAndPortRule)
{
    struct Case
    {
        const char* name;
        const char* address;
        bool live_by_url;
        const char* device_host;
        const char* device_port;
        bool playable;
        const char* host;
        const char* port;
        const char* path;
    };
    const Case cases[] = {
        // Previews and playbacks: the device's address, the address's port.
        {"preview", "rtsp://10.0.0.5:8554/ch1?sub=1", false, "192.0.2.7", "", true, "192.0.2.7",
         "8554", "/ch1?sub=1"},
        {"preview without port", "rtsp://10.0.0.5/live", false, "192.0.2.7", "9000", true,
         "192.0.2.7", "554", "/live"},
        {"preview with empty port", "rtsp://10.0.0.5:/live", false, "192.0.2.7", "", true,
         "192.0.2.7", "554", "/live"},
        {"preview, device without address", "rtsp://10.0.0.5:8554/a", false, "", "", true,
         "10.0.0.5", "8554", "/a"},
        {"playback by name", "rtsp://cam.example/Streaming/tracks/101?starttime=20260101t000000z",
         false, "cam.example", "", true, "cam.example", "554",
         "/Streaming/tracks/101?starttime=20260101t000000z"},
        {"preview of an IPv6 address", "rtsp://[2001:db8::5]:7070/s", false, "", "", true,
         "2001:db8::5", "7070", "/s"},
        // Live streams by URL: the URL's host, the device's port, never the URL's.
        {"live", "rtsp://10.0.0.5:8554/ch1", true, "192.0.2.7", "", true, "10.0.0.5", "554",
         "/ch1"},
        {"live with device port", "rtsp://10.0.0.5:8554/ch1", true, "192.0.2.7", "10554", true,
         "10.0.0.5", "10554", "/ch1"},
        {"live without host", "rtsp:/ch1", true, "192.0.2.7", "", true, "192.0.2.7", "554", "/ch1"},
        {"live with escapes kept", "rtsp://10.0.0.5/a%20b?x=%2F", true, "", "", true, "10.0.0.5",
         "554", "/a%20b?x=%2F"},
        // Nothing to connect to.
        {"no host anywhere", "rtsp:/ch1", true, "", "", false, "", "554", "/ch1"},
        {"preview, no host anywhere", "rtsp:/ch1", false, "", "", false, "", "554", "/ch1"},
        {"not a URI", "no uri at all", false, "192.0.2.7", "", false, "", "", ""},
        {"blank in the path", "rtsp://10.0.0.5/a b", true, "192.0.2.7", "", false, "", "", ""},
    };
    for (const Case& c : cases) {
        kq_onvifs::stream_target target;
        target.host = "stale";
        EXPECT_EQ(kq_onvifs::resolve_stream_target(c.address, c.live_by_url, c.device_host,
                                                   c.device_port, target),
                  c.playable)
            << c.name;
        EXPECT_EQ(target.host, c.host) << c.name;
        EXPECT_EQ(target.port, c.port) << c.name;
        EXPECT_EQ(target.path, c.path) << c.name;
    }
}

}  // namespace
