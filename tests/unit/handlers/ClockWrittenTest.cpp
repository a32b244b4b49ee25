// The date and time a request writes into a device's clock (the clock setting on both roads, the
// OSD set's date on the HTTP road): the time the page stored, moved on by the time that passed
// until the request was built. What the page stored stays as it was.

#include "SettingsTestSupport.h"
#include "access/OsdApi.h"
#include "access/StreamApi.h"
#include "core/device/ClockStamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace handler_test;

namespace {

constexpr const char* kKQNetIp = "10.1.6.1";
constexpr const char* kWrittenForm = "yyyy-MM-dd hh:mm:ss";

// A road of a request that writes the time, with where the device keeps what it got.
struct ClockRoad
{
    const char* name;
    int edition;
    int protocol;
    void (*handler)(DeviceInfo*);
    // The date and time the device got, in kWrittenForm.
    std::function<QString()> written;
};

QString WrittenByKQNet()
{
    const auto sim = kqnet_testing::FindDevice(kKQNetIp);
    if (!sim || sim->blocks.count(KQNET_PARAM_GENERAL) == 0) {
        return QString();
    }
    const kqnet_testing::Bytes& block = sim->blocks.at(KQNET_PARAM_GENERAL);
    const QDate date(2000 + FieldUint16(block, 8), block[10], block[11]);
    return QDateTime(date, QTime(block[12], block[13], block[14])).toString(kWrittenForm);
}

QString WrittenByHttpClock()
{
    const Json::Value clock = DeviceState("dev")["date_time"];
    return QDateTime::fromString(
               QString::fromStdString(clock["date"].asString() + " " + clock["time"].asString()),
               "dd/MM/yyyy hh:mm:ss")
        .toString(kWrittenForm);
}

QString WrittenInOsdDocument()
{
    const auto sent = Requests(kOsdSetPath);
    if (sent.empty()) {
        return QString();
    }
    const Json::Value time =
        RequestDocument(sent.back())["data"]["channel_info"]["CH1"]["datetime"]["time"];
    const QDate date(time["year"].asInt(), time["month"].asInt(), time["day"].asInt());
    return QDateTime(date,
                     QTime(time["hour"].asInt(), time["minute"].asInt(), time["second"].asInt()))
        .toString(kWrittenForm);
}

const ClockRoad kRoads[] = {
    {"network SDK clock", 20, 1, &DeviceInfo::SetDateTime, WrittenByKQNet},
    {"HTTP clock", 43, 0, &DeviceInfo::SetDateTime, WrittenByHttpClock},
    {"HTTP OSD date", 44, 0, &DeviceInfo::SetOsd, WrittenInOsdDocument},
};

// A device of the road, logged in, with what the OSD set needs.
std::unique_ptr<DeviceInfo> DeviceOf(const ClockRoad& road)
{
    ResetSimulator();
    kqnet_testing::Reset();
    std::unique_ptr<DeviceInfo> device;
    if (road.protocol == 1) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kKQNetIp, "S3cr3t"));
        device = ConnectKQNetDevice(kKQNetIp, "S3cr3t");
    } else {
        device = MakeLoggedInDevice();
    }
    if (device) {
        device->SetOsdParams(1, 2, 3, 4, QStringLiteral("gate"));
    }
    return device;
}

class ClockWritten : public HandlerTest
{
};

TEST_F(ClockWritten, IsTheTimeStoredMovedOnByTheTimeSinceItWasStored)
{
    const struct
    {
        const char* name;
        QDateTime stored;
        int64_t elapsedMs;
        const char* written;
    } cases[] = {
        {"no time passed", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)), 0, "2024-03-05 07:08:09"},
        {"most of a second is not yet a second", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)), 999,
         "2024-03-05 07:08:09"},
        {"a minute and more", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 600)), 61400,
         "2024-03-05 07:09:11"},
        {"into the next year", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 30)), 45000,
         "2025-01-01 00:00:15"},
    };
    for (const ClockRoad& road : kRoads) {
        ASSERT_TRUE(UseEdition(road.edition, road.protocol)) << road.name;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.name);
            auto device = DeviceOf(road);
            ASSERT_NE(device, nullptr);
            device->SetTimeParam(c.stored);
            MoveMonotonicClock(c.elapsedMs);
            road.handler(device.get());
            EXPECT_EQ(device->Status(), StatusDone);
            EXPECT_EQ(road.written().toStdString(), c.written);
            EXPECT_EQ(device->TimeToSet(), c.stored);
        }
    }
}

TEST_F(ClockWritten, IsReadWhenTheRequestIsBuiltAfterASlowAnswer)
{
    // A real monotonic clock; the answer before the clock's own request comes 150 ms late, so a
    // time read only then has crossed into the next second.
    SetMonotonicClock(nullptr);
    const QDateTime stored(QDate(2024, 3, 5), QTime(7, 8, 9, 900));
    for (const ClockRoad& road : kRoads) {
        if (road.handler != &DeviceInfo::SetDateTime) {
            continue;
        }
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(UseEdition(road.edition, road.protocol));
        auto device = DeviceOf(road);
        ASSERT_NE(device, nullptr);
        if (road.protocol == 1) {
            kqnet_testing::SetDelay("KQNetQueryParamEx", std::chrono::milliseconds(150));
        } else {
            Json::Value faults;
            faults["http_delay"] = 0.15;
            faults["http_paths"].append(kDateTimeGetPath);
            ASSERT_TRUE(Simulator().SetFaults("dev", faults));
        }
        device->SetTimeParam(stored);
        road.handler(device.get());
        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_GE(road.written().toStdString(), std::string("2024-03-05 07:08:10"));
        EXPECT_EQ(device->TimeToSet(), stored);
    }
}

}  // namespace
