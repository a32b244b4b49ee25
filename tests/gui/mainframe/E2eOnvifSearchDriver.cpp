// Runs the program's main routine with a program folder and takes the ONVIF search road as a
// user would: wait for the first search, choose the device protocol in the title bar's menu
// when the edition starts on another one, switch the tool bar's protocol box to ONVIF, wait for
// the ONVIF table, take a screenshot (read back and checked), switch back to the normal table and
// close. With KQ_E2E_CLOSE_DURING_SEARCH set, the window is closed while the ONVIF search still
// runs. With KQ_E2E_ONVIF_CHANGE set, the network of the listed devices is changed before the
// switch back, as a user does it on the ONVIF table:
//   0. one row clicked (no boxes checked) and its network read with the query button;
//   1. one row clicked, DHCP chosen, the other fields left empty;
//   2. two rows checked, a stepped static change: start address, netmask, gateway and web port;
//   3. those rows unchecked and the row of a device that refuses the credentials checked, and
//      the same change started for it;
// then a screenshot of the changed table, read back and checked. What reached the simulated
// devices is checked by e2e_onvif_search.py, which starts this driver inside a namespace LAN
// under Xvfb.
//
// Environment: KQ_PROGRAM_DIR (program folder), KQ_E2E_FIRST_EXPECTED (addresses of the first
// search's normal table, in order; may be empty), KQ_E2E_EXPECTED (addresses of the ONVIF table,
// in order), KQ_E2E_PROTOCOL (the device protocol to choose), KQ_E2E_HIDDEN (the columns the
// ONVIF table must hide), KQ_E2E_RESTORED (the edition starts restored), KQ_SCREENSHOT_DIR.
// The change: KQ_E2E_ONVIF_CHANGE, KQ_E2E_USER and KQ_E2E_PASSWORD (typed into the panel),
// KQ_E2E_QUERY_ADDRESS (the row of step 0), KQ_E2E_DHCP_ADDRESS (the row of step 1),
// KQ_E2E_BATCH_ADDRESSES (the rows of step 2), KQ_E2E_START_ADDRESS, KQ_E2E_NETMASK,
// KQ_E2E_GATEWAY, KQ_E2E_WEB_PORT (the fields of steps 2 and 3), KQ_E2E_REFUSED_ADDRESS (the row of
// step 3), KQ_E2E_EXPECTED_CHANGED (the addresses the view shows afterwards, top row first).

#include "app/RunUnitLocator.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/gui/mainframe/E2eShots.h"
#include "ui/LineEdit.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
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
    // The network change: one JSON object per device after each step, view order.
    QStringList queryRows;
    QStringList dhcpRows;
    QStringList batchRows;
    QStringList changedRows;
    QString changeScreenshot;
    bool changeStarted = false;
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

// Written, read back and checked: the ONVIF table's rows `rows`, top row first. The file is
// mainframe_<name>_edition<id>.png; its path goes to `path`.
Step Screenshot(const QString& name, const QStringList& rows, QString* path)
{
    return e2e::AfterPaint("screenshot " + name, [name, rows, path](MainFrame* window) {
        const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
        *path = dir + QStringLiteral("/mainframe_%1_edition%2.png")
                          .arg(name)
                          .arg(KQAppSetting::Instance()->EditionId());
        g_seen.failures << e2e::CheckedScreenshot(window, *path, rows);
    });
}

// ---- The network change, worked through the panel ----

bool PanelIdle(MainFrame* window)
{
    return SearchIdle(window) && window->SearchPage()->Form()->m_pBtnModify->isEnabled();
}

// The view's row of the device listed with `address`, or -1.
int ViewRowOf(MainFrame* window, const QString& address)
{
    const CheckBoxTableView* view = window->SearchPage()->CurrentView();
    const QAbstractItemModel* shown = view->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        if (shown->data(shown->index(row, 1)).toString() == address) {
            return row;
        }
    }
    g_seen.failures << QStringLiteral("no row lists %1").arg(address);
    return -1;
}

// Checks or unchecks the device's row. The ONVIF table draws no boxes, so this goes through the
// model as the page's own widget test does; the header's state then reaches the page as the
// header's signal would bring it.
void SetRowChecked(MainFrame* window, const QString& address, bool checked)
{
    const int row = ViewRowOf(window, address);
    if (row < 0) {
        return;
    }
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    CheckBoxTableModel* model = window->SearchPage()->CurrentModel();
    const QModelIndex cell = view->model()->index(row, 0);
    model->SetCheckState(cell, checked ? Qt::Checked : Qt::Unchecked);
    if (model->CheckState(cell) != (checked ? Qt::Checked : Qt::Unchecked)) {
        g_seen.failures << QStringLiteral("the row of %1 could not be %2")
                               .arg(address, checked ? "checked" : "unchecked");
    }
}

// Tells the page how many rows are checked now, as the header does after a change of boxes.
void ReportChecks(MainFrame* window)
{
    const int checked = window->SearchPage()->CurrentModel()->CheckedDevices().size();
    const int rows = window->SearchPage()->CurrentModel()->rowCount();
    window->SearchPage()->onHeadCheckChanged(checked == 0      ? Qt::Unchecked
                                             : checked == rows ? Qt::Checked
                                                               : Qt::PartiallyChecked);
}

// Clicks the device's row on its device-name cell (a click on the address opens a browser).
void ClickRow(MainFrame* window, const QString& address)
{
    const int row = ViewRowOf(window, address);
    if (row < 0) {
        return;
    }
    CheckBoxTableView* view = window->SearchPage()->CurrentView();
    const QModelIndex cell = view->model()->index(row, 3);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(cell).center());
}

void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

void TypeCredentials(Ui_SearchFrame* ui)
{
    TypeInto(ui->m_pEditUserName, qEnvironmentVariable("KQ_E2E_USER"));
    TypeInto(ui->m_pEditPassword, qEnvironmentVariable("KQ_E2E_PASSWORD"));
}

// Chooses the network mode's item for `mode` (0 DHCP, 2 static) as a user picks it.
void ChooseMode(Ui_SearchFrame* ui, int mode)
{
    const int item = ui->m_pComNetMode->findData(mode);
    if (item < 0) {
        g_seen.failures << QStringLiteral("the mode box has no item for mode %1").arg(mode);
        return;
    }
    ui->m_pComNetMode->setCurrentIndex(item);
}

void ClickModify(MainFrame* window)
{
    QTest::mouseClick(window->SearchPage()->Form()->m_pBtnModify, Qt::LeftButton);
    g_seen.changeStarted = !PanelIdle(window);
    if (!g_seen.changeStarted) {
        g_seen.failures << "the modify button started nothing";
    }
}

// Every row of the ONVIF table as the view lists it, with the device's network record and the
// status text its row shows.
QStringList RowOutcomes(MainFrame* window)
{
    QStringList rows;
    const CheckBoxTableView* view = window->SearchPage()->CurrentView();
    const QAbstractItemModel* shown = view->model();
    const CheckBoxTableModel* model = window->SearchPage()->CurrentModel();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const DeviceInfo* device = model->DeviceAt(shown->index(row, 0));
        if (!device) {
            continue;
        }
        const SearchDevRsp& record = device->SearchInfo();
        const QJsonObject outcome{
            {"shown_ip", shown->data(shown->index(row, 1)).toString()},
            {"ip", device->GetIP()},
            {"netmask", device->GetNetmask()},
            {"gateway", device->GetGateway()},
            {"web_port", record.nWebPort},
            {"mode", record.nNetworkMode},
            {"status", device->Status()},
            {"status_text", shown->data(shown->index(row, shown->columnCount() - 1)).toString()}};
        rows << QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact));
    }
    return rows;
}

Step WaitForChange(const QString& name, QStringList* outcome)
{
    return {name, kStepLimitMs, [outcome](MainFrame* window) {
                if (!PanelIdle(window)) {
                    return false;
                }
                *outcome = RowOutcomes(window);
                return true;
            }};
}

std::vector<Step> ChangeSteps()
{
    const QString queryAddress = qEnvironmentVariable("KQ_E2E_QUERY_ADDRESS");
    const QString dhcpAddress = qEnvironmentVariable("KQ_E2E_DHCP_ADDRESS");
    const QStringList batch = EnvList("KQ_E2E_BATCH_ADDRESSES");
    const QString refused = qEnvironmentVariable("KQ_E2E_REFUSED_ADDRESS");
    const QStringList changed = EnvList("KQ_E2E_EXPECTED_CHANGED");

    // Fills the fields of a static change and starts it for the checked rows.
    auto startStatic = [](MainFrame* window) {
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (!window->SearchPage()->IsBatchMode() || !window->SearchPage()->IsPanelShown()) {
            g_seen.failures << QStringLiteral("checked rows left the panel %1 and batch mode %2")
                                   .arg(window->SearchPage()->IsPanelShown() ? "shown" : "hidden",
                                        window->SearchPage()->IsBatchMode() ? "on" : "off");
        }
        TypeCredentials(ui);
        ChooseMode(ui, 2);
        TypeInto(ui->m_pEditIP, qEnvironmentVariable("KQ_E2E_START_ADDRESS"));
        TypeInto(ui->m_pEditNetMask, qEnvironmentVariable("KQ_E2E_NETMASK"));
        TypeInto(ui->m_pEditGateway, qEnvironmentVariable("KQ_E2E_GATEWAY"));
        TypeInto(ui->m_pEditWebPort, qEnvironmentVariable("KQ_E2E_WEB_PORT"));
        ClickModify(window);
    };

    std::vector<Step> steps;
    steps.push_back(Do("query of one row", [queryAddress](MainFrame* window) {
        ClickRow(window, queryAddress);
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        TypeCredentials(ui);
        if (ui->m_pBtnQuery->isHidden()) {
            g_seen.failures << "the ONVIF table shows no query button";
        }
        QTest::mouseClick(ui->m_pBtnQuery, Qt::LeftButton);
        if (PanelIdle(window)) {
            g_seen.failures << "the query button started nothing";
        }
    }));
    steps.push_back(WaitForChange("query done", &g_seen.queryRows));
    steps.push_back(Do("DHCP change of one row", [dhcpAddress](MainFrame* window) {
        ClickRow(window, dhcpAddress);
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (window->SearchPage()->IsBatchMode() || !window->SearchPage()->IsPanelShown()) {
            g_seen.failures << "a clicked row without checks did not open the one-row panel";
        }
        TypeCredentials(ui);
        ChooseMode(ui, 0);
        // Empty fields keep what the device has; DHCP sends no address of its own.
        for (QLineEdit* edit :
             {ui->m_pEditIP, ui->m_pEditNetMask, ui->m_pEditGateway, ui->m_pEditWebPort}) {
            edit->clear();
        }
        ClickModify(window);
    }));
    steps.push_back(WaitForChange("DHCP change done", &g_seen.dhcpRows));
    steps.push_back(Do("stepped change of two rows", [batch, startStatic](MainFrame* window) {
        for (const QString& address : batch) {
            SetRowChecked(window, address, true);
        }
        ReportChecks(window);
        startStatic(window);
    }));
    steps.push_back(WaitForChange("stepped change done", &g_seen.batchRows));
    steps.push_back(
        Do("change of a refusing device", [changed, refused, startStatic](MainFrame* window) {
            // The changed rows list their new addresses now.
            for (const QString& address : changed) {
                if (address != refused) {
                    SetRowChecked(window, address, false);
                }
            }
            SetRowChecked(window, refused, true);
            ReportChecks(window);
            startStatic(window);
        }));
    steps.push_back(WaitForChange("refused change done", &g_seen.changedRows));
    steps.push_back(Screenshot(QStringLiteral("onvif_change"), changed, &g_seen.changeScreenshot));
    return steps;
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
    steps.push_back(Screenshot(QStringLiteral("onvif"), expected, &g_seen.screenshot));
    if (qEnvironmentVariableIntValue("KQ_E2E_ONVIF_CHANGE") != 0) {
        for (Step& step : ChangeSteps()) {
            steps.push_back(std::move(step));
        }
    }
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
    if (qEnvironmentVariableIntValue("KQ_E2E_ONVIF_CHANGE") != 0) {
        EXPECT_TRUE(g_seen.changeStarted);
        const std::pair<const char*, const QStringList*> outcomes[] = {
            {"query", &g_seen.queryRows},
            {"dhcp", &g_seen.dhcpRows},
            {"batch", &g_seen.batchRows},
            {"end", &g_seen.changedRows}};
        for (const auto& outcome : outcomes) {
            for (const QString& row : *outcome.second) {
                std::printf("ONVIF change %s: %s\n", outcome.first, qPrintable(row));
            }
        }
        std::printf("ONVIF change screenshot %s\n", qPrintable(g_seen.changeScreenshot));
    }
}
