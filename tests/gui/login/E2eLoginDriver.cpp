// Runs the program's main routine with a program folder and works its login page as a user
// would, one scenario per run (KQ_E2E_SCENARIO):
//   http_login      the LAN's devices are listed; a double click on KQ_E2E_TARGET shows the login
//                   page filled with it; screenshot; the user types the password
//                   (KQ_E2E_PASSWORD) and clicks Login; the session logs in and the panel is
//                   enabled with its logged-in text; screenshot.
//   first_password  the same double click on a device that still waits for its first password:
//                   the page's query leads to the first-password dialog; screenshot; the user
//                   gives KQ_E2E_NEW_PASSWORD twice and clicks OK; the network SDK's save-password
//                   operation sets it.
// Every screenshot is grabbed from the whole screen, written, read back from its file and
// checked: the configuration tab in the program's colour, the panel's region changed by the
// login, the dialog's region drawn. Texts are read from the widgets. The devices' side (the
// simulator's request log, the network SDK's call log) is checked by e2e_login.py.

#include "app/RunUnitLocator.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/InitPwdBox.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/login/LoginDriverSteps.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/BaseDialog.h"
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
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Time limit for the steps that wait on the search, the login, the dialog and the password being
// set; the login page's own wait is 5000 ms.
constexpr int kStepLimitMs = 30000;

using e2e::Do;
using e2e::Script;
using e2e::Step;

// Everything the steps saw, kept in one global so the test body can check it once the main routine
// has returned; the steps fill it in as the script runs them.
struct Observation
{
    QStringList failures;
    bool loginPageShown = false;
    QString addressShown;
    QString portShown;
    // Starts true, so if the before_login step never runs, the test's EXPECT_FALSE on it fails.
    bool panelEnabledBefore = true;
    QImage panelBefore;
    QImage panelAfter;
    // The panel's page buttons: greyed while the panel is disabled.
    QImage buttonsBefore;
    QImage buttonsAfter;
    // -1 until a step reads the session's state.
    int sessionState = -1;
    QString infoText;
    QString loggedInText;  // texts 15, 154 and 156 as the running program read them
    QString titleText;
    QString firstPasswordText;
    QString dialogTitle;
    QString passwordFieldAfter;
    QStringList shots;
};

// Q_COREAPP_STARTUP_FUNCTION calls StartScript with no arguments, so the steps and the test body
// share these globals; the test sets g_scenario and g_target before RunUnitLocator runs.
Observation g_seen;
QString g_scenario;
QString g_target;

using kq_test::ScreenOrigin;
using login_e2e::InShotRect;

// Files are named login_<name>.png; faults go to g_seen.failures, and the path goes to
// g_seen.shots only when the shot was read back.
QImage Shot(const QString& name)
{
    return login_e2e::Shot(QStringLiteral("login"), name, &g_seen.failures, &g_seen.shots);
}

void CheckConfigTab(const QImage& shot, MainFrame* window, const QString& name)
{
    login_e2e::CheckConfigTab(shot, window, name, &g_seen.failures);
}

// Counts the distinct pixel values in the region, so a plain fill can be told from a drawn widget:
// a region of one colour gives 1.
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

using login_e2e::DifferentPixels;

// Where the panel's page buttons lie in a screenshot.
QRect PageButtonsRect(const DeviceConfig* panel)
{
    // The |= operator keeps the bounding rectangle, so the region also covers the gaps between
    // buttons; with no ConfigButton children it stays an empty QRect.
    QRect region;
    for (const QPushButton* button : panel->findChildren<QPushButton*>("ConfigButton")) {
        region |= InShotRect(button);
    }
    return region;
}

LoginFrame* LoginPage(MainFrame* window)
{
    return window->LoginPage();
}

// The shared Settled with this file's Shot, so every shot is named login_<name> and its faults go
// into g_seen.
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

// Polled for up to 5000 ms. It returns false until the stack's current page is the login index and
// the page is visible, then records the address and port fields; the test compares them with
// KQ_E2E_TARGET and KQ_E2E_PORT.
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

std::vector<Step> HttpLoginScenario()
{
    // Both scenarios begin with these three steps: wait for the target to be listed, double-click
    // it, wait for the login page.
    std::vector<Step> steps = {WaitForTarget(), DoubleClickTarget(), LoginPageShown()};
    // Before the password is typed: records whether the panel is enabled (the test expects it
    // disabled), then crops the panel and its buttons from the screenshot read back from its file,
    // for comparison with the after_login crops.
    steps.push_back(Settled("before_login", [](MainFrame* window, const QImage& shot) {
        CheckConfigTab(shot, window, QStringLiteral("before_login"));
        DeviceConfig* panel = LoginPage(window)->Panel();
        g_seen.panelEnabledBefore = panel->isEnabled();
        g_seen.panelBefore = shot.copy(InShotRect(panel));
        g_seen.buttonsBefore = shot.copy(PageButtonsRect(panel));
    }));
    // The field is cleared first, so text already in it does not end up in front of the typed
    // password.
    steps.push_back(Do("login", [](MainFrame* window) {
        QLineEdit* password = LoginPage(window)->Form()->m_pEdtPwd;
        password->clear();
        QTest::keyClicks(password, qEnvironmentVariable("KQ_E2E_PASSWORD"));
        QTest::mouseClick(LoginPage(window)->Form()->m_pBtnLogin, Qt::LeftButton);
    }));
    // The values are recorded on every poll, so even after a timeout the test sees the last ones
    // read. The step ends once the session is logged in, the panel is enabled and the label holds
    // some text; whether that text equals text 15 is checked by the test.
    steps.push_back({"logged in", kStepLimitMs, [](MainFrame* window) {
                         LoginFrame* page = LoginPage(window);
                         g_seen.sessionState = page->Session().State();
                         g_seen.infoText = page->Panel()->InfoLabel()->text();
                         g_seen.loggedInText = KQAppSetting::GetText(15);
                         return g_seen.sessionState == KQDevice::StateLoggedIn &&
                                page->Panel()->isEnabled() && !g_seen.infoText.isEmpty();
                     }});
    // Same crops as before_login, taken once the logged-in page is painted; the test counts the
    // pixels that differ between the two.
    steps.push_back(Settled("after_login", [](MainFrame* window, const QImage& shot) {
        CheckConfigTab(shot, window, QStringLiteral("after_login"));
        g_seen.panelAfter = shot.copy(InShotRect(LoginPage(window)->Panel()));
        g_seen.buttonsAfter = shot.copy(PageButtonsRect(LoginPage(window)->Panel()));
    }));
    return steps;
}

// The first-password dialog is the active modal widget that is a BaseDialog holding an InitPwdBox
// and is visible; any other case gives nullptr, and the callers poll on that.
BaseDialog* OpenFirstPasswordDialog()
{
    auto* dialog = qobject_cast<BaseDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->findChild<InitPwdBox*>() != nullptr && dialog->isVisible()
               ? dialog
               : nullptr;
}

std::vector<Step> FirstPasswordScenario()
{
    std::vector<Step> steps = {WaitForTarget(), DoubleClickTarget(), LoginPageShown()};
    // Keeps the dialog's title and text 154, so the test can check they match.
    steps.push_back({"dialog open", kStepLimitMs, [](MainFrame*) {
                         BaseDialog* dialog = OpenFirstPasswordDialog();
                         if (dialog != nullptr) {
                             g_seen.dialogTitle = dialog->Title();
                             g_seen.titleText = KQAppSetting::GetText(154);
                         }
                         return dialog != nullptr;
                     }});
    // The dialog is looked up again, because it can close between the poll and the painted shot;
    // that is reported as a failure and the region checks are skipped.
    steps.push_back(Settled("first_password_dialog", [](MainFrame* window, const QImage& shot) {
        CheckConfigTab(shot, window, QStringLiteral("first_password_dialog"));
        BaseDialog* dialog = OpenFirstPasswordDialog();
        if (dialog == nullptr) {
            g_seen.failures << "the dialog closed before its screenshot";
            return;
        }
        auto* box = dialog->findChild<InitPwdBox*>();
        const QRect region = InShotRect(box);
        // Drawn: more than a plain fill, and its labels' text in dark pixels.
        if (DistinctColours(shot.copy(region)) < 3) {
            g_seen.failures << "the dialog's region in the screenshot is blank";
        }
        // Each of the three labels must show dark text pixels inside its own region; CheckTextIn's
        // list of faults is appended to the failures.
        for (const char* name : {"m_pLabUser", "m_pLabPwd", "m_pLabConfirm"}) {
            const QLabel* label = box->findChild<QLabel*>(name);
            g_seen.failures << kq_test::CheckTextIn(shot, InShotRect(label),
                                                    QStringLiteral("the dialog's %1").arg(name));
        }
    }));
    // The same new password goes into both fields before OK, so the confirmation matches.
    steps.push_back(Do("first password", [](MainFrame*) {
        BaseDialog* dialog = OpenFirstPasswordDialog();
        auto* box = dialog->findChild<InitPwdBox*>();
        const QString password = qEnvironmentVariable("KQ_E2E_NEW_PASSWORD");
        QTest::keyClicks(box->PasswordEdit(), password);
        QTest::keyClicks(box->ConfirmEdit(), password);
        QTest::mouseClick(box->OkButton(), Qt::LeftButton);
    }));
    // Polled until the dialog is gone, the network SDK's record of the target has its first-login
    // flag cleared, and the label shows text 156. State, label and password field are recorded on
    // each poll for the test's checks.
    steps.push_back({"password set", kStepLimitMs, [](MainFrame* window) {
                         LoginFrame* page = LoginPage(window);
                         g_seen.sessionState = page->Session().State();
                         g_seen.infoText = page->Panel()->InfoLabel()->text();
                         g_seen.passwordFieldAfter = page->Form()->m_pEdtPwd->text();
                         g_seen.firstPasswordText = KQAppSetting::GetText(156);
                         // Empty when the network SDK has no device at the target's address; the
                         // && then ends the condition as false.
                         const auto device = kqnet_testing::FindDevice(g_target.toStdString());
                         return OpenFirstPasswordDialog() == nullptr && device &&
                                device->search.byIsFirstLogin == 0 &&
                                g_seen.infoText == g_seen.firstPasswordText;
                     }});
    return steps;
}

// Any scenario name other than first_password, an unknown one included, runs http_login.
void StartScript()
{
    if (g_scenario == QLatin1String("first_password")) {
        new Script(FirstPasswordScenario(), &g_seen.failures, false);
    } else {
        new Script(HttpLoginScenario(), &g_seen.failures, false);
    }
}
// Registers StartScript to be called from the QCoreApplication constructor, so the script exists
// before the main routine enters its event loop.
Q_COREAPP_STARTUP_FUNCTION(StartScript)

}  // namespace

// Sets the environment and runs the program's main routine, during which the script works the
// page; then checks what the steps recorded.
TEST(EndToEnd, LoginPageScenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    g_scenario = qEnvironmentVariable("KQ_E2E_SCENARIO", QStringLiteral("http_login"));
    g_target = qEnvironmentVariable("KQ_E2E_TARGET");
    ASSERT_FALSE(g_target.isEmpty());
    // A fresh APPDATA in a temporary directory, so settings from earlier runs cannot change the
    // page; the directory is removed when appData goes out of scope.
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);

    // argv must hold writable char*, hence the local array; argc is 1 and argv ends in nullptr.
    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);
    // Waits up to 30 s for the worker pool, so background network SDK calls end before the handle
    // count and call log are checked.
    EXPECT_TRUE(WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30)));

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_seen.failures.isEmpty()) << g_seen.failures.join("; ").toStdString();
    EXPECT_TRUE(g_seen.loginPageShown);
    EXPECT_EQ(g_seen.addressShown, g_target);
    EXPECT_EQ(g_seen.portShown, qEnvironmentVariable("KQ_E2E_PORT"));
    // Every handle opened through the network SDK was closed by the time the main routine ended.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    std::printf("screenshots: %s\n", qPrintable(g_seen.shots.join(", ")));
    // The first_password checks, then an early return; the checks after this block apply to
    // http_login only.
    if (g_scenario == QLatin1String("first_password")) {
        EXPECT_FALSE(g_seen.titleText.isEmpty());
        EXPECT_EQ(g_seen.dialogTitle, g_seen.titleText);
        EXPECT_FALSE(g_seen.firstPasswordText.isEmpty());
        EXPECT_EQ(g_seen.infoText, g_seen.firstPasswordText);
        // The state the password set step read last; the session is still expected in the
        // first-password state, not logged in.
        EXPECT_EQ(g_seen.sessionState, int(KQDevice::StateSettingFirstPassword));
        EXPECT_EQ(g_seen.passwordFieldAfter, qEnvironmentVariable("KQ_E2E_NEW_PASSWORD"));
        const auto device = kqnet_testing::FindDevice(g_target.toStdString());
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->password, qEnvironmentVariable("KQ_E2E_NEW_PASSWORD").toStdString());
        // The save-password operation was called exactly once.
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetStartSavePasword").size(), std::size_t{1});
        return;
    }
    // The page opened with the panel disabled, before the login.
    EXPECT_FALSE(g_seen.panelEnabledBefore);
    EXPECT_EQ(g_seen.sessionState, int(KQDevice::StateLoggedIn));
    EXPECT_FALSE(g_seen.loggedInText.isEmpty());
    EXPECT_EQ(g_seen.infoText, g_seen.loggedInText);
    ASSERT_FALSE(g_seen.panelBefore.isNull());
    ASSERT_FALSE(g_seen.panelAfter.isNull());
    // DifferentPixels counts every pixel as changed when the two crops differ in size.
    const int changed = DifferentPixels(g_seen.panelBefore, g_seen.panelAfter);
    std::printf("panel pixels changed by the login: %d of %d\n", changed,
                g_seen.panelAfter.width() * g_seen.panelAfter.height());
    EXPECT_GT(changed, 0);
    ASSERT_FALSE(g_seen.buttonsBefore.isNull());
    const int buttonsChanged = DifferentPixels(g_seen.buttonsBefore, g_seen.buttonsAfter);
    std::printf("page button pixels changed by the login: %d of %d\n", buttonsChanged,
                g_seen.buttonsAfter.width() * g_seen.buttonsAfter.height());
    // More than a tenth of the button region must change, in integer division: for a 400×40
    // region, more than 1600 pixels.
    EXPECT_GT(buttonsChanged, g_seen.buttonsAfter.width() * g_seen.buttonsAfter.height() / 10);
}
