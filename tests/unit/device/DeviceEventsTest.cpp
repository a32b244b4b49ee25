/*
 * Checks the two custom device events: their type numbers and carried codes, that events posted
 * from another thread wait in the receiver's queue until the test delivers them and then arrive in
 * posting order, and that events still queued for a device deleted through DeleteWhenIdle are
 * thrown away with it. EventSink turns each delivered event into plain numbers so the assertions
 * can run after delivery.
 */
#include "DeviceTestSupport.h"
#include "core/device/DeviceEvents.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Keeps a copy of every custom event it receives.
class EventSink : public QObject
{
public:
    // One delivered event as plain numbers; a connect event carries no value or extra, so both are
    // stored as 0.
    struct Seen
    {
        int type;
        int code;
        int value;
        int extra;
    };
    std::vector<Seen> seen;

protected:
    void customEvent(QEvent* event) override
    {
        // The static casts rely on this type check; an event of any other type is ignored and
        // leaves no entry.
        if (event->type() == QEvent::Type(ConnectEventType)) {
            seen.push_back({event->type(), static_cast<QConnectEvent*>(event)->Code(), 0, 0});
        } else if (event->type() == QEvent::Type(UpgradeEventType)) {
            auto* upgrade = static_cast<QUpgradeEvent*>(event);
            seen.push_back({event->type(), upgrade->Code(), upgrade->Value(), upgrade->Extra()});
        }
    }
};

TEST(DeviceEventsTest, EventsCarryTheirTypeAndCodes)
{
    const QConnectEvent connect(101);
    EXPECT_EQ(int(connect.type()), 1000);
    EXPECT_EQ(connect.Code(), 101);

    QUpgradeEvent upgrade(1001, 394);
    EXPECT_EQ(int(upgrade.type()), 1001);
    EXPECT_EQ(upgrade.Code(), 394);
    // A new upgrade event starts with value 0 and extra -1 until the setters change them.
    EXPECT_EQ(upgrade.Value(), 0);
    EXPECT_EQ(upgrade.Extra(), -1);
    upgrade.SetValue(57);
    upgrade.SetExtra(12);
    EXPECT_EQ(upgrade.Value(), 57);
    EXPECT_EQ(upgrade.Extra(), 12);
}

// Results cross from SDK and worker threads only as posted events, handled on the receiver's
// thread in the order posted per sender.
TEST(DeviceEventsTest, PostedFromOtherThreadsArriveOnTheReceiversThread)
{
    kq_test::EnsureCoreApplication();
    EventSink sink;
    std::thread sdk([&sink] {
        QCoreApplication::postEvent(&sink, new QConnectEvent(104));
        auto* progress = new QUpgradeEvent(UpgradeEventType, 394);
        progress->SetValue(57);
        QCoreApplication::postEvent(&sink, progress);
        QCoreApplication::postEvent(&sink, new QUpgradeEvent(UpgradeEventType, 391));
    });
    sdk.join();
    // The SDK thread has finished, but no event loop has run on this thread, so the sink must
    // still be empty; delivery happens only in DeliverPostedEvents.
    EXPECT_TRUE(sink.seen.empty()) << "handled on the posting thread";
    kq_test::DeliverPostedEvents();
    ASSERT_EQ(sink.seen.size(), 3u);
    EXPECT_EQ(sink.seen[0].type, 1000);
    EXPECT_EQ(sink.seen[0].code, 104);
    EXPECT_EQ(sink.seen[1].type, 1001);
    EXPECT_EQ(sink.seen[1].code, 394);
    EXPECT_EQ(sink.seen[1].value, 57);
    // Only the value was set on this event, so its extra keeps the -1 default.
    EXPECT_EQ(sink.seen[1].extra, -1);
    EXPECT_EQ(sink.seen[2].code, 391);
}

// Events still queued for a device that is deleted are dropped with it, not delivered to
// freed memory (AddressSanitizer).
TEST(DeviceEventsTest, EventsPendingForADeletedDeviceAreDropped)
{
    device_test::UseHttpRoad();
    // Counts deliveries outside the device, which is gone when they would arrive.
    struct Probe : DeviceInfo
    {
        explicit Probe(int* delivered) : delivered(delivered) {}
        void customEvent(QEvent* event) override
        {
            ++*delivered;
            DeviceInfo::customEvent(event);
        }
        int* delivered;
    };
    int delivered = 0;
    int destroyed = 0;
    auto* device = new Probe(&delivered);
    QObject::connect(device, &QObject::destroyed, [&destroyed] { ++destroyed; });
    QPointer<DeviceInfo> watched = device;
    QCoreApplication::postEvent(device, new QConnectEvent(101));
    QCoreApplication::postEvent(device, new QUpgradeEvent(UpgradeEventType, 394));
    device->DeleteWhenIdle();
    // Delivered can stay 0 only if the device is gone before the queued connect and upgrade events
    // are run; Qt discards events still posted to an object when that object is destroyed.
    kq_test::DeliverPostedEvents();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(delivered, 0) << "events for a deleted device are dropped, never delivered";
}

}  // namespace
