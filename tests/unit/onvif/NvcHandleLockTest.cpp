// The handle's lock: profile and stream-address re-queries on one handle while ten threads run
// PTZ, OSD and protocol operations on it. Run in the ThreadSanitizer tree, a read of a freed
// token or of a half-written table shows up there; here every operation must succeed.

#include "tests/unit/onvif/NvcMediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

class NvcHandleLockTest : public kq_test::NvcMediaFixture
{
};

TEST_F(NvcHandleLockTest, ReQueriesDoNotRaceTheOtherOperations)
{
    Json::Value settings;
    settings["auth"] = "none";
    StartDevice(settings);
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    nvc_dev_handle* handle = dev.get();

    constexpr int kWorkers = 10;
    constexpr int kRounds = 12;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};

    std::thread writer([&] {
        int rounds = 0;
        while (!done.load() || rounds < 4) {
            // The media query replaces the entries; the media2 query rewrites them in place.
            if (NVC_Get_profiles(handle) != 0 || NVC_Get_Profiles2(handle) != 0 ||
                NVC_GetStreamUriNew(handle) != 0) {
                ++failures;
            }
            ++rounds;
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                int result = 0;
                switch ((w + round) % 4) {
                case 0: {
                    nvc_ptz_request request;
                    std::memset(&request, 0, sizeof(request));
                    request.command = 1 + round % 8;
                    request.speed = 30;
                    result = NVC_Control_PTZ_Operation(handle, &request);
                    break;
                }
                case 1: {
                    nvc_ptz_request request;
                    std::memset(&request, 0, sizeof(request));
                    request.command = 24;
                    result = NVC_Control_PTZ_Operation(handle, &request);
                    break;
                }
                case 2: {
                    std::vector<nvc_osd*> items;
                    result = NVC_Get_OSDs(handle, &items);
                    for (nvc_osd* item : items) {
                        delete item;
                    }
                    break;
                }
                default: {
                    nvc_network_protocols protocols = {};
                    result = NVC_GetNetworkProtocol(handle, &protocols);
                    if (result == 0 && protocols.http_port != 80) {
                        result = -100;
                    }
                    break;
                }
                }
                if (result != 0) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    done = true;
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(dev->profile_count, 2);
    EXPECT_STREQ(dev->profile_tn[0].media2_token, "Profile_1");
    EXPECT_STREQ(dev->capa->device.channels_a[0].slots[0].stream_address,
                 "rtsp://127.0.0.1:554/stream/Profile_1");
}

}  // namespace
