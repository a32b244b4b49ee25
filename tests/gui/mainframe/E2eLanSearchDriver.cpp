// Runs the program's main routine with a program folder and works its main window as a user
// would, one scenario per run (KQ_E2E_SCENARIO):
//   list          the LAN's devices are listed, sorted by address, within 5 s; screenshot; close.
//   network       list; check the first two rows by their boxes, give them stepped static
//                 addresses with ports that are no 16-bit number; then uncheck all by the header
//                 box and set one device to DHCP; screenshot of that end state; search again and
//                 see the list replaced (KQ_E2E_EXPECTED_AFTER); filter.
//   kqnet_change  list; the same batch change on the network SDK road.
//   close_search  close the window while the first search still runs.
//   close_batch   list; check every row by the header box and start a stepped change of all of
//                 them; close the window while the changes are under way (the devices answer
//                 slowly), so that tasks end after the page is gone.
// The simulator side (device models, request log, network SDK call log) is checked by the
// script that started the run, e2e_lan_search.py, inside a namespace LAN under Xvfb.
//
// Environment: KQ_PROGRAM_DIR (program folder), KQ_E2E_EXPECTED (addresses in the expected
// order, comma-separated), KQ_SCREENSHOT_DIR, KQ_E2E_START_ADDRESS (first stepped address),
// KQ_E2E_KQNET_SEARCH_DELAY_MS (slows the network SDK's search), KQ_E2E_KQNET_CHANGE_DELAY_MS
// (slows the network SDK's network change), KQ_E2E_LINGER_MS (how long the driver stays after the
// main routine, for answers still under way), KQ_E2E_EXPECTED_CHANGED (the
// rows after the network SDK road's change, top row first). Every screenshot is read back and
// checked (E2eShots.h).

#include "app/RunUnitLocator.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/gui/mainframe/E2eShots.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/gui/table/TableBoxes.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/WaitUntil.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kStepLimitMs = 30000;

struct Observation
{
    bool windowShown = false;
    bool maximised = false;
    QRect geometry;
    QStringList rows;
    qint64 listedAfterMs = -1;
    QString screenshot;
    QStringList failures;
    QStringList statusTexts;  // of the changed rows, as the table shows them
    QList<int> statuses;
    QStringList rowsAfterSecondSearch;
    int rowsShownWithFilter = -1;
    int rowsShownWithoutFilter = -1;
    int mediaPortAfterSecondSearch = -1;
    // Closing during a batch.
    int checkedForBatch = -1;
    int inWorkAtPageEnd = -1;  // devices still in a task when the page was destroyed
    bool pageGone = false;
    qint64 listedAtMs = -1;
    qint64 changeStartedAtMs = -1;
    qint64 pageGoneAtMs = -1;
};

Observation g_seen;
QElapsedTimer g_sinceStart;
QString g_scenario;
QStringList g_expected;

using e2e::Do;
using e2e::Script;
using e2e::Step;
using e2e::VisibleMainFrame;

Step WaitForRows(const QString& name, int limitMs, const QStringList& expected, QStringList* seen)
{
    return {name, limitMs, [expected, seen](MainFrame* window) {
                g_seen.windowShown = true;
                *seen = mainframe_test::Addresses(window->SearchPage()->NormalModel());
                return *seen == expected &&
                       window->ToolBar()->Button(PageButton::Search)->isEnabled();
            }};
}

// `rows`: the addresses the current table lists, top row first.
Step Screenshot(const QString& name, const QStringList& rows)
{
    return e2e::AfterPaint("screenshot", [name, rows](MainFrame* window) {
        const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
        g_seen.screenshot = dir + QStringLiteral("/mainframe_%1.png").arg(name);
        g_seen.failures << e2e::CheckedScreenshot(window, g_seen.screenshot, rows);
    });
}

bool Idle(MainFrame* window)
{
    return window->ToolBar()->Button(PageButton::Search)->isEnabled() &&
           window->SearchPage()->Form()->m_pBtnModify->isEnabled();
}

QModelIndex RowCell(MainFrame* window, int row, int column)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    return view->model()->index(row, column);
}

// Clicks the row's check box as a user does; the box must then show `checked`.
void SetRowChecked(MainFrame* window, int row, bool checked)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    CheckBoxTableModel* model = window->SearchPage()->CurrentModel();
    const QModelIndex box = RowCell(window, row, 0);
    if (model->CheckState(box) != (checked ? Qt::Checked : Qt::Unchecked)) {
        table_test::ClickCellBox(view, box, model->CheckColumn(), -1);
    }
    if (model->CheckState(box) != (checked ? Qt::Checked : Qt::Unchecked)) {
        g_seen.failures << QStringLiteral("a click on the box of row %1 did not %2 it")
                               .arg(row)
                               .arg(checked ? "check" : "uncheck");
    }
}

// Clicks the header's box and reports the header state it then shows.
int ClickHeaderBox(MainFrame* window)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    table_test::ClickHeaderBox(view, window->SearchPage()->CurrentModel()->CheckColumn());
    return view->HeadCheckState();
}

void ClickRow(MainFrame* window, int row)
{
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    const QModelIndex cell = RowCell(window, row, 3);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(cell).center());
}

void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

void NoteRowOutcome(MainFrame* window, int rows)
{
    CheckBoxTableModel* model = window->SearchPage()->CurrentModel();
    const QList<DeviceInfo*> devices = model->Devices();
    for (int i = 0; i < rows && i < devices.size(); ++i) {
        g_seen.statuses << devices.at(i)->Status();
        // The status is the last column (scrolled out of sight in narrow windows).
        const QModelIndex status = model->index(i, model->columnCount() - 1);
        g_seen.statusTexts << model->data(status, Qt::DisplayRole).toString();
    }
}

std::vector<Step> ListScenario()
{
    return {WaitForRows("list", kStepLimitMs, g_expected, &g_seen.rows),
            Do("note",
               [](MainFrame* window) {
                   g_seen.listedAfterMs = g_sinceStart.elapsed();
                   g_seen.maximised = window->IsMaximized();
                   g_seen.geometry = window->geometry();
               }),
            Screenshot(g_scenario, g_expected)};
}

// List, then check the first two rows and give them stepped static addresses; ports that no
// device can take are refused first, then left empty.
std::vector<Step> BatchChangeSteps()
{
    const QString start = qEnvironmentVariable("KQ_E2E_START_ADDRESS");
    std::vector<Step> steps = ListScenario();
    steps.pop_back();  // the screenshot comes at the end of the change
    steps.push_back(Do("batch change", [start](MainFrame* window) {
        SetRowChecked(window, 0, true);
        SetRowChecked(window, 1, true);
        ClickRow(window, 1);
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (!window->SearchPage()->IsBatchMode()) {
            g_seen.failures << "checking two rows and clicking one did not choose the batch";
        }
        ui->m_pComNetMode->setCurrentIndex(1);
        TypeInto(ui->m_pEditPassword, QStringLiteral("e2e-pass"));
        TypeInto(ui->m_pEditIP, start);
        TypeInto(ui->m_pEditNetMask, QStringLiteral("255.255.0.0"));
        TypeInto(ui->m_pEditGateway, QStringLiteral("198.18.0.1"));
        TypeInto(ui->m_pEditPort, QStringLiteral("70000"));
        TypeInto(ui->m_pEditWebPort, QStringLiteral("abc"));
        // A port no device can take is refused with a message before anything is sent.
        QString refusal;
        {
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
            if (!answer.Answered() || !refusal.contains(QStringLiteral("70000"))) {
                g_seen.failures << QStringLiteral("the port 70000 was not refused: ") + refusal;
            }
        }
        if (!Idle(window)) {
            g_seen.failures << "a refused change made the page busy";
        }
        // Empty ports keep the devices' own.
        ui->m_pEditPort->clear();
        ui->m_pEditWebPort->clear();
        QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
        if (window->ToolBar()->Button(PageButton::Search)->isEnabled()) {
            g_seen.failures << "the tool bar stayed enabled during the change";
        }
    }));
    steps.push_back({"batch change done", kStepLimitMs, [](MainFrame* window) {
                         if (!Idle(window)) {
                             return false;
                         }
                         NoteRowOutcome(window, 2);
                         return true;
                     }});
    return steps;
}

std::vector<Step> KQNetChangeScenario()
{
    std::vector<Step> steps = BatchChangeSteps();
    steps.push_back(
        Screenshot(g_scenario,
                   qEnvironmentVariable("KQ_E2E_EXPECTED_CHANGED").split(',', Qt::SkipEmptyParts)));
    return steps;
}

std::vector<Step> NetworkScenario()
{
    const QStringList after =
        qEnvironmentVariable("KQ_E2E_EXPECTED_AFTER").split(',', Qt::SkipEmptyParts);
    std::vector<Step> steps = BatchChangeSteps();
    steps.push_back(Do("dhcp change", [](MainFrame* window) {
        // Two of three rows checked: the header box checks all, a second click clears all.
        const int afterFirst = ClickHeaderBox(window);
        const int checkedAll = window->SearchPage()->CurrentModel()->CheckedDevices().size();
        const int afterSecond = ClickHeaderBox(window);
        const int checkedNone = window->SearchPage()->CurrentModel()->CheckedDevices().size();
        if (afterFirst != Qt::Checked || checkedAll != 3 || afterSecond != Qt::Unchecked ||
            checkedNone != 0) {
            g_seen.failures << QStringLiteral(
                                   "the header box gave %1 (%2 checked), then %3 (%4 checked)")
                                   .arg(afterFirst)
                                   .arg(checkedAll)
                                   .arg(afterSecond)
                                   .arg(checkedNone);
        }
        ClickRow(window, 2);
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (window->SearchPage()->IsBatchMode()) {
            g_seen.failures << "one clicked row with no checks stayed in batch mode";
        }
        // Addresses typed first must not go out once DHCP is chosen.
        ui->m_pComNetMode->setCurrentIndex(1);
        TypeInto(ui->m_pEditIP, QStringLiteral("198.18.9.9"));
        TypeInto(ui->m_pEditGateway, QStringLiteral("198.18.9.1"));
        ui->m_pComNetMode->setCurrentIndex(0);
        TypeInto(ui->m_pEditPort, QStringLiteral("9100"));
        ui->m_pEditWebPort->clear();
        QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
    }));
    steps.push_back({"dhcp change done", kStepLimitMs, [](MainFrame* window) {
                         if (!Idle(window)) {
                             return false;
                         }
                         NoteRowOutcome(window, 3);
                         g_seen.statuses = g_seen.statuses.mid(2);
                         g_seen.statusTexts = g_seen.statusTexts.mid(2);
                         return true;
                     }});
    // On the HTTP road the rows keep the addresses they were found at until the next search.
    steps.push_back(Screenshot(g_scenario, g_expected));
    steps.push_back(Do("search again", [](MainFrame* window) {
        QTest::mouseClick(window->ToolBar()->Button(PageButton::Search), Qt::LeftButton);
    }));
    steps.push_back(WaitForRows("second list", kStepLimitMs, after, &g_seen.rowsAfterSecondSearch));
    steps.push_back(Do("filter", [](MainFrame* window) {
        const QList<DeviceInfo*> devices = window->SearchPage()->NormalModel()->Devices();
        for (const DeviceInfo* device : devices) {
            if (device->GetIP() == QStringLiteral("198.18.1.100")) {
                g_seen.mediaPortAfterSecondSearch = device->SearchInfo().nMediaPort;
            }
        }
        QLineEdit* filter = window->ToolBar()->FilterEdit();
        QTest::keyClicks(filter, QStringLiteral("198.18.2."));
        g_seen.rowsShownWithFilter = window->SearchPage()->CurrentView()->model()->rowCount();
        filter->clear();
        g_seen.rowsShownWithoutFilter = window->SearchPage()->CurrentView()->model()->rowCount();
    }));
    return steps;
}

std::vector<Step> CloseDuringSearchScenario()
{
    return {{"window shown", kStepLimitMs, [](MainFrame* window) {
                 g_seen.windowShown = true;
                 // The search has not ended: the search button is still disabled.
                 if (window->ToolBar()->Button(PageButton::Search)->isEnabled()) {
                     g_seen.failures << "the search ended before the window could be closed";
                 }
                 return true;
             }}};
}

std::vector<Step> CloseDuringBatchScenario()
{
    const QString start = qEnvironmentVariable("KQ_E2E_START_ADDRESS");
    auto sinceChange = std::make_shared<QElapsedTimer>();
    std::vector<Step> steps;
    steps.push_back(WaitForRows("list", kStepLimitMs, g_expected, &g_seen.rows));
    steps.push_back(Do("batch change of every row", [start, sinceChange](MainFrame* window) {
        SearchFrame* page = window->SearchPage();
        // The moment the page is gone: which devices are still in a task.
        QObject::connect(page, &QObject::destroyed, [] {
            g_seen.pageGone = true;
            g_seen.pageGoneAtMs = g_sinceStart.elapsed();
            g_seen.inWorkAtPageEnd = 0;
            for (const DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
                // In work, or logged in and waiting for the change's answer.
                const int status = device->Status();
                g_seen.inWorkAtPageEnd +=
                    status == StatusInWork || status == StatusLoggedIn ? 1 : 0;
            }
        });
        g_seen.listedAtMs = g_sinceStart.elapsed();
        if (ClickHeaderBox(window) != Qt::Checked) {
            g_seen.failures << QStringLiteral("the header box did not check every row");
        }
        g_seen.checkedForBatch = page->CurrentModel()->CheckedDevices().size();
        ClickRow(window, 0);
        Ui_SearchFrame* ui = page->Form();
        ui->m_pComNetMode->setCurrentIndex(1);
        TypeInto(ui->m_pEditPassword, QStringLiteral("e2e-pass"));
        TypeInto(ui->m_pEditIP, start);
        TypeInto(ui->m_pEditNetMask, QStringLiteral("255.255.0.0"));
        TypeInto(ui->m_pEditGateway, QStringLiteral("198.18.0.1"));
        QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
        sinceChange->start();
        g_seen.changeStartedAtMs = g_sinceStart.elapsed();
    }));
    // The changes are under way (the devices take seconds to answer); the script's end closes
    // the window.
    steps.push_back({"changes under way", kStepLimitMs, [sinceChange](MainFrame* window) {
                         if (Idle(window)) {
                             g_seen.failures << "the batch ended before the window could be closed";
                             return true;
                         }
                         return sinceChange->elapsed() >= 1000;
                     }});
    return steps;
}

void StartScript()
{
    if (g_scenario == QLatin1String("network")) {
        new Script(NetworkScenario(), &g_seen.failures, false);
    } else if (g_scenario == QLatin1String("kqnet_change")) {
        new Script(KQNetChangeScenario(), &g_seen.failures, false);
    } else if (g_scenario == QLatin1String("close_search")) {
        new Script(CloseDuringSearchScenario(), &g_seen.failures, false);
    } else if (g_scenario == QLatin1String("close_batch")) {
        new Script(CloseDuringBatchScenario(), &g_seen.failures, false);
    } else {
        new Script(ListScenario(), &g_seen.failures, false);
    }
}
Q_COREAPP_STARTUP_FUNCTION(StartScript)

}  // namespace

TEST(EndToEnd, MainWindowScenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    g_scenario = qEnvironmentVariable("KQ_E2E_SCENARIO", QStringLiteral("list"));
    g_expected = qEnvironmentVariable("KQ_E2E_EXPECTED").split(',', Qt::SkipEmptyParts);
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);
    if (const int delay = qEnvironmentVariableIntValue("KQ_E2E_KQNET_SEARCH_DELAY_MS"); delay > 0) {
        kqnet_testing::SetDelay("KQNetSearchDev", std::chrono::milliseconds(delay));
    }
    if (const int delay = qEnvironmentVariableIntValue("KQ_E2E_KQNET_CHANGE_DELAY_MS"); delay > 0) {
        kqnet_testing::SetDelay("KQNetSetNewDevInfoEx", std::chrono::milliseconds(delay));
    }

    g_sinceStart.start();
    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);
    // Tasks that outlived the main routine's wait end now, after the page; their hooks must find
    // no page (AddressSanitizer sees a call on the freed page).
    const bool poolEnded = WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30));
    const qint64 tasksEndedAtMs = g_sinceStart.elapsed();
    // Answers the devices still owe (replies to logins the closed window started) come in now:
    // first every login the SDK wrapper still runs ends (bounded), then what their replies set
    // off gets the linger.
    if (const int linger = qEnvironmentVariableIntValue("KQ_E2E_LINGER_MS"); linger > 0) {
        EXPECT_TRUE(kq_test::WaitUntil([] {
            return kqsdkwrapper_testing::RunningLoginCount() == 0;
        })) << kqsdkwrapper_testing::RunningLoginCount()
            << " logins still running after " << kq_test::kWaitLimit.count() << " ms";
        // The point: a quiet spell in which a late reply's consequence would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(linger));
    }

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(poolEnded);
    EXPECT_TRUE(g_seen.windowShown);
    EXPECT_TRUE(g_seen.failures.isEmpty()) << g_seen.failures.join("; ").toStdString();
    // Every connection, search and upgrade of the network SDK was closed before it was released.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    if (g_scenario == QLatin1String("close_search")) {
        return;
    }
    if (g_scenario == QLatin1String("close_batch")) {
        EXPECT_EQ(g_seen.rows, g_expected) << "listed: " << g_seen.rows.join(',').toStdString();
        EXPECT_EQ(g_seen.checkedForBatch, g_expected.size());
        EXPECT_TRUE(g_seen.pageGone);
        // The close really came while devices were in work, so some tasks ended after the page.
        EXPECT_GT(g_seen.inWorkAtPageEnd, 0);
        const auto changes = kqnet_testing::CallsTo("KQNetSetNewDevInfoEx");
        for (const auto& call : changes) {
            EXPECT_TRUE(call.finished);
        }
        std::printf(
            "devices in work when the page went: %d; network SDK changes: %zu; listed at %lld ms, "
            "change at %lld ms, page gone at %lld ms, tasks ended by %lld ms\n",
            g_seen.inWorkAtPageEnd, changes.size(), static_cast<long long>(g_seen.listedAtMs),
            static_cast<long long>(g_seen.changeStartedAtMs),
            static_cast<long long>(g_seen.pageGoneAtMs), static_cast<long long>(tasksEndedAtMs));
        return;
    }
    EXPECT_EQ(g_seen.rows, g_expected) << "listed: " << g_seen.rows.join(',').toStdString();
    EXPECT_GE(g_seen.listedAfterMs, 0);
    // How soon the list comes is a speed figure for the benchmarks, not a verdict: a loaded
    // machine must not fail the run.
    const bool restored = qEnvironmentVariableIntValue("KQ_E2E_RESTORED") != 0;
    EXPECT_EQ(g_seen.maximised, !restored);
    std::printf("listed after %lld ms; window %d,%d %dx%d; screenshot %s\n",
                static_cast<long long>(g_seen.listedAfterMs), g_seen.geometry.x(),
                g_seen.geometry.y(), g_seen.geometry.width(), g_seen.geometry.height(),
                qPrintable(g_seen.screenshot));
    if (g_scenario == QLatin1String("kqnet_change")) {
        EXPECT_EQ(g_seen.statuses, QList<int>({StatusDone, StatusDone}));
        // The stand-in's devices took the stepped addresses, in the order of the rows.
        const auto first = kqnet_testing::FindDevice("198.18.2.50");
        const auto second = kqnet_testing::FindDevice("198.18.2.51");
        ASSERT_TRUE(first && second);
        EXPECT_EQ(std::string(first->search.szMacAddr), "00:1A:2B:00:20:01");
        EXPECT_EQ(std::string(second->search.szMacAddr), "00:1A:2B:00:20:00");
        EXPECT_EQ(first->search.nMediaPort, 9000);
        EXPECT_EQ(first->search.nWebPort, 80);
        EXPECT_FALSE(g_seen.statusTexts.contains(QString()));
        std::printf("status texts: %s\n", qPrintable(g_seen.statusTexts.join(" | ")));
        return;
    }
    if (g_scenario != QLatin1String("network")) {
        return;
    }
    // The rows of the changed devices show the outcome (status 5 and its text).
    EXPECT_EQ(g_seen.statuses, QList<int>({StatusDone, StatusDone, StatusDone}));
    for (const QString& text : qAsConst(g_seen.statusTexts)) {
        EXPECT_FALSE(text.isEmpty());
    }
    std::printf("status texts: %s\n", qPrintable(g_seen.statusTexts.join(" | ")));
    EXPECT_EQ(g_seen.mediaPortAfterSecondSearch, 9100);
    EXPECT_EQ(g_seen.rowsShownWithFilter, 2);
    EXPECT_EQ(g_seen.rowsShownWithoutFilter, 3);
}
