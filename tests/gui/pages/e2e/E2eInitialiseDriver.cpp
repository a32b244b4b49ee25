// The initialise page on an edition whose tables show the activation state: the devices are
// listed, the page opened; it must list exactly the devices that wait for their first password
// (KQ_E2E_INITIAL_EXPECTED, any order), with the edition's user and no password typed; its
// screenshot is read back. Nothing is initialised.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/maintenance/MaintenancePages.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "ui/LineEdit.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

class InitialiseActivation : public Scenario
{
public:
    std::vector<Step> Steps() override
    {
        const int index = MainFrame::InitialIndex;
        return {WaitForRows(),
                OpenPage(PageButton::InitialDevice, index),
                {"the waiting devices listed", kListLimitMs,
                 [this, index](MainFrame* window) {
                     QStringList shown;
                     for (DeviceInfo* device : ViewDevices(PageAt<BatchPage>(window, index))) {
                         shown << device->GetIP();
                     }
                     m_shown = shown;
                     shown.sort();
                     QStringList waiting = Env("KQ_E2E_INITIAL_EXPECTED").split(',');
                     waiting.sort();
                     return shown == waiting;
                 }},
                Do("look at the first password",
                   [this, index](MainFrame* window) {
                       // The user name is the edition's; the password is the user's to choose.
                       Ui_InitialDevice* ui = PageAt<InitialDevice>(window, index)->Form();
                       if (ui->m_pEditUserName->text() != KQAppSetting::Instance()->DefaultUser()) {
                           failures << QStringLiteral("the initialise page's user is \"%1\"")
                                           .arg(ui->m_pEditUserName->text());
                       }
                       if (!ui->m_pEditPwd->text().isEmpty() ||
                           !ui->m_pEditConfirmPwd->text().isEmpty()) {
                           failures << QStringLiteral("the initialise page starts with a password");
                       }
                   }),
                Screenshot("initialise", PageButton::InitialDevice, index)};
    }

    void Check() override { std::printf("initialise lists: %s\n", qPrintable(m_shown.join(','))); }

private:
    QStringList m_shown;  // the page's addresses in view order, once it lists them
};

}  // namespace

std::unique_ptr<Scenario> MakeInitialiseActivation()
{
    return std::make_unique<InitialiseActivation>();
}

}  // namespace pages_e2e
