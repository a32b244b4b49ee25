// The login page's one-device panel worked as a user would: the login page opened on
// KQ_E2E_TARGET; each of the panel's three pages is shot while the panel is disabled; the user
// logs in with KQ_E2E_PASSWORD, and each page is shot again, enabled; on the password page the
// user types KQ_E2E_NEW_PASSWORD twice and clicks Set, and the login page logs in again with it;
// on the reboot page the user clicks the page's reboot button. The shots are checked: the
// configuration tab in the program's colour, and each page's region greyed while the panel is
// disabled (its darkest pixel lighter than when enabled). The result texts are read from the
// panel's information label. The devices' side (the simulator's request log and state) is
// checked by e2e_panel.py.

#include "base/settings/KQAppSetting.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"
#include "tests/gui/login/E2eLoginRig.h"
#include "tests/support/ScreenshotChecks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace login_e2e {
namespace {

using e2e::Do;
using e2e::Step;

const char* const kPageNames[3] = {"reboot", "user", "default"};

DeviceConfig* Panel(MainFrame* window)
{
    return LoginPage(window)->Panel();
}

QPushButton* PageButton(MainFrame* window, int page)
{
    return Panel(window)->findChildren<QPushButton*>(QStringLiteral("ConfigButton"))[page];
}

// The darkest grey level in a region: text and frames drawn at full strength are near 0, the
// greyed ones of a disabled widget are lighter.
int Darkest(const QImage& region)
{
    int darkest = 255;
    for (int y = 0; y < region.height(); ++y) {
        for (int x = 0; x < region.width(); ++x) {
            darkest = std::min(darkest, qGray(region.pixel(x, y)));
        }
    }
    return darkest;
}

Step LoggedIn(const QString& name, const QString& password)
{
    return {name, kStepLimitMs, [password](MainFrame* window) {
                LoginFrame* page = LoginPage(window);
                return page->Session().State() == KQDevice::StateLoggedIn &&
                       page->Session().Password() == password && Panel(window)->IsPanelEnabled() &&
                       Panel(window)->InfoLabel()->text() == KQAppSetting::GetText(15);
            }};
}

struct PageShots
{
    int darkestEnabled = -1;   // darkest grey level of the page's region, logged in
    int darkestDisabled = -1;  // the same before the login
    QImage enabled;
    QImage disabled;
};

class PanelPages : public Scenario
{
public:
    PanelPages() : Scenario(QStringLiteral("panel")) {}

    std::vector<Step> Steps() override
    {
        std::vector<Step> steps = OpenLoginPageSteps();
        for (int page : {1, 2, 0}) {
            AddPageShot(steps, page, false);
        }
        const QString password = qEnvironmentVariable("KQ_E2E_PASSWORD");
        const QString newPassword = qEnvironmentVariable("KQ_E2E_NEW_PASSWORD");
        steps.push_back(Do("login", [password](MainFrame* window) {
            QLineEdit* field = LoginPage(window)->Form()->m_pEdtPwd;
            field->clear();
            QTest::keyClicks(field, password);
            QTest::mouseClick(LoginPage(window)->Form()->m_pBtnLogin, Qt::LeftButton);
        }));
        steps.push_back(LoggedIn("logged in", password));
        for (int page : {2, 0, 1}) {
            AddPageShot(steps, page, true);
        }
        // The password page is showing now.
        steps.push_back(Do("change password", [this, newPassword](MainFrame* window) {
            DeviceConfig* panel = Panel(window);
            User* user = panel->UserPage();
            QTest::keyClicks(user->NewPasswordEdit(), newPassword);
            QTest::keyClicks(user->ConfirmPasswordEdit(), newPassword);
            QObject::connect(panel, &DeviceConfig::SendNewPwd, [this] { ++m_relogins; });
            QTest::mouseClick(panel->SetButton(), Qt::LeftButton);
            // The change runs inside the click; the login page then logs in again with it.
            m_passwordText = panel->InfoLabel()->text();
            m_appliedText = KQAppSetting::GetText(77);
        }));
        steps.push_back(LoggedIn("logged in with the new password", newPassword));
        steps.push_back(Do("reboot", [this](MainFrame* window) {
            QTest::mouseClick(PageButton(window, 0), Qt::LeftButton);
            DeviceConfig* panel = Panel(window);
            QTest::mouseClick(panel->RebootPage()->RebootButton(), Qt::LeftButton);
            m_rebootText = panel->InfoLabel()->text();
            m_rebootedText = KQAppSetting::GetText(75);
        }));
        steps.push_back(Settled("after_reboot", [this](MainFrame* window, const QImage& shot) {
            CheckConfigTab(shot, window, QStringLiteral("after_reboot"));
            const QLabel* label = Panel(window)->InfoLabel();
            failures << kq_test::CheckTextIn(shot, InShotRect(label),
                                             QStringLiteral("the information label"));
        }));
        return steps;
    }

    void Check() override
    {
        EXPECT_FALSE(m_appliedText.isEmpty());
        EXPECT_EQ(m_passwordText, m_appliedText);
        EXPECT_EQ(m_relogins, 1);
        EXPECT_FALSE(m_rebootedText.isEmpty());
        EXPECT_EQ(m_rebootText, m_rebootedText);
        for (int page = 0; page < 3; ++page) {
            const PageShots& shots = m_pages[page];
            SCOPED_TRACE(kPageNames[page]);
            ASSERT_FALSE(shots.enabled.isNull());
            ASSERT_FALSE(shots.disabled.isNull());
            std::printf("%s page: darkest grey %d enabled, %d disabled; %d pixels differ\n",
                        kPageNames[page], shots.darkestEnabled, shots.darkestDisabled,
                        DifferentPixels(shots.enabled, shots.disabled));
            EXPECT_GT(DifferentPixels(shots.enabled, shots.disabled), 0);
            EXPECT_LT(shots.darkestEnabled, shots.darkestDisabled);
        }
    }

private:
    // Shows a page and shoots it once painted. The page buttons of a disabled panel take no
    // click, so a disabled page is chosen through the button's slot, as its click would.
    void AddPageShot(std::vector<Step>& steps, int page, bool enabled)
    {
        const QString name =
            QStringLiteral("%1_%2").arg(kPageNames[page], enabled ? "enabled" : "disabled");
        steps.push_back(Do("show " + name, [page, enabled](MainFrame* window) {
            if (enabled) {
                QTest::mouseClick(PageButton(window, page), Qt::LeftButton);
            } else {
                const char* slotNames[] = {"OnRebootPage", "OnUserPage", "OnDefaultPage"};
                QMetaObject::invokeMethod(Panel(window), slotNames[page]);
            }
        }));
        steps.push_back(Settled(name, [this, page, enabled, name](MainFrame* window,
                                                                  const QImage& shot) {
            CheckConfigTab(shot, window, name);
            DeviceConfig* panel = Panel(window);
            if (panel->IsPanelEnabled() != enabled) {
                failures << name + QStringLiteral(": the panel's state is not the expected one");
            }
            if (panel->PageIndex() != page) {
                failures << name + QStringLiteral(": another page is shown");
            }
            const QImage region = shot.copy(InShotRect(panel->CurrentPage()));
            PageShots& shots = m_pages[page];
            (enabled ? shots.enabled : shots.disabled) = region;
            (enabled ? shots.darkestEnabled : shots.darkestDisabled) = Darkest(region);
        }));
    }

    PageShots m_pages[3];
    QString m_passwordText;  // the label right after the password change
    QString m_rebootText;    // the label right after the reboot
    QString m_appliedText;   // texts 77 and 75 as the running program read them
    QString m_rebootedText;
    int m_relogins = 0;
};

}  // namespace

std::unique_ptr<Scenario> MakePanelPages()
{
    return std::make_unique<PanelPages>();
}

}  // namespace login_e2e
