// Runs the program's main routine with a program folder and takes the ONVIF search road as a
// user would: wait for the first search, choose the device protocol in the title bar's menu
// when the edition starts on another one, switch the tool bar's protocol box to ONVIF, wait for
// the ONVIF table, take a screenshot (read back and checked), switch back to the normal table and
// close. With KQ_E2E_CLOSE_DURING_SEARCH set, the window is closed while the ONVIF search still
// runs. What reached the simulated devices is checked by e2e_onvif_search.py, which starts this
// driver inside a namespace LAN under Xvfb.
//
// Environment: KQ_PROGRAM_DIR (program folder), KQ_E2E_FIRST_EXPECTED (addresses of the first
// search's normal table, in order; may be empty), KQ_E2E_EXPECTED (addresses of the ONVIF table,
// in order), KQ_E2E_PROTOCOL (the device protocol to choose), KQ_E2E_HIDDEN (the columns the
// ONVIF table must hide), KQ_E2E_RESTORED (the edition starts restored), KQ_SCREENSHOT_DIR.

#include "app/RunUnitLocator.h"
#include "core/device/DeviceInfo.h"
#include "core/settings/KQAppSetting.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/gui/mainframe/E2eShots.h"
#include "ui/MainFrame.h"
#include "ui/SearchFrame.h"
#include "ui/SearchFrameForm.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kStepLimitMs = 30000;

QStringList EnvList(const char* name)
{
    return qEnvironmentVariable(name).split(',', Qt::SkipEmptyParts);
}

struct Observation
{
    QStringList failures;
    bool maximised = false;
    QStringList firstRows;
    // Right after the box went to ONVIF.
    bool searchBusyAfterSwitch = false;
    bool searchBusyAtClose = false;
    bool protocolBoxShown = false;
    int deviceProtocol = -1;
    // The ONVIF table once its search ended.
    QStringList onvifRows;        // model order
    QStringList onvifShownRows;   // as the view shows them, through its proxy
    QStringList onvifRowRecords;  // one JSON object per row, in view order
    QStringList onvifHeaders;     // labels of the shown columns
    QList<int> onvifHidden;
    int onvifColumnCount = -1;
    int innerPage = -1;
    bool onvifViewCurrent = false;
    bool queryButtonShown = false;
    int normalRowsDuringOnvif = -1;
    int onvifFlagged = 0;
    qint64 onvifListedAfterMs = -1;
    QString screenshot;
    // After switching back to the normal table.
    int innerPageBack = -1;
    bool normalViewCurrentBack = false;
    QList<int> normalHiddenBack;
    int onvifRowsBack = -1;
    bool queryButtonShownBack = true;
};

Observation g_seen;

using e2e::Do;
using e2e::Script;
using e2e::Step;
using e2e::VisibleMainFrame;

bool SearchIdle(MainFrame* window)
{
    return window->ToolBar()->Button(PageButton::Search)->isEnabled();
}

QStringList Addresses(const CheckBoxTableModel* model)
{
    QStringList ips;
    for (const DeviceInfo* device : model->Devices()) {
        ips << device->GetIP();
    }
    return ips;
}

// The address column as the view shows it (through the sort proxy), top row first.
QStringList ShownAddresses(const CheckBoxTableView* view)
{
    const QAbstractItemModel* shown = view->model();
    QStringList ips;
    for (int row = 0; row < shown->rowCount(); ++row) {
        ips << shown->data(shown->index(row, 1)).toString();
    }
    return ips;
}

QList<int> HiddenColumns(const CheckBoxTableView* view)
{
    QList<int> hidden;
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->isColumnHidden(column)) {
            hidden << column;
        }
    }
    return hidden;
}

// Written, read back and checked: the ONVIF table's rows `rows`, top row first.
Step Screenshot(const QStringList& rows)
{
    // Let the table paint its rows before the grab.
    auto since = std::make_shared<QElapsedTimer>();
    return {"screenshot", 5000, [since, rows](MainFrame* window) {
                if (!since->isValid()) {
                    since->start();
                    return false;
                }
                if (since->elapsed() < 300) {
                    return false;
                }
                const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
                g_seen.screenshot = dir + QStringLiteral("/mainframe_onvif_edition%1.png")
                                              .arg(KQAppSetting::Instance()->EditionId());
                g_seen.failures << e2e::CheckedScreenshot(window, g_seen.screenshot, rows);
                return true;
            }};
}

// The title bar's menu entry for `protocol`, as the user picks it.
bool ChooseProtocolInMenu(MainFrame* window, int protocol)
{
    KQAppSetting* settings = KQAppSetting::Instance();
    if (settings->DeviceProtocol() == protocol) {
        return true;
    }
    const int index = settings->ProtocolList().indexOf(protocol);
    const QList<QAction*>& actions = window->TitleBar()->ProtocolActions();
    if (index < 0 || index >= actions.size()) {
        return false;
    }
    actions.at(index)->trigger();
    return settings->DeviceProtocol() == protocol;
}

std::vector<Step> OnvifScenario()
{
    const QStringList firstExpected = EnvList("KQ_E2E_FIRST_EXPECTED");
    const QStringList expected = EnvList("KQ_E2E_EXPECTED");
    const int protocol = qEnvironmentVariableIntValue("KQ_E2E_PROTOCOL");
    auto sinceSwitch = std::make_shared<QElapsedTimer>();

    std::vector<Step> steps;
    steps.push_back({"first search", kStepLimitMs, [firstExpected](MainFrame* window) {
                         g_seen.firstRows = Addresses(window->SearchPage()->NormalModel());
                         return SearchIdle(window) && g_seen.firstRows == firstExpected;
                     }});
    steps.push_back(Do("choose ONVIF", [protocol, sinceSwitch](MainFrame* window) {
        g_seen.maximised = window->IsMaximized();
        if (!ChooseProtocolInMenu(window, protocol)) {
            g_seen.failures
                << QStringLiteral("the title bar offers no device protocol %1").arg(protocol);
        }
        g_seen.deviceProtocol = KQAppSetting::Instance()->DeviceProtocol();
        QComboBox* box = window->ToolBar()->ProtocolBox();
        g_seen.protocolBoxShown = box->isVisibleTo(window);
        // The arrow key moves a closed combo box to its next item: the ONVIF entry.
        QTest::keyClick(box, Qt::Key_Down);
        if (box->currentIndex() != 1) {
            g_seen.failures << QStringLiteral("the protocol box did not move to ONVIF");
        }
        g_seen.searchBusyAfterSwitch = !SearchIdle(window);
        sinceSwitch->start();
    }));
    if (qEnvironmentVariableIntValue("KQ_E2E_CLOSE_DURING_SEARCH") != 0) {
        // The script's end closes the window on its next tick.
        steps.push_back(Do("close during the search", [](MainFrame* window) {
            g_seen.searchBusyAtClose = !SearchIdle(window);
        }));
        return steps;
    }
    steps.push_back({"ONVIF table", kStepLimitMs, [expected, sinceSwitch](MainFrame* window) {
                         g_seen.onvifRows = Addresses(window->SearchPage()->OnvifModel());
                         if (!SearchIdle(window) || g_seen.onvifRows != expected) {
                             return false;
                         }
                         g_seen.onvifListedAfterMs = sinceSwitch->elapsed();
                         return true;
                     }});
    steps.push_back(
        Do("inspect ONVIF table", [](MainFrame* window) {
            SearchFrame* page = window->SearchPage();
            Ui_SearchFrame* ui = page->Form();
            g_seen.innerPage = ui->stackedWidget->currentIndex();
            g_seen.onvifViewCurrent = page->CurrentView() == ui->m_pOnvifView &&
                                      page->CurrentModel() == page->OnvifModel();
            // The button sits in the bottom panel, which stays hidden until a row is clicked.
            g_seen.queryButtonShown = !ui->m_pBtnQuery->isHidden();
            g_seen.onvifShownRows = ShownAddresses(ui->m_pOnvifView);
            g_seen.onvifHidden = HiddenColumns(ui->m_pOnvifView);
            g_seen.onvifColumnCount = ui->m_pOnvifView->model()->columnCount();
            g_seen.normalRowsDuringOnvif = page->NormalModel()->rowCount();
            for (const DeviceInfo* device : page->OnvifModel()->Devices()) {
                g_seen.onvifFlagged += device->IsOnvif() ? 1 : 0;
            }
            const QAbstractItemModel* shown = ui->m_pOnvifView->model();
            for (int column = 0; column < shown->columnCount(); ++column) {
                if (!ui->m_pOnvifView->isColumnHidden(column)) {
                    g_seen.onvifHeaders << shown->headerData(column, Qt::Horizontal).toString();
                }
            }
            for (int row = 0; row < shown->rowCount(); ++row) {
                const DeviceInfo* device = page->OnvifModel()->DeviceAt(shown->index(row, 0));
                if (!device) {
                    g_seen.failures
                        << QStringLiteral("row %1 of the ONVIF table has no device").arg(row);
                    continue;
                }
                const QJsonObject record{{"ip", device->GetIP()},
                                         {"mac", device->GetMac()},
                                         {"name", device->GetDeviceName()},
                                         {"type", device->GetDeviceType()},
                                         {"web_port", device->SearchInfo().nWebPort}};
                g_seen.onvifRowRecords
                    << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
            }
        }));
    steps.push_back(Screenshot(expected));
    steps.push_back(Do("back to normal", [](MainFrame* window) {
        QTest::keyClick(window->ToolBar()->ProtocolBox(), Qt::Key_Up);
    }));
    steps.push_back({"normal table", kStepLimitMs, [](MainFrame* window) {
                         SearchFrame* page = window->SearchPage();
                         if (!SearchIdle(window)) {
                             return false;
                         }
                         Ui_SearchFrame* ui = page->Form();
                         g_seen.innerPageBack = ui->stackedWidget->currentIndex();
                         g_seen.normalViewCurrentBack = page->CurrentView() == ui->m_pNormalView;
                         g_seen.normalHiddenBack = HiddenColumns(ui->m_pNormalView);
                         g_seen.onvifRowsBack = page->OnvifModel()->rowCount();
                         g_seen.queryButtonShownBack = !ui->m_pBtnQuery->isHidden();
                         return true;
                     }});
    return steps;
}

void StartScript()
{
    new Script(OnvifScenario(), &g_seen.failures, true);
}
Q_COREAPP_STARTUP_FUNCTION(StartScript)

QString Join(const QList<int>& values)
{
    QStringList texts;
    for (int value : values) {
        texts << QString::number(value);
    }
    return texts.join(',');
}

}  // namespace

TEST(EndToEnd, OnvifSearchRoad)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);

    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_seen.failures.isEmpty()) << g_seen.failures.join("; ").toStdString();
    EXPECT_EQ(g_seen.maximised, qEnvironmentVariableIntValue("KQ_E2E_RESTORED") == 0);

    const QStringList expected = EnvList("KQ_E2E_EXPECTED");
    EXPECT_EQ(g_seen.deviceProtocol, qEnvironmentVariableIntValue("KQ_E2E_PROTOCOL"));
    EXPECT_TRUE(g_seen.protocolBoxShown);
    EXPECT_TRUE(g_seen.searchBusyAfterSwitch) << "switching the box starts a search";
    if (qEnvironmentVariableIntValue("KQ_E2E_CLOSE_DURING_SEARCH") != 0) {
        EXPECT_TRUE(g_seen.searchBusyAtClose)
            << "the search ended before the window could be closed";
        return;
    }

    // The ONVIF table: every device once, sorted by numeric address, in the model and on screen.
    EXPECT_EQ(g_seen.onvifRows, expected) << g_seen.onvifRows.join(',').toStdString();
    EXPECT_EQ(g_seen.onvifShownRows, expected) << g_seen.onvifShownRows.join(',').toStdString();
    EXPECT_EQ(g_seen.onvifFlagged, expected.size())
        << "devices found on the ONVIF road carry the flag";
    EXPECT_EQ(g_seen.innerPage, 1);
    EXPECT_TRUE(g_seen.onvifViewCurrent);
    EXPECT_TRUE(g_seen.queryButtonShown);
    EXPECT_EQ(g_seen.normalRowsDuringOnvif, 0) << "only the current table receives the result";
    EXPECT_EQ(Join(g_seen.onvifHidden), qEnvironmentVariable("KQ_E2E_HIDDEN"))
        << "of " << g_seen.onvifColumnCount << " columns";

    // Back on the normal table: nothing of the ONVIF set is hidden there, the ONVIF table is empty.
    EXPECT_EQ(g_seen.innerPageBack, 0);
    EXPECT_TRUE(g_seen.normalViewCurrentBack);
    EXPECT_TRUE(g_seen.normalHiddenBack.isEmpty()) << Join(g_seen.normalHiddenBack).toStdString();
    EXPECT_EQ(g_seen.onvifRowsBack, 0);
    EXPECT_FALSE(g_seen.queryButtonShownBack);

    std::printf("ONVIF table after %lld ms: %s; hidden %s of %d columns; screenshot %s\n",
                static_cast<long long>(g_seen.onvifListedAfterMs),
                qPrintable(g_seen.onvifRows.join(',')), qPrintable(Join(g_seen.onvifHidden)),
                g_seen.onvifColumnCount, qPrintable(g_seen.screenshot));
    // Read by e2e_onvif_search.py.
    std::printf("ONVIF headers: %s\n", qPrintable(g_seen.onvifHeaders.join('|')));
    for (const QString& record : qAsConst(g_seen.onvifRowRecords)) {
        std::printf("ONVIF row: %s\n", qPrintable(record));
    }
}
