// The LAN's devices are listed; a double click on KQ_E2E_TARGET shows the login page filled with
// it; screenshot; the user types the password (KQ_E2E_PASSWORD) and clicks Login; the session
// logs in and the panel is enabled with its logged-in text; screenshot. The shots are checked:
// the configuration tab in the program's colour and the panel's region changed by the login.
// The devices' side (the simulator's request log) is checked by e2e_login.py.

#include "base/settings/KQAppSetting.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/login/E2eLoginRig.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace login_e2e {
namespace {

using e2e::Do;
using e2e::Step;

// Where the panel's page buttons lie in a screenshot.
QRect PageButtonsRect(const DeviceConfig* panel)
{
    QRect region;
    for (const QPushButton* button : panel->findChildren<QPushButton*>("ConfigButton")) {
        region |= InShotRect(button);
    }
    return region;
}

class HttpLogin : public Scenario
{
public:
    HttpLogin() : Scenario(QStringLiteral("login")) {}

    std::vector<Step> Steps() override
    {
        std::vector<Step> steps = OpenLoginPageSteps();
        steps.push_back(Settled("before_login", [this](MainFrame* window, const QImage& shot) {
            CheckConfigTab(shot, window, QStringLiteral("before_login"));
            DeviceConfig* panel = LoginPage(window)->Panel();
            m_panelEnabledBefore = panel->IsPanelEnabled();
            m_panelBefore = shot.copy(InShotRect(panel));
            m_buttonsBefore = shot.copy(PageButtonsRect(panel));
        }));
        steps.push_back(Do("login", [](MainFrame* window) {
            QLineEdit* password = LoginPage(window)->Form()->m_pEdtPwd;
            password->clear();
            QTest::keyClicks(password, qEnvironmentVariable("KQ_E2E_PASSWORD"));
            QTest::mouseClick(LoginPage(window)->Form()->m_pBtnLogin, Qt::LeftButton);
        }));
        steps.push_back({"logged in", kStepLimitMs, [this](MainFrame* window) {
                             LoginFrame* page = LoginPage(window);
                             m_sessionState = page->Session().State();
                             m_infoText = page->Panel()->InfoLabel()->text();
                             m_loggedInText = KQAppSetting::GetText(15);
                             return m_sessionState == KQDevice::StateLoggedIn &&
                                    page->Panel()->IsPanelEnabled() && !m_infoText.isEmpty();
                         }});
        steps.push_back(Settled("after_login", [this](MainFrame* window, const QImage& shot) {
            CheckConfigTab(shot, window, QStringLiteral("after_login"));
            m_panelAfter = shot.copy(InShotRect(LoginPage(window)->Panel()));
            m_buttonsAfter = shot.copy(PageButtonsRect(LoginPage(window)->Panel()));
        }));
        return steps;
    }

    void Check() override
    {
        EXPECT_EQ(portShown, qEnvironmentVariable("KQ_E2E_PORT"));
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        EXPECT_FALSE(m_panelEnabledBefore);
        EXPECT_EQ(m_sessionState, int(KQDevice::StateLoggedIn));
        EXPECT_FALSE(m_loggedInText.isEmpty());
        EXPECT_EQ(m_infoText, m_loggedInText);
        ASSERT_FALSE(m_panelBefore.isNull());
        ASSERT_FALSE(m_panelAfter.isNull());
        const int changed = DifferentPixels(m_panelBefore, m_panelAfter);
        std::printf("panel pixels changed by the login: %d of %d\n", changed,
                    m_panelAfter.width() * m_panelAfter.height());
        EXPECT_GT(changed, 0);
        ASSERT_FALSE(m_buttonsBefore.isNull());
        const int buttonsChanged = DifferentPixels(m_buttonsBefore, m_buttonsAfter);
        std::printf("page button pixels changed by the login: %d of %d\n", buttonsChanged,
                    m_buttonsAfter.width() * m_buttonsAfter.height());
        EXPECT_GT(buttonsChanged, m_buttonsAfter.width() * m_buttonsAfter.height() / 10);
    }

private:
    bool m_panelEnabledBefore = true;
    QImage m_panelBefore;
    QImage m_panelAfter;
    // The panel's page buttons: greyed while the panel is disabled.
    QImage m_buttonsBefore;
    QImage m_buttonsAfter;
    int m_sessionState = -1;
    QString m_infoText;
    QString m_loggedInText;  // text 15 as the running program read it
};

}  // namespace

std::unique_ptr<Scenario> MakeHttpLogin()
{
    return std::make_unique<HttpLogin>();
}

}  // namespace login_e2e
