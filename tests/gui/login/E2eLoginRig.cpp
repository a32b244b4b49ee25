/*
 * Implements what Scenario and Run share. Every scenario's steps begin with OpenLoginPageSteps and
 * record into the Scenario's own fields. Run sets up the program folder and a fresh APPDATA. It
 * then runs the main routine with a script built from Steps(), makes the shared checks, and calls
 * Check.
 */
#include "tests/gui/login/E2eLoginRig.h"

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace login_e2e {

LoginFrame* LoginPage(MainFrame* window)
{
    return window->LoginPage();
}

// The steps hold &target and read it only while they run, so target must be filled before the main
// routine starts; Run does that.
std::vector<e2e::Step> Scenario::OpenLoginPageSteps()
{
    return {WaitForTarget(&target, kStepLimitMs),
            DoubleClickTarget(&target),
            {"login page shown", 5000, [this](MainFrame* window) {
                 if (window->PageStack()->currentIndex() != MainFrame::LoginIndex ||
                     !LoginPage(window)->isVisible()) {
                     return false;
                 }
                 loginPageShown = true;
                 addressShown = LoginPage(window)->Form()->m_pEdtIP->text();
                 portShown = LoginPage(window)->Form()->m_pEdtPort->text();
                 return true;
             }}};
}

// Shots are named <m_shotPrefix>_<name>, and their faults and paths go into this scenario's
// failures and shots.
e2e::Step Scenario::Settled(const QString& name,
                            std::function<void(MainFrame*, const QImage&)> check)
{
    return login_e2e::Settled(
        name, [this](const QString& shot) { return Shot(m_shotPrefix, shot, &failures, &shots); },
        std::move(check));
}

void Scenario::CheckConfigTab(const QImage& shot, MainFrame* window, const QString& name)
{
    login_e2e::CheckConfigTab(shot, window, name, &failures);
}

// Each ASSERT failure returns from Run, so the main routine never starts and Check is not called.
void Run(Scenario& scenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    scenario.target = qEnvironmentVariable("KQ_E2E_TARGET");
    ASSERT_FALSE(scenario.target.isEmpty());
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);

    // The callback builds the script from Steps() when the main routine calls it, after target has
    // been set above.
    const int exitCode = e2e::RunMainRoutine(
        [&scenario] { new e2e::Script(scenario.Steps(), &scenario.failures, false); });
    EXPECT_TRUE(WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30)));

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(scenario.failures.isEmpty()) << scenario.failures.join("; ").toStdString();
    EXPECT_TRUE(scenario.loginPageShown);
    EXPECT_EQ(scenario.addressShown, scenario.target);
    std::printf("screenshots: %s\n", qPrintable(scenario.shots.join(", ")));
    // Runs even when the shared EXPECTs have failed; only a failed ASSERT above skips it.
    scenario.Check();
}

}  // namespace login_e2e
