// The batch pages one after another on the same devices, each ending with a screenshot that is
// read back (the page's tab in its chosen colour, every listed row drawn with its address and
// status text at the same index as the view's):
//   upgrade   every row checked by the header box; one firmware file; the batch ends with a final
//             status in every row.
//   password  the password changed to KQ_E2E_NEW_PASSWORD, then, logging in with that one, to
//             KQ_E2E_NEW_PASSWORD2: the second batch only passes when the devices took the first.
//   stream    a query of the main stream, a click on the row of KQ_E2E_STREAM_SOURCE (which
//             puts it first, the devices of its type behind it), then a set that copies the
//             clicked device's stream to every device. The stream columns are read through the
//             model before the query (empty), after it (printed as "stream columns: <address> =
//             <resolution> | <rate> | <codec> | <bit rate>"; the stand-in's devices each get a
//             main stream of their own first, compared here, e2e_pages.py compares the simulated
//             ones) and after the set (the clicked device's stream in every row; e2e_pages.py
//             reads what the simulated devices hold).
//   osd       a set of typed positions and a name; the handles stand where the edits say; the
//             window is resized across the page's switch between its grids and its rows and both
//             arrangements are shot from the window itself and read back.
//   network   every device gets an address stepped from one start; a device may refuse
//             (KQ_E2E_NETWORK_REFUSES names it).
// Environment beside the rig's: KQ_E2E_PASSWORD (the devices' login password),
// KQ_E2E_NEW_PASSWORD, KQ_E2E_NEW_PASSWORD2, KQ_E2E_STREAM_SOURCE (the address whose row the
// stream page's set copies).

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "pages/deviceinfo/DeviceIdentity.h"
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "pages/osd/OSDConfig.h"
#include "pages/osd/OSDConfigForm.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ChangePasswordForm.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/stream/StreamConfigFrameForm.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "pages/upgrade/UpgradeFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "tests/gui/pages/e2e/OsdShots.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

constexpr const char* kNetworkStart = "10.77.0.254";

void PutUint16(kqnet_testing::Bytes& record, std::size_t offset, int value)
{
    record[offset] = uint8_t(value & 0xFF);
    record[offset + 1] = uint8_t((value >> 8) & 0xFF);
}

QString ArrangementName(int layout)
{
    return layout == OSDConfig::LayoutWide ? QStringLiteral("rows") : QStringLiteral("grids");
}

// The window's width that gives the OSD page the other arrangement: the page takes what the
// window adds or gives up.
int WidthForOtherArrangement(MainFrame* window)
{
    const int margin = window->width() - window->OsdPage()->width();
    return window->OsdPage()->Layout() == OSDConfig::LayoutWide
               ? OSDConfig::kWideFromWidth - 20 + margin
               : OSDConfig::kWideFromWidth + 20 + margin;
}

// The stream columns of every row through the model at the view's rows, as (address, texts).
QList<QPair<QString, QStringList>> StreamColumnRows(MainFrame* window)
{
    QList<QPair<QString, QStringList>> rows;
    auto* page = PageAt<BatchPage>(window, MainFrame::StreamConfigIndex);
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        QStringList texts;
        for (int label : kStreamLabels) {
            const int column = page->Model()->LabelNumbers().indexOf(label);
            texts << (column < 0 ? QString() : shown->index(row, column).data().toString());
        }
        rows << qMakePair(shown->index(row, 1).data().toString(), texts);
    }
    return rows;
}

class BatchPages : public Scenario
{
public:
    // Gives every device of the network SDK stand-in a main stream of its own (rate, size, codec
    // and bit rate differ from row to row), so a column read from the wrong device shows.
    void Prepare() override
    {
        static const int sizes[3][2] = {{1920, 1080}, {1280, 960}, {1280, 720}};
        static const char* const codecs[2] = {"H264", "H265"};
        int n = 0;
        for (kqnet_testing::SimDevice device : kqnet_testing::Devices()) {
            // The record layout of the stand-in (132 bytes): bit-rate mode at 8, the bit rate as
            // 16 bits at 10, the rate at 17, the size index at 18, eight sizes of 12 bytes from
            // 24, the codec at 118.
            kqnet_testing::Bytes record(132, 0);
            record[8] = 1;  // the bit rate as given, not by level
            PutUint16(record, 10, 1500 + 100 * n);
            record[17] = uint8_t(10 + n);
            record[18] = uint8_t(n % 3);
            for (int i = 0; i < 3; ++i) {
                PutUint16(record, 24 + 12 * i, sizes[i][0]);
                PutUint16(record, 24 + 12 * i + 2, sizes[i][1]);
            }
            record[118] = uint8_t(n % 2);
            device.records[KQNET_PARAM_MAIN_STREAM] = {record};
            const QString ip = QString::fromLatin1(device.search.szIp);
            m_standInStreams[ip] =
                QStringList{QStringLiteral("%1*%2").arg(sizes[n % 3][0]).arg(sizes[n % 3][1]),
                            QString::number(10 + n), QString::fromLatin1(codecs[n % 2]),
                            QString::number(1500 + 100 * n)};
            kqnet_testing::AddDevice(device);
            ++n;
        }
    }

    std::vector<Step> Steps() override
    {
        std::vector<Step> steps = {WaitForRows()};
        for (const auto& page :
             {UpgradeSteps(), PasswordSteps(), StreamSteps(), OsdSteps(), NetworkSteps()}) {
            steps.insert(steps.end(), page.begin(), page.end());
        }
        return steps;
    }

    void Check() override
    {
        ASSERT_EQ(BatchNames(),
                  (QStringList{QStringLiteral("upgrade"), QStringLiteral("password"),
                               QStringLiteral("password again"), QStringLiteral("stream query"),
                               QStringLiteral("stream set"), QStringLiteral("osd set"),
                               QStringLiteral("network")}));
        for (int status : batches.at(0).statuses) {
            EXPECT_NE(status, StatusNone);
        }
        EXPECT_EQ(batches.at(1).statuses, Every(StatusDone));
        EXPECT_EQ(batches.at(2).statuses, Every(StatusDone))
            << "the later login with the new password";
        EXPECT_EQ(batches.at(3).statuses, Every(StatusQueryDone)) << "the stream query";
        EXPECT_EQ(batches.at(4).statuses, Every(StatusDone)) << "the stream set";
        EXPECT_EQ(batches.at(5).statuses, Every(StatusDone)) << "the OSD set";
        CheckNetwork();
        PrintBatchTexts();
        CheckStreamColumns();
        ASSERT_EQ(m_osdArrangements.size(), 2);
        EXPECT_NE(m_osdArrangements.at(0), m_osdArrangements.at(1));
        for (int layout : m_osdArrangements) {
            EXPECT_NE(layout, OSDConfig::LayoutNone);
        }
    }

private:
    std::vector<Step> UpgradeSteps()
    {
        const int index = MainFrame::UpgradeIndex;
        return {OpenPage(PageButton::Upgrade, index), CheckAllRows(index),
                Do("start the upgrade",
                   [this](MainFrame* window) {
                       Ui_UpgradeFrame* ui = PageAt<UpgradeFrame>(window, index)->Form();
                       ui->m_pEditFilePath->setText(firmware);
                       ui->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                       QTest::mouseClick(ui->m_pBtnUpgrade, Qt::LeftButton);
                   }),
                WaitForBatchEnd("upgrade", index),
                Screenshot("upgrade", PageButton::Upgrade, index)};
    }

    static Step ChangePasswordStep(const QString& name, const QString& login,
                                   const QString& newPassword)
    {
        return Do(name, [login, newPassword](MainFrame* window) {
            Ui_ChangePassword* ui =
                PageAt<ChangePassword>(window, MainFrame::ChangePasswordIndex)->Form();
            ui->m_pEditPassword->setText(login);
            ui->m_pEditNewPWD->setText(newPassword);
            ui->m_pEditConfirmPWD->setText(newPassword);
            QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
        });
    }

    std::vector<Step> PasswordSteps()
    {
        const int index = MainFrame::ChangePasswordIndex;
        const QString first = Env("KQ_E2E_NEW_PASSWORD");
        return {
            OpenPage(PageButton::ChangePassword, index),
            CheckAllRows(index),
            ChangePasswordStep("change the password", Env("KQ_E2E_PASSWORD"), first),
            WaitForBatchEnd("password", index),
            Screenshot("password", PageButton::ChangePassword, index),
            ChangePasswordStep("log in with the new password", first, Env("KQ_E2E_NEW_PASSWORD2")),
            WaitForBatchEnd("password again", index)};
    }

    // The devices hold the password the password page left.
    std::vector<Step> StreamSteps()
    {
        const int index = MainFrame::StreamConfigIndex;
        auto click = [](QPushButton* Ui_StreamConfigFrame::*button) {
            return [button](MainFrame* window) {
                Ui_StreamConfigFrame* ui =
                    PageAt<StreamConfigFrame>(window, MainFrame::StreamConfigIndex)->Form();
                ui->m_pEditPassword->setText(Env("KQ_E2E_NEW_PASSWORD2"));
                QTest::mouseClick(ui->*button, Qt::LeftButton);
            };
        };
        return {OpenPage(PageButton::StreamConfig, index),
                CheckAllRows(index),
                Do("read the stream columns before the query",
                   [this](MainFrame* window) { ReadColumnsBeforeQuery(window); }),
                Do("query the stream", click(&Ui_StreamConfigFrame::m_pBtnQuery)),
                WaitForBatchEnd("stream query", index),
                Do("read the queried stream columns",
                   [this](MainFrame* window) { ReadQueriedColumns(window); }),
                Do("click the source device's row",
                   [this](MainFrame* window) { ClickStreamSource(window); }),
                Do("set the stream", click(&Ui_StreamConfigFrame::m_pBtnSet)),
                WaitForBatchEnd("stream set", index),
                Do("read the set stream columns",
                   [this](MainFrame* window) { ReadSetColumns(window); }),
                Screenshot("stream", PageButton::StreamConfig, index)};
    }

    // Before the query no row shows a stream: the bit rate is empty, not 0.
    void ReadColumnsBeforeQuery(MainFrame* window)
    {
        for (const auto& row : StreamColumnRows(window)) {
            m_columnsBefore << row.first;
            if (row.second.join(QString()) != QString()) {
                failures << QStringLiteral("%1 shows the stream %2 before any query")
                                .arg(row.first, row.second.join(QStringLiteral(" | ")));
            }
        }
    }

    // A row whose columns stay empty is a fault, and so is a stand-in device's row that does not
    // show its own stream.
    void ReadQueriedColumns(MainFrame* window)
    {
        for (const auto& row : StreamColumnRows(window)) {
            const QString& address = row.first;
            const QString texts = row.second.join(QStringLiteral(" | "));
            m_columns << address + QStringLiteral(" = ") + texts;
            if (row.second.contains(QString())) {
                failures << QStringLiteral("the stream columns of %1 after the query: %2")
                                .arg(address, texts);
            }
            if (m_standInStreams.contains(address) &&
                m_standInStreams.value(address) != row.second) {
                failures << QStringLiteral("%1 shows the stream %2, the device holds %3")
                                .arg(address, texts,
                                     m_standInStreams.value(address).join(QStringLiteral(" | ")));
            }
        }
    }

    // Clicks a cell of the source device's row as a user does (not the check box, not the web
    // link): the page shows its device first.
    void ClickStreamSource(MainFrame* window)
    {
        const QString source = Env("KQ_E2E_STREAM_SOURCE");
        for (const auto& row : StreamColumnRows(window)) {
            if (row.first == source) {
                m_sourceStream = row.second.join(QStringLiteral(" | "));
            }
        }
        auto* page = PageAt<BatchPage>(window, MainFrame::StreamConfigIndex);
        CheckBoxTableView* view = page->View();
        const QList<DeviceInfo*> shown = ViewDevices(page);
        int row = 0;
        while (row < shown.size() && shown.at(row)->GetIP() != source) {
            ++row;
        }
        int column = 2;
        while (column < view->model()->columnCount() && view->isColumnHidden(column)) {
            ++column;
        }
        if (m_sourceStream.isEmpty() || row == shown.size() ||
            column == view->model()->columnCount()) {
            failures << QStringLiteral("no row of %1 to click on the stream page").arg(source);
            return;
        }
        const QModelIndex cell = view->model()->index(row, column);
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(cell).center());
        const QList<DeviceInfo*> regrouped = ViewDevices(page);
        if (regrouped.isEmpty() || regrouped.first()->GetIP() != source) {
            failures << QStringLiteral("the click on %1 did not put it first").arg(source);
        }
    }

    // After the set every row shows the stream it took: the clicked device's.
    void ReadSetColumns(MainFrame* window)
    {
        for (const auto& row : StreamColumnRows(window)) {
            const QString texts = row.second.join(QStringLiteral(" | "));
            m_columnsAfterSet << row.first + QStringLiteral(" = ") + texts;
            if (texts != m_sourceStream) {
                failures << QStringLiteral("%1 shows %2 after the set, not the clicked device's %3")
                                .arg(row.first, texts, m_sourceStream);
            }
        }
    }

    void CheckStreamColumns()
    {
        for (const QString& row : m_columns) {
            std::printf("stream columns: %s\n", qPrintable(row));
        }
        EXPECT_EQ(m_columns.size(), expected.size()) << "rows read after the stream query";
        EXPECT_EQ(m_columnsBefore.size(), expected.size()) << "rows read before the query";
        EXPECT_EQ(m_columnsAfterSet.size(), expected.size()) << "rows read after the set";
        std::printf("stream source: %s = %s\n", qPrintable(Env("KQ_E2E_STREAM_SOURCE")),
                    qPrintable(m_sourceStream));
        QSet<QString> setStreams;
        for (const QString& row : m_columnsAfterSet) {
            std::printf("stream columns after the set: %s\n", qPrintable(row));
            setStreams << row.section(QStringLiteral(" = "), 1);
        }
        EXPECT_EQ(setStreams.size(), 1) << "every device took the one template";
        EXPECT_TRUE(setStreams.contains(m_sourceStream)) << "the clicked device's stream";
    }

    // The handles must stand where the edits say, in the arrangement the window's width gives.
    std::vector<Step> OsdSteps()
    {
        const int index = MainFrame::OsdConfigIndex;
        auto before = std::make_shared<QRect>();
        std::vector<Step> steps = {
            OpenPage(PageButton::OSDConfig, index),
            CheckAllRows(index),
            Do("set the OSD",
               [](MainFrame* window) {
                   Ui_OSDConfig* ui = window->OsdPage()->Form();
                   ui->m_pEditPassword->setText(Env("KQ_E2E_NEW_PASSWORD2"));
                   ui->m_pEditChnName->setText(QStringLiteral("gate"));
                   ui->m_pEditXvalue->setText(QStringLiteral("100"));
                   ui->m_pEditYValue->setText(QStringLiteral("551"));
                   ui->m_pEditDateXvalue->setText(QStringLiteral("486"));
                   ui->m_pEditdateYValue->setText(QStringLiteral("20"));
                   QTest::mouseClick(ui->m_pBtnSet, Qt::LeftButton);
               }),
            WaitForBatchEnd("osd set", index),
            Do("check the handles", [this](MainFrame* window) { CheckHandles(window); }),
            Screenshot("osd", PageButton::OSDConfig, index),
            // Both arrangements shot: the one the window's width gave, then the other after a
            // resize across the page's switch (as a drag of the window's border does); the
            // window then gets its size back.
            ShootOsdArrangement(),
            Do("resize across the OSD switch",
               [before](MainFrame* window) {
                   *before = window->geometry();
                   const int width = WidthForOtherArrangement(window);
                   window->setMinimumWidth(qMin(window->minimumWidth(), width));
                   window->setMaximumWidth(qMax(window->maximumWidth(), width));
                   window->setGeometry(before->x(), before->y(), width, before->height());
               }),
            {"other OSD arrangement", 5000,
             [this](MainFrame* window) {
                 return window->OsdPage()->Layout() != m_osdArrangements.first();
             }},
            ShootOsdArrangement(),
            Do("give the window its size back",
               [before](MainFrame* window) { window->setGeometry(*before); }),
            {"first OSD arrangement again", 5000, [this](MainFrame* window) {
                 return window->OsdPage()->Layout() == m_osdArrangements.first();
             }}};
        return steps;
    }

    void CheckHandles(MainFrame* window)
    {
        Ui_OSDConfig* ui = window->OsdPage()->Form();
        const QList<QPair<QLineEdit*, QSlider*>> pairs{{ui->m_pEditXvalue, ui->m_SldX},
                                                       {ui->m_pEditYValue, ui->m_SldY},
                                                       {ui->m_pEditDateXvalue, ui->m_SldDateX},
                                                       {ui->m_pEditdateYValue, ui->m_SldDateY}};
        for (const auto& pair : pairs) {
            QSlider* slider = pair.second;
            const int value = pair.first->text().toInt();
            const int expectedAt = QStyle::sliderPositionFromValue(
                slider->minimum(), slider->maximum(), value, slider->width());
            if (slider->value() != value ||
                std::abs(HandleCentre(slider) - expectedAt) > slider->width() / 8) {
                failures << QStringLiteral("%1 stands at %2 for %3")
                                .arg(slider->objectName())
                                .arg(slider->value())
                                .arg(value);
            }
        }
        std::printf("OSD arrangement: %s\n",
                    window->OsdPage()->Layout() == OSDConfig::LayoutWide ? "rows" : "grids");
    }

    // Shoots and reads back the OSD page in the arrangement it has now, once the window has been
    // drawn at that size.
    Step ShootOsdArrangement()
    {
        return e2e::AfterPaint("shoot the OSD arrangement", [this](MainFrame* window) {
            const int layout = window->OsdPage()->Layout();
            m_osdArrangements << layout;
            std::printf("OSD arrangement at a page width of %d pixels: %s\n",
                        window->OsdPage()->width(), qPrintable(ArrangementName(layout)));
            failures << CheckedOsdArrangementShot(
                window, ShotPath(QStringLiteral("pages_osd_%1_%2.png")
                                     .arg(ArrangementName(layout))
                                     .arg(KQAppSetting::Instance()->EditionId())));
        });
    }

    // Logs in with the password the password page left.
    std::vector<Step> NetworkSteps()
    {
        const int index = MainFrame::DeviceInfoIndex;
        return {OpenPage(PageButton::DeviceInfo, index),
                CheckAllRows(index),
                Do("change the network",
                   [](MainFrame* window) {
                       Ui_DeviceInfoFrame* ui =
                           PageAt<DeviceInfoFrame>(window, MainFrame::DeviceInfoIndex)->Form();
                       ui->m_pEditPassword->setText(Env("KQ_E2E_NEW_PASSWORD2"));
                       ui->m_pEditStartIP->setText(QString::fromLatin1(kNetworkStart));
                       ui->m_pEditMediaPort->setText(QStringLiteral("9000"));
                       ui->m_pEditGateway->setText(QStringLiteral("10.77.0.1"));
                       ui->m_pEditNetmask->setText(QStringLiteral("255.255.0.0"));
                       QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
                   }),
                WaitForBatchEnd("network", index),
                Screenshot("network", PageButton::DeviceInfo, index),
                Do("read the rows", [this](MainFrame* window) { ReadNetworkRows(window); })};
    }

    // The addresses given to the rows and those the rows show afterwards, both in view order,
    // read through the model at the view's rows, with the status texts and the program's texts
    // for a change done and failed (read while the program runs).
    void ReadNetworkRows(MainFrame* window)
    {
        auto* page = PageAt<BatchPage>(window, MainFrame::DeviceInfoIndex);
        QAbstractItemModel* shown = page->View()->model();
        const int status = page->Model()->LabelNumbers().indexOf(kStatusLabel);
        for (int row = 0; row < shown->rowCount(); ++row) {
            DeviceInfo* device = page->Model()->DeviceAt(shown->index(row, 1));
            m_networkGiven << (device ? device->NewIp() : QString());
            m_networkShown << shown->index(row, 1).data().toString();
            m_networkStatusShown << (status < 0 ? QString()
                                                : shown->index(row, status).data().toString());
        }
        m_doneText = KQAppSetting::GetText(20);
        m_failedText = KQAppSetting::GetText(21);
    }

    // The batch still ends when a device refuses, and its row shows the refusal and keeps its
    // address.
    void CheckNetwork()
    {
        const QString refusing = Env("KQ_E2E_NETWORK_REFUSES");
        QList<int> changed;
        QStringList changedTexts;
        for (const QString& address : expected) {
            changed << (address == refusing ? StatusFailed : StatusDone);
            changedTexts << (address == refusing ? m_failedText : m_doneText);
        }
        EXPECT_EQ(batches.at(6).statuses, changed) << "the network change";
        EXPECT_FALSE(m_doneText.isEmpty());
        EXPECT_NE(m_doneText, m_failedText);
        EXPECT_EQ(m_networkStatusShown.join(" / ").toStdString(),
                  changedTexts.join(" / ").toStdString())
            << "the network change's rows";
        // The rows got the addresses stepped from the start in the order they are shown; the
        // network SDK road shows the new ones at once, the HTTP road keeps the found ones until
        // a search.
        const QStringList stepped = SteppedAddresses(kNetworkStart, expected.size());
        EXPECT_EQ(m_networkGiven, stepped);
        const bool sdkRoad = !kqnet_testing::CallsTo("KQNetSetNewDevInfoEx").empty();
        QStringList shownAfter = sdkRoad ? stepped : expected;
        if (sdkRoad && expected.contains(refusing)) {
            shownAfter[expected.indexOf(refusing)] = refusing;
        }
        EXPECT_EQ(m_networkShown, shownAfter);
    }

    // The texts each stand-in device's own main stream must show in the stream columns.
    QMap<QString, QStringList> m_standInStreams;
    // Per row in view order: the address before the query; "address = texts" after the query
    // and after the set.
    QStringList m_columnsBefore;
    QStringList m_columns;
    QStringList m_columnsAfterSet;
    // The queried stream of the clicked device.
    QString m_sourceStream;
    // The OSD page's arrangements in the order they were shot.
    QList<int> m_osdArrangements;
    QStringList m_networkGiven;
    QStringList m_networkShown;
    QStringList m_networkStatusShown;
    QString m_doneText;
    QString m_failedText;
};

}  // namespace

std::unique_ptr<Scenario> MakeBatchPages()
{
    return std::make_unique<BatchPages>();
}

}  // namespace pages_e2e
