// Runs the program's main routine with a program folder and works the login page's one-device
// panel as a user would: the LAN's devices are listed; a double click on KQ_E2E_TARGET shows the
// login page; each of the panel's three pages is shot while the panel is disabled; the user
// logs in with KQ_E2E_PASSWORD, and each page is shot again, enabled; on the password page the
// user types KQ_E2E_NEW_PASSWORD twice and clicks Set, and the login page logs in again with it;
// on the reboot page the user clicks the page's reboot button.
// Every screenshot is grabbed from the whole screen, written, read back from its file and
// checked: the configuration tab in the program's colour, and each page's region greyed while
// the panel is disabled (its darkest pixel lighter than when enabled). The result texts are read
// from the panel's information label. The devices' side (the simulator's request log and state)
// is checked by e2e_panel.py.

#include "app/RunUnitLocator.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/login/LoginDriverSteps.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kStepLimitMs = 30000;

using e2e::Do;
using e2e::Script;
using e2e::Step;

struct PageShots
{
    int darkestEnabled = -1;   // darkest grey level of the page's region, logged in
    int darkestDisabled = -1;  // the same before the login
    QImage enabled;
    QImage disabled;
};

struct Observation
{
    QStringList failures;
    bool loginPageShown = false;
    QString addressShown;
    QString portShown;
    PageShots pages[3];
    QString loggedInText;
    QString passwordText;  // the label right after the password change
    QString rebootText;    // the label right after the reboot
    QString appliedText;   // texts 77 and 75 as the running program read them
    QString rebootedText;
    int relogins = 0;
    QStringList shots;
};

Observation g_seen;
QString g_target;

using kq_test::ScreenOrigin;
using login_e2e::InShotRect;

QImage Shot(const QString& name)
{
    return login_e2e::Shot(QStringLiteral("panel"), name, &g_seen.failures, &g_seen.shots);
}

void CheckConfigTab(const QImage& shot, MainFrame* window, const QString& name)
{
    login_e2e::CheckConfigTab(shot, window, name, &g_seen.failures);
}

using login_e2e::DifferentPixels;

LoginFrame* LoginPage(MainFrame* window)
{
    return window->LoginPage();
}

Step Settled(const QString& name, std::function<void(MainFrame*, const QImage&)> check)
{
    return login_e2e::Settled(name, &Shot, std::move(check));
}

Step WaitForTarget()
{
    return login_e2e::WaitForTarget(&g_target, kStepLimitMs);
}

Step DoubleClickTarget()
{
    return login_e2e::DoubleClickTarget(&g_target);
}

Step LoginPageShown()
{
    return {"login page shown", 5000, [](MainFrame* window) {
                if (window->PageStack()->currentIndex() != MainFrame::LoginIndex ||
                    !LoginPage(window)->isVisible()) {
                    return false;
                }
                g_seen.loginPageShown = true;
                g_seen.addressShown = LoginPage(window)->Form()->m_pEdtIP->text();
                g_seen.portShown = LoginPage(window)->Form()->m_pEdtPort->text();
                return true;
            }};
}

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

// Shows a page and shoots it once painted. The page buttons of a disabled panel take no click,
// so a disabled page is chosen through the button's slot, as its click would.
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
    steps.push_back(Settled(name, [page, enabled, name](MainFrame* window, const QImage& shot) {
        CheckConfigTab(shot, window, name);
        DeviceConfig* panel = Panel(window);
        if (panel->isEnabled() != enabled) {
            g_seen.failures << name + QStringLiteral(": the panel's state is not the expected one");
        }
        if (panel->PageIndex() != page) {
            g_seen.failures << name + QStringLiteral(": another page is shown");
        }
        const QImage region = shot.copy(InShotRect(panel->CurrentPage()));
        PageShots& shots = g_seen.pages[page];
        (enabled ? shots.enabled : shots.disabled) = region;
        (enabled ? shots.darkestEnabled : shots.darkestDisabled) = Darkest(region);
    }));
}

Step LoggedIn(const QString& name, const QString& password)
{
    return {name, kStepLimitMs, [password](MainFrame* window) {
                LoginFrame* page = LoginPage(window);
                return page->Session().State() == KQDevice::StateLoggedIn &&
                       page->Session().Password() == password && Panel(window)->isEnabled() &&
                       Panel(window)->InfoLabel()->text() == KQAppSetting::GetText(15);
            }};
}

std::vector<Step> PanelScenario()
{
    std::vector<Step> steps = {WaitForTarget(), DoubleClickTarget(), LoginPageShown()};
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
    steps.push_back(Do("change password", [newPassword](MainFrame* window) {
        DeviceConfig* panel = Panel(window);
        User* user = panel->UserPage();
        QTest::keyClicks(user->NewPasswordEdit(), newPassword);
        QTest::keyClicks(user->ConfirmPasswordEdit(), newPassword);
        QObject::connect(panel, &DeviceConfig::SendNewPwd, [] { ++g_seen.relogins; });
        QTest::mouseClick(panel->SetButton(), Qt::LeftButton);
        // The change runs inside the click; the login page then logs in again with it.
        g_seen.passwordText = panel->InfoLabel()->text();
        g_seen.appliedText = KQAppSetting::GetText(77);
    }));
    steps.push_back(LoggedIn("logged in with the new password", newPassword));
    steps.push_back(Do("reboot", [](MainFrame* window) {
        QTest::mouseClick(PageButton(window, 0), Qt::LeftButton);
        DeviceConfig* panel = Panel(window);
        QTest::mouseClick(panel->RebootPage()->RebootButton(), Qt::LeftButton);
        g_seen.rebootText = panel->InfoLabel()->text();
        g_seen.rebootedText = KQAppSetting::GetText(75);
    }));
    steps.push_back(Settled("after_reboot", [](MainFrame* window, const QImage& shot) {
        CheckConfigTab(shot, window, QStringLiteral("after_reboot"));
        const QLabel* label = Panel(window)->InfoLabel();
        g_seen.failures << kq_test::CheckTextIn(shot, InShotRect(label),
                                                QStringLiteral("the information label"));
    }));
    return steps;
}

void StartScript()
{
    new Script(PanelScenario(), &g_seen.failures, false);
}
Q_COREAPP_STARTUP_FUNCTION(StartScript)

}  // namespace

TEST(EndToEnd, PanelPagesScenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    g_target = qEnvironmentVariable("KQ_E2E_TARGET");
    ASSERT_FALSE(g_target.isEmpty());
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);

    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);
    EXPECT_TRUE(WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30)));

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_seen.failures.isEmpty()) << g_seen.failures.join("; ").toStdString();
    EXPECT_TRUE(g_seen.loginPageShown);
    EXPECT_EQ(g_seen.addressShown, g_target);
    std::printf("screenshots: %s\n", qPrintable(g_seen.shots.join(", ")));
    EXPECT_FALSE(g_seen.appliedText.isEmpty());
    EXPECT_EQ(g_seen.passwordText, g_seen.appliedText);
    EXPECT_EQ(g_seen.relogins, 1);
    EXPECT_FALSE(g_seen.rebootedText.isEmpty());
    EXPECT_EQ(g_seen.rebootText, g_seen.rebootedText);
    for (int page = 0; page < 3; ++page) {
        const PageShots& shots = g_seen.pages[page];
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
