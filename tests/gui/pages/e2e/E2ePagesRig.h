#pragma once

// What the batch pages' end-to-end drivers share. Each driver is one scenario: an object that
// gives the script its steps, keeps what they see and checks it once the main routine has
// ended. Run() starts the program's main routine with a program folder (KQ_PROGRAM_DIR), a fresh
// APPDATA and a firmware file, runs the scenario's steps in its window and makes the checks every
// scenario shares: the window shown with the LAN's devices (KQ_E2E_EXPECTED, sorted,
// comma-separated), no step that timed out, exit code 0, the worker pool drained and no network
// SDK handle left open.

#include "core/device/DeviceCodes.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "ui/ToolBarFrame.h"
#include "window/MainFrame.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class BatchPage;
class DeviceInfo;

namespace pages_e2e {

constexpr int kListLimitMs = 10000;
constexpr int kBatchLimitMs = 60000;
// The header text of the status column.
constexpr int kStatusLabel = 44;
// The header texts of the stream columns: resolution, frame rate, codec, bit rate.
constexpr int kStreamLabels[] = {175, 176, 177, 181};

QString Env(const char* name);

// Where a screenshot of this name goes (KQ_SCREENSHOT_DIR, else the temporary folder).
QString ShotPath(const QString& fileName);

template <class Page>
Page* PageAt(MainFrame* window, int index)
{
    return static_cast<Page*>(window->Page(index));
}

// The devices of a page's table, in view order.
QList<DeviceInfo*> ViewDevices(BatchPage* page);

// The tab checks of a page's screenshot: the page's tab chosen and, where the edition's bar shows
// it, in the program's colour; the search tab not.
QStringList CheckedTabs(const QImage& shot, MainFrame* window, PageButton tab, const QPoint& origin,
                        const QString& name, const QString& path);

// The rows of a batch page's table in a screenshot: each listed row drawn where the view puts
// it, with its address and status text read through the same index of the view.
QStringList CheckedPageRows(const QImage& shot, BatchPage* page, const QPoint& origin);

// Prefixes every fault with the screenshot's file name.
QStringList InShotFile(QStringList faults, const QString& path);

// One batch as it ended: its name and the statuses and texts of its rows in view order.
struct Batch
{
    QString name;
    QList<int> statuses;
    QStringList texts;
};

class Scenario
{
public:
    virtual ~Scenario() = default;

    // Before the main routine starts (the network SDK stand-in's devices are known by then).
    virtual void Prepare() {}
    virtual std::vector<e2e::Step> Steps() = 0;
    // After it has ended and the shared checks are made.
    virtual void Check() = 0;

    // Filled by Run() before Prepare().
    QStringList expected;
    QString firmware;

    // What the steps saw.
    bool windowShown = false;
    QStringList rows;
    QStringList failures;
    std::vector<Batch> batches;

protected:
    // Waits until the search page lists exactly the expected devices and the search has ended.
    e2e::Step WaitForRows();
    // Opens the page by its tab, as a click does (an edition whose bar hides the tab still holds
    // the button, which is then clicked without the mouse).
    e2e::Step OpenPage(PageButton tab, int index);
    // Checks every row by the header box.
    e2e::Step CheckAllRows(int index);
    // Waits until the page has left busy mode and every listed row shows a final status; notes
    // the batch.
    e2e::Step WaitForBatchEnd(const QString& name, int index);
    // The whole screen once painted, written, read back and checked: the page's tab chosen and
    // in the program's colour, the search tab not, and every listed row with its address and
    // status text at the same index as the view's (pages_<name>.png).
    e2e::Step Screenshot(const QString& name, PageButton tab, int index);
    QStringList BatchNames() const;
    // The status `status` for every expected device.
    QList<int> Every(int status) const;
    void PrintBatchTexts() const;
};

// Runs the main routine over the scenario and makes the shared checks, then the scenario's.
void Run(Scenario& scenario);

// The scenarios, by the name the launcher passes.
std::unique_ptr<Scenario> MakeBatchPages();
std::unique_ptr<Scenario> MakeCloseUpgrade();
std::unique_ptr<Scenario> MakeRangeSearch();
std::unique_ptr<Scenario> MakeMaintenance();
std::unique_ptr<Scenario> MakeExport();
std::unique_ptr<Scenario> MakeChooser34();
std::unique_ptr<Scenario> MakeInitialiseActivation();
std::unique_ptr<Scenario> MakeDeviceInfo22();

}  // namespace pages_e2e
