// Runs the program's main routine with a program folder and works the batch pages of its main
// window as a user would: the devices of the LAN are listed, then each page's steps run in turn,
// each ending with a screenshot that is read back and checked (the page's tab in its chosen
// colour, every listed row drawn where the view puts it, with its address and status text read
// through the same index of the view). Later pages add their steps to PageSteps().
//   upgrade   the upgrade tab; every row checked by the header box; one firmware file; the
//             batch ends with a final status in every row.
//   password  the password tab; every row checked; the password changed to KQ_E2E_NEW_PASSWORD,
//             then, logging in with that one, to KQ_E2E_NEW_PASSWORD2: the second batch only
//             passes when the devices took the first change.
// With KQ_E2E_SCENARIO=close_upgrade the driver instead lists the devices, starts an upgrade of
// all of them and closes the window once the first progress shows, while the stand-in's upgrade
// steps still come (KQ_E2E_KQNET_UPGRADE_DELAY_MS apart).
// With KQ_E2E_SCENARIO=range_search the driver lists the devices, opens the address-range search
// page, types KQ_E2E_RANGE_START and KQ_E2E_RANGE_STOP, queries, and once the search has ended
// reads the listed addresses through the view's model (they must be KQ_E2E_RANGE_EXPECTED, in
// that order) and checks a screenshot of the page (its tab, one drawn row per device found).
// With KQ_E2E_SCENARIO=export the driver lists the devices, checks every row of the spreadsheet
// export page and exports them; the save dialog answers KQ_E2E_EXPORT_FILE. The rows must end
// with the exported status, the page and the tool bar usable again; e2e_pages.py reads the file.
// With KQ_E2E_SCENARIO=chooser_34 (edition 34) the driver lists the devices, opens the
// restore-defaults page and shows the group chooser of each set over the window; each is read
// back from a screenshot (every box of the shown set drawn with readable text, the other set
// hidden, the edition's dark dialog and buttons). Nothing is reset.
// With KQ_E2E_SCENARIO=initialise_activation (an edition whose tables show the activation state)
// the driver lists the devices, opens the initialise page and waits until it lists exactly the
// devices that wait for their first password (KQ_E2E_INITIAL_EXPECTED), then reads its
// screenshot back. Nothing is initialised.
// In the default run the stream columns are read through the model right after the stream query
// (printed as "stream columns: <address> = <resolution> | <rate> | <codec> | <bit rate>"; the
// stand-in's devices each get a main stream of their own first, compared here, e2e_pages.py
// compares the simulated ones), and after the OSD page's own steps the window is resized across
// the page's switch between its grids and its rows: both arrangements are shot from the window
// itself and read back.
// The device side (the simulator's state, the network SDK stand-in's call log) is checked by
// e2e_pages.py, which starts this driver in a namespace LAN under Xvfb.
//
// Environment: KQ_PROGRAM_DIR, KQ_E2E_EXPECTED (addresses, sorted, comma-separated),
// KQ_E2E_PASSWORD (the devices' login password), KQ_E2E_NEW_PASSWORD, KQ_E2E_NEW_PASSWORD2,
// KQ_SCREENSHOT_DIR.

#include "app/RunUnitLocator.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/ExportFileChooser.h"
#include "core/pool/WorkThreadPool.h"
#include "core/settings/KQAppSetting.h"
#include "pages/deviceinfo/DeviceIdentity.h"
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "pages/export/ExportExcel.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/maintenance/MaintenancePages.h"
#include "pages/osd/OSDConfig.h"
#include "pages/osd/OSDConfigForm.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ChangePasswordForm.h"
#include "pages/recovery/DefaultSelection.h"
#include "pages/recovery/DefaultSelectionForm.h"
#include "pages/recovery/RecoveryDevice.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/stream/StreamConfigFrameForm.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "pages/upgrade/UpgradeFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/gui/table/TableBoxes.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/ExtranetsearchFrame.h"
#include "ui/LineEdit.h"
#include "ui/MainFrame.h"
#include "ui/SearchFrame.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kListLimitMs = 10000;
constexpr int kBatchLimitMs = 60000;
// The header text of the status column.
constexpr int kStatusLabel = 44;

struct Observation
{
    bool windowShown = false;
    QStringList rows;
    QStringList failures;
    // Per batch: its name and the statuses of its rows in view order at its end.
    QStringList batches;
    QList<QList<int>> statuses;
    QStringList statusTexts;
    int inWorkAtClose = -1;  // devices still in work when the window was closed
    // The network change: the addresses given to the rows and those the rows show afterwards,
    // both in view order, read through the model at the view's rows.
    QStringList networkGiven;
    QStringList networkShown;
    // ... and the status text each row shows afterwards, in view order, with the program's texts
    // for a change done and failed (read while the program runs).
    QStringList networkStatusShown;
    QString doneText;
    QString failedText;
    // The export: what the save dialog was asked, and the page's state after the export.
    QStringList exportAsked;
    bool exportIdleAgain = false;
    QString exportedText;  // the program's text for an exported row, read while it runs
};

Observation g_seen;
QStringList g_expected;
QString g_firmware;

using e2e::AfterPaint;
using e2e::Do;
using e2e::Script;
using e2e::Step;

QString Env(const char* name)
{
    return qEnvironmentVariable(name);
}

// The devices of a page's table, in view order.
QList<DeviceInfo*> ViewDevices(BatchPage* page)
{
    QList<DeviceInfo*> devices;
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        devices << page->Model()->DeviceAt(shown->index(row, 0));
    }
    return devices;
}

// The tab checks of a page's screenshot: the page's tab chosen and, where the edition's bar shows
// it, in the program's colour; the search tab not.
QStringList CheckedTabs(const QImage& shot, MainFrame* window, PageButton tab, const QPoint& origin,
                        const QString& name, const QString& path)
{
    QStringList faults;
    const QPushButton* chosen = window->ToolBar()->Button(tab);
    const QPushButton* search = window->ToolBar()->Button(PageButton::Search);
    if (!chosen->isChecked()) {
        faults << QStringLiteral("%1 is not the chosen one").arg(name);
    }
    // (An edition whose bar offers no tab for the page reaches it only through the hidden one.)
    if (chosen->isVisible()) {
        faults << kq_test::CheckRustAt(
            shot, kq_test::InShot(chosen, QPoint(chosen->width() / 2, 4), origin), name);
    } else {
        std::printf("%s: the page has no tab on this edition\n", qPrintable(path));
    }
    faults << kq_test::CheckNotRustAt(
        shot, kq_test::InShot(search, QPoint(search->width() / 2, 4), origin),
        QStringLiteral("the search tab"));
    return faults;
}

// Checks the page's whole screen: the page's tab chosen and in the program's colour, the search
// tab not, and each listed row with its address and status text at the same index.
QStringList CheckedPageShot(MainFrame* window, BatchPage* page, PageButton tab, const QString& path)
{
    QStringList faults;
    const QImage shot = kq_test::GrabScreenToFile(path, &faults);
    if (shot.isNull()) {
        return faults;
    }
    const QPoint origin = kq_test::ScreenOrigin();
    faults << CheckedTabs(shot, window, tab, origin, QStringLiteral("the page's tab"), path);
    const CheckBoxTableView* view = page->View();
    const int statusColumn = page->Model()->LabelNumbers().indexOf(kStatusLabel);
    if (statusColumn < 0) {
        return {QStringLiteral("the page's table has no status column")};
    }
    QList<QStringList> rows;
    for (DeviceInfo* device : ViewDevices(page)) {
        rows << QStringList{device->GetIP(), device->GetStatusText()};
    }
    faults << kq_test::CheckTableRows(shot, kq_test::InShot(view->viewport(), QPoint(0, 0), origin),
                                      view, {1, statusColumn}, rows);
    for (QString& fault : faults) {
        fault.prepend(QFileInfo(path).fileName() + QStringLiteral(": "));
    }
    return faults;
}

Step WaitForRows()
{
    return {"list", kListLimitMs, [](MainFrame* window) {
                g_seen.windowShown = true;
                g_seen.rows = mainframe_test::Addresses(window->SearchPage()->NormalModel());
                return g_seen.rows == g_expected &&
                       window->ToolBar()->Button(PageButton::Search)->isEnabled();
            }};
}

// Opens the page by its tab, as a click does.
Step OpenPage(PageButton tab, int index)
{
    return {"open page", 5000, [tab, index](MainFrame* window) {
                QPushButton* button = window->ToolBar()->Button(tab);
                if (!button->isChecked()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                }
                return window->PageStack()->currentIndex() == index;
            }};
}

Step CheckAllRows(int index)
{
    return {"check every row", 5000, [index](MainFrame* window) {
                auto* page = static_cast<BatchPage*>(window->Page(index));
                if (page->View()->HeadCheckState() != Qt::Checked) {
                    table_test::ClickHeaderBox(page->View(), 0);
                }
                return page->Model()->CheckedDevices().size() == g_expected.size();
            }};
}

// Waits until the page has left busy mode and every listed row shows a final status; notes the
// statuses and texts.
Step WaitForBatchEnd(const QString& name, int index)
{
    return {name, kBatchLimitMs, [name, index](MainFrame* window) {
                auto* page = static_cast<BatchPage*>(window->Page(index));
                if (page->IsBusy()) {
                    return false;
                }
                QList<int> statuses;
                QStringList texts;
                for (DeviceInfo* device : ViewDevices(page)) {
                    if (device->Status() == StatusInWork ||
                        device->Status() == StatusUpgradeProgress || device->WorkCount() > 0) {
                        return false;
                    }
                    statuses << device->Status();
                    texts << device->GetStatusText();
                }
                g_seen.batches << name;
                g_seen.statuses << statuses;
                g_seen.statusTexts << texts.join(QStringLiteral(" / "));
                return true;
            }};
}

Step Screenshot(const QString& name, PageButton tab, int index)
{
    return AfterPaint("screenshot " + name, [name, tab, index](MainFrame* window) {
        const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
        g_seen.failures << CheckedPageShot(window, static_cast<BatchPage*>(window->Page(index)),
                                           tab, dir + QStringLiteral("/pages_%1.png").arg(name));
    });
}

std::vector<Step> UpgradeSteps()
{
    const int index = MainFrame::UpgradeIndex;
    return {OpenPage(PageButton::Upgrade, index), CheckAllRows(index),
            Do("start the upgrade",
               [](MainFrame* window) {
                   auto* page = static_cast<UpgradeFrame*>(window->Page(MainFrame::UpgradeIndex));
                   page->Form()->m_pEditFilePath->setText(g_firmware);
                   page->Form()->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                   QTest::mouseClick(page->Form()->m_pBtnUpgrade, Qt::LeftButton);
               }),
            WaitForBatchEnd("upgrade", index), Screenshot("upgrade", PageButton::Upgrade, index)};
}

Step ChangePasswordStep(const QString& name, const QString& login, const QString& newPassword)
{
    return Do(name, [login, newPassword](MainFrame* window) {
        auto* page = static_cast<ChangePassword*>(window->Page(MainFrame::ChangePasswordIndex));
        Ui_ChangePassword* ui = page->Form();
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
    return {OpenPage(PageButton::ChangePassword, index),
            CheckAllRows(index),
            ChangePasswordStep("change the password", Env("KQ_E2E_PASSWORD"), first),
            WaitForBatchEnd("password", index),
            Screenshot("password", PageButton::ChangePassword, index),
            ChangePasswordStep("log in with the new password", first, Env("KQ_E2E_NEW_PASSWORD2")),
            WaitForBatchEnd("password again", index)};
}

// The stream page: a query of the main stream, then a set that copies the template to every
// device. The devices hold the password the password page left.
std::vector<Step> StreamSteps()
{
    const int index = MainFrame::StreamConfigIndex;
    auto click = [](QPushButton* (*button)(Ui_StreamConfigFrame*)) {
        return [button](MainFrame* window) {
            auto* page =
                static_cast<StreamConfigFrame*>(window->Page(MainFrame::StreamConfigIndex));
            page->Form()->m_pEditPassword->setText(Env("KQ_E2E_NEW_PASSWORD2"));
            QTest::mouseClick(button(page->Form()), Qt::LeftButton);
        };
    };
    return {OpenPage(PageButton::StreamConfig, index),
            CheckAllRows(index),
            Do("query the stream", click([](Ui_StreamConfigFrame* ui) { return ui->m_pBtnQuery; })),
            WaitForBatchEnd("stream query", index),
            Do("set the stream", click([](Ui_StreamConfigFrame* ui) { return ui->m_pBtnSet; })),
            WaitForBatchEnd("stream set", index),
            Screenshot("stream", PageButton::StreamConfig, index)};
}

// Where the slider's handle stands, in the slider's pixels, for its value.
int HandleCentre(const QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center()
        .x();
}

// The OSD page: a set of typed positions and a name; the handles must stand where the edits say,
// in the arrangement the window's width gives.
std::vector<Step> OsdSteps()
{
    const int index = MainFrame::OsdConfigIndex;
    return {OpenPage(PageButton::OSDConfig, index),
            CheckAllRows(index),
            Do("set the OSD",
               [](MainFrame* window) {
                   auto* page = window->OsdPage();
                   Ui_OSDConfig* ui = page->Form();
                   ui->m_pEditPassword->setText(Env("KQ_E2E_NEW_PASSWORD2"));
                   ui->m_pEditChnName->setText(QStringLiteral("gate"));
                   ui->m_pEditXvalue->setText(QStringLiteral("100"));
                   ui->m_pEditYValue->setText(QStringLiteral("551"));
                   ui->m_pEditDateXvalue->setText(QStringLiteral("486"));
                   ui->m_pEditdateYValue->setText(QStringLiteral("20"));
                   QTest::mouseClick(ui->m_pBtnSet, Qt::LeftButton);
               }),
            WaitForBatchEnd("osd set", index),
            Do("check the handles",
               [](MainFrame* window) {
                   Ui_OSDConfig* ui = window->OsdPage()->Form();
                   const QList<QPair<QLineEdit*, QSlider*>> pairs{
                       {ui->m_pEditXvalue, ui->m_SldX},
                       {ui->m_pEditYValue, ui->m_SldY},
                       {ui->m_pEditDateXvalue, ui->m_SldDateX},
                       {ui->m_pEditdateYValue, ui->m_SldDateY}};
                   for (const auto& pair : pairs) {
                       QSlider* slider = pair.second;
                       const int value = pair.first->text().toInt();
                       const int expected = QStyle::sliderPositionFromValue(
                           slider->minimum(), slider->maximum(), value, slider->width());
                       if (slider->value() != value ||
                           std::abs(HandleCentre(slider) - expected) > slider->width() / 8) {
                           g_seen.failures << QStringLiteral("%1 stands at %2 for %3")
                                                  .arg(slider->objectName())
                                                  .arg(slider->value())
                                                  .arg(value);
                       }
                   }
                   std::printf("OSD arrangement: %s\n",
                               window->OsdPage()->Layout() == OSDConfig::LayoutWide ? "rows"
                                                                                    : "grids");
               }),
            Screenshot("osd", PageButton::OSDConfig, index)};
}

constexpr const char* kNetworkStart = "10.77.0.254";

// The device information page gives every listed device a new address stepped from one start,
// logging in with the password the password page left.
std::vector<Step> DeviceInfoSteps()
{
    const int index = MainFrame::DeviceInfoIndex;
    return {OpenPage(PageButton::DeviceInfo, index),
            CheckAllRows(index),
            Do("change the network",
               [](MainFrame* window) {
                   auto* page =
                       static_cast<DeviceInfoFrame*>(window->Page(MainFrame::DeviceInfoIndex));
                   Ui_DeviceInfoFrame* ui = page->Form();
                   ui->m_pEditPassword->setText(Env("KQ_E2E_NEW_PASSWORD2"));
                   ui->m_pEditStartIP->setText(QString::fromLatin1(kNetworkStart));
                   ui->m_pEditMediaPort->setText(QStringLiteral("9000"));
                   ui->m_pEditGateway->setText(QStringLiteral("10.77.0.1"));
                   ui->m_pEditNetmask->setText(QStringLiteral("255.255.0.0"));
                   QTest::mouseClick(ui->m_pBtnModify, Qt::LeftButton);
               }),
            WaitForBatchEnd("network", index),
            Screenshot("network", PageButton::DeviceInfo, index),
            Do("read the rows", [](MainFrame* window) {
                auto* page = static_cast<BatchPage*>(window->Page(MainFrame::DeviceInfoIndex));
                QAbstractItemModel* shown = page->View()->model();
                for (int row = 0; row < shown->rowCount(); ++row) {
                    DeviceInfo* device = page->Model()->DeviceAt(shown->index(row, 1));
                    g_seen.networkGiven << (device ? device->NewIp() : QString());
                    g_seen.networkShown << shown->index(row, 1).data().toString();
                    const int status = page->Model()->LabelNumbers().indexOf(kStatusLabel);
                    g_seen.networkStatusShown
                        << (status < 0 ? QString() : shown->index(row, status).data().toString());
                    g_seen.doneText = KQAppSetting::GetText(20);
                    g_seen.failedText = KQAppSetting::GetText(21);
                }
            })};
}

// Every page's steps, in the order they run. Later pages append theirs.
std::vector<Step> PageSteps()
{
    std::vector<Step> steps = {WaitForRows()};
    for (const auto& pageSteps :
         {UpgradeSteps(), PasswordSteps(), StreamSteps(), OsdSteps(), DeviceInfoSteps()}) {
        steps.insert(steps.end(), pageSteps.begin(), pageSteps.end());
    }
    return steps;
}

// ---- The queried stream columns and the OSD page's two arrangements ----

// The header texts of the stream columns: resolution, frame rate, codec, bit rate.
constexpr int kStreamLabels[] = {175, 176, 177, 181};

// What the stream columns showed after the query, one entry per row in view order.
QStringList g_streamColumns;
// ... before the query (nothing, since no device has told its stream yet) and after the set.
QStringList g_streamColumnsBefore;
QStringList g_streamColumnsAfterSet;
// The texts each stand-in device's own main stream must show in those columns, by address.
QMap<QString, QStringList> g_standInStreams;
// The OSD page's arrangements in the order they were shot.
QList<int> g_osdArrangements;

void PutUint16(kqnet_testing::Bytes& record, std::size_t offset, int value)
{
    record[offset] = uint8_t(value & 0xFF);
    record[offset + 1] = uint8_t((value >> 8) & 0xFF);
}

// Gives every device of the network SDK stand-in a main stream of its own (rate, size, codec and
// bit rate differ from row to row), so a column read from the wrong device shows.
void GiveStandInDevicesOwnStreams()
{
    static const int sizes[3][2] = {{1920, 1080}, {1280, 960}, {1280, 720}};
    static const char* const codecs[2] = {"H264", "H265"};
    int n = 0;
    for (kqnet_testing::SimDevice device : kqnet_testing::Devices()) {
        // The record layout of the stand-in (132 bytes): bit-rate mode at 8, the bit rate as
        // 16 bits at 10, the rate at 17, the size index at 18, eight sizes of 12 bytes from 24,
        // the codec at 118.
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
        g_standInStreams[ip] =
            QStringList{QStringLiteral("%1*%2").arg(sizes[n % 3][0]).arg(sizes[n % 3][1]),
                        QString::number(10 + n), QString::fromLatin1(codecs[n % 2]),
                        QString::number(1500 + 100 * n)};
        kqnet_testing::AddDevice(device);
        ++n;
    }
}

// The stream columns of every row through the model at the view's rows, as (address, texts).
QList<QPair<QString, QStringList>> StreamColumnRows(MainFrame* window)
{
    QList<QPair<QString, QStringList>> rows;
    auto* page = static_cast<BatchPage*>(window->Page(MainFrame::StreamConfigIndex));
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

// Before the query no row shows a stream: the bit rate is empty, not 0.
Step ReadStreamColumnsBeforeQuery()
{
    return Do("read the stream columns before the query", [](MainFrame* window) {
        for (const auto& row : StreamColumnRows(window)) {
            g_streamColumnsBefore << row.first;
            if (row.second.join(QString()) != QString()) {
                g_seen.failures << QStringLiteral("%1 shows the stream %2 before any query")
                                       .arg(row.first, row.second.join(QStringLiteral(" | ")));
            }
        }
    });
}

// After the set every row shows the stream it took: the same for all, one device's own.
Step ReadSetStreamColumns()
{
    return Do("read the set stream columns", [](MainFrame* window) {
        QStringList queried;
        for (const QString& line : g_streamColumns) {
            queried << line.section(QStringLiteral(" = "), 1);
        }
        for (const auto& row : StreamColumnRows(window)) {
            const QString texts = row.second.join(QStringLiteral(" | "));
            g_streamColumnsAfterSet << row.first + QStringLiteral(" = ") + texts;
            if (!queried.contains(texts)) {
                g_seen.failures << QStringLiteral("%1 shows %2 after the set, no device's stream")
                                       .arg(row.first, texts);
            }
        }
    });
}

// Reads the stream columns of every row through the model at the view's rows. A row whose
// columns stay empty is a fault, and so is a stand-in device's row that does not show its own
// stream.
Step ReadQueriedStreamColumns()
{
    return Do("read the queried stream columns", [](MainFrame* window) {
        for (const auto& row : StreamColumnRows(window)) {
            const QString& address = row.first;
            const QStringList& texts = row.second;
            g_streamColumns << address + QStringLiteral(" = ") + texts.join(QStringLiteral(" | "));
            if (texts.contains(QString())) {
                g_seen.failures << QStringLiteral("the stream columns of %1 after the query: %2")
                                       .arg(address, texts.join(QStringLiteral(" | ")));
            }
            if (g_standInStreams.contains(address) && g_standInStreams.value(address) != texts) {
                g_seen.failures << QStringLiteral("%1 shows the stream %2, the device holds %3")
                                       .arg(address, texts.join(QStringLiteral(" | ")),
                                            g_standInStreams.value(address).join(
                                                QStringLiteral(" | ")));
            }
        }
    });
}

// The region of the shot is not all one colour: something is drawn there.
bool Drawn(const QImage& shot, const QRect& region)
{
    const QRgb first = shot.pixel(region.topLeft());
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (shot.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// The widgets of one line of an arrangement stand side by side: their vertical centres agree.
QStringList CheckOneLine(const QList<QWidget*>& widgets, QPoint origin, const QString& what)
{
    QStringList faults;
    const int centre =
        QRect(kq_test::InShot(widgets.first(), QPoint(0, 0), origin), widgets.first()->size())
            .center()
            .y();
    for (QWidget* widget : widgets) {
        const QRect area(kq_test::InShot(widget, QPoint(0, 0), origin), widget->size());
        if (std::abs(area.center().y() - centre) > 3) {
            faults << QStringLiteral("%1 stands at %2, off the %3 at %4")
                          .arg(widget->objectName())
                          .arg(area.center().y())
                          .arg(what)
                          .arg(centre);
        }
    }
    return faults;
}

// Shoots the whole window from its own painting (it may reach beyond the screen once resized)
// and checks the OSD page in it: the page's tab, the table's rows, every OSD widget drawn inside
// the shot with its text, and the widgets on the lines their arrangement gives them.
QStringList CheckedOsdArrangementShot(MainFrame* window, const QString& path)
{
    QStringList faults;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (!window->grab().save(path, "PNG")) {
        return {QStringLiteral("the screenshot could not be written to %1").arg(path)};
    }
    const QImage shot = kq_test::ReadBackShot(path, &faults);
    if (shot.isNull()) {
        return faults;
    }
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    OSDConfig* page = window->OsdPage();
    Ui_OSDConfig* ui = page->Form();
    faults << CheckedTabs(shot, window, PageButton::OSDConfig, origin,
                          QStringLiteral("the page's tab"), path);
    const CheckBoxTableView* view = page->View();
    const int statusColumn = page->Model()->LabelNumbers().indexOf(kStatusLabel);
    QList<QStringList> rows;
    for (DeviceInfo* device : ViewDevices(page)) {
        rows << QStringList{device->GetIP(), device->GetStatusText()};
    }
    faults << kq_test::CheckTableRows(shot, kq_test::InShot(view->viewport(), QPoint(0, 0), origin),
                                      view, {1, statusColumn}, rows);

    // What each edit and label holds: the values of the set, the fixed position labels.
    const QList<QPair<QWidget*, QString>> texts{{ui->m_pEditChnName, QStringLiteral("gate")},
                                                {ui->m_pEditXvalue, QStringLiteral("100")},
                                                {ui->m_pEditYValue, QStringLiteral("551")},
                                                {ui->m_pEditDateXvalue, QStringLiteral("486")},
                                                {ui->m_pEditdateYValue, QStringLiteral("20")},
                                                {ui->m_pLabX, QStringLiteral("ChnX:")},
                                                {ui->m_pLabY, QStringLiteral("ChnY:")},
                                                {ui->m_pLabDateX, QStringLiteral("DateX:")},
                                                {ui->m_pLabdateY, QStringLiteral("DateY:")}};
    for (const auto& text : texts) {
        const QString shownText = text.first->property("text").toString();
        if (shownText != text.second) {
            faults << QStringLiteral("%1 holds \"%2\", not \"%3\"")
                          .arg(text.first->objectName(), shownText, text.second);
        }
    }
    const QList<QWidget*> firstLine{ui->m_pLabChnName, ui->m_pEditChnName, ui->m_pLabX,
                                    ui->m_pEditXvalue, ui->m_SldX,         ui->m_pLabY,
                                    ui->m_pEditYValue, ui->m_SldY};
    const QList<QWidget*> dateLine{ui->m_pLabDateX, ui->m_pEditDateXvalue, ui->m_SldDateX,
                                   ui->m_pLabdateY, ui->m_pEditdateYValue, ui->m_SldDateY};
    for (QWidget* widget : firstLine + dateLine) {
        const QRect area(kq_test::InShot(widget, QPoint(0, 0), origin), widget->size());
        if (!widget->isVisible() || !shot.rect().contains(area)) {
            faults << QStringLiteral("%1 lies outside the screenshot").arg(widget->objectName());
        } else if (qobject_cast<QSlider*>(widget) != nullptr) {
            if (!Drawn(shot, area)) {
                faults << QStringLiteral("%1 is blank in the screenshot").arg(widget->objectName());
            }
        } else {
            faults << kq_test::CheckTextIn(shot, area, widget->objectName());
        }
    }
    if (page->Layout() == OSDConfig::LayoutWide) {
        faults << CheckOneLine(firstLine + dateLine, origin, QStringLiteral("row"));
        // Left to right in the row's order.
        const QList<QWidget*> all = firstLine + dateLine;
        for (int i = 1; i < all.size(); ++i) {
            if (all.at(i)->mapTo(window, QPoint(0, 0)).x() <=
                all.at(i - 1)->mapTo(window, QPoint(0, 0)).x()) {
                faults << QStringLiteral("%1 stands left of %2")
                              .arg(all.at(i)->objectName(), all.at(i - 1)->objectName());
            }
        }
    } else if (page->Layout() == OSDConfig::LayoutNarrow) {
        faults << CheckOneLine(firstLine, origin, QStringLiteral("first grid line"));
        faults << CheckOneLine(dateLine, origin, QStringLiteral("second grid line"));
        // The date line lies below the first, its widgets in the columns of X and Y.
        if (ui->m_pLabDateX->mapTo(window, QPoint(0, 0)).y() <
            ui->m_pLabX->mapTo(window, QPoint(0, ui->m_pLabX->height())).y()) {
            faults << QStringLiteral("the date line does not lie below the first grid line");
        }
        for (int i = 0; i < dateLine.size(); ++i) {
            const int above = firstLine.at(i + 2)->mapTo(window, QPoint(0, 0)).x();
            const int below = dateLine.at(i)->mapTo(window, QPoint(0, 0)).x();
            if (std::abs(above - below) > 3) {
                faults << QStringLiteral("%1 is not in the column of %2")
                              .arg(dateLine.at(i)->objectName(), firstLine.at(i + 2)->objectName());
            }
        }
    } else {
        faults << QStringLiteral("the OSD page was never arranged");
    }
    for (QString& fault : faults) {
        fault.prepend(QFileInfo(path).fileName() + QStringLiteral(": "));
    }
    return faults;
}

QString ArrangementName(int layout)
{
    return layout == OSDConfig::LayoutWide ? QStringLiteral("rows") : QStringLiteral("grids");
}

// Shoots and reads back the OSD page in the arrangement it has now, once the window has been
// drawn at that size.
Step ShootOsdArrangement()
{
    return AfterPaint("shoot the OSD arrangement", [](MainFrame* window) {
        const int layout = window->OsdPage()->Layout();
        g_osdArrangements << layout;
        std::printf("OSD arrangement at a page width of %d pixels: %s\n",
                    window->OsdPage()->width(), qPrintable(ArrangementName(layout)));
        const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
        g_seen.failures << CheckedOsdArrangementShot(
            window, dir + QStringLiteral("/pages_osd_%1_%2.png")
                              .arg(ArrangementName(layout))
                              .arg(KQAppSetting::Instance()->EditionId()));
    });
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

// Both arrangements shot: the one the window's width gave, then the other after a resize across
// the page's switch (as a drag of the window's border does); the window then gets its size back.
std::vector<Step> OsdArrangementSteps()
{
    auto before = std::make_shared<QRect>();
    return {ShootOsdArrangement(),
            Do("resize across the OSD switch",
               [before](MainFrame* window) {
                   *before = window->geometry();
                   const int width = WidthForOtherArrangement(window);
                   window->setMinimumWidth(qMin(window->minimumWidth(), width));
                   window->setMaximumWidth(qMax(window->maximumWidth(), width));
                   window->setGeometry(before->x(), before->y(), width, before->height());
               }),
            {"other OSD arrangement", 5000,
             [](MainFrame* window) {
                 return window->OsdPage()->Layout() != g_osdArrangements.first();
             }},
            ShootOsdArrangement(),
            Do("give the window its size back",
               [before](MainFrame* window) { window->setGeometry(*before); }),
            {"first OSD arrangement again", 5000, [](MainFrame* window) {
                 return window->OsdPage()->Layout() == g_osdArrangements.first();
             }}};
}

// Every page's steps with the stream columns read right after the stream query and both OSD
// arrangements shot after the OSD page's own screenshot.
std::vector<Step> PageStepsWithStreamColumnsAndArrangements()
{
    std::vector<Step> steps = PageSteps();
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        if (it->name == QLatin1String("query the stream")) {
            steps.insert(it, ReadStreamColumnsBeforeQuery());
            break;
        }
    }
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        if (it->name == QLatin1String("stream query")) {
            steps.insert(it + 1, ReadQueriedStreamColumns());
            break;
        }
    }
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        if (it->name == QLatin1String("stream set")) {
            steps.insert(it + 1, ReadSetStreamColumns());
            break;
        }
    }
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        if (it->name == QLatin1String("screenshot osd")) {
            const std::vector<Step> arrangements = OsdArrangementSteps();
            steps.insert(it + 1, arrangements.begin(), arrangements.end());
            break;
        }
    }
    return steps;
}

// Every row showed its queried stream columns; both OSD arrangements were shot.
void CheckStreamColumnsAndArrangements()
{
    for (const QString& row : g_streamColumns) {
        std::printf("stream columns: %s\n", qPrintable(row));
    }
    EXPECT_EQ(g_streamColumns.size(), g_expected.size()) << "rows read after the stream query";
    EXPECT_EQ(g_streamColumnsBefore.size(), g_expected.size()) << "rows read before the query";
    EXPECT_EQ(g_streamColumnsAfterSet.size(), g_expected.size()) << "rows read after the set";
    QSet<QString> setStreams;
    for (const QString& row : g_streamColumnsAfterSet) {
        std::printf("stream columns after the set: %s\n", qPrintable(row));
        setStreams << row.section(QStringLiteral(" = "), 1);
    }
    EXPECT_EQ(setStreams.size(), 1) << "every device took the one template";
    ASSERT_EQ(g_osdArrangements.size(), 2);
    EXPECT_NE(g_osdArrangements.at(0), g_osdArrangements.at(1));
    for (int layout : g_osdArrangements) {
        EXPECT_NE(layout, OSDConfig::LayoutNone);
    }
}

std::vector<Step> CloseDuringUpgradeSteps()
{
    const int index = MainFrame::UpgradeIndex;
    return {WaitForRows(),
            OpenPage(PageButton::Upgrade, index),
            CheckAllRows(index),
            Do("start the upgrade",
               [](MainFrame* window) {
                   auto* page = static_cast<UpgradeFrame*>(window->Page(MainFrame::UpgradeIndex));
                   page->Form()->m_pEditFilePath->setText(g_firmware);
                   page->Form()->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                   QTest::mouseClick(page->Form()->m_pBtnUpgrade, Qt::LeftButton);
               }),
            {"first progress", kBatchLimitMs,
             [](MainFrame* window) {
                 auto* page = static_cast<BatchPage*>(window->Page(MainFrame::UpgradeIndex));
                 for (DeviceInfo* device : ViewDevices(page)) {
                     if (device->Status() == StatusUpgradeProgress) {
                         int inWork = 0;
                         for (DeviceInfo* listed : ViewDevices(page)) {
                             inWork += listed->WorkCount() > 0 ? 1 : 0;
                         }
                         g_seen.inWorkAtClose = inWork;
                         return true;
                     }
                 }
                 return false;
             }},
            Do("close the window", [](MainFrame* window) { window->close(); })};
}

// The address-range search: what its table showed once the search had ended, read through the
// view's model at the view's rows.
QStringList g_rangeShown;

ExtranetsearchFrame* RangePage(MainFrame* window)
{
    return static_cast<ExtranetsearchFrame*>(window->Page(MainFrame::ExtranetSearchIndex));
}

// Checks the range page's screen: its tab chosen and in the program's colour, the search tab
// not, and each found device drawn in its row with its address.
QStringList CheckedRangeShot(MainFrame* window, const QString& path)
{
    QStringList faults;
    const QImage shot = kq_test::GrabScreenToFile(path, &faults);
    if (shot.isNull()) {
        return faults;
    }
    const QPoint origin = kq_test::ScreenOrigin();
    faults << CheckedTabs(shot, window, PageButton::ExtranetSearch, origin,
                          QStringLiteral("the range search tab"), path);
    const CheckBoxTableView* view = RangePage(window)->Form()->m_pDeviceTableView;
    QList<QStringList> rows;
    for (const QString& address : g_rangeShown) {
        rows << QStringList{address};
    }
    faults << kq_test::CheckTableRows(shot, kq_test::InShot(view->viewport(), QPoint(0, 0), origin),
                                      view, {1}, rows);
    for (QString& fault : faults) {
        fault.prepend(QFileInfo(path).fileName() + QStringLiteral(": "));
    }
    return faults;
}

std::vector<Step> RangeSearchSteps()
{
    const int index = MainFrame::ExtranetSearchIndex;
    return {WaitForRows(),
            OpenPage(PageButton::ExtranetSearch, index),
            Do("query the range",
               [](MainFrame* window) {
                   Ui_ExtranetsearchFrame* ui = RangePage(window)->Form();
                   ui->m_pEditStaIP->setText(Env("KQ_E2E_RANGE_START"));
                   ui->m_pEditEndIP->setText(Env("KQ_E2E_RANGE_STOP"));
                   QTest::mouseClick(ui->m_pBtnQuery, Qt::LeftButton);
                   if (!RangePage(window)->IsSearching()) {
                       g_seen.failures << QStringLiteral("the query started no search");
                   }
               }),
            {"range search end", kBatchLimitMs,
             [](MainFrame* window) {
                 ExtranetsearchFrame* page = RangePage(window);
                 if (page->IsSearching() || !page->Form()->m_pBtnQuery->isEnabled() ||
                     !window->ToolBar()->Button(PageButton::Search)->isEnabled()) {
                     return false;
                 }
                 QAbstractItemModel* shown = page->Form()->m_pDeviceTableView->model();
                 for (int row = 0; row < shown->rowCount(); ++row) {
                     g_rangeShown << shown->index(row, 1).data().toString();
                 }
                 // The view shows what the model holds: nothing hidden, nothing more.
                 if (mainframe_test::Addresses(page->Model()) != g_rangeShown) {
                     g_seen.failures
                         << QStringLiteral("the view shows %1, the model holds %2")
                                .arg(g_rangeShown.join(','),
                                     mainframe_test::Addresses(page->Model()).join(','));
                 }
                 return true;
             }},
            AfterPaint("screenshot range", [](MainFrame* window) {
                const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
                g_seen.failures << CheckedRangeShot(
                    window, dir + QStringLiteral("/pages_range_%1.png")
                                      .arg(KQAppSetting::Instance()->EditionId()));
            })};
}

// ---- The maintenance pages ----
// With KQ_E2E_SCENARIO=maintenance: every device renamed (name box only) and rebooted from the
// real window, the developer switches read, and the restore-defaults, reboot, rename and
// developer pages each shown and read back.

constexpr const char* kE2eNewName = "lobby-cam";

// Opens a page as its tab does; an edition whose bar hides the tab still holds the button, so
// it is clicked without the mouse.
Step OpenMaintenancePage(PageButton tab, int index)
{
    return {"open page", 5000, [tab, index](MainFrame* window) {
                QPushButton* button = window->ToolBar()->Button(tab);
                if (!button->isChecked()) {
                    if (button->isVisible()) {
                        QTest::mouseClick(button, Qt::LeftButton);
                    } else {
                        button->click();
                    }
                }
                return window->PageStack()->currentIndex() == index;
            }};
}

std::vector<Step> RenameSteps()
{
    const int index = MainFrame::ChangeDeviceIndex;
    return {
        OpenMaintenancePage(PageButton::ChangeDevice, index), CheckAllRows(index),
        Do("rename the devices",
           [](MainFrame* window) {
               auto* page = static_cast<ChangeDevice*>(window->Page(MainFrame::ChangeDeviceIndex));
               Ui_ChangeDevice* ui = page->Form();
               ui->m_pEditUserName->setText(QStringLiteral("admin"));
               ui->m_pEditPassWord->setText(Env("KQ_E2E_PASSWORD"));
               ui->m_pCheckDeviceName->setChecked(true);
               ui->m_pEditDeviceName->setText(QString::fromLatin1(kE2eNewName));
               // A type typed under an unticked box must not reach the devices.
               ui->m_pCheckDeviceType->setChecked(false);
               ui->m_pEditDeviceType->setText(QStringLiteral("IPC-NOT-SENT"));
               QTest::mouseClick(ui->m_pBtnChange, Qt::LeftButton);
           }),
        WaitForBatchEnd("rename", index), Screenshot("rename", PageButton::ChangeDevice, index)};
}

std::vector<Step> RebootSteps()
{
    const int index = MainFrame::RebootIndex;
    return {OpenMaintenancePage(PageButton::RebootDevice, index), CheckAllRows(index),
            Do("reboot the devices",
               [](MainFrame* window) {
                   auto* page = static_cast<RebootDevice*>(window->Page(MainFrame::RebootIndex));
                   page->Form()->m_pEditUser->setText(QStringLiteral("admin"));
                   page->Form()->m_pEditPwd->setText(Env("KQ_E2E_PASSWORD"));
                   QTest::mouseClick(page->Form()->m_pBtnReboot, Qt::LeftButton);
               }),
            WaitForBatchEnd("reboot", index),
            Screenshot("reboot", PageButton::RebootDevice, index)};
}

std::vector<Step> DeveloperSteps()
{
    const int index = MainFrame::DeveloperIndex;
    return {OpenMaintenancePage(PageButton::DeveloperPage, index), CheckAllRows(index),
            Do("query the developer switches",
               [](MainFrame* window) {
                   auto* page =
                       static_cast<DeveloperPage*>(window->Page(MainFrame::DeveloperIndex));
                   page->Form()->m_pEditUsername->setText(QStringLiteral("admin"));
                   page->Form()->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
                   QTest::mouseClick(page->Form()->m_pBtnQuery, Qt::LeftButton);
               }),
            WaitForBatchEnd("developer query", index),
            Screenshot("developer", PageButton::DeveloperPage, index)};
}

std::vector<Step> MaintenanceSteps()
{
    std::vector<Step> steps = {WaitForRows()};
    for (const auto& pageSteps : {RenameSteps(), RebootSteps(), DeveloperSteps()}) {
        steps.insert(steps.end(), pageSteps.begin(), pageSteps.end());
    }
    // The restore-defaults page is shown, not run (a reset needs the chooser); the initialise
    // page is opened only: this edition's devices never wait for a first password, so its
    // table has no columns to read back.
    const std::vector<Step> shown = {
        OpenMaintenancePage(PageButton::RecoveryDevice, MainFrame::RecoveryIndex),
        Screenshot("restore_defaults", PageButton::RecoveryDevice, MainFrame::RecoveryIndex),
        OpenMaintenancePage(PageButton::InitialDevice, MainFrame::InitialIndex)};
    steps.insert(steps.end(), shown.begin(), shown.end());
    return steps;
}

// The spreadsheet export page: every row checked and exported through the save dialog, whose
// answer is the file the test names; the page waits for its writer and leaves busy mode.
std::vector<Step> ExportSteps()
{
    const int index = MainFrame::ExportExcelIndex;
    return {WaitForRows(),
            OpenPage(PageButton::ExportExcel, index),
            CheckAllRows(index),
            Do("export the checked rows",
               [](MainFrame* window) {
                   SetExportFileChooser(
                       [](const QString& caption, const QString& proposed, const QString& filter) {
                           g_seen.exportAsked << caption << proposed << filter;
                           return Env("KQ_E2E_EXPORT_FILE");
                       });
                   auto* button = window->Page(MainFrame::ExportExcelIndex)
                                      ->findChild<QPushButton*>(QStringLiteral("m_pBtnExcel"));
                   QTest::mouseClick(button, Qt::LeftButton);
               }),
            {"export end", kBatchLimitMs,
             [](MainFrame* window) {
                 auto* page = static_cast<ExportExcel*>(window->Page(MainFrame::ExportExcelIndex));
                 return !page->IsBusy() && page->ExportFuture().isFinished();
             }},
            WaitForBatchEnd("export", index),
            Do("check the page is usable",
               [](MainFrame* window) {
                   QWidget* page = window->Page(MainFrame::ExportExcelIndex);
                   const auto* button =
                       page->findChild<QPushButton*>(QStringLiteral("m_pBtnExcel"));
                   g_seen.exportedText = KQAppSetting::GetText(121);
                   g_seen.exportIdleAgain =
                       button->isEnabled() && window->ToolBar()->isEnabled() &&
                       window->ToolBar()->Button(PageButton::Search)->isEnabled() &&
                       window->ToolBar()->Button(PageButton::ExportExcel)->isEnabled();
               }),
            Screenshot("export", PageButton::ExportExcel, index),
            Do("close the window", [](MainFrame* window) { window->close(); })};
}

// ---- The restore-defaults chooser on edition 34 ----
// With KQ_E2E_SCENARIO=chooser_34: the chooser of each group set shown over the window and read
// back from a screenshot.

// How many pixels of the region stand apart from its commonest colour: a box's indicator and
// text on whatever background the edition gives the dialog.
int InkAgainstBackground(const QImage& shot, const QRect& region)
{
    const QRgb background = kq_test::CommonestColour(shot, region);
    int ink = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            const int distance = std::abs(qRed(pixel) - qRed(background)) +
                                 std::abs(qGreen(pixel) - qGreen(background)) +
                                 std::abs(qBlue(pixel) - qBlue(background));
            ink += distance > 90 ? 1 : 0;
        }
    }
    return ink;
}

// The colour at a widget's point of the shot is near `expected`.
QStringList CheckColourAt(const QImage& shot, QPoint point, QColor expected, const QString& what)
{
    if (!shot.rect().contains(point)) {
        return {QStringLiteral("%1 lies outside the screenshot").arg(what)};
    }
    const QColor seen = shot.pixelColor(point);
    const int distance = std::abs(seen.red() - expected.red()) +
                         std::abs(seen.green() - expected.green()) +
                         std::abs(seen.blue() - expected.blue());
    if (distance > 30) {
        return {QStringLiteral("%1 is %2, not %3").arg(what, seen.name(), expected.name())};
    }
    return {};
}

// Shows the chooser of one group set over the window, takes a screenshot and reads it back:
// every box of the shown set drawn and its text readable on the dialog, none of the other set
// shown, the edition's dark dialog and buttons.
Step ChooserShot(int kind, const QString& name)
{
    auto chooser = std::make_shared<QPointer<DefaultSelection>>();
    auto since = std::make_shared<QElapsedTimer>();
    return {
        "chooser " + name, 5000, [chooser, since, kind, name](MainFrame* window) {
            if (chooser->isNull()) {
                *chooser = new DefaultSelection(window, kind);
                (*chooser)->show();
                since->start();
                return false;
            }
            if (since->elapsed() < 300) {
                return false;
            }
            DefaultSelection* dialog = chooser->data();
            Ui_DefaultSelection* ui = dialog->Form();
            const QList<QCheckBox*> media{
                ui->m_cAll,    ui->m_cDisplay, ui->m_cRecord,  ui->m_cAdvanced, ui->m_cIntelligent,
                ui->m_cDevice, ui->m_cSystem,  ui->m_cPairing, ui->m_cAlarm,    ui->m_cNetwork};
            const QList<QCheckBox*> http{ui->m_cHttpAll,     ui->m_cHttpChannel, ui->m_cHttpRecord,
                                         ui->m_cHttpEvent,   ui->m_cHttpAlarm,   ui->m_cHttpAI,
                                         ui->m_cHttpNetwork, ui->m_cHttpDevice,  ui->m_cHttpSystem};
            const QList<QCheckBox*>& shown = kind == DefaultSelection::HttpGroups ? http : media;
            const QList<QCheckBox*>& hidden = kind == DefaultSelection::HttpGroups ? media : http;
            const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
            const QString path = dir + QStringLiteral("/chooser_%1.png").arg(name);
            QStringList faults;
            const QImage shot = kq_test::GrabScreenToFile(path, &faults);
            if (!shot.isNull()) {
                const QPoint origin = kq_test::ScreenOrigin();
                for (QCheckBox* box : shown) {
                    const QRect region(kq_test::InShot(box, QPoint(0, 0), origin), box->size());
                    if (!box->isVisible()) {
                        faults << box->objectName() + QStringLiteral(" is not shown");
                    } else if (!shot.rect().contains(region)) {
                        faults << box->objectName() + QStringLiteral(" lies outside the shot");
                    } else if (InkAgainstBackground(shot, region) < 20) {
                        faults << box->objectName() + QStringLiteral(" is blank");
                    } else {
                        const QRect text = kq_test::ButtonTextRect(box);
                        faults << kq_test::CheckReadableTextIn(
                            shot, QRect(kq_test::InShot(box, text.topLeft(), origin), text.size()),
                            box->objectName());
                    }
                }
                for (QCheckBox* box : hidden) {
                    if (box->isVisible()) {
                        faults << box->objectName() + QStringLiteral(" of the other set is shown");
                    }
                }
                faults << kq_test::CheckReadableTextIn(
                    shot,
                    QRect(kq_test::InShot(ui->m_lTip, QPoint(0, 0), origin), ui->m_lTip->size()),
                    QStringLiteral("the hint"));
                faults << CheckColourAt(shot, kq_test::InShot(dialog, QPoint(3, 3), origin),
                                        QColor(0x16, 0x1A, 0x1A),
                                        QStringLiteral("the chooser's background"));
                for (QPushButton* button : {ui->m_bConfirm, ui->m_bCancel}) {
                    if (button->objectName() != QLatin1String("QPushButtonDefault")) {
                        faults << QStringLiteral("a button is named %1").arg(button->objectName());
                    }
                    faults << CheckColourAt(shot, kq_test::InShot(button, QPoint(3, 3), origin),
                                            QColor(0x66, 0x14, 0x1E),
                                            QStringLiteral("the button %1").arg(button->text()));
                }
            }
            for (const QString& fault : faults) {
                g_seen.failures << QStringLiteral("chooser_%1.png: %2").arg(name, fault);
            }
            delete dialog;
            return true;
        }};
}

std::vector<Step> ChooserSteps()
{
    return {WaitForRows(),
            OpenMaintenancePage(PageButton::RecoveryDevice, MainFrame::RecoveryIndex),
            ChooserShot(DefaultSelection::MediaGroups, QStringLiteral("media")),
            ChooserShot(DefaultSelection::HttpGroups, QStringLiteral("http"))};
}

// ---- The initialise page on an edition with activation columns ----
// With KQ_E2E_SCENARIO=initialise_activation: the page lists only the devices that wait for
// their first password; its screenshot is read back (each listed row drawn, with its address
// and status at the same index as the model's).

QStringList g_initialShown;  // the initialise page's addresses in view order, once it lists them

std::vector<Step> InitialiseSteps()
{
    const int index = MainFrame::InitialIndex;
    return {
        WaitForRows(),
        OpenMaintenancePage(PageButton::InitialDevice, index),
        {"the waiting devices listed", kListLimitMs,
         [index](MainFrame* window) {
             QStringList shown;
             for (DeviceInfo* device : ViewDevices(static_cast<BatchPage*>(window->Page(index)))) {
                 shown << device->GetIP();
             }
             g_initialShown = shown;
             shown.sort();
             QStringList expected = Env("KQ_E2E_INITIAL_EXPECTED").split(',');
             expected.sort();
             return shown == expected;
         }},
        Do("look at the first password",
           [index](MainFrame* window) {
               // The user name is the edition's; the password is the user's to choose.
               Ui_InitialDevice* ui = static_cast<InitialDevice*>(window->Page(index))->Form();
               if (ui->m_pEditUserName->text() != KQAppSetting::Instance()->DefaultUser()) {
                   g_seen.failures << QStringLiteral("the initialise page's user is \"%1\"")
                                          .arg(ui->m_pEditUserName->text());
               }
               if (!ui->m_pEditPwd->text().isEmpty() || !ui->m_pEditConfirmPwd->text().isEmpty()) {
                   g_seen.failures << QStringLiteral("the initialise page starts with a password");
               }
           }),
        Screenshot("initialise", PageButton::InitialDevice, index)};
}

// ---- Edition 22: the time-server switch ----
// With KQ_E2E_SCENARIO=device_info_22 (edition 22, whose devices answer the multicast search and
// log in over the network SDK): every device's main stream is queried and its columns read
// through the model; then the device information page, which on this edition holds only the
// time-server switch with its own credentials, switches every device's time-server
// synchronisation on. The stand-in's devices must hold the switch afterwards.

// The header texts of the stream columns: resolution, frame rate, codec, bit rate.
constexpr int kTimeServerStreamLabels[] = {175, 176, 177, 181};
// Where the general settings block holds the time-server switch.
constexpr std::size_t kTimeServerSwitchOffset = 56;

struct TimeServerSeen
{
    // What the device information page showed when it opened.
    bool timeServerPageShown = false;
    bool networkFormShown = true;
    // Per row in view order: "address = resolution | frame rate | codec | bit rate".
    QStringList streamColumns;
    // Per row in view order: "address = 0/1", the switch as the stand-in's device holds it,
    // before the switch and after it.
    QStringList switchBefore;
    QStringList switchAfter;
};

TimeServerSeen g_timeServer;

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

Step NoteTimeServerSwitches(QStringList* into)
{
    return Do("note the time-server switches", [into](MainFrame* window) {
        auto* page = static_cast<BatchPage*>(window->Page(MainFrame::DeviceInfoIndex));
        for (DeviceInfo* device : ViewDevices(page)) {
            *into << device->GetIP() + QStringLiteral(" = ") + TimeServerSwitch(device->GetIP());
        }
    });
}

std::vector<Step> TimeServer22Steps()
{
    const int streamIndex = MainFrame::StreamConfigIndex;
    const int index = MainFrame::DeviceInfoIndex;
    return {
        WaitForRows(),
        OpenPage(PageButton::StreamConfig, streamIndex),
        CheckAllRows(streamIndex),
        Do("query the streams",
           [](MainFrame* window) {
               auto* page =
                   static_cast<StreamConfigFrame*>(window->Page(MainFrame::StreamConfigIndex));
               page->Form()->m_pEditPassword->setText(Env("KQ_E2E_PASSWORD"));
               QTest::mouseClick(page->Form()->m_pBtnQuery, Qt::LeftButton);
           }),
        WaitForBatchEnd("stream query", streamIndex),
        Do("read the stream columns",
           [](MainFrame* window) {
               auto* page = static_cast<BatchPage*>(window->Page(MainFrame::StreamConfigIndex));
               QAbstractItemModel* shown = page->View()->model();
               for (int row = 0; row < shown->rowCount(); ++row) {
                   QStringList texts;
                   for (int label : kTimeServerStreamLabels) {
                       const int column = page->Model()->LabelNumbers().indexOf(label);
                       texts << (column < 0 ? QString()
                                            : shown->index(row, column).data().toString());
                   }
                   g_timeServer.streamColumns << shown->index(row, 1).data().toString() +
                                                     QStringLiteral(" = ") +
                                                     texts.join(QStringLiteral(" | "));
               }
           }),
        Screenshot("stream_22", PageButton::StreamConfig, streamIndex),
        OpenPage(PageButton::DeviceInfo, index),
        Do("look at the page",
           [](MainFrame* window) {
               auto* page = static_cast<DeviceInfoFrame*>(window->Page(MainFrame::DeviceInfoIndex));
               Ui_DeviceInfoFrame* ui = page->Form();
               g_timeServer.timeServerPageShown = ui->m_pStackWidget->currentWidget() == ui->page &&
                                                  ui->m_pBtnEnableNTP->isVisible() &&
                                                  ui->m_pEditPassword_2->isVisible();
               g_timeServer.networkFormShown =
                   ui->m_pBtnModify->isVisible() || ui->m_pEditStartIP->isVisible();
           }),
        CheckAllRows(index),
        NoteTimeServerSwitches(&g_timeServer.switchBefore),
        Do("switch the time server on",
           [](MainFrame* window) {
               auto* page = static_cast<DeviceInfoFrame*>(window->Page(MainFrame::DeviceInfoIndex));
               Ui_DeviceInfoFrame* ui = page->Form();
               // Typed into this page's own credentials; the hidden network form keeps the
               // edition's default password, which the devices refuse.
               ui->m_pEditUser_2->clear();
               QTest::keyClicks(ui->m_pEditUser_2, QStringLiteral("admin"));
               ui->m_pEditPassword_2->clear();
               QTest::keyClicks(ui->m_pEditPassword_2, Env("KQ_E2E_PASSWORD"));
               QTest::mouseClick(ui->m_pBtnEnableNTP, Qt::LeftButton);
           }),
        WaitForBatchEnd("time server", index),
        NoteTimeServerSwitches(&g_timeServer.switchAfter),
        Screenshot("time_server_22", PageButton::DeviceInfo, index),
        Do("close the window", [](MainFrame* window) { window->close(); })};
}

// Edition 22: the streams were read in every row, the page opened on its time-server switch
// without the network form, and every device took the switch.
void CheckTimeServer22()
{
    ASSERT_EQ(g_seen.batches,
              (QStringList{QStringLiteral("stream query"), QStringLiteral("time server")}));
    QList<int> queried;
    QList<int> done;
    QStringList off;
    QStringList on;
    for (const QString& address : g_expected) {
        queried << StatusQueryDone;
        done << StatusDone;
        off << address + QStringLiteral(" = 0");
        on << address + QStringLiteral(" = 1");
    }
    EXPECT_EQ(g_seen.statuses.at(0), queried) << "the stream query";
    EXPECT_EQ(g_seen.statuses.at(1), done) << "the time-server switch";
    EXPECT_TRUE(g_timeServer.timeServerPageShown);
    EXPECT_FALSE(g_timeServer.networkFormShown);
    const auto text = [](const QStringList& lines) { return lines.join(", ").toStdString(); };
    EXPECT_EQ(text(g_timeServer.switchBefore), text(off));
    EXPECT_EQ(text(g_timeServer.switchAfter), text(on));
    ASSERT_EQ(g_timeServer.streamColumns.size(), g_expected.size());
    for (int row = 0; row < g_expected.size(); ++row) {
        const QString& line = g_timeServer.streamColumns.at(row);
        EXPECT_TRUE(line.startsWith(g_expected.at(row) + QStringLiteral(" = ")))
            << qPrintable(line);
        bool empty = false;
        for (const QString& column : line.section(QStringLiteral(" = "), 1).split('|')) {
            empty = empty || column.trimmed().isEmpty();
        }
        EXPECT_FALSE(empty) << "a stream column stays empty: " << qPrintable(line);
        std::printf("stream columns: %s\n", qPrintable(line));
    }
    for (const QString& line : g_timeServer.switchAfter) {
        std::printf("time server: %s\n", qPrintable(line));
    }
    for (int i = 0; i < g_seen.batches.size(); ++i) {
        std::printf("%s status texts: %s\n", qPrintable(g_seen.batches.at(i)),
                    qPrintable(g_seen.statusTexts.at(i)));
    }
}

void StartScript()
{
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("close_upgrade")) {
        new Script(CloseDuringUpgradeSteps(), &g_seen.failures, false);
    } else if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("range_search")) {
        new Script(RangeSearchSteps(), &g_seen.failures, false);
    } else if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("maintenance")) {
        new Script(MaintenanceSteps(), &g_seen.failures, false);
    } else if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("export")) {
        new Script(ExportSteps(), &g_seen.failures, false);
    } else if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("chooser_34")) {
        new Script(ChooserSteps(), &g_seen.failures, false);
    } else if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("initialise_activation")) {
        new Script(InitialiseSteps(), &g_seen.failures, false);
    } else if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("device_info_22")) {
        new Script(TimeServer22Steps(), &g_seen.failures, false);
    } else {
        new Script(PageStepsWithStreamColumnsAndArrangements(), &g_seen.failures, false);
    }
}
Q_COREAPP_STARTUP_FUNCTION(StartScript)

}  // namespace

TEST(EndToEnd, BatchPages)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    g_expected = qEnvironmentVariable("KQ_E2E_EXPECTED").split(',', Qt::SkipEmptyParts);
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    g_firmware = appData.filePath(QStringLiteral("camera.sw"));
    {
        QFile firmware(g_firmware);
        ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
        firmware.write(QByteArray(256 * 1024, '\x5A'));
    }
    KQAppSetting::Instance()->SetProgramFolder(programDir);
    if (const int delay = qEnvironmentVariableIntValue("KQ_E2E_KQNET_UPGRADE_DELAY_MS");
        delay > 0) {
        kqnet_testing::SetDelay("KQNetStartRemoteUpgrade", std::chrono::milliseconds(delay));
    }

    if (qEnvironmentVariable("KQ_E2E_SCENARIO").isEmpty()) {
        GiveStandInDevicesOwnStreams();
    }

    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);
    const bool poolEnded = WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30));

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(poolEnded);
    EXPECT_TRUE(g_seen.windowShown);
    EXPECT_TRUE(g_seen.failures.isEmpty()) << g_seen.failures.join("; ").toStdString();
    EXPECT_EQ(g_seen.rows, g_expected);
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("close_upgrade")) {
        // The window really went while devices were in work.
        EXPECT_GT(g_seen.inWorkAtClose, 0);
        std::printf("devices in work when the window closed: %d\n", g_seen.inWorkAtClose);
        return;
    }
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("range_search")) {
        // Only the devices inside the typed range, sorted by address.
        EXPECT_EQ(g_rangeShown,
                  qEnvironmentVariable("KQ_E2E_RANGE_EXPECTED").split(',', Qt::SkipEmptyParts));
        std::printf("range search found: %s\n", qPrintable(g_rangeShown.join(',')));
        return;
    }
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("maintenance")) {
        ASSERT_EQ(g_seen.batches, (QStringList{QStringLiteral("rename"), QStringLiteral("reboot"),
                                               QStringLiteral("developer query")}));
        const auto every = [](int status) {
            QList<int> all;
            for (int i = 0; i < g_expected.size(); ++i) {
                all << status;
            }
            return all;
        };
        EXPECT_EQ(g_seen.statuses.at(0), every(StatusRenamed)) << "the rename";
        EXPECT_EQ(g_seen.statuses.at(1), every(StatusRebooting)) << "the reboot";
        EXPECT_EQ(g_seen.statuses.at(2), every(StatusDeveloperRead)) << "the developer query";
        for (int i = 0; i < g_seen.batches.size(); ++i) {
            std::printf("%s status texts: %s\n", qPrintable(g_seen.batches.at(i)),
                        qPrintable(g_seen.statusTexts.at(i)));
        }
        return;
    }
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("chooser_34")) {
        return;
    }
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("initialise_activation")) {
        std::printf("initialise lists: %s\n", qPrintable(g_initialShown.join(',')));
        return;
    }
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("export")) {
        // One save dialog, for a workbook; the page and the tool bar usable afterwards.
        ASSERT_EQ(g_seen.exportAsked.size(), 3);
        EXPECT_TRUE(g_seen.exportAsked.at(2).contains(QStringLiteral("*.xlsx")))
            << g_seen.exportAsked.at(2).toStdString();
        EXPECT_TRUE(g_seen.exportIdleAgain);
        ASSERT_EQ(g_seen.batches, QStringList{QStringLiteral("export")});
        QList<int> exported;
        QStringList texts;
        for (int i = 0; i < g_expected.size(); ++i) {
            exported << StatusExported;
            texts << g_seen.exportedText;
        }
        EXPECT_EQ(g_seen.statuses.at(0), exported);
        EXPECT_FALSE(texts.first().isEmpty());
        EXPECT_EQ(g_seen.statusTexts.at(0), texts.join(QStringLiteral(" / ")));
        std::printf("export status texts: %s\n", qPrintable(g_seen.statusTexts.at(0)));
        return;
    }
    if (qEnvironmentVariable("KQ_E2E_SCENARIO") == QLatin1String("device_info_22")) {
        CheckTimeServer22();
        return;
    }
    ASSERT_EQ(g_seen.batches,
              (QStringList{QStringLiteral("upgrade"), QStringLiteral("password"),
                           QStringLiteral("password again"), QStringLiteral("stream query"),
                           QStringLiteral("stream set"), QStringLiteral("osd set"),
                           QStringLiteral("network")}));
    QList<int> done;
    for (int i = 0; i < g_expected.size(); ++i) {
        done << StatusDone;
    }
    for (int status : g_seen.statuses.at(0)) {
        EXPECT_NE(status, StatusNone);
    }
    EXPECT_EQ(g_seen.statuses.at(1), done);
    EXPECT_EQ(g_seen.statuses.at(2), done) << "the later login with the new password";
    QList<int> queried;
    for (int i = 0; i < g_expected.size(); ++i) {
        queried << StatusQueryDone;
    }
    EXPECT_EQ(g_seen.statuses.at(3), queried) << "the stream query";
    EXPECT_EQ(g_seen.statuses.at(4), done) << "the stream set";
    EXPECT_EQ(g_seen.statuses.at(5), done) << "the OSD set";
    // A device may refuse the change (KQ_E2E_NETWORK_REFUSES names it): the batch still ends,
    // and its row shows the refusal and keeps its address.
    const QString refusing = Env("KQ_E2E_NETWORK_REFUSES");
    QList<int> changed;
    QStringList changedTexts;
    for (const QString& address : g_expected) {
        changed << (address == refusing ? StatusFailed : StatusDone);
        changedTexts << (address == refusing ? g_seen.failedText : g_seen.doneText);
    }
    EXPECT_EQ(g_seen.statuses.at(6), changed) << "the network change";
    EXPECT_FALSE(g_seen.doneText.isEmpty());
    EXPECT_NE(g_seen.doneText, g_seen.failedText);
    EXPECT_EQ(g_seen.networkStatusShown.join(" / ").toStdString(),
              changedTexts.join(" / ").toStdString())
        << "the network change's rows";
    // The rows got the addresses stepped from the start in the order they are shown; the network
    // SDK road shows the new ones at once, the HTTP road keeps the found ones until a search.
    const QStringList stepped = SteppedAddresses(kNetworkStart, g_expected.size());
    EXPECT_EQ(g_seen.networkGiven, stepped);
    const bool sdkRoad = !kqnet_testing::CallsTo("KQNetSetNewDevInfoEx").empty();
    QStringList shownAfter = sdkRoad ? stepped : g_expected;
    if (sdkRoad && g_expected.contains(refusing)) {
        shownAfter[g_expected.indexOf(refusing)] = refusing;
    }
    EXPECT_EQ(g_seen.networkShown, shownAfter);
    for (int i = 0; i < g_seen.batches.size(); ++i) {
        std::printf("%s status texts: %s\n", qPrintable(g_seen.batches.at(i)),
                    qPrintable(g_seen.statusTexts.at(i)));
    }
    CheckStreamColumnsAndArrangements();
}
