/*
 * Shared steps and checks for the ONVIF end-to-end scenarios. A scenario's step list starts with
 * SwitchToOnvifSteps, which waits for the first normal search and then turns the protocol box to
 * ONVIF. OnvifTable adds TableSteps, which waits for the ONVIF table and records what it shows,
 * and BackToNormalSteps, which turns the box back and records the normal table. Steps only store
 * what they see into scenario fields and failures; the comparisons with the environment's
 * expectations happen after the run. Run prepares the settings, runs the program's main routine
 * with a Script over the steps, checks the shared fields, and then calls the scenario's own Check.
 */
#include "tests/gui/mainframe/E2eOnvifRig.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "tests/gui/mainframe/E2eShots.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace onvif_e2e {

using e2e::Do;
using e2e::Step;

QStringList EnvList(const char* name)
{
    // Empty pieces are dropped, so an unset variable gives an empty list and "a,,b" gives two
    // entries.
    return qEnvironmentVariable(name).split(',', Qt::SkipEmptyParts);
}

bool SearchIdle(MainFrame* window)
{
    // The search button stays disabled while a search runs, so its enabled state stands for no
    // search in progress.
    return window->ToolBar()->Button(PageButton::Search)->isEnabled();
}

QStringList Addresses(const CheckBoxTableModel* model)
{
    QStringList ips;
    // This gives model order, not view order; ShownAddresses reads through the view's sorting
    // model instead.
    for (const DeviceInfo* device : model->Devices()) {
        ips << device->GetIP();
    }
    return ips;
}

namespace {

// The address column as the view shows it (through the sort proxy), top row first.
QStringList ShownAddresses(const CheckBoxTableView* view)
{
    const QAbstractItemModel* shown = view->model();
    QStringList ips;
    for (int row = 0; row < shown->rowCount(); ++row) {
        // Column 1 holds the address text.
        ips << shown->data(shown->index(row, 1)).toString();
    }
    return ips;
}

QList<int> HiddenColumns(const CheckBoxTableView* view)
{
    QList<int> hidden;
    // Every column the view's model offers is tested, so the result is a list of indices into that
    // model.
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->isColumnHidden(column)) {
            hidden << column;
        }
    }
    return hidden;
}

// The title bar's menu entry for `protocol`, as the user picks it.
bool ChooseProtocolInMenu(MainFrame* window, int protocol)
{
    KQAppSetting* settings = KQAppSetting::Instance();
    // When the protocol is already chosen, nothing is triggered and no extra search starts.
    if (settings->DeviceProtocol() == protocol) {
        return true;
    }
    // The menu's actions are taken to follow ProtocolList's order. An unknown protocol (index -1)
    // or a list longer than the menu returns false.
    const int index = settings->ProtocolList().indexOf(protocol);
    const QList<QAction*>& actions = window->TitleBar()->ProtocolActions();
    if (index < 0 || index >= actions.size()) {
        return false;
    }
    actions.at(index)->trigger();
    // Reports whether the trigger really changed the setting.
    return settings->DeviceProtocol() == protocol;
}

QString Join(const QList<int>& values)
{
    QStringList texts;
    for (int value : values) {
        texts << QString::number(value);
    }
    return texts.join(',');
}

}  // namespace

std::vector<Step> Scenario::SwitchToOnvifSteps()
{
    const QStringList firstExpected = EnvList("KQ_E2E_FIRST_EXPECTED");
    const int protocol = qEnvironmentVariableIntValue("KQ_E2E_PROTOCOL");
    std::vector<Step> steps;
    // This step polls until the search is idle and the normal model's addresses equal
    // KQ_E2E_FIRST_EXPECTED in model order. firstRows is refreshed on every poll, so the last list
    // seen stays available.
    steps.push_back({"first search", kStepLimitMs, [this, firstExpected](MainFrame* window) {
                         firstRows = Addresses(window->SearchPage()->NormalModel());
                         return SearchIdle(window) && firstRows == firstExpected;
                     }});
    steps.push_back(Do("choose ONVIF", [this, protocol](MainFrame* window) {
        // This is read before the protocol changes; Run compares it with KQ_E2E_RESTORED.
        maximised = window->IsMaximized();
        if (!ChooseProtocolInMenu(window, protocol)) {
            failures << QStringLiteral("the title bar offers no device protocol %1").arg(protocol);
        }
        // The protocol is read back from the settings even when the menu failed, so Run's
        // comparison with KQ_E2E_PROTOCOL fails as well.
        deviceProtocol = KQAppSetting::Instance()->DeviceProtocol();
        QComboBox* box = window->ToolBar()->ProtocolBox();
        protocolBoxShown = box->isVisibleTo(window);
        // The arrow key moves a closed combo box to its next item: the ONVIF entry.
        QTest::keyClick(box, Qt::Key_Down);
        // Index 1 is the ONVIF entry.
        if (box->currentIndex() != 1) {
            failures << QStringLiteral("the protocol box did not move to ONVIF");
        }
        // This is read right after the key press; Run expects the search started by the switch to
        // be running here.
        searchBusyAfterSwitch = !SearchIdle(window);
        // TableSteps measures m_onvifListedAfterMs from this point.
        m_sinceSwitch.start();
    }));
    return steps;
}

Step Scenario::Screenshot(const QString& name, const QStringList& rows, QString* path)
{
    return e2e::AfterPaint("screenshot " + name, [this, name, rows, path](MainFrame* window) {
        // Without KQ_SCREENSHOT_DIR, the image goes to the system's temporary folder.
        const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
        *path = dir + QStringLiteral("/mainframe_%1_edition%2.png")
                          .arg(name)
                          .arg(KQAppSetting::Instance()->EditionId());
        // Whatever CheckedScreenshot reports joins failures; rows are the addresses the image is
        // checked against.
        failures << e2e::CheckedScreenshot(window, *path, rows);
    });
}

std::vector<Step> OnvifTable::TableSteps()
{
    const QStringList expected = EnvList("KQ_E2E_EXPECTED");
    std::vector<Step> steps;
    steps.push_back({"ONVIF table", kStepLimitMs, [this, expected](MainFrame* window) {
                         // The list is compared in model order; the view's order is recorded
                         // separately in the next step.
                         m_onvifRows = Addresses(window->SearchPage()->OnvifModel());
                         if (!SearchIdle(window) || m_onvifRows != expected) {
                             return false;
                         }
                         // The time is stored only once the table matched, measured from the
                         // protocol switch.
                         m_onvifListedAfterMs = m_sinceSwitch.elapsed();
                         return true;
                     }});
    steps.push_back(Do("inspect ONVIF table", [this](MainFrame* window) {
        SearchFrame* page = window->SearchPage();
        Ui_SearchFrame* ui = page->Form();
        // The stacked widget's current page; Check expects 1 on the ONVIF table.
        m_innerPage = ui->stackedWidget->currentIndex();
        m_onvifViewCurrent =
            page->CurrentView() == ui->m_pOnvifView && page->CurrentModel() == page->OnvifModel();
        // The button sits in the bottom panel, which stays hidden until a row is clicked.
        m_queryButtonShown = !ui->m_pBtnQuery->isHidden();
        m_onvifShownRows = ShownAddresses(ui->m_pOnvifView);
        m_onvifHidden = HiddenColumns(ui->m_pOnvifView);
        m_onvifColumnCount = ui->m_pOnvifView->model()->columnCount();
        // Check expects 0, because only the current table receives the search result.
        m_normalRowsDuringOnvif = page->NormalModel()->rowCount();
        for (const DeviceInfo* device : page->OnvifModel()->Devices()) {
            // Each device found on the ONVIF road should carry the flag, so this count should
            // equal the expected row count.
            m_onvifFlagged += device->IsOnvif() ? 1 : 0;
        }
        const QAbstractItemModel* shown = ui->m_pOnvifView->model();
        for (int column = 0; column < shown->columnCount(); ++column) {
            if (!ui->m_pOnvifView->isColumnHidden(column)) {
                m_onvifHeaders << shown->headerData(column, Qt::Horizontal).toString();
            }
        }
        for (int row = 0; row < shown->rowCount(); ++row) {
            // The view's index is passed on as it is, and a row without a device is reported and
            // skipped.
            const DeviceInfo* device = page->OnvifModel()->DeviceAt(shown->index(row, 0));
            if (!device) {
                failures << QStringLiteral("row %1 of the ONVIF table has no device").arg(row);
                continue;
            }
            const QJsonObject record{{"ip", device->GetIP()},
                                     {"mac", device->GetMac()},
                                     {"name", device->GetDeviceName()},
                                     {"type", device->GetDeviceType()},
                                     {"web_port", device->SearchInfo().nWebPort}};
            m_onvifRowRecords << QString::fromUtf8(
                QJsonDocument(record).toJson(QJsonDocument::Compact));
        }
    }));
    // The screenshot is taken only after the inspection, once the view has painted.
    steps.push_back(Screenshot(QStringLiteral("onvif"), expected, &m_screenshot));
    return steps;
}

std::vector<Step> OnvifTable::BackToNormalSteps()
{
    std::vector<Step> steps;
    steps.push_back(Do("back to normal", [](MainFrame* window) {
        // On a closed combo box the Up key moves to the previous item, the normal entry, and this
        // starts another search.
        QTest::keyClick(window->ToolBar()->ProtocolBox(), Qt::Key_Up);
    }));
    steps.push_back({"normal table", kStepLimitMs, [this](MainFrame* window) {
                         SearchFrame* page = window->SearchPage();
                         // This step waits until the search started by switching back has ended
                         // before it reads the page.
                         if (!SearchIdle(window)) {
                             return false;
                         }
                         Ui_SearchFrame* ui = page->Form();
                         m_innerPageBack = ui->stackedWidget->currentIndex();
                         m_normalViewCurrentBack = page->CurrentView() == ui->m_pNormalView;
                         m_normalHiddenBack = HiddenColumns(ui->m_pNormalView);
                         // Check expects the ONVIF model to be emptied on the way back.
                         m_onvifRowsBack = page->OnvifModel()->rowCount();
                         m_queryButtonShownBack = !ui->m_pBtnQuery->isHidden();
                         return true;
                     }});
    return steps;
}

void OnvifTable::Check()
{
    // This reads the same variable as TableSteps, so both compare against one list.
    const QStringList expected = EnvList("KQ_E2E_EXPECTED");
    // The ONVIF table: every device once, sorted by numeric address, in the model and on screen.
    EXPECT_EQ(m_onvifRows, expected) << m_onvifRows.join(',').toStdString();
    EXPECT_EQ(m_onvifShownRows, expected) << m_onvifShownRows.join(',').toStdString();
    EXPECT_EQ(m_onvifFlagged, expected.size()) << "devices found on the ONVIF road carry the flag";
    EXPECT_EQ(m_innerPage, 1);
    EXPECT_TRUE(m_onvifViewCurrent);
    EXPECT_TRUE(m_queryButtonShown);
    EXPECT_EQ(m_normalRowsDuringOnvif, 0) << "only the current table receives the result";
    // The hidden indices are joined with commas to match the variable's text; for example, hidden
    // columns 2 and 5 give "2,5".
    EXPECT_EQ(Join(m_onvifHidden), qEnvironmentVariable("KQ_E2E_HIDDEN"))
        << "of " << m_onvifColumnCount << " columns";

    // Back on the normal table: nothing of the ONVIF set is hidden there, the ONVIF table is empty.
    EXPECT_EQ(m_innerPageBack, 0);
    EXPECT_TRUE(m_normalViewCurrentBack);
    EXPECT_TRUE(m_normalHiddenBack.isEmpty()) << Join(m_normalHiddenBack).toStdString();
    EXPECT_EQ(m_onvifRowsBack, 0);
    EXPECT_FALSE(m_queryButtonShownBack);

    std::printf("ONVIF table after %lld ms: %s; hidden %s of %d columns; screenshot %s\n",
                static_cast<long long>(m_onvifListedAfterMs), qPrintable(m_onvifRows.join(',')),
                qPrintable(Join(m_onvifHidden)), m_onvifColumnCount, qPrintable(m_screenshot));
    // Read by e2e_onvif_search.py.
    std::printf("ONVIF headers: %s\n", qPrintable(m_onvifHeaders.join('|')));
    for (const QString& record : qAsConst(m_onvifRowRecords)) {
        std::printf("ONVIF row: %s\n", qPrintable(record));
    }
}

void Run(Scenario& scenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    // An ASSERT failure returns from Run at once, so the main routine never starts.
    ASSERT_FALSE(programDir.isEmpty());
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    // APPDATA points at the temporary folder, which QTemporaryDir removes when Run returns.
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);

    // A script whose window is gone before its end leaves the loop itself.
    const int exitCode = e2e::RunMainRoutine(
        [&scenario] { new e2e::Script(scenario.Steps(), &scenario.failures, true); });

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(scenario.failures.isEmpty()) << scenario.failures.join("; ").toStdString();
    // The window should be maximised exactly when KQ_E2E_RESTORED is 0 or unset.
    EXPECT_EQ(scenario.maximised, qEnvironmentVariableIntValue("KQ_E2E_RESTORED") == 0);
    EXPECT_EQ(scenario.deviceProtocol, qEnvironmentVariableIntValue("KQ_E2E_PROTOCOL"));
    EXPECT_TRUE(scenario.protocolBoxShown);
    EXPECT_TRUE(scenario.searchBusyAfterSwitch) << "switching the box starts a search";
    // The scenario's own checks come last, after the exit code, the failures and the shared
    // fields.
    scenario.Check();
}

}  // namespace onvif_e2e
