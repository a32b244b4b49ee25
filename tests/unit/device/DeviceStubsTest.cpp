#include "DeviceTestSupport.h"
#include "core/device/DeviceEvents.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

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
