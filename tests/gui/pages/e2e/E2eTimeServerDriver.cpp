// Edition 22, whose devices answer the multicast search and log in over the network SDK: every
// device's main stream is queried and its columns read through the model; then the device
// information page, which on this edition holds only the time-server switch with its own
// credentials, switches every device's time-server synchronisation on. The stand-in's devices
// must hold the switch afterwards (printed as "time server: <address> = 1").

#include "core/device/DeviceInfo.h"
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/stream/StreamConfigFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

// Where the general settings block holds the time-server switch.
constexpr std::size_t kTimeServerSwitchOffset = 56;

// The stand-in device's time-server switch: "1" on, "0" off, "?" when it holds no readable
// general block (a device never set holds the default block, which is off).
QString TimeServerSwitch(const QString& address)
{
    const auto device = kqnet_testing::FindDevice(address.toStdString());
    if (!device) {
        return QStringLiteral("?");
    }
    const auto block = device->blocks.find(KQNET_PARAM_GENERAL);
    if (block == device->blocks.end()) {
        return QStringLiteral("0");
    }
    if (block->second.size() <= kTimeServerSwitchOffset) {
        return QStringLiteral("?");
    }
    return QString::number(block->second[kTimeServerSwitchOffset]);
}

class DeviceInfo22 : public Scenario
{
public:
    std::vector<Step> Steps() override
    {
        const int streamIndex = MainFrame::StreamConfigIndex;
        const int index = MainFrame::DeviceInfoIndex;
        return {
            WaitForRows(),
            OpenPage(PageButton::StreamConfig, streamIndex),
            CheckAllRows(streamIndex),
            Do("query the streams",
               [](MainFrame* window) {
                   Ui_StreamConfigFrame* ui =
                       PageAt<StreamConfigFrame>(window, MainFrame::StreamConfigIndex)->Form();
                   ui->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                   QTest::mouseClick(ui->m_pBtnQuery, Qt::LeftButton);
               }),
            WaitForBatchEnd("stream query", streamIndex),
            Do("read the stream columns", [this](MainFrame* window) { ReadStreamColumns(window); }),
            Screenshot("stream_22", PageButton::StreamConfig, streamIndex),
            OpenPage(PageButton::DeviceInfo, index),
            Do("look at the page",
               [this](MainFrame* window) {
                   Ui_DeviceInfoFrame* ui =
                       PageAt<DeviceInfoFrame>(window, MainFrame::DeviceInfoIndex)->Form();
                   m_timeServerPageShown = ui->m_pStackWidget->currentWidget() == ui->page &&
                                           ui->m_pBtnEnableNTP->isVisible() &&
                                           ui->m_pEditPassword_2->isVisible();
                   m_networkFormShown =
                       ui->m_pBtnModify->isVisible() || ui->m_pEditStartIP->isVisible();
               }),
            CheckAllRows(index),
            NoteSwitches(&m_switchBefore),
            Do("switch the time server on",
               [](MainFrame* window) {
                   Ui_DeviceInfoFrame* ui =
                       PageAt<DeviceInfoFrame>(window, MainFrame::DeviceInfoIndex)->Form();
                   // Typed into this page's own credentials; the hidden network form keeps
                   // the edition's default password, which the devices refuse.
                   ui->m_pEditUser_2->clear();
                   QTest::keyClicks(ui->m_pEditUser_2, QStringLiteral("admin"));
                   ui->m_pEditPassword_2->clear();
                   QTest::keyClicks(ui->m_pEditPassword_2, Env("KQ_E2E_PASSWORD"));
                   QTest::mouseClick(ui->m_pBtnEnableNTP, Qt::LeftButton);
               }),
            WaitForBatchEnd("time server", index),
            NoteSwitches(&m_switchAfter),
            Screenshot("time_server_22", PageButton::DeviceInfo, index),
            Do("close the window", [](MainFrame* window) { window->close(); })};
    }

    // The streams were read in every row, the page opened on its time-server switch without the
    // network form, and every device took the switch.
    void Check() override
    {
        ASSERT_EQ(BatchNames(),
                  (QStringList{QStringLiteral("stream query"), QStringLiteral("time server")}));
        QStringList off;
        QStringList on;
        for (const QString& address : expected) {
            off << address + QStringLiteral(" = 0");
            on << address + QStringLiteral(" = 1");
        }
        EXPECT_EQ(batches.at(0).statuses, Every(StatusQueryDone)) << "the stream query";
        EXPECT_EQ(batches.at(1).statuses, Every(StatusDone)) << "the time-server switch";
        EXPECT_TRUE(m_timeServerPageShown);
        EXPECT_FALSE(m_networkFormShown);
        EXPECT_EQ(m_switchBefore.join(", ").toStdString(), off.join(", ").toStdString());
        EXPECT_EQ(m_switchAfter.join(", ").toStdString(), on.join(", ").toStdString());
        ASSERT_EQ(m_streamColumns.size(), expected.size());
        for (int row = 0; row < expected.size(); ++row) {
            const QString& line = m_streamColumns.at(row);
            EXPECT_TRUE(line.startsWith(expected.at(row) + QStringLiteral(" = ")))
                << qPrintable(line);
            bool empty = false;
            for (const QString& column : line.section(QStringLiteral(" = "), 1).split('|')) {
                empty = empty || column.trimmed().isEmpty();
            }
            EXPECT_FALSE(empty) << "a stream column stays empty: " << qPrintable(line);
            std::printf("stream columns: %s\n", qPrintable(line));
        }
        for (const QString& line : m_switchAfter) {
            std::printf("time server: %s\n", qPrintable(line));
        }
        PrintBatchTexts();
    }

private:
    // Per row in view order: "address = resolution | frame rate | codec | bit rate".
    void ReadStreamColumns(MainFrame* window)
    {
        auto* page = PageAt<BatchPage>(window, MainFrame::StreamConfigIndex);
        QAbstractItemModel* shown = page->View()->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            QStringList texts;
            for (int label : kStreamLabels) {
                const int column = page->Model()->LabelNumbers().indexOf(label);
                texts << (column < 0 ? QString() : shown->index(row, column).data().toString());
            }
            m_streamColumns << shown->index(row, 1).data().toString() + QStringLiteral(" = ") +
                                   texts.join(QStringLiteral(" | "));
        }
    }

    // Per row in view order: "address = 0/1", the switch as the stand-in's device holds it.
    static Step NoteSwitches(QStringList* into)
    {
        return Do("note the time-server switches", [into](MainFrame* window) {
            for (DeviceInfo* device :
                 ViewDevices(PageAt<BatchPage>(window, MainFrame::DeviceInfoIndex))) {
                *into << device->GetIP() + QStringLiteral(" = ") +
                             TimeServerSwitch(device->GetIP());
            }
        });
    }

    bool m_timeServerPageShown = false;
    bool m_networkFormShown = true;
    QStringList m_streamColumns;
    QStringList m_switchBefore;
    QStringList m_switchAfter;
};

}  // namespace

std::unique_ptr<Scenario> MakeDeviceInfo22()
{
    return std::make_unique<DeviceInfo22>();
}

}  // namespace pages_e2e
