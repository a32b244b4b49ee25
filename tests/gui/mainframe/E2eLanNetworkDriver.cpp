// The HTTP road's network change: list; check the first two rows by their boxes and give them
// stepped static addresses with ports that are no 16-bit number; then uncheck all by the header
// box and set one device to DHCP; screenshot of that end state; search again and see the list
// replaced (KQ_E2E_EXPECTED_AFTER); filter.

#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "tests/gui/mainframe/E2eLanRig.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace lan_e2e {
namespace {

using e2e::Do;
using e2e::Step;
using e2e::TypeInto;

class Network : public Listing
{
public:
    std::vector<Step> Steps() override
    {
        const QStringList after =
            qEnvironmentVariable("KQ_E2E_EXPECTED_AFTER").split(',', Qt::SkipEmptyParts);
        std::vector<Step> steps = BatchChangeSteps();
        steps.push_back(Do("dhcp change", [this](MainFrame* window) { ChangeToDhcp(window); }));
        steps.push_back({"dhcp change done", kStepLimitMs, [this](MainFrame* window) {
                             if (!Idle(window)) {
                                 return false;
                             }
                             NoteRowOutcome(window, 3);
                             statuses = statuses.mid(2);
                             statusTexts = statusTexts.mid(2);
                             return true;
                         }});
        // On the HTTP road the rows keep the addresses they were found at until the next search.
        steps.push_back(Screenshot(QStringLiteral("network"), expected));
        steps.push_back(Do("search again", [](MainFrame* window) {
            QTest::mouseClick(window->ToolBar()->Button(PageButton::Search), Qt::LeftButton);
        }));
        steps.push_back(WaitForRows("second list", after, &m_rowsAfterSecondSearch));
        steps.push_back(Do("filter", [this](MainFrame* window) {
            const QList<DeviceInfo*> devices = window->SearchPage()->NormalModel()->Devices();
            for (const DeviceInfo* device : devices) {
                if (device->GetIP() == QStringLiteral("198.18.1.100")) {
                    m_mediaPortAfterSecondSearch = device->SearchInfo().nMediaPort;
                }
            }
            QLineEdit* filter = window->ToolBar()->FilterEdit();
            QTest::keyClicks(filter, QStringLiteral("198.18.2."));
            m_rowsShownWithFilter = window->SearchPage()->CurrentView()->model()->rowCount();
            filter->clear();
            m_rowsShownWithoutFilter = window->SearchPage()->CurrentView()->model()->rowCount();
        }));
        return steps;
    }

    // The rows of the changed devices show the outcome (status 5 and its text).
    void Check() override
    {
        Listing::Check();
        EXPECT_EQ(statuses, QList<int>({StatusDone, StatusDone, StatusDone}));
        for (const QString& text : qAsConst(statusTexts)) {
            EXPECT_FALSE(text.isEmpty());
        }
        std::printf("status texts: %s\n", qPrintable(statusTexts.join(" | ")));
        EXPECT_EQ(m_mediaPortAfterSecondSearch, 9100);
        EXPECT_EQ(m_rowsShownWithFilter, 2);
        EXPECT_EQ(m_rowsShownWithoutFilter, 3);
    }

private:
    void ChangeToDhcp(MainFrame* window)
    {
        // Two of three rows checked: the header box checks all, a second click clears all.
        const int afterFirst = ClickHeaderBox(window);
        const int checkedAll = window->SearchPage()->CurrentModel()->CheckedDevices().size();
        const int afterSecond = ClickHeaderBox(window);
        const int checkedNone = window->SearchPage()->CurrentModel()->CheckedDevices().size();
        if (afterFirst != Qt::Checked || checkedAll != 3 || afterSecond != Qt::Unchecked ||
            checkedNone != 0) {
            failures << QStringLiteral("the header box gave %1 (%2 checked), then %3 (%4 checked)")
                            .arg(afterFirst)
                            .arg(checkedAll)
                            .arg(afterSecond)
                            .arg(checkedNone);
        }
        ClickRow(window, 2);
        Ui_SearchFrame* ui = window->SearchPage()->Form();
        if (window->SearchPage()->IsBatchMode()) {
            failures << "one clicked row with no checks stayed in batch mode";
        }
        // Addresses typed first must not go out once DHCP is chosen.
        ui->m_pComNetMode->setCurrentIndex(1);
        TypeInto(ui->m_pEditIP, QStringLiteral("198.18.9.9"));
        TypeInto(ui->m_pEditGateway, QStringLiteral("198.18.9.1"));
        ui->m_pComNetMode->setCurrentIndex(0);
        TypeInto(ui->m_pEditPort, QStringLiteral("9100"));
        ui->m_pEditWebPort->clear();
        QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
    }

    QStringList m_rowsAfterSecondSearch;
    int m_rowsShownWithFilter = -1;
    int m_rowsShownWithoutFilter = -1;
    int m_mediaPortAfterSecondSearch = -1;
};

}  // namespace

std::unique_ptr<Scenario> MakeNetwork()
{
    return std::make_unique<Network>();
}

}  // namespace lan_e2e
