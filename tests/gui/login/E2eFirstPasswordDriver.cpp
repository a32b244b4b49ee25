// A double click on a device that still waits for its first password: the login page's query
// leads to the first-password dialog; screenshot (the configuration tab in the program's colour,
// the dialog's region drawn with its labels' text); the user gives KQ_E2E_NEW_PASSWORD twice and
// clicks OK; the network SDK's save-password operation sets it. e2e_login.py checks the network
// SDK's call log and the simulator's request log.

#include "base/settings/KQAppSetting.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/InitPwdBox.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/login/E2eLoginRig.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/BaseDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace login_e2e {
namespace {

using e2e::Do;
using e2e::Step;

// Counts the distinct pixel values in an image; a flat fill gives 1, which is why CheckDialogDrawn
// treats fewer than 3 as blank.
int DistinctColours(const QImage& region)
{
    QSet<QRgb> colours;
    for (int y = 0; y < region.height(); ++y) {
        for (int x = 0; x < region.width(); ++x) {
            colours.insert(region.pixel(x, y));
        }
    }
    return colours.size();
}

// Null unless the active modal widget is a visible BaseDialog holding an InitPwdBox, so other
// modal dialogs are ignored.
BaseDialog* OpenFirstPasswordDialog()
{
    auto* dialog = qobject_cast<BaseDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->findChild<InitPwdBox*>() != nullptr && dialog->isVisible()
               ? dialog
               : nullptr;
}

// Steps open the login page, wait for the first-password dialog, check its screenshot, fill it,
// and wait for the device to take the new password. Check compares what those steps recorded.
class FirstPassword : public Scenario
{
public:
    FirstPassword() : Scenario(QStringLiteral("login")) {}

    std::vector<Step> Steps() override
    {
        std::vector<Step> steps = OpenLoginPageSteps();
        // Records the dialog's title and text 154 while the dialog is open, so Check can compare
        // them after it has closed.
        steps.push_back({"dialog open", kStepLimitMs, [this](MainFrame*) {
                             BaseDialog* dialog = OpenFirstPasswordDialog();
                             if (dialog != nullptr) {
                                 m_dialogTitle = dialog->Title();
                                 m_titleText = KQAppSetting::GetText(154);
                             }
                             return dialog != nullptr;
                         }});
        steps.push_back(
            Settled("first_password_dialog", [this](MainFrame* window, const QImage& shot) {
                CheckConfigTab(shot, window, QStringLiteral("first_password_dialog"));
                CheckDialogDrawn(shot);
            }));
        steps.push_back(Do("first password", [](MainFrame*) {
            BaseDialog* dialog = OpenFirstPasswordDialog();
            auto* box = dialog->findChild<InitPwdBox*>();
            // The same environment value goes into both fields, so password and confirmation match
            // before OK is clicked.
            const QString password = qEnvironmentVariable("KQ_E2E_NEW_PASSWORD");
            QTest::keyClicks(box->PasswordEdit(), password);
            QTest::keyClicks(box->ConfirmEdit(), password);
            QTest::mouseClick(box->OkButton(), Qt::LeftButton);
        }));
        // Passes once the dialog has closed, the simulated device reports byIsFirstLogin 0, and
        // the info label shows text 156. The values are recorded on every try, so Check sees those
        // of the last one.
        steps.push_back({"password set", kStepLimitMs, [this](MainFrame* window) {
                             LoginFrame* page = LoginPage(window);
                             m_sessionState = page->Session().State();
                             m_infoText = page->Panel()->InfoLabel()->text();
                             m_passwordFieldAfter = page->Form()->m_pEdtPwd->text();
                             m_firstPasswordText = KQAppSetting::GetText(156);
                             const auto device = kqnet_testing::FindDevice(target.toStdString());
                             return OpenFirstPasswordDialog() == nullptr && device &&
                                    device->search.byIsFirstLogin == 0 &&
                                    m_infoText == m_firstPasswordText;
                         }});
        return steps;
    }

    void Check() override
    {
        EXPECT_EQ(portShown, qEnvironmentVariable("KQ_E2E_PORT"));
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        EXPECT_FALSE(m_titleText.isEmpty());
        // The dialog's title must equal text 154 as read by the running program, and that text
        // must not be empty.
        EXPECT_EQ(m_dialogTitle, m_titleText);
        EXPECT_FALSE(m_firstPasswordText.isEmpty());
        EXPECT_EQ(m_infoText, m_firstPasswordText);
        // The session is expected to still be in the setting-first-password state when the
        // password has been saved.
        EXPECT_EQ(m_sessionState, int(KQDevice::StateSettingFirstPassword));
        // The login form's password field is expected to hold the new password afterwards.
        EXPECT_EQ(m_passwordFieldAfter, qEnvironmentVariable("KQ_E2E_NEW_PASSWORD"));
        const auto device = kqnet_testing::FindDevice(target.toStdString());
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->password, qEnvironmentVariable("KQ_E2E_NEW_PASSWORD").toStdString());
        // Exactly one save-password call is expected in the network SDK's call log.
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetStartSavePasword").size(), std::size_t{1});
    }

private:
    // Drawn: more than a plain fill, and its labels' text in dark pixels.
    void CheckDialogDrawn(const QImage& shot)
    {
        BaseDialog* dialog = OpenFirstPasswordDialog();
        if (dialog == nullptr) {
            failures << "the dialog closed before its screenshot";
            return;
        }
        auto* box = dialog->findChild<InitPwdBox*>();
        // Fewer than 3 colours in the box's region counts as blank.
        if (DistinctColours(shot.copy(InShotRect(box))) < 3) {
            failures << "the dialog's region in the screenshot is blank";
        }
        // Each named label's region in the shot must show text. CheckTextIn's result, named after
        // the label, is added to failures.
        for (const char* name : {"m_pLabUser", "m_pLabPwd", "m_pLabConfirm"}) {
            const QLabel* label = box->findChild<QLabel*>(name);
            failures << kq_test::CheckTextIn(shot, InShotRect(label),
                                             QStringLiteral("the dialog's %1").arg(name));
        }
    }

    int m_sessionState = -1;
    QString m_infoText;
    QString m_titleText;  // texts 154 and 156 as the running program read them
    QString m_firstPasswordText;
    QString m_dialogTitle;
    QString m_passwordFieldAfter;
};

}  // namespace

// Returns a new FirstPassword scenario, owned by the caller.
std::unique_ptr<Scenario> MakeFirstPassword()
{
    return std::make_unique<FirstPassword>();
}

}  // namespace login_e2e
