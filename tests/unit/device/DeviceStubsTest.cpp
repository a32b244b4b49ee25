#include "DeviceTestSupport.h"
#include "core/device/DeviceEvents.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct RecordingPage : DeviceBatchObserver
{
    int calls = 0;
    bool lastFinished = true;
    void OnDeviceFinished(DeviceInfo*, bool finished) override
    {
        ++calls;
        lastFinished = finished;
    }
};

// The handlers of the operations not built (see "What it does not do" in README.md) fail visibly: a
// success status would tell the user an operation was done that was never carried out.
TEST(DeviceStubsTest, QueuedHandlersFailTellTheirPageAndLogOut)
{
    device_test::UseHttpRoad();
    struct Case
    {
        void (*handler)(DeviceInfo*);
        DeviceTableKind page;
        int status;
    };
    const Case cases[] = {
        {&DeviceInfo::ChangeUserPassword, TablePassword, StatusFailed},
        {&DeviceInfo::QueryStream, TableStream, StatusQueryFailed},
        {&DeviceInfo::SetStream, TableStream, StatusFailed},
        {&DeviceInfo::SetDateTime, TableStream, StatusFailed},
        {&DeviceInfo::SetOsd, TableOsd, StatusFailed},
        {&DeviceInfo::QueryOsd, TableOsd, StatusQueryFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.page));
        DeviceInfo device;
        RecordingPage page;
        device.SetObserver(c.page, &page);
        device.SetStatus(StatusLoggedIn);
        device.SetConnected(true);
        c.handler(&device);
        EXPECT_EQ(device.Status(), c.status);
        EXPECT_EQ(page.calls, 1);
        EXPECT_FALSE(page.lastFinished);
        EXPECT_FALSE(device.IsConnected()) << "the page's timer waits for the logout";
        c.handler(nullptr);  // a null device is ignored
    }
}

// The direct steps not built fail as well (see "What it does not do" in README.md); the network
// change, the login roads and the upgrade are built and tested against real peers in their own
// programs.
TEST(DeviceStubsTest, DirectStepsFail)
{
    device_test::UseHttpRoad();
    DeviceInfo device;
    device.SetStatus(StatusLoggedIn);
    device.SetOnvifNetwork();
    EXPECT_EQ(device.Status(), StatusFailed);
}

// An upgrade asked for without a wrapper login reports the failure code instead of waiting.
TEST(DeviceUpgradeStart, WithoutALoginEndsWithTheFailureCode)
{
    kq_test::EnsureCoreApplication();
    device_test::UseHttpRoad();
    struct Sink : DeviceInfo
    {
        int code = 0;
        void customEvent(QEvent* event) override
        {
            if (event->type() == QEvent::Type(UpgradeEventType)) {
                code = static_cast<QUpgradeEvent*>(event)->Code();
            }
        }
    } device;
    device.UpgradeFirmware();
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(device.code, 390);
    device.SetProgress(40);
    device.FinishUpgrade();
    EXPECT_EQ(device.Progress(), 0);
}

}  // namespace
