// The maintenance pages: every device renamed (name box only) and rebooted from the real window,
// the developer switches read, each batch page shot and read back; the restore-defaults page is
// shown and shot, the initialise page opened.

#include "pages/maintenance/MaintenanceForms.h"
#include "pages/maintenance/MaintenancePages.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "ui/LineEdit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

constexpr const char* kNewName = "lobby-cam";

class Maintenance : public Scenario
{
public:
    std::vector<Step> Steps() override
    {
        std::vector<Step> steps = {WaitForRows()};
        for (const auto& page : {RenameSteps(), RebootSteps(), DeveloperSteps()}) {
            steps.insert(steps.end(), page.begin(), page.end());
        }
        // The restore-defaults page is shown, not run (a reset needs the chooser); the
        // initialise page is opened only: this edition's devices never wait for a first
        // password, so its table has no columns to read back.
        const std::vector<Step> shown = {
            OpenPage(PageButton::RecoveryDevice, MainFrame::RecoveryIndex),
            Screenshot("restore_defaults", PageButton::RecoveryDevice, MainFrame::RecoveryIndex),
            OpenPage(PageButton::InitialDevice, MainFrame::InitialIndex)};
        steps.insert(steps.end(), shown.begin(), shown.end());
        return steps;
    }

    void Check() override
    {
        ASSERT_EQ(BatchNames(), (QStringList{QStringLiteral("rename"), QStringLiteral("reboot"),
                                             QStringLiteral("developer query")}));
        EXPECT_EQ(batches.at(0).statuses, Every(StatusRenamed)) << "the rename";
        EXPECT_EQ(batches.at(1).statuses, Every(StatusRebooting)) << "the reboot";
        EXPECT_EQ(batches.at(2).statuses, Every(StatusDeveloperRead)) << "the developer query";
        PrintBatchTexts();
    }

private:
    std::vector<Step> RenameSteps()
    {
        const int index = MainFrame::ChangeDeviceIndex;
        return {OpenPage(PageButton::ChangeDevice, index), CheckAllRows(index),
                Do("rename the devices",
                   [](MainFrame* window) {
                       Ui_ChangeDevice* ui =
                           PageAt<ChangeDevice>(window, MainFrame::ChangeDeviceIndex)->Form();
                       ui->m_pEditUserName->setText(QStringLiteral("admin"));
                       ui->m_pEditPassWord->setText(Env("KQ_E2E_PASSWORD"));
                       ui->m_pCheckDeviceName->setChecked(true);
                       ui->m_pEditDeviceName->setText(QString::fromLatin1(kNewName));
                       // A type typed under an unticked box must not reach the devices.
                       ui->m_pCheckDeviceType->setChecked(false);
                       ui->m_pEditDeviceType->setText(QStringLiteral("IPC-NOT-SENT"));
                       QTest::mouseClick(ui->m_pBtnChange, Qt::LeftButton);
                   }),
                WaitForBatchEnd("rename", index),
                Screenshot("rename", PageButton::ChangeDevice, index)};
    }

    std::vector<Step> RebootSteps()
    {
        const int index = MainFrame::RebootIndex;
        return {OpenPage(PageButton::RebootDevice, index), CheckAllRows(index),
                Do("reboot the devices",
                   [](MainFrame* window) {
                       Ui_RebootDevice* ui =
                           PageAt<RebootDevice>(window, MainFrame::RebootIndex)->Form();
                       ui->m_pEditUser->setText(QStringLiteral("admin"));
                       ui->m_pEditPwd->setText(Env("KQ_E2E_PASSWORD"));
                       QTest::mouseClick(ui->m_pBtnReboot, Qt::LeftButton);
                   }),
                WaitForBatchEnd("reboot", index),
                Screenshot("reboot", PageButton::RebootDevice, index)};
    }

    std::vector<Step> DeveloperSteps()
    {
        const int index = MainFrame::DeveloperIndex;
        return {OpenPage(PageButton::DeveloperPage, index), CheckAllRows(index),
                Do("query the developer switches",
                   [](MainFrame* window) {
                       Ui_DeveloperPage* ui =
                           PageAt<DeveloperPage>(window, MainFrame::DeveloperIndex)->Form();
                       ui->m_pEditUsername->setText(QStringLiteral("admin"));
                       ui->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                       QTest::mouseClick(ui->m_pBtnQuery, Qt::LeftButton);
                   }),
                WaitForBatchEnd("developer query", index),
                Screenshot("developer", PageButton::DeveloperPage, index)};
    }
};

}  // namespace

std::unique_ptr<Scenario> MakeMaintenance()
{
    return std::make_unique<Maintenance>();
}

}  // namespace pages_e2e
