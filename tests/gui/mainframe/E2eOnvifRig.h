#pragma once

// What the ONVIF search road's end-to-end drivers share. Each driver is one scenario: an object
// that gives the script its steps, keeps what they see and checks it once the main routine has
// ended. Every scenario waits for the first search, chooses the device protocol in the title
// bar's menu when the edition starts on another one and switches the tool bar's protocol box to
// ONVIF. Run() starts the program's main routine with a program folder (KQ_PROGRAM_DIR) and a
// fresh APPDATA and makes the checks every scenario shares: exit code 0, no step that timed out,
// the window maximised unless KQ_E2E_RESTORED, the protocol chosen, the box shown, the switch
// starting a search.
//
// Environment: KQ_E2E_FIRST_EXPECTED (addresses of the first search's normal table, in order;
// may be empty), KQ_E2E_EXPECTED (addresses of the ONVIF table, in order), KQ_E2E_PROTOCOL (the
// device protocol to choose), KQ_E2E_HIDDEN (the columns the ONVIF table must hide),
// KQ_E2E_RESTORED (the edition starts restored), KQ_SCREENSHOT_DIR.

#include "tests/gui/mainframe/E2eScript.h"
#include "window/MainFrame.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CheckBoxTableModel;

namespace onvif_e2e {

constexpr int kStepLimitMs = 30000;

QStringList EnvList(const char* name);
bool SearchIdle(MainFrame* window);
QStringList Addresses(const CheckBoxTableModel* model);

class Scenario
{
public:
    virtual ~Scenario() = default;

    virtual std::vector<e2e::Step> Steps() = 0;
    // After the main routine has ended and the shared checks are made.
    virtual void Check() = 0;

    // What the steps saw.
    QStringList failures;
    bool maximised = false;
    QStringList firstRows;
    // Right after the box went to ONVIF.
    bool searchBusyAfterSwitch = false;
    bool protocolBoxShown = false;
    int deviceProtocol = -1;

protected:
    // The first search, then the protocol chosen and the box switched to ONVIF.
    std::vector<e2e::Step> SwitchToOnvifSteps();
    // Written, read back and checked: the ONVIF table's rows `rows`, top row first. The file is
    // mainframe_<name>_edition<id>.png; its path goes to `path`.
    e2e::Step Screenshot(const QString& name, const QStringList& rows, QString* path);

    QElapsedTimer m_sinceSwitch;
};

// A scenario that waits for the ONVIF table, inspects it and takes its screenshot, and at its
// end switches back to the normal table; its checks: the ONVIF table (rows in the model and on
// the screen, the ONVIF flag, the hidden columns) and the normal table afterwards.
class OnvifTable : public Scenario
{
public:
    void Check() override;

protected:
    std::vector<e2e::Step> TableSteps();
    std::vector<e2e::Step> BackToNormalSteps();

private:
    QStringList m_onvifRows;        // model order
    QStringList m_onvifShownRows;   // as the view shows them, through its proxy
    QStringList m_onvifRowRecords;  // one JSON object per row, in view order
    QStringList m_onvifHeaders;     // labels of the shown columns
    QList<int> m_onvifHidden;
    int m_onvifColumnCount = -1;
    int m_innerPage = -1;
    bool m_onvifViewCurrent = false;
    bool m_queryButtonShown = false;
    int m_normalRowsDuringOnvif = -1;
    int m_onvifFlagged = 0;
    qint64 m_onvifListedAfterMs = -1;
    QString m_screenshot;
    // After switching back to the normal table.
    int m_innerPageBack = -1;
    bool m_normalViewCurrentBack = false;
    QList<int> m_normalHiddenBack;
    int m_onvifRowsBack = -1;
    bool m_queryButtonShownBack = true;
};

// Runs the main routine over the scenario and makes the shared checks, then the scenario's.
void Run(Scenario& scenario);

// The scenarios, by the name the launcher passes.
std::unique_ptr<Scenario> MakeSearch();
std::unique_ptr<Scenario> MakeCloseSearch();
std::unique_ptr<Scenario> MakeChange();

}  // namespace onvif_e2e
