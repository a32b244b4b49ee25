#include "DeviceTestSupport.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The ONVIF network change of a device that holds no ONVIF connection: the library refuses the
// query (or, when it came up unready, the set) without a connection, and the change fails
// without touching the device's record.
TEST(OnvifNetworkStep, WithoutAConnectionFails)
{
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready);
        device_test::UseHttpRoad();
        KQAppSetting::Instance()->SetOnvifReady(ready);
        auto device = device_test::MakeDevice("10.0.0.5", true);
        device->SetNetworkParams("10.0.0.6", 0, 8080, "10.0.0.1", "255.255.0.0", 2, "", "");
        device->SetStatus(StatusLoggedIn);
        device->SetOnvifNetwork();
        EXPECT_EQ(device->Status(), StatusFailed);
        EXPECT_EQ(device->GetIP(), "10.0.0.5");
        EXPECT_NE(device->SearchInfo().nWebPort, 8080);
    }
    KQAppSetting::Instance()->SetOnvifReady(false);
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
