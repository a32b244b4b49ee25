/*
 * Provides the steps and checks shared by the LAN search scenarios and the Run() that drives them.
 * Run() sets the scenario's expected addresses, starts its timer and calls Steps() only inside the
 * routine handed to e2e::RunMainRoutine, so every step can rely on both. Steps built here poll the
 * search page through Idle(), ClickRow() and the page's current view and model, and report
 * problems by adding to the scenario's failures list rather than stopping. After the main routine
 * returns, Run() drains the worker pool, optionally lingers for late device replies, makes the
 * shared checks and finally calls the scenario's own Check().
 */
#include "tests/gui/mainframe/E2eLanRig.h"

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/gui/mainframe/E2eShots.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/gui/table/TableBoxes.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/WaitUntil.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace lan_e2e {

using e2e::Do;
using e2e::Step;
using e2e::TypeInto;

// Both buttons must be enabled: the "done" steps poll this, so a change counts as finished only
// when searching and changing are both possible again.
bool Idle(MainFrame* window)
{
    return window->ToolBar()->Button(PageButton::Search)->isEnabled() &&
           window->SearchPage()->Form()->m_pBtnModify->isEnabled();
}

// Returns the header's state as an int; callers compare it with Qt::Checked and Qt::Unchecked.
int ClickHeaderBox(MainFrame* window)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    table_test::ClickHeaderBox(view, window->SearchPage()->CurrentModel()->CheckColumn());
    return view->HeadCheckState();
}

namespace {

// The index comes from the current view's model, so `row` counts rows as that view shows them, top
// row first.
QModelIndex RowCell(MainFrame* window, int row, int column)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    return view->model()->index(row, column);
}

}  // namespace

// The cell is scrolled into view first: in a narrow window its visual rectangle can lie outside
// the viewport, and the click would miss it.
void ClickRow(MainFrame* window, int row)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    const QModelIndex cell = RowCell(window, row, 3);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(cell).center());
}

// The predicate runs again until it returns true or kStepLimitMs passes; `seen` is overwritten on
// each try, so after a timeout it holds the last listing, which Check() prints. Order matters: the
// same addresses in another order do not match.
Step Scenario::WaitForRows(const QString& name, const QStringList& want, QStringList* seen)
{
    return {name, kStepLimitMs, [this, want, seen](MainFrame* window) {
                windowShown = true;
                *seen = mainframe_test::Addresses(window->SearchPage()->NormalModel());
                return *seen == want && window->ToolBar()->Button(PageButton::Search)->isEnabled();
            }};
}

// With KQ_SCREENSHOT_DIR unset and name "list", the file is the temp directory's
// mainframe_list.png; whatever CheckedScreenshot reports is added to the failures.
Step Scenario::Screenshot(const QString& name, const QStringList& listed)
{
    return e2e::AfterPaint("screenshot", [this, name, listed](MainFrame* window) {
        const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
        screenshot = dir + QStringLiteral("/mainframe_%1.png").arg(name);
        failures << e2e::CheckedScreenshot(window, screenshot, listed);
    });
}

// The box is clicked only when its state differs, so asking for the state it already has clicks
// nothing; the state is checked again either way.
void Scenario::SetRowChecked(MainFrame* window, int row, bool checked)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    CheckBoxTableModel* model = window->SearchPage()->CurrentModel();
    const QModelIndex box = RowCell(window, row, 0);
    if (model->CheckState(box) != (checked ? Qt::Checked : Qt::Unchecked)) {
        table_test::ClickCellBox(view, box, model->CheckColumn(), -1);
    }
    if (model->CheckState(box) != (checked ? Qt::Checked : Qt::Unchecked)) {
        failures << QStringLiteral("a click on the box of row %1 did not %2 it")
                        .arg(row)
                        .arg(checked ? "check" : "uncheck");
    }
}

// listedAfterMs is measured from sinceStart, which Run() starts just before the main routine.
std::vector<Step> Listing::ListSteps()
{
    return {WaitForRows("list", expected, &rows), Do("note", [this](MainFrame* window) {
                listedAfterMs = sinceStart.elapsed();
                maximised = window->IsMaximized();
                geometry = window->geometry();
            })};
}

// The start address is read when the steps are built and captured by value.
std::vector<Step> Listing::BatchChangeSteps()
{
    const QString start = qEnvironmentVariable("KQ_E2E_START_ADDRESS");
    std::vector<Step> steps = ListSteps();
    steps.push_back(Do("batch change", [this, start](MainFrame* window) {
        SetRowChecked(window, 0, true);
        SetRowChecked(window, 1, true);
        // With two rows checked, clicking one of them must put the page in batch mode.
        ClickRow(window, 1);
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (!window->SearchPage()->IsBatchMode()) {
            failures << "checking two rows and clicking one did not choose the batch";
        }
        ui->m_pComNetMode->setCurrentIndex(1);
        TypeInto(ui->m_pEditPassword, QStringLiteral("e2e-pass"));
        TypeInto(ui->m_pEditIP, start);
        TypeInto(ui->m_pEditNetMask, QStringLiteral("255.255.0.0"));
        TypeInto(ui->m_pEditGateway, QStringLiteral("198.18.0.1"));
        // 70000 is above the largest 16-bit port (65535), and "abc" is not a number at all.
        TypeInto(ui->m_pEditPort, QStringLiteral("70000"));
        TypeInto(ui->m_pEditWebPort, QStringLiteral("abc"));
        // A port no device can take is refused with a message before anything is sent.
        QString refusal;
        {
            // The ModalAnswer lives only in this block, so the dialog hook is gone before the
            // second Modify click.
            kq_test::ModalAnswer answer([&refusal](QWidget* dialog) {
                for (QLabel* label : dialog->findChildren<QLabel*>()) {
                    refusal += label->text() + QLatin1Char('\n');
                }
                for (QPushButton* push : dialog->findChildren<QPushButton*>()) {
                    if (push->isVisibleTo(dialog)) {
                        push->click();
                        break;
                    }
                }
            });
            QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
            // Both must hold: a dialog was answered and its text names the refused port.
            if (!answer.Answered() || !refusal.contains(QStringLiteral("70000"))) {
                failures << QStringLiteral("the port 70000 was not refused: ") + refusal;
            }
        }
        if (!Idle(window)) {
            failures << "a refused change made the page busy";
        }
        // Empty ports keep the devices' own.
        ui->m_pEditPort->clear();
        ui->m_pEditWebPort->clear();
        QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
        // Checked at once after the click, without waiting: the tool bar must be disabled as soon
        // as the change starts.
        if (window->ToolBar()->Button(PageButton::Search)->isEnabled()) {
            failures << "the tool bar stayed enabled during the change";
        }
    }));
    // Returns false until the page is Idle again, then notes the first two rows once.
    steps.push_back({"batch change done", kStepLimitMs, [this](MainFrame* window) {
                         if (!Idle(window)) {
                             return false;
                         }
                         NoteRowOutcome(window, 2);
                         return true;
                     }});
    return steps;
}

// Entries are appended, never cleared here, so a second call adds to what an earlier one noted.
// Rows follow the current model's device order, and the loop stops early if the model has fewer
// devices than `count`.
void Listing::NoteRowOutcome(MainFrame* window, int count)
{
    CheckBoxTableModel* model = window->SearchPage()->CurrentModel();
    const QList<DeviceInfo*> devices = model->Devices();
    for (int i = 0; i < count && i < devices.size(); ++i) {
        statuses << devices.at(i)->Status();
        // The status is the last column (scrolled out of sight in narrow windows).
        const QModelIndex status = model->index(i, model->columnCount() - 1);
        statusTexts << model->data(status, Qt::DisplayRole).toString();
    }
}

// Only the window's state is a verdict: maximised must be the opposite of KQ_E2E_RESTORED, and
// listedAfterMs need only have been set.
void Listing::Check()
{
    EXPECT_EQ(rows, expected) << "listed: " << rows.join(',').toStdString();
    EXPECT_GE(listedAfterMs, 0);
    // How soon the list comes is a speed figure for the benchmarks, not a verdict: a loaded
    // machine must not fail the run.
    const bool restored = qEnvironmentVariableIntValue("KQ_E2E_RESTORED") != 0;
    EXPECT_EQ(maximised, !restored);
    std::printf("listed after %lld ms; window %d,%d %dx%d; screenshot %s\n",
                static_cast<long long>(listedAfterMs), geometry.x(), geometry.y(), geometry.width(),
                geometry.height(), qPrintable(screenshot));
}

// APPDATA points into a temporary directory that is removed when Run() returns; a failed ASSERT
// returns at once, before the main routine starts.
void Run(Scenario& scenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    scenario.expected = qEnvironmentVariable("KQ_E2E_EXPECTED").split(',', Qt::SkipEmptyParts);
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);
    // A delay is set only when its variable holds a positive number; unset or zero leaves the
    // network SDK at its own speed.
    if (const int delay = qEnvironmentVariableIntValue("KQ_E2E_KQNET_SEARCH_DELAY_MS"); delay > 0) {
        kqnet_testing::SetDelay("KQNetSearchDev", std::chrono::milliseconds(delay));
    }
    if (const int delay = qEnvironmentVariableIntValue("KQ_E2E_KQNET_CHANGE_DELAY_MS"); delay > 0) {
        kqnet_testing::SetDelay("KQNetSetNewDevInfoEx", std::chrono::milliseconds(delay));
    }

    scenario.sinceStart.start();
    // The script gets the scenario's failures list, so every step's problems end up there.
    const int exitCode = e2e::RunMainRoutine(
        [&scenario] { new e2e::Script(scenario.Steps(), &scenario.failures, false); });
    // Tasks that outlived the main routine's wait end now, after the page; their hooks must find
    // no page (AddressSanitizer sees a call on the freed page).
    const bool poolEnded = WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30));
    // Recorded after the pool wait, so it includes up to the 30 s that wait may take; poolEnded is
    // only checked later, so the linger and other checks still run.
    scenario.tasksEndedAtMs = scenario.sinceStart.elapsed();
    // Answers the devices still owe (replies to logins the closed window started) come in now:
    // first every login the SDK wrapper still runs ends (bounded), then what their replies set
    // off gets the linger.
    if (const int linger = qEnvironmentVariableIntValue("KQ_E2E_LINGER_MS"); linger > 0) {
        // WaitUntil gives up after kq_test::kWaitLimit; the message then reports how many logins
        // were still running.
        EXPECT_TRUE(kq_test::WaitUntil([] {
            return kqsdkwrapper_testing::RunningLoginCount() == 0;
        })) << kqsdkwrapper_testing::RunningLoginCount()
            << " logins still running after " << kq_test::kWaitLimit.count() << " ms";
        // The point: a quiet spell in which a late reply's consequence would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(linger));
    }

    // These checks come after the pool wait and the linger, so handles left by tasks that ended
    // late are still counted.
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(poolEnded);
    EXPECT_TRUE(scenario.windowShown);
    EXPECT_TRUE(scenario.failures.isEmpty()) << scenario.failures.join("; ").toStdString();
    // Every connection, search and upgrade of the network SDK was closed before it was released.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    // Runs even when a shared check failed, since those checks use EXPECT and do not return.
    scenario.Check();
}

}  // namespace lan_e2e
