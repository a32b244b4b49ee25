// List; check every row by the header box and start a stepped change of all of them; close the
// window while the changes are under way (the devices answer slowly), so that tasks end after
// the page is gone.

#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/E2eLanRig.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QComboBox>
#include <QElapsedTimer>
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

class CloseBatch : public Scenario
{
public:
    std::vector<Step> Steps() override
    {
        const QString start = qEnvironmentVariable("KQ_E2E_START_ADDRESS");
        std::vector<Step> steps;
        steps.push_back(WaitForRows("list", expected, &rows));
        steps.push_back(Do("batch change of every row",
                           [this, start](MainFrame* window) { ChangeEveryRow(window, start); }));
        // The changes are under way (the devices take seconds to answer); the script's end
        // closes the window.
        steps.push_back({"changes under way", kStepLimitMs, [this](MainFrame* window) {
                             if (Idle(window)) {
                                 failures << "the batch ended before the window could be closed";
                                 return true;
                             }
                             return m_sinceChange.elapsed() >= 1000;
                         }});
        return steps;
    }

    void Check() override
    {
        EXPECT_EQ(rows, expected) << "listed: " << rows.join(',').toStdString();
        EXPECT_EQ(m_checkedForBatch, expected.size());
        EXPECT_TRUE(m_pageGone);
        // The close really came while devices were in work, so some tasks ended after the page.
        EXPECT_GT(m_inWorkAtPageEnd, 0);
        const auto changes = kqnet_testing::CallsTo("KQNetSetNewDevInfoEx");
        for (const auto& call : changes) {
            EXPECT_TRUE(call.finished);
        }
        std::printf(
            "devices in work when the page went: %d; network SDK changes: %zu; listed at %lld ms, "
            "change at %lld ms, page gone at %lld ms, tasks ended by %lld ms\n",
            m_inWorkAtPageEnd, changes.size(), static_cast<long long>(m_listedAtMs),
            static_cast<long long>(m_changeStartedAtMs), static_cast<long long>(m_pageGoneAtMs),
            static_cast<long long>(tasksEndedAtMs));
    }

private:
    void ChangeEveryRow(MainFrame* window, const QString& start)
    {
        SearchFrame* page = window->SearchPage();
        // The moment the page is gone: which devices are still in a task.
        QObject::connect(page, &QObject::destroyed, [this] {
            m_pageGone = true;
            m_pageGoneAtMs = sinceStart.elapsed();
            m_inWorkAtPageEnd = 0;
            for (const DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
                // In work, or logged in and waiting for the change's answer.
                const int status = device->Status();
                m_inWorkAtPageEnd += status == StatusInWork || status == StatusLoggedIn ? 1 : 0;
            }
        });
        m_listedAtMs = sinceStart.elapsed();
        if (ClickHeaderBox(window) != Qt::Checked) {
            failures << QStringLiteral("the header box did not check every row");
        }
        m_checkedForBatch = page->CurrentModel()->CheckedDevices().size();
        ClickRow(window, 0);
        Ui_SearchFrame* ui = page->Form();
        ui->m_pComNetMode->setCurrentIndex(1);
        TypeInto(ui->m_pEditPassword, QStringLiteral("e2e-pass"));
        TypeInto(ui->m_pEditIP, start);
        TypeInto(ui->m_pEditNetMask, QStringLiteral("255.255.0.0"));
        TypeInto(ui->m_pEditGateway, QStringLiteral("198.18.0.1"));
        QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
        m_sinceChange.start();
        m_changeStartedAtMs = sinceStart.elapsed();
    }

    QElapsedTimer m_sinceChange;
    int m_checkedForBatch = -1;
    int m_inWorkAtPageEnd = -1;  // devices still in a task when the page was destroyed
    bool m_pageGone = false;
    qint64 m_listedAtMs = -1;
    qint64 m_changeStartedAtMs = -1;
    qint64 m_pageGoneAtMs = -1;
};

}  // namespace

std::unique_ptr<Scenario> MakeCloseBatch()
{
    return std::make_unique<CloseBatch>();
}

}  // namespace lan_e2e
