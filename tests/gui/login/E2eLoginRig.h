#pragma once

// What the login page's end-to-end drivers share. Each driver is one scenario: an object that
// gives the script its steps, keeps what they see and checks it once the main routine has
// ended. Every scenario waits for the LAN's devices, double-clicks KQ_E2E_TARGET and waits for
// the login page filled with it. Run() starts the program's main routine with a program folder
// (KQ_PROGRAM_DIR) and a fresh APPDATA and makes the checks every scenario shares: exit code 0,
// the worker pool drained, no step that timed out, the login page shown with the target's
// address. Every screenshot is grabbed from the whole screen, written, read back from its file
// and checked (LoginDriverSteps.h).

#include "tests/gui/login/LoginDriverSteps.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "window/MainFrame.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LoginFrame;

namespace login_e2e {

constexpr int kStepLimitMs = 30000;

class Scenario
{
public:
    // shotPrefix: the screenshots' files are <shotPrefix>_<name>.png.
    explicit Scenario(QString shotPrefix) : m_shotPrefix(std::move(shotPrefix)) {}
    virtual ~Scenario() = default;

    virtual std::vector<e2e::Step> Steps() = 0;
    // After the main routine has ended and the shared checks are made.
    virtual void Check() = 0;

    // Filled by Run() before Steps().
    QString target;

    // What the steps saw.
    QStringList failures;
    bool loginPageShown = false;
    QString addressShown;
    QString portShown;
    QStringList shots;

protected:
    // The target listed, double-clicked, and the login page shown.
    std::vector<e2e::Step> OpenLoginPageSteps();
    // Once the page is painted on the screen, takes the shot `name` and hands it on.
    e2e::Step Settled(const QString& name, std::function<void(MainFrame*, const QImage&)> check);
    // The configuration tab is the chosen one, in the program's colour; the search tab is not.
    void CheckConfigTab(const QImage& shot, MainFrame* window, const QString& name);

private:
    QString m_shotPrefix;
};

LoginFrame* LoginPage(MainFrame* window);

// Runs the main routine over the scenario and makes the shared checks, then the scenario's.
void Run(Scenario& scenario);

// The scenarios, by the name the launcher passes.
std::unique_ptr<Scenario> MakeHttpLogin();
std::unique_ptr<Scenario> MakeFirstPassword();
std::unique_ptr<Scenario> MakePanelPages();

}  // namespace login_e2e
