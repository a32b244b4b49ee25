// Which road the six settings handlers take, by OEM edition and device protocol: editions 43 and
// 44, and protocol 0 everywhere, take the HTTP JSON road; every other pair the network SDK road.
// A handler run on a device without a network SDK connection shows its road by what it called.

#include "SettingsTestSupport.h"
#include "core/device/DeviceRoad.h"

#include <gtest/gtest.h>

#include <functional>

using namespace handler_test;

namespace {

const char* const kSetPaths[] = {
    "/API/ChannelConfig/OSD/Set",      "/API/StreamConfig/MainStream/Set",
    "/API/StreamConfig/SubStream/Set", "/API/StreamConfig/MobileStream/Set",
    "/API/SystemConfig/DateTime/Set",  "/API/SystemConfig/User/Set",
};

TEST(SettingsRoad, EachHandlerTakesTheRoadOfTheEditionAndProtocol)
{
    const struct
    {
        int edition;
        int protocol;
        bool http;
    } roads[] = {
        {43, 0, true}, {44, 0, true}, {0, 0, true}, {0, 1, false}, {20, 1, false}, {40, 1, false},
    };
    // Pairs the settings do not offer, by the road rule itself.
    EXPECT_FALSE(IsKQNetRoad(43, 1));
    EXPECT_FALSE(IsKQNetRoad(44, 1));
    EXPECT_FALSE(IsKQNetRoad(20, 0));
    EXPECT_TRUE(IsKQNetRoad(42, 2));
    const struct
    {
        const char* name;
        std::function<void(DeviceInfo*)> run;
    } handlers[] = {
        {"set OSD", &DeviceInfo::SetOsd},
        {"query OSD", &DeviceInfo::QueryOsd},
        {"query stream", &DeviceInfo::QueryStream},
        {"set stream", &DeviceInfo::SetStream},
        {"set clock", &DeviceInfo::SetDateTime},
        {"change password", &DeviceInfo::ChangeUserPassword},
    };
    for (const auto& road : roads) {
        ASSERT_TRUE(UseEdition(road.edition, road.protocol))
            << road.edition << "/" << road.protocol;
        for (const auto& handler : handlers) {
            SCOPED_TRACE(std::string(handler.name) + " in edition " + std::to_string(road.edition) +
                         ", protocol " + std::to_string(road.protocol));
            ResetSimulator();
            kqnet_testing::Reset();
            auto device = MakeLoggedInDevice();
            device->SetOsdParams(1, 2, 3, 4, QStringLiteral("n"));
            device->SetTimeParam(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
            device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                                       QStringLiteral("S3cr3t-ab"), QStringLiteral("S3cr3t-ab"),
                                       QStringLiteral("25"), QStringLiteral("H264"),
                                       QStringLiteral("1920*1080"), 0, 0, 0, 0);
            // The HTTP road's changes are answered without being applied: the simulated
            // device keeps its state for the tests that read it.
            for (const char* path : kSetPaths) {
                SetReply("dev", path, Json::Value(Json::objectValue));
            }
            handler.run(device.get());
            for (const char* path : kSetPaths) {
                SetReply("dev", path, Json::Value());
            }
            const bool sdkCalled = !kqnet_testing::Calls().empty();
            EXPECT_EQ(!Requests().empty(), road.http);
            EXPECT_EQ(sdkCalled, !road.http);
        }
    }
}

}  // namespace
