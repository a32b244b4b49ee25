// The restore-defaults page and its group chooser: the chooser's boxes, radios and buttons as a
// table of clicks and the flags they leave; its texts readable on each edition's background;
// which chooser each edition and protocol shows and what every queued device receives; and
// whole resets through the chooser against the simulated HTTP device (which verifies the
// authentication block) and the network SDK stand-in.

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/recovery/DefaultSelection.h"
#include "pages/recovery/DefaultSelectionForm.h"
#include "pages/recovery/RecoveryDevice.h"
#include "resources/UnitLocatorResources.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QtTest>

#include <json/value.h>

using kq_test::PageRig;
using kq_test::TickUntilIdle;

namespace {

// One hour in milliseconds, handed to SetIdlePeriod so no idle period runs out while work is
// pending.
constexpr int kNeverElapses = 3600 * 1000;
constexpr const char* kLogin = "R3setS3cr3t";

// Fills the HTTP settings of each simulated device. The index is unused, so every device gets the
// same password, kLogin, which the tests type into the page.
void FillHttp(int i, Json::Value& http)
{
    http["password"] = kLogin;
}

// Two simulated HTTP devices built from these prefixes, each filled by FillHttp.
const kq_test::SimDevices kSims{"rs", "127.0.3.", "00:11:22:33:55:0", 2, FillHttp};

// Runs the user's steps on the chooser: clicks on the named boxes, radios and buttons, then
// "escape" (the Escape key) or "close" (the window's close button) where a step says so.
void Drive(QDialog* dialog, const QStringList& steps)
{
    // Steps run in order. An unknown name fails through QVERIFY2, which returns from Drive only,
    // so the rest of that call's steps are skipped while the failure is still recorded.
    for (const QString& step : steps) {
        if (step == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (step == QLatin1String("close")) {
            dialog->close();
        } else {
            // Looks the step up by object name among the dialog's children.
            auto* button = dialog->findChild<QAbstractButton*>(step);
            // Edition 34 names both buttons alike for its style sheet.
            if (auto* chooser = qobject_cast<DefaultSelection*>(dialog)) {
                if (step == QLatin1String("m_bConfirm")) {
                    button = chooser->Form()->m_bConfirm;
                } else if (step == QLatin1String("m_bCancel")) {
                    button = chooser->Form()->m_bCancel;
                }
            }
            QVERIFY2(button, qPrintable(step));
            // As a mouse would: a hidden or disabled box takes no click.
            if (button->isVisible() && button->isEnabled()) {
                // Because hidden boxes are not clicked, a row can name the other set's boxes and
                // see them ignored.
                button->click();
            }
        }
    }
}

// Turns a comma list of indices into count flags; for example, Flags("0,9", 11) is true at 0 and 9
// and false elsewhere. An empty list, or indices at or past count, leave every flag false.
QList<bool> Flags(const QString& ones, int count)
{
    QList<bool> flags;
    for (int i = 0; i < count; ++i) {
        flags << ones.split(',', Qt::SkipEmptyParts).contains(QString::number(i));
    }
    return flags;
}

// Copies a fixed array of flags into a QList so QCOMPARE can compare and print both sides.
template <std::size_t N>
QList<bool> ToList(const std::array<bool, N>& flags)
{
    return QList<bool>(flags.begin(), flags.end());
}

}  // namespace

class RecoveryDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void chooserClicks_data();
    void chooserClicks();
    void chooserForm_data();
    void chooserForm();
    void chooserTextReadable_data();
    void chooserTextReadable();
    void pageForm_data();
    void pageForm();
    void flagsPerEditionAndProtocol_data();
    void flagsPerEditionAndProtocol();
    void refusedOrCancelledQueueNothing_data();
    void refusedOrCancelledQueueNothing();
    void resetOnSimulatedDevices();
    void resetOnNetworkSdkDevices();

private:
    std::unique_ptr<PageRig> m_rig;
};

void RecoveryDeviceTest::initTestCase()
{
    // Every test needs the simulator; if it is not running, the whole case fails with its error
    // text.
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
}

void RecoveryDeviceTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    // Waits until every pool thread is idle and every LAN device has no work left, so no task
    // outlives the page that the rig destroys.
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
    }
    m_rig.reset();
    kqnet_testing::Reset();
    // A failed simulator reset fails the test that has just run.
    QVERIFY(kSims.Simulator().Reset());
}

void RecoveryDeviceTest::chooserClicks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("radiosShown");  // before the last step
    QTest::addColumn<int>("result");        // exec's result
    QTest::addColumn<bool>("confirmed");
    // Media: display 0, record 1, advanced 2, intelligent 3, network 4, device 5, system 6,
    // except network 7, pairing 8, alarm 9, all network 10.
    QTest::addColumn<QString>("flags");
    // Each row gives the chooser kind (0 media, 1 HTTP), the clicks, whether both radios are shown
    // and enabled before the last step, exec's result, IsConfirmed, and the flag indices set
    // afterwards.
    const int ok = QDialog::Accepted;
    const int no = QDialog::Rejected;
    const QString confirm = "m_bConfirm";
    QTest::newRow("media display and alarm")
        << 0 << QStringList{"m_cDisplay", "m_cAlarm", confirm} << false << ok << true << "0,9";
    QTest::newRow("media each group")
        << 0
        << QStringList{"m_cDisplay", "m_cRecord",  "m_cAdvanced", "m_cIntelligent", "m_cDevice",
                       "m_cSystem",  "m_cPairing", "m_cAlarm",    confirm}
        << false << ok << true << "0,1,2,3,5,6,8,9";
    QTest::newRow("media network without a radio")
        << 0 << QStringList{"m_cNetwork", confirm} << true << ok << true << "4";
    // The two radios exclude each other, so in the next row choosing all clears except and leaves
    // 4 and 10.
    QTest::newRow("media network, except")
        << 0 << QStringList{"m_cNetwork", "m_rExceptNetwork", confirm} << true << ok << true
        << "4,7";
    QTest::newRow("media network, except then all")
        << 0 << QStringList{"m_cNetwork", "m_rExceptNetwork", "m_rAll", confirm} << true << ok
        << true << "4,10";
    // Unchecking network hides the radios and clears whichever was chosen, leaving no flag;
    // checking network again shows the radios with neither chosen.
    QTest::newRow("media network off clears the radio")
        << 0 << QStringList{"m_cNetwork", "m_rAll", "m_cNetwork", confirm} << false << ok << true
        << "";
    QTest::newRow("media network off and on again chooses no radio")
        << 0 << QStringList{"m_cNetwork", "m_rAll", "m_cNetwork", "m_cNetwork", confirm} << true
        << ok << true << "4";
    // Select all checks every group box (0 to 6, 8 and 9) and shows the radios; flags 7 and 10
    // come only from a radio.
    QTest::newRow("media select all")
        << 0 << QStringList{"m_cAll", confirm} << true << ok << true << "0,1,2,3,4,5,6,8,9";
    QTest::newRow("media select all, all radio") << 0 << QStringList{"m_cAll", "m_rAll", confirm}
                                                 << true << ok << true << "0,1,2,3,4,5,6,8,9,10";
    // Unchecking select all clears every box, along with the radio picked in between.
    QTest::newRow("media select all on and off")
        << 0 << QStringList{"m_cAll", "m_rExceptNetwork", "m_cAll", confirm} << false << ok << true
        << "";
    // The other set's boxes are hidden, so Drive does not click them and no flag is set.
    QTest::newRow("media set ignores the http boxes")
        << 0 << QStringList{"m_cHttpChannel", "m_cHttpAll", confirm} << false << ok << true << "";
    // Cancel ends exec with Accepted, yet it leaves IsConfirmed false and every flag clear; Escape
    // and close give Rejected.
    QTest::newRow("media cancel") << 0 << QStringList{"m_cDisplay", "m_cNetwork", "m_bCancel"}
                                  << true << ok << false << "";
    QTest::newRow("media escape") << 0 << QStringList{"m_cDisplay", "escape"} << false << no
                                  << false << "";
    QTest::newRow("media close") << 0 << QStringList{"m_cDisplay", "close"} << false << no << false
                                 << "";
    // HTTP: channel 0, record 1, alarm 2, network 3, device 4, system 5, AI 6, event 7,
    // except network 8, all network 9.
    QTest::newRow("http each group")
        << 1 << QStringList{"m_cHttpChannel", "m_cHttpRecord", "m_cHttpEvent",  "m_cHttpAlarm",
                            "m_cHttpAI",      "m_cHttpDevice", "m_cHttpSystem", confirm}
        << false << ok << true << "0,1,2,4,5,6,7";
    QTest::newRow("http network without a radio")
        << 1 << QStringList{"m_cHttpNetwork", confirm} << true << ok << true << "3";
    QTest::newRow("http network, except")
        << 1 << QStringList{"m_cHttpNetwork", "m_rExceptNetwork", confirm} << true << ok << true
        << "3,8";
    QTest::newRow("http network, all")
        << 1 << QStringList{"m_cHttpNetwork", "m_rAll", confirm} << true << ok << true << "3,9";
    QTest::newRow("http network off clears the except radio")
        << 1 << QStringList{"m_cHttpNetwork", "m_rExceptNetwork", "m_cHttpNetwork", confirm}
        << false << ok << true << "";
    // HTTP select all sets 0 to 7, including network, and adds no radio flag until a radio is
    // chosen.
    QTest::newRow("http select all")
        << 1 << QStringList{"m_cHttpAll", confirm} << true << ok << true << "0,1,2,3,4,5,6,7";
    QTest::newRow("http select all, except")
        << 1 << QStringList{"m_cHttpAll", "m_rExceptNetwork", confirm} << true << ok << true
        << "0,1,2,3,4,5,6,7,8";
    QTest::newRow("http set ignores the media boxes")
        << 1 << QStringList{"m_cDisplay", "m_cAll", confirm} << false << ok << true << "";
    QTest::newRow("http cancel") << 1 << QStringList{"m_cHttpChannel", "m_bCancel"} << false << ok
                                 << false << "";
    QTest::newRow("http escape") << 1 << QStringList{"m_cHttpNetwork", "escape"} << true << no
                                 << false << "";
    QTest::newRow("http close") << 1 << QStringList{"m_cHttpNetwork", "m_rAll", "close"} << true
                                << no << false << "";
}

void RecoveryDeviceTest::chooserClicks()
{
    QFETCH(int, kind);
    QFETCH(QStringList, steps);
    QFETCH(bool, radiosShown);
    QFETCH(int, result);
    QFETCH(bool, confirmed);
    QFETCH(QString, flags);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    // The chooser kind comes from the row; it is deleted at the end rather than left to its
    // parent.
    auto* chooser = new DefaultSelection(m_rig->Window(), kind);
    bool shownBeforeLast = false;
    // Runs once the chooser goes modal inside exec. It drives every step but the last, notes
    // whether both radios are then shown and enabled, and takes the last step, which must end the
    // dialog for exec to return.
    kq_test::ModalAnswer answer([&](QWidget* dialog) {
        QCOMPARE(dialog, static_cast<QWidget*>(chooser));
        // No radio is offered until the network box is checked.
        QVERIFY(!chooser->Form()->m_rAll->isVisible());
        Drive(chooser, steps.mid(0, steps.size() - 1));
        Ui_DefaultSelection* ui = chooser->Form();
        shownBeforeLast = ui->m_rAll->isVisible() && ui->m_rExceptNetwork->isVisible() &&
                          ui->m_rAll->isEnabled() && ui->m_rExceptNetwork->isEnabled();
        Drive(chooser, steps.mid(steps.size() - 1));
    });
    QCOMPARE(chooser->exec(), result);
    QVERIFY(answer.Answered());
    QCOMPARE(shownBeforeLast, radiosShown);
    QCOMPARE(chooser->IsConfirmed(), confirmed);
    // Only the driven kind's flags may be set; the other set stays all false.
    if (kind == DefaultSelection::MediaGroups) {
        QCOMPARE(ToList(chooser->Media()), Flags(flags, DefaultSelection::MediaFlagCount));
        QCOMPARE(ToList(chooser->Http()), Flags("", DefaultSelection::HttpFlagCount));
    } else {
        QCOMPARE(ToList(chooser->Http()), Flags(flags, DefaultSelection::HttpFlagCount));
        QCOMPARE(ToList(chooser->Media()), Flags("", DefaultSelection::MediaFlagCount));
    }
    delete chooser;
}

void RecoveryDeviceTest::chooserForm_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("kind");
    QTest::newRow("media") << 0 << 0;
    QTest::newRow("http") << 0 << 1;
    QTest::newRow("34 media") << 34 << 0;
    QTest::newRow("34 http") << 34 << 1;
}

void RecoveryDeviceTest::chooserForm()
{
    QFETCH(int, edition);
    QFETCH(int, kind);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    // The chooser is shown and exposed, so isVisible reflects what a user sees.
    DefaultSelection chooser(m_rig->Window(), kind);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    Ui_DefaultSelection* ui = chooser.Form();
    QCOMPARE(chooser.objectName(), QStringLiteral("DefaultSelection"));
    QCOMPARE(chooser.windowTitle(), QStringLiteral("T221"));
    QCOMPARE(ui->m_lTip->text(), QStringLiteral("T220"));
    QVERIFY(!(chooser.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Each box with the number of its text key and the set it belongs to; only the boxes of the
    // chosen kind are visible and enabled, and none starts checked.
    const struct
    {
        QCheckBox* box;
        int text;
        bool http;
    } boxes[] = {
        {ui->m_cAll, 235, false},       {ui->m_cAdvanced, 209, false},
        {ui->m_cAlarm, 214, false},     {ui->m_cDevice, 211, false},
        {ui->m_cDisplay, 207, false},   {ui->m_cIntelligent, 210, false},
        {ui->m_cNetwork, 215, false},   {ui->m_cPairing, 213, false},
        {ui->m_cRecord, 208, false},    {ui->m_cSystem, 212, false},
        {ui->m_cHttpAll, 87, true},     {ui->m_cHttpChannel, 236, true},
        {ui->m_cHttpRecord, 71, true},  {ui->m_cHttpEvent, 194, true},
        {ui->m_cHttpAlarm, 67, true},   {ui->m_cHttpAI, 195, true},
        {ui->m_cHttpNetwork, 70, true}, {ui->m_cHttpDevice, 68, true},
        {ui->m_cHttpSystem, 72, true},
    };
    for (const auto& b : boxes) {
        QCOMPARE(b.box->text(), QStringLiteral("T%1").arg(b.text));
        const bool offered = b.http == (kind == DefaultSelection::HttpGroups);
        QCOMPARE(b.box->isVisible(), offered);
        QCOMPARE(b.box->isEnabled(), offered);
        QVERIFY(!b.box->isChecked());
    }
    QCOMPARE(ui->m_rExceptNetwork->text(), QStringLiteral("T218"));
    QCOMPARE(ui->m_rAll->text(), QStringLiteral("T219"));
    QCOMPARE(ui->m_bConfirm->text(), QStringLiteral("T216"));
    QCOMPARE(ui->m_bCancel->text(), QStringLiteral("T217"));
    // Checks the fixed size of the confirm button and the fixed places of the three layout
    // holders.
    QCOMPARE(ui->m_bConfirm->size(), QSize(80, 25));
    QCOMPARE(ui->verticalLayoutWidget_2->geometry(), QRect(180, 280, 231, 41));
    QCOMPARE(ui->verticalLayoutWidget_3->geometry(), QRect(80, 80, 93, 241));
    QCOMPARE(ui->verticalLayoutWidget->geometry(), QRect(180, 60, 91, 216));
    // Edition 34 renames both buttons and gives them and the dialog style sheets of their own;
    // other editions leave them empty.
    const bool dark = edition == 34;
    for (QPushButton* button : {ui->m_bConfirm, ui->m_bCancel}) {
        QCOMPARE(button->objectName() == QLatin1String("QPushButtonDefault"), dark);
        QCOMPARE(button->styleSheet(),
                 dark ? QStringLiteral("background-color:#66141E") : QString());
    }
    QCOMPARE(chooser.styleSheet(),
             dark ? QStringLiteral("background-color:#161A1A;color:#FFFFFF;") : QString());
}

void RecoveryDeviceTest::chooserTextReadable_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("selectAll");  // the select-all box clicked first, or empty
    QTest::newRow("media") << 0 << 0 << "";
    QTest::newRow("http, all chosen") << 0 << 1 << "m_cHttpAll";
    QTest::newRow("34 media") << 34 << 0 << "";
    QTest::newRow("34 http") << 34 << 1 << "";
    // The radios appear once the network group is chosen.
    QTest::newRow("34 media, all chosen") << 34 << 0 << "m_cAll";
    QTest::newRow("34 http, all chosen") << 34 << 1 << "m_cHttpAll";
}

// The chooser as the program draws it (its style sheet applied): every offered box and radio
// and the hint show text that stands out from what lies behind it, on the edition's dark
// dialog as on the plain one.
void RecoveryDeviceTest::chooserTextReadable()
{
    QFETCH(int, edition);
    QFETCH(int, kind);
    QFETCH(QString, selectAll);
    // Applies the program's own style sheet from its resources to the whole application; the scope
    // guard removes it when the test returns, on failure as well.
    InitUnitLocatorResources();
    QFile qss(QStringLiteral(":/qss/Resource/UnitLocator.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    DefaultSelection chooser(m_rig->Window(), kind);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    // Clicking select all checks every box and shows both radios, which adds their two texts.
    if (!selectAll.isEmpty()) {
        Drive(&chooser, {selectAll});
    }
    Ui_DefaultSelection* ui = chooser.Form();
    // Converted to RGB32 so every pixel check reads one format.
    const QImage shot = chooser.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    // Where each offered box and radio, and the hint, draw their text.
    QList<QPair<QString, QRect>> texts{
        {QStringLiteral("the hint"),
         QRect(ui->m_lTip->mapTo(&chooser, QPoint(0, 0)), ui->m_lTip->size())}};
    int checked = 0;
    // Push buttons are left out; only the boxes and radios visible within the chooser count.
    for (QAbstractButton* button : chooser.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QPushButton*>(button) || !button->isVisibleTo(&chooser)) {
            continue;
        }
        checked += button->isChecked() ? 1 : 0;
        const QRect text = kq_test::ButtonTextRect(button);
        texts.append(
            {button->objectName(), QRect(button->mapTo(&chooser, text.topLeft()), text.size())});
    }
    const int boxes = kind == DefaultSelection::MediaGroups ? 10 : 9;
    // For example, media with select all gives the hint, 10 boxes and 2 radios, 13 texts in all,
    // with the 10 boxes checked and no radio checked.
    QCOMPARE(texts.size(), 1 + boxes + (selectAll.isEmpty() ? 0 : 2));
    QCOMPARE(checked, selectAll.isEmpty() ? 0 : boxes);
    QStringList faults;
    // Every region is checked and the faults are gathered, so one run reports all unreadable texts
    // at once.
    for (const auto& [what, region] : texts) {
        faults << kq_test::CheckReadableTextIn(shot, region, what);
        // On the dark edition the text is read against the dialog's own background.
        if (edition == 34 && kq_test::CommonestColour(shot, region) != qRgb(0x16, 0x1A, 0x1A)) {
            faults << what + QStringLiteral(" is not drawn on the dark background");
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void RecoveryDeviceTest::pageForm_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QList<int>>("widths");  // columns 0, 2, 3, 4, 5, 11 (0: left alone)
    // Here column 3 and column 11 are not checked.
    QTest::newRow("default") << 0 << QList<int>{80, 100, 0, 130, 150, 0};
    QTest::newRow("34") << 34 << QList<int>{80, 540, 0, 130, 150, 80};
    QTest::newRow("40") << 40 << QList<int>{80, 100, 110, 130, 150, 0};
    QTest::newRow("45") << 45 << QList<int>{80, 100, 0, 165, 150, 0};
}

void RecoveryDeviceTest::pageForm()
{
    QFETCH(int, edition);
    QFETCH(QList<int>, widths);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<RecoveryDevice>();
    Ui_RecoveryDevice* ui = page->Form();
    QCOMPARE(page->objectName(), QStringLiteral("RecoveryDevice"));
    QCOMPARE(ui->frame->objectName(), QStringLiteral("frame"));
    QCOMPARE(ui->m_pBtnRecover->text(), QStringLiteral("T197"));
    QCOMPARE(ui->m_pLabelUserName->text(), QStringLiteral("T12"));
    QCOMPARE(ui->m_pLabelPassword->text(), QStringLiteral("T13"));
    QCOMPARE(ui->m_pEditUserName->text(), KQAppSetting::Instance()->DefaultUser());
    QCOMPARE(ui->m_pEditPassword->text(), KQAppSetting::Instance()->DefaultPassword());
    QCOMPARE(ui->m_pEditUserName->Limit(), 16);
    QCOMPARE(ui->m_pEditPassword->Limit(), 16);
    QCOMPARE(ui->m_pEditPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(ui->m_pComType->count(), 2);
    // The type combo holds two entries but stays disabled and hidden.
    QVERIFY(!ui->m_pComType->isEnabled());
    QVERIFY(!ui->m_pComType->isVisibleTo(page));
    QCOMPARE(page->Model()->Kind(), TableRecovery);
    QCOMPARE(page->CompletionEvent(), 1008);
    QCOMPARE(page->IdlePeriod(), 1000);
    const int columns[] = {0, 2, 3, 4, 5, 11};
    for (int i = 0; i < 6; ++i) {
        // Entries set to 0 are skipped, as are columns the model lacks.
        if (widths.at(i) != 0 && columns[i] < page->Model()->columnCount()) {
            QCOMPARE(ui->m_pDeviceTableView->columnWidth(columns[i]), widths.at(i));
        }
    }
}

void RecoveryDeviceTest::flagsPerEditionAndProtocol_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("chooser");  // -1 none, else the set shown
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("resetKind");
    // What the devices' getters hold: media order (display, record, advanced, intelligent,
    // network, device, system, except network, pairing, alarm, all network) or HTTP order (ai,
    // alarm, channel, device, network, record, system, event, except network).
    QTest::addColumn<QString>("stored");
    // httpChoice picks four HTTP groups with the except radio; httpAll picks three with the all
    // radio; mediaChoice picks display, pairing and network with except.
    const QStringList httpChoice{"m_cHttpChannel", "m_cHttpEvent", "m_cHttpAI", "m_cHttpNetwork",
                                 "m_rExceptNetwork"};
    const QStringList httpAll{"m_cHttpRecord", "m_cHttpAlarm", "m_cHttpNetwork", "m_rAll"};
    const QStringList mediaChoice{"m_cDisplay", "m_cPairing", "m_cNetwork", "m_rExceptNetwork"};
    // HTTP setter: ai 0, alarm 1, channel 2, device 3, network 4, record 5, system 6, event 7,
    // except 8.
    QTest::newRow("0 protocol 0") << 0 << 0 << 1 << httpChoice << 1 << "0,2,4,7,8";
    QTest::newRow("29 protocol 0") << 29 << 0 << 1 << httpAll << 1 << "1,4,5";
    // With the media choice: display 0, network 4, except 7 and the clicked pairing 8.
    QTest::newRow("20 protocol 1") << 20 << 1 << 0 << mediaChoice << 0 << "0,4,7,8";
    QTest::newRow("34 protocol 0") << 34 << 0 << 1 << httpAll << 1 << "1,4,5";
    QTest::newRow("34 protocol 1") << 34 << 1 << 0 << mediaChoice << 0 << "0,4,7,8";
    QTest::newRow("43 protocol 0") << 43 << 0 << 1 << httpChoice << 1 << "0,2,4,7,8";
    QTest::newRow("44 protocol 0") << 44 << 0 << 1 << httpAll << 1 << "1,4,5";
    // The HTTP choice handed to the media setter, pairing set.
    QTest::newRow("0 protocol 1") << 0 << 1 << 1 << httpChoice << 0 << "0,2,3,4,7,8";
    // Traced through the media order: record 1, network 4, pairing 8, alarm 9 and the all radio's
    // 10.
    QTest::newRow("29 protocol 1") << 29 << 1 << 1 << httpAll << 0 << "1,4,8,9,10";
    QTest::newRow("45 protocol 1") << 45 << 1 << 1 << httpChoice << 0 << "0,2,3,4,7,8";
    QTest::newRow("45 protocol 0") << 45 << 0 << 1 << httpAll << 1 << "1,4,5";
    // Every group, no chooser.
    QTest::newRow("40 protocol 1") << 40 << 1 << -1 << QStringList() << 0 << "0,1,2,3,4,5,6,8,9,10";
    QTest::newRow("40 protocol 0") << 40 << 0 << 1 << httpChoice << 1 << "0,2,4,7,8";
}

void RecoveryDeviceTest::flagsPerEditionAndProtocol()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, chooser);
    QFETCH(QStringList, clicks);
    QFETCH(int, resetKind);
    QFETCH(QString, stored);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(protocol));
    auto* page = m_rig->MakePage<RecoveryDevice>();
    page->SetIdlePeriod(kNeverElapses);
    // The page's reset kind must match the chooser the row expects, or be 0 when no chooser
    // appears.
    QCOMPARE(RecoveryDevice::ResetKind(), chooser < 0 ? 0 : chooser);
    // The simulator's addresses: the network SDK stand-in does not know them (its logins fail
    // without sending anything), the HTTP road reaches the simulator.
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(2));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->Form()->m_pEditPassword->setText(kLogin);

    // Stays -1 when no chooser opens, matching the rows whose chooser is -1.
    int shownKind = -1;
    kq_test::ModalAnswer answer([&](QWidget* dialog) {
        auto* selection = qobject_cast<DefaultSelection*>(dialog);
        QVERIFY(selection);
        shownKind = selection->Kind();
        // Confirm is appended to every row's clicks.
        Drive(selection, clicks + QStringList{"m_bConfirm"});
    });
    page->Form()->m_pBtnRecover->click();
    QCOMPARE(answer.Answered(), chooser >= 0);
    QCOMPARE(shownKind, chooser);
    // Clicking queues the work, so the page is busy and each device must already carry the kind,
    // the typed password, the groups and this page as its observer.
    QVERIFY(page->IsBusy());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->ResetKind(), resetKind);
        QCOMPARE(device->LoginPassword(), QString::fromLatin1(kLogin));
        if (resetKind == 0) {
            QCOMPARE(ToList(device->MediaResetGroups()),
                     Flags(stored, DeviceInfo::kMediaResetGroupCount));
        } else {
            QCOMPARE(ToList(device->HttpResetGroups()),
                     Flags(stored, DeviceInfo::kHttpResetGroupCount));
        }
        QCOMPARE(device->Observer(TableRecovery), static_cast<DeviceBatchObserver*>(page));
    }
    // Lets the queued work finish before cleanup waits for the pool.
    QVERIFY(TickUntilIdle(page));
}

void RecoveryDeviceTest::refusedOrCancelledQueueNothing_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("chooserSteps");  // empty: no chooser expected
    QTest::addColumn<int>("text");                  // 0: no message
    // With no device checked the page shows message T51, and with an empty password T222; every
    // other row reaches the chooser and leaves it without queueing anything.
    QTest::newRow("nothing checked") << 0 << false << kLogin << QStringList() << 51;
    QTest::newRow("empty password") << 0 << true << "" << QStringList() << 222;
    QTest::newRow("http cancel after changes")
        << 0 << true << kLogin << QStringList{"m_cHttpChannel", "m_cHttpNetwork", "m_bCancel"} << 0;
    QTest::newRow("http escape") << 0 << true << kLogin << QStringList{"m_cHttpAll", "escape"} << 0;
    QTest::newRow("http nothing chosen") << 0 << true << kLogin << QStringList{"m_bConfirm"} << 0;
    QTest::newRow("media cancel after changes")
        << 1 << true << kLogin << QStringList{"m_cDisplay", "m_bCancel"} << 0;
    QTest::newRow("media close") << 1 << true << kLogin << QStringList{"m_cAll", "close"} << 0;
    QTest::newRow("media nothing chosen") << 1 << true << kLogin << QStringList{"m_bConfirm"} << 0;
}

void RecoveryDeviceTest::refusedOrCancelledQueueNothing()
{
    QFETCH(int, protocol);
    QFETCH(bool, checked);
    QFETCH(QString, password);
    QFETCH(QStringList, chooserSteps);
    QFETCH(int, text);
    m_rig = std::make_unique<PageRig>(34);  // offers both protocols, no fixed choice
    QVERIFY(m_rig->UseProtocol(protocol));
    auto* page = m_rig->MakePage<RecoveryDevice>();
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(2));
    page->RefreshDeviceTable();
    // Either both devices are checked or neither is.
    PageRig::Check(page->Model(), checked ? devices : QList<DeviceInfo*>());
    page->Form()->m_pEditPassword->setText(password);
    // Read before the click so the test can show the kind did not change.
    const int kindBefore = devices[0]->ResetKind();
    kSims.Simulator().ClearLog();
    kq_test::SeenBox seen;
    bool chooserShown = false;
    {
        // Scoped to the click, so it is destroyed as soon as the click returns.
        std::unique_ptr<kq_test::ModalAnswer> answer;
        if (text != 0) {
            // A message is expected, and AnswerBox records its title and texts in seen.
            answer = kq_test::AnswerBox(seen);
        } else {
            answer = std::make_unique<kq_test::ModalAnswer>([&](QWidget* dialog) {
                chooserShown = qobject_cast<DefaultSelection*>(dialog) != nullptr;
                Drive(static_cast<QDialog*>(dialog), chooserSteps);
            });
        }
        page->Form()->m_pBtnRecover->click();
    }
    if (text != 0) {
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("T6"));
        QVERIFY(seen.texts.contains(QStringLiteral("T%1").arg(text)));
    } else {
        QVERIFY(chooserShown);
    }
    // Nothing was queued: the page is idle, its controls are enabled again, the idle timer is
    // stopped, and every device is untouched.
    QVERIFY(!page->IsBusy());
    QVERIFY(page->Form()->m_pBtnRecover->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    QVERIFY(!page->IdleTimer()->isActive());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusNone));
        QCOMPARE(device->WorkCount(), 0);
        QCOMPARE(device->Observer(TableRecovery), nullptr);
        QCOMPARE(device->ResetKind(), kindBefore);
        QCOMPARE(ToList(device->MediaResetGroups()), Flags("", DeviceInfo::kMediaResetGroupCount));
        QCOMPARE(ToList(device->HttpResetGroups()), Flags("", DeviceInfo::kHttpResetGroupCount));
    }
    // No event marks "nothing was sent": a short grace lets a stray request reach the log.
    QTest::qWait(50);
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
}

void RecoveryDeviceTest::resetOnSimulatedDevices()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<RecoveryDevice>();
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(2));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->Form()->m_pEditPassword->setText(kLogin);
    // The simulated devices keep what earlier tests did to them.
    std::vector<Json::Value::ArrayIndex> resetsBefore, blocksBefore;
    for (int i = 0; i < 2; ++i) {
        const Json::Value state = kSims.State(i);
        // Counted before the click so that only the entries this test adds are checked.
        resetsBefore.push_back(state["resets"].size());
        blocksBefore.push_back(state["auth_blocks"].size());
    }
    kq_test::ModalAnswer answer([&](QWidget* dialog) {
        // Chooses channel, network and the except radio, then confirms.
        Drive(static_cast<QDialog*>(dialog),
              {"m_cHttpChannel", "m_cHttpNetwork", "m_rExceptNetwork", "m_bConfirm"});
    });
    page->Form()->m_pBtnRecover->click();
    QVERIFY(answer.Answered());
    QVERIFY(page->IsBusy());
    QVERIFY(TickUntilIdle(page));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(devices[i]->Status(), int(StatusDone));
        const Json::Value state = kSims.State(i);
        QCOMPARE(state["resets"].size(), resetsBefore[i] + 1);
        // The first entry past the old count is this reset, and it must carry the credentials as a
        // block.
        const Json::Value& reset = state["resets"][resetsBefore[i]];
        QCOMPARE(QString::fromStdString(reset["credentials"].asString()), QStringLiteral("block"));
        QStringList chosen;
        // Every member must be a boolean; the ones set true, once sorted, must be exactly these
        // three.
        for (const std::string& name : reset["members"].getMemberNames()) {
            QVERIFY(reset["members"][name].isBool());
            if (reset["members"][name].asBool()) {
                chosen << QString::fromStdString(name);
            }
        }
        chosen.sort();
        QCOMPARE(chosen, (QStringList{"channel", "except_network_param", "network"}));
        // The simulator verified the authentication block of the reset.
        bool verified = false;
        // Only blocks added since the count was taken are searched; each one for the reset path
        // must be marked ok, and at least one must be present.
        for (Json::Value::ArrayIndex b = blocksBefore[i]; b < state["auth_blocks"].size(); ++b) {
            const Json::Value& block = state["auth_blocks"][b];
            if (block["path"].asString() == "/API/Maintenance/Reset/Set") {
                QVERIFY(block["ok"].asBool());
                verified = true;
            }
        }
        QVERIFY(verified);
    }
}

void RecoveryDeviceTest::resetOnNetworkSdkDevices()
{
    // Edition 20 with the rig's default protocol; the two devices come from kqnet_testing and log
    // in with kLogin.
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<RecoveryDevice>();
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.2.0.1", "10.2.0.2"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->Form()->m_pEditPassword->setText(kLogin);
    // Clears the logged calls so that only this reset's calls are counted.
    kqnet_testing::ClearCalls();
    kq_test::ModalAnswer answer([&](QWidget* dialog) {
        Drive(static_cast<QDialog*>(dialog),
              {"m_cRecord", "m_cAlarm", "m_cNetwork", "m_rExceptNetwork", "m_bConfirm"});
    });
    page->Form()->m_pBtnRecover->click();
    QVERIFY(answer.Answered());
    QVERIFY(TickUntilIdle(page));
    const auto calls = kqnet_testing::CallsTo("KQNetSetParam");
    // One set call for each device.
    QCOMPARE(int(calls.size()), 2);
    for (const auto& call : calls) {
        KQNetSetRecord request;
        QVERIFY(call.As(request));
        QCOMPARE(request.nType, 521);
        const auto& block = call.data.at("block");
        // The block is 24 bytes, and bytes 4 to 12 hold one value for each group.
        QCOMPARE(int(block.size()), 24);
        // display, record, network (2: all but the address settings), alarm, device, system,
        // advanced, intelligent, pairing.
        const std::vector<uint8_t> groups(block.begin() + 4, block.begin() + 13);
        // Record and alarm read 1, network with except reads 2, and every other group reads 0.
        QCOMPARE(groups, (std::vector<uint8_t>{0, 1, 2, 1, 0, 0, 0, 0, 0}));
    }
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusDone));
    }
}

QTEST_MAIN(RecoveryDeviceTest)
#include "tst_RecoveryDevice.moc"
