// The network of the listed devices changed on the ONVIF table, as a user does it, before the
// switch back to the normal table:
//   0. one row clicked (no boxes checked) and its network read with the query button;
//   1. one row clicked, DHCP chosen, the other fields left empty;
//   2. two rows checked, a stepped static change: start address, netmask, gateway and web port;
//   3. those rows unchecked and the row of a device that refuses the credentials checked, and
//      the same change started for it;
// then a screenshot of the changed table, read back and checked. Every row after each step is
// printed for e2e_onvif_search.py, which checks what reached the simulated devices.
//
// Environment: KQ_E2E_USER and KQ_E2E_PASSWORD (typed into the panel), KQ_E2E_QUERY_ADDRESS
// (the row of step 0), KQ_E2E_DHCP_ADDRESS (the row of step 1), KQ_E2E_BATCH_ADDRESSES (the rows
// of step 2), KQ_E2E_START_ADDRESS, KQ_E2E_NETMASK, KQ_E2E_GATEWAY, KQ_E2E_WEB_PORT (the fields of
// steps 2 and 3), KQ_E2E_REFUSED_ADDRESS (the row of step 3), KQ_E2E_EXPECTED_CHANGED (the
// addresses the view shows afterwards, top row first).

#include "core/device/DeviceInfo.h"
#include "tests/gui/mainframe/E2eOnvifRig.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace onvif_e2e {
namespace {

using e2e::Do;
using e2e::Step;
using e2e::TypeInto;

bool PanelIdle(MainFrame* window)
{
    return SearchIdle(window) && window->SearchPage()->Form()->m_pBtnModify->isEnabled();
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

void TypeCredentials(Ui_SearchFrame* ui)
{
    TypeInto(ui->m_pEditUserName, qEnvironmentVariable("KQ_E2E_USER"));
    TypeInto(ui->m_pEditPassword, qEnvironmentVariable("KQ_E2E_PASSWORD"));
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

class Change : public OnvifTable
{
public:
    std::vector<Step> Steps() override
    {
        std::vector<Step> steps = SwitchToOnvifSteps();
        e2e::Append(steps, TableSteps());
        e2e::Append(steps, ChangeSteps());
        e2e::Append(steps, BackToNormalSteps());
        return steps;
    }

    void Check() override
    {
        OnvifTable::Check();
        EXPECT_TRUE(m_changeStarted);
        const std::pair<const char*, const QStringList*> outcomes[] = {{"query", &m_queryRows},
                                                                       {"dhcp", &m_dhcpRows},
                                                                       {"batch", &m_batchRows},
                                                                       {"end", &m_changedRows}};
        for (const auto& outcome : outcomes) {
            for (const QString& row : *outcome.second) {
                std::printf("ONVIF change %s: %s\n", outcome.first, qPrintable(row));
            }
        }
        std::printf("ONVIF change screenshot %s\n", qPrintable(m_changeScreenshot));
    }

private:
    std::vector<Step> ChangeSteps()
    {
        const QString queryAddress = qEnvironmentVariable("KQ_E2E_QUERY_ADDRESS");
        const QString dhcpAddress = qEnvironmentVariable("KQ_E2E_DHCP_ADDRESS");
        const QStringList batch = EnvList("KQ_E2E_BATCH_ADDRESSES");
        const QString refused = qEnvironmentVariable("KQ_E2E_REFUSED_ADDRESS");
        const QStringList changed = EnvList("KQ_E2E_EXPECTED_CHANGED");

        std::vector<Step> steps;
        steps.push_back(Do("query of one row", [this, queryAddress](MainFrame* window) {
            ClickRow(window, queryAddress);
            Ui_SearchFrame* ui = window->SearchPage()->Form();
            TypeCredentials(ui);
            if (ui->m_pBtnQuery->isHidden()) {
                failures << "the ONVIF table shows no query button";
            }
            QTest::mouseClick(ui->m_pBtnQuery, Qt::LeftButton);
            if (PanelIdle(window)) {
                failures << "the query button started nothing";
            }
        }));
        steps.push_back(WaitForChange("query done", &m_queryRows));
        steps.push_back(Do("DHCP change of one row", [this, dhcpAddress](MainFrame* window) {
            ClickRow(window, dhcpAddress);
            Ui_SearchFrame* ui = window->SearchPage()->Form();
            if (window->SearchPage()->IsBatchMode() || !window->SearchPage()->IsPanelShown()) {
                failures << "a clicked row without checks did not open the one-row panel";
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
        steps.push_back(WaitForChange("DHCP change done", &m_dhcpRows));
        steps.push_back(Do("stepped change of two rows", [this, batch](MainFrame* window) {
            for (const QString& address : batch) {
                SetRowChecked(window, address, true);
            }
            ReportChecks(window);
            StartStatic(window);
        }));
        steps.push_back(WaitForChange("stepped change done", &m_batchRows));
        steps.push_back(
            Do("change of a refusing device", [this, changed, refused](MainFrame* window) {
                // The changed rows list their new addresses now.
                for (const QString& address : changed) {
                    if (address != refused) {
                        SetRowChecked(window, address, false);
                    }
                }
                SetRowChecked(window, refused, true);
                ReportChecks(window);
                StartStatic(window);
            }));
        steps.push_back(WaitForChange("refused change done", &m_changedRows));
        steps.push_back(Screenshot(QStringLiteral("onvif_change"), changed, &m_changeScreenshot));
        return steps;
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
        failures << QStringLiteral("no row lists %1").arg(address);
        return -1;
    }

    // Checks or unchecks the device's row. The ONVIF table draws no boxes, so this goes through
    // the model as the page's own widget test does; the header's state then reaches the page as
    // the header's signal would bring it.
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
            failures << QStringLiteral("the row of %1 could not be %2")
                            .arg(address, checked ? "checked" : "unchecked");
        }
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

    // Chooses the network mode's item for `mode` (0 DHCP, 2 static) as a user picks it.
    void ChooseMode(Ui_SearchFrame* ui, int mode)
    {
        const int item = ui->m_pComNetMode->findData(mode);
        if (item < 0) {
            failures << QStringLiteral("the mode box has no item for mode %1").arg(mode);
            return;
        }
        ui->m_pComNetMode->setCurrentIndex(item);
    }

    void ClickModify(MainFrame* window)
    {
        QTest::mouseClick(window->SearchPage()->Form()->m_pBtnModify, Qt::LeftButton);
        m_changeStarted = !PanelIdle(window);
        if (!m_changeStarted) {
            failures << "the modify button started nothing";
        }
    }

    // Fills the fields of a static change and starts it for the checked rows.
    void StartStatic(MainFrame* window)
    {
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (!window->SearchPage()->IsBatchMode() || !window->SearchPage()->IsPanelShown()) {
            failures << QStringLiteral("checked rows left the panel %1 and batch mode %2")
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
    }

    // One JSON object per device after each step, view order.
    QStringList m_queryRows;
    QStringList m_dhcpRows;
    QStringList m_batchRows;
    QStringList m_changedRows;
    QString m_changeScreenshot;
    bool m_changeStarted = false;
};

}  // namespace

std::unique_ptr<Scenario> MakeChange()
{
    return std::make_unique<Change>();
}

}  // namespace onvif_e2e
