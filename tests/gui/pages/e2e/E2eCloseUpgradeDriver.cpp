// The window closed during an upgrade of every device: the devices are listed, the upgrade starts
// and the window closes once the first progress shows, while the stand-in's upgrade steps still
// come (KQ_E2E_KQNET_UPGRADE_DELAY_MS apart). The main routine must still end cleanly.

#include "core/device/DeviceInfo.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "pages/upgrade/UpgradeFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "ui/LineEdit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

class CloseUpgrade : public Scenario
{
public:
    void Prepare() override
    {
        if (const int delay = qEnvironmentVariableIntValue("KQ_E2E_KQNET_UPGRADE_DELAY_MS");
            delay > 0) {
            kqnet_testing::SetDelay("KQNetStartRemoteUpgrade", std::chrono::milliseconds(delay));
        }
    }

    std::vector<Step> Steps() override
    {
        const int index = MainFrame::UpgradeIndex;
        return {WaitForRows(),
                OpenPage(PageButton::Upgrade, index),
                CheckAllRows(index),
                Do("start the upgrade",
                   [this](MainFrame* window) {
                       Ui_UpgradeFrame* ui = PageAt<UpgradeFrame>(window, index)->Form();
                       ui->m_pEditFilePath->setText(firmware);
                       ui->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                       QTest::mouseClick(ui->m_pBtnUpgrade, Qt::LeftButton);
                   }),
                {"first progress", kBatchLimitMs,
                 [this](MainFrame* window) { return NoteFirstProgress(window); }},
                Do("close the window", [](MainFrame* window) { window->close(); })};
    }

    void Check() override
    {
        // The window really went while devices were in work.
        EXPECT_GT(m_inWorkAtClose, 0);
        std::printf("devices in work when the window closed: %d\n", m_inWorkAtClose);
    }

private:
    bool NoteFirstProgress(MainFrame* window)
    {
        auto* page = PageAt<BatchPage>(window, MainFrame::UpgradeIndex);
        const QList<DeviceInfo*> devices = ViewDevices(page);
        for (DeviceInfo* device : devices) {
            if (device->Status() == StatusUpgradeProgress) {
                m_inWorkAtClose = 0;
                for (DeviceInfo* listed : devices) {
                    m_inWorkAtClose += listed->WorkCount() > 0 ? 1 : 0;
                }
                return true;
            }
        }
        return false;
    }

    int m_inWorkAtClose = -1;  // devices still in work when the window was closed
};

}  // namespace

std::unique_ptr<Scenario> MakeCloseUpgrade()
{
    return std::make_unique<CloseUpgrade>();
}

}  // namespace pages_e2e
