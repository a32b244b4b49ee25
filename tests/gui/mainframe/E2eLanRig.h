#pragma once

// What the LAN search's end-to-end drivers share. Each driver is one scenario: an object that
// gives the script its steps, keeps what they see and checks it once the main routine has
// ended. Run() starts the program's main routine with a program folder (KQ_PROGRAM_DIR) and a
// fresh APPDATA, runs the scenario's steps in its window and makes the checks every scenario
// shares: the window shown, no step that timed out, exit code 0, the worker pool drained and no
// network SDK handle left open.
//
// Environment: KQ_E2E_EXPECTED (addresses in the expected order, comma-separated),
// KQ_SCREENSHOT_DIR, KQ_E2E_START_ADDRESS (first stepped address), KQ_E2E_KQNET_SEARCH_DELAY_MS
// (slows the network SDK's search), KQ_E2E_KQNET_CHANGE_DELAY_MS (slows the network SDK's network
// change), KQ_E2E_LINGER_MS (how long the driver stays after the main routine, for answers still
// under way). Every screenshot is read back and checked (E2eShots.h).

#include "tests/gui/mainframe/E2eScript.h"
#include "window/MainFrame.h"

#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lan_e2e {

constexpr int kStepLimitMs = 30000;

// Whether the search page can take a change again: searching and changing are both enabled.
bool Idle(MainFrame* window);
// Clicks the header's box and reports the header state it then shows.
int ClickHeaderBox(MainFrame* window);
// Clicks a row's address cell, as choosing a row does.
void ClickRow(MainFrame* window, int row);

class Scenario
{
public:
    virtual ~Scenario() = default;

    virtual std::vector<e2e::Step> Steps() = 0;
    // After the main routine has ended and the shared checks are made.
    virtual void Check() = 0;

    // Filled by Run() before Steps().
    QStringList expected;
    QElapsedTimer sinceStart;  // from just before the main routine
    qint64 tasksEndedAtMs = -1;

    // What the steps saw.
    bool windowShown = false;
    QStringList rows;
    QStringList failures;

protected:
    // Waits until the search page lists exactly `want` and the search has ended; `seen` gets
    // what it lists.
    e2e::Step WaitForRows(const QString& name, const QStringList& want, QStringList* seen);
    // The whole screen once painted, written to mainframe_<name>.png, read back and checked;
    // `listed`: the addresses the current table lists, top row first.
    e2e::Step Screenshot(const QString& name, const QStringList& listed);
    // Clicks the row's check box as a user does; the box must then show `checked`.
    void SetRowChecked(MainFrame* window, int row, bool checked);
    QString screenshot;
};

// A scenario that waits for the LAN's devices to be listed, sorted by address, and notes the
// window; its checks: the rows and the window maximised unless KQ_E2E_RESTORED.
class Listing : public Scenario
{
public:
    void Check() override;

protected:
    std::vector<e2e::Step> ListSteps();
    // List, then check the first two rows and give them stepped static addresses
    // (KQ_E2E_START_ADDRESS); ports that no device can take are refused first, then left empty.
    // The outcome of both rows is noted.
    std::vector<e2e::Step> BatchChangeSteps();
    // Notes the status and status text of the first `count` rows.
    void NoteRowOutcome(MainFrame* window, int count);

    qint64 listedAfterMs = -1;
    bool maximised = false;
    QRect geometry;
    QList<int> statuses;
    QStringList statusTexts;  // of the changed rows, as the table shows them
};

// Runs the main routine over the scenario and makes the shared checks, then the scenario's.
void Run(Scenario& scenario);

// The scenarios, by the name the launcher passes.
std::unique_ptr<Scenario> MakeList();
std::unique_ptr<Scenario> MakeNetwork();
std::unique_ptr<Scenario> MakeKQNetChange();
std::unique_ptr<Scenario> MakeCloseSearch();
std::unique_ptr<Scenario> MakeCloseBatch();

}  // namespace lan_e2e
