// The OSD page: the weighted channel-name limit, the digits rule of the position edits, edits and
// sliders kept in step under real key clicks, the reset of the positions on a language change,
// and the two arrangements of the bottom bar on either side of 1420 pixels.

#include "access/OsdApi.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "pages/osd/OSDConfig.h"
#include "pages/osd/OSDConfigForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/PageRig.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>

using kq_test::IdleAtFirstTickAfterLogout;
using kq_test::PageRig;

namespace {

// One hour in milliseconds, handed to SetIdlePeriod so the page's idle period does not run out
// while a test is driving it.
constexpr int kNeverElapses = 3600 * 1000;
constexpr const char* kLogin = "P4ssw0rdS3cr3t";

// Decodes the first OSD record that the kqnet_testing device at ip holds. If there is no such
// device, or its OSD record list is missing or empty, it returns a default-constructed OsdValues,
// so a missing write shows up as a mismatch in the comparisons.
OsdValues StoredOsd(const std::string& ip)
{
    OsdValues values;
    const auto device = kqnet_testing::FindDevice(ip);
    if (device && device->records.count(KQNET_PARAM_OSD) &&
        !device->records.at(KQNET_PARAM_OSD).empty()) {
        const kqnet_testing::Bytes& record = device->records.at(KQNET_PARAM_OSD).front();
        ReadOsdRecord(record.data(), record.size(), values);
    }
    return values;
}

// Builds a string of count copies of one UTF-16 code unit; for example, Repeat(0x4E00, 3) is three
// of that ideograph. Characters above 0xFFFF cannot be built this way, which is why the pair below
// uses fromUcs4.
QString Repeat(ushort unit, int count)
{
    return QString(count, QChar(unit));
}

}  // namespace

class OSDConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void channelNameWeights_data();
    void channelNameWeights();
    void digitsOnly_data();
    void digitsOnly();
    void editAndSliderInStep_data();
    void editAndSliderInStep();
    void sliderWritesItsEdit();
    void languageChangeResetsPositions();
    void arrangementFollowsWidth();
    void standInQueryAndSet();

private:
    std::unique_ptr<PageRig> m_rig;
    OSDConfig* m_page = nullptr;
};

void OSDConfigTest::init()
{
    // Uses edition 0; the same argument picks the edition in the restore-defaults tests. A fresh
    // rig and page for each test function keeps edits, sliders and layout from carrying over
    // between rows.
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    m_page = m_rig->MakePage<OSDConfig>();
}

void OSDConfigTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    // Queries run on the pool's threads, so this waits until every thread is idle before the rig
    // goes; otherwise a worker could report to a destroyed page. QTRY_COMPARE keeps processing
    // events until the values match or it times out.
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    m_page = nullptr;
    m_rig.reset();
    // Clears the devices and records kqnet_testing holds, so the next test starts with none.
    kqnet_testing::Reset();
}

void OSDConfigTest::channelNameWeights_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");

    // Forty ASCII letters. The limit is 31 units of weight and each ASCII letter weighs 1, so 40
    // letters keep 31 and 31 letters stay whole.
    const QString ascii40 = QString("abcdefghij").repeated(4);
    QTest::newRow("40 ASCII keep 31") << ascii40 << ascii40.left(31);
    QTest::newRow("31 ASCII stay whole") << ascii40.left(31) << ascii40.left(31);
    // Ideographs weigh 3: ten weigh 30 and fit, while an eleventh would make 33, which is over 31.
    // With two letters in front, 2 + 9×3 = 29 fits and 2 + 10×3 = 32 does not, so nine ideographs
    // stay.
    QTest::newRow("11 ideographs keep 10") << Repeat(0x4E00, 11) << Repeat(0x4E00, 10);
    QTest::newRow("2 letters and 10 ideographs keep 9 of them")
        << "ab" + Repeat(0x6C49, 10) << "ab" + Repeat(0x6C49, 9);
    // These three rows bound the weighted range: U+9FA5 still weighs 3, while U+9FA6 and U+4DFF
    // weigh 1, so 40 of either keep 31.
    QTest::newRow("U+9FA5 weighs 3") << Repeat(0x9FA5, 11) << Repeat(0x9FA5, 10);
    QTest::newRow("U+9FA6 weighs 1") << Repeat(0x9FA6, 40) << Repeat(0x9FA6, 31);
    QTest::newRow("U+4DFF weighs 1") << Repeat(0x4DFF, 40) << Repeat(0x4DFF, 31);
    // A pair whose second half would be the 32nd unit goes as a whole.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("surrogate pair across the limit") << ascii40.left(30) + pair << ascii40.left(30);
    // With 29 letters, the pair's two units end exactly at the 31st, so the pair stays and the x
    // after it goes.
    QTest::newRow("surrogate pair at the limit")
        << ascii40.left(29) + pair + "x" << ascii40.left(29) + pair;
    // An empty paste gives an empty name.
    QTest::newRow("empty") << QString() << QString();
}

void OSDConfigTest::channelNameWeights()
{
    QFETCH(QString, pasted);
    QFETCH(QString, kept);

    // Checks the static limiter on its own first, then the same text going through the edit.
    QCOMPARE(OSDConfig::LimitChannelName(pasted), kept);

    // Through the edit, as the user pastes it.
    QLineEdit* edit = m_page->Form()->m_pEditChnName;
    edit->clear();
    QApplication::clipboard()->setText(pasted);
    edit->setFocus();
    // Uses a real paste key sequence, so the edit's own change handling must cut the text to the
    // same result as the static call.
    QTest::keySequence(edit, QKeySequence::Paste);
    QCOMPARE(edit->text(), kept);
    // The cursor must end just after the last kept unit, for example at 31 for the 40-letter
    // paste.
    QCOMPARE(edit->cursorPosition(), kept.size());
}

void OSDConfigTest::digitsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    // Each row gives the input and what DigitsOnly keeps; letters, signs and spaces are removed
    // wherever they stand.
    QTest::newRow("digits stay") << "0486"
                                 << "0486";
    QTest::newRow("letter dropped") << "12a4"
                                    << "124";
    QTest::newRow("leading letter") << "a9"
                                    << "9";
    QTest::newRow("sign dropped") << "-5"
                                  << "5";
    QTest::newRow("no digit") << "abc"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("space inside") << "1 2"
                                  << "12";
    // Other scripts' digits are digits to the expression but not '0' to '9'.
    QTest::newRow("only other digits stay")
        << QString::fromUtf8("\u0663\u0664") << QString::fromUtf8("\u0663\u0664");
    QTest::newRow("mixed with other digits") << QString::fromUtf8("7\u0663x") << "7";
}

void OSDConfigTest::digitsOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(OSDConfig::DigitsOnly(text), digits);
}

void OSDConfigTest::editAndSliderInStep_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("atStart");  // typed at the start of what stands in the edit
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("slider");

    // Typing 7, 70, 700 into the emptied Y edit: at 700 the slider stops at 551 and that value
    // replaces the typed text. X stops at 486, so 500 comes back as 486 and 486 stays as typed.
    QTest::newRow("700 in Y") << "Y"
                              << "700" << false << "551" << 551;
    QTest::newRow("700 in date Y") << "dateY"
                                   << "700" << false << "551" << 551;
    QTest::newRow("500 in X") << "X"
                              << "500" << false << "486" << 486;
    QTest::newRow("500 in date X") << "dateX"
                                   << "500" << false << "486" << 486;
    // The letter is dropped as it is typed, so the edit goes 1, 12, 12, 124.
    QTest::newRow("12a4 in X") << "X"
                               << "12a4" << false << "124" << 124;
    // A typed 0 leaves the slider at 0, so nothing rewrites the edit. The a is then dropped. The 9
    // makes the value 9, which moves the slider, and the slider writes "9" back, losing the
    // leading zero.
    QTest::newRow("0a9 in X") << "X"
                              << "0a9" << false << "9" << 9;
    QTest::newRow("486 in X") << "X"
                              << "486" << false << "486" << 486;
    // A 0 typed in front of 5: the slider stays at 5, so nothing rewrites the edit.
    QTest::newRow("0 before 5") << "Y"
                                << "0" << true << "05" << 5;
}

void OSDConfigTest::editAndSliderInStep()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, atStart);
    QFETCH(QString, edit);
    QFETCH(int, slider);

    Ui_OSDConfig* form = m_page->Form();
    const QMap<QString, QPair<QLineEdit*, QSlider*>> pairs{
        {"X", {form->m_pEditXvalue, form->m_SldX}},
        {"Y", {form->m_pEditYValue, form->m_SldY}},
        {"dateX", {form->m_pEditDateXvalue, form->m_SldDateX}},
        {"dateY", {form->m_pEditdateYValue, form->m_SldDateY}},
    };
    QLineEdit* lineEdit = pairs.value(field).first;
    QSlider* sld = pairs.value(field).second;
    // Shows the window and focuses the edit so key clicks land there as they would from a
    // keyboard; select-all and Backspace then empty the edit before typing.
    m_rig->Window()->show();
    lineEdit->setFocus();
    lineEdit->selectAll();
    QTest::keyClick(lineEdit, Qt::Key_Backspace);
    if (atStart) {
        // For the atStart row, a 5 is typed first and Home puts the cursor before it, so the typed
        // text goes in front of the 5.
        QTest::keyClick(lineEdit, Qt::Key_5);
        QTest::keyClick(lineEdit, Qt::Key_Home);
    }
    QTest::keyClicks(lineEdit, typed);
    QCOMPARE(lineEdit->text(), edit);
    QCOMPARE(sld->value(), slider);
}

void OSDConfigTest::sliderWritesItsEdit()
{
    Ui_OSDConfig* form = m_page->Form();
    // Presses, moves and releases the slider as a drag would; after the release, the edit shows
    // the slider's new value.
    form->m_SldDateY->setSliderDown(true);
    form->m_SldDateY->setSliderPosition(300);
    form->m_SldDateY->setSliderDown(false);
    QCOMPARE(form->m_pEditdateYValue->text(), QString("300"));
    // An empty edit moves its slider to 0; the slider's change writes its value back.
    form->m_pEditdateYValue->clear();
    QCOMPARE(form->m_SldDateY->value(), 0);
    QCOMPARE(form->m_pEditdateYValue->text(), QString("0"));
    // With the slider already at 0 the edit stays empty.
    form->m_pEditdateYValue->clear();
    QCOMPARE(form->m_SldDateY->value(), 0);
    QCOMPARE(form->m_pEditdateYValue->text(), QString());
}

void OSDConfigTest::languageChangeResetsPositions()
{
    Ui_OSDConfig* form = m_page->Form();
    form->m_pEditXvalue->setText("120");
    form->m_pEditYValue->setText("300");
    form->m_pEditDateXvalue->setText("7");
    form->m_pEditdateYValue->setText("551");
    form->m_pEditChnName->setText("gate");
    // Sent synchronously to the page, the same way the application announces a change of language.
    QEvent languageChanged(static_cast<QEvent::Type>(KQAppSetting::LanguageChangedEvent));
    QCoreApplication::sendEvent(m_page, &languageChanged);

    // All four position edits must read 0 and all four sliders must be at 0, whatever they held
    // before.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(form->m_pEditXvalue),
                            static_cast<QLineEdit*>(form->m_pEditYValue),
                            static_cast<QLineEdit*>(form->m_pEditDateXvalue),
                            static_cast<QLineEdit*>(form->m_pEditdateYValue)}) {
        QCOMPARE(edit->text(), QString("0"));
    }
    for (QSlider* slider : {form->m_SldX, form->m_SldY, form->m_SldDateX, form->m_SldDateY}) {
        QCOMPARE(slider->value(), 0);
    }
    // The channel name survives the change, while the labels are set again from their text keys.
    QCOMPARE(form->m_pEditChnName->text(), QString("gate"));
    QCOMPARE(form->m_pLabChnName->text(), QString("T182"));
    QCOMPARE(form->m_pLabX->text(), QString("ChnX:"));
}

void OSDConfigTest::arrangementFollowsWidth()
{
    Ui_OSDConfig* form = m_page->Form();
    // Built in the rows, before any resize.
    QCOMPARE(m_page->Layout(), int(OSDConfig::LayoutWide));
    // The window is shown at a wide size first, so the page stays in the wide arrangement it was
    // built in.
    m_rig->Window()->resize(1700, 600);
    m_rig->Window()->show();

    // Returns true only when the widget sits in the grid at that row and column. Spans are read
    // but not compared, and a widget that is not in the grid gives false.
    auto inGrid = [](QGridLayout* grid, QWidget* widget, int row, int column) {
        const int at = grid->indexOf(widget);
        if (at < 0) {
            return false;
        }
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(at, &r, &c, &rs, &cs);
        return r == row && c == column;
    };
    // The fourteen OSD widgets in their wide-row order: the name label and edit, then a label,
    // edit and slider for each of X, Y, date X and date Y.
    const QList<QWidget*> rowOrder = {
        form->m_pLabChnName,     form->m_pEditChnName, form->m_pLabX,
        form->m_pEditXvalue,     form->m_SldX,         form->m_pLabY,
        form->m_pEditYValue,     form->m_SldY,         form->m_pLabDateX,
        form->m_pEditDateXvalue, form->m_SldDateX,     form->m_pLabdateY,
        form->m_pEditdateYValue, form->m_SldDateY};
    const QList<QWidget*> userOrder = {form->m_pLabUserName, form->m_pEditUserName,
                                       form->m_pLabPassword, form->m_pEditPassword};

    // Goes narrow, wide, back to narrow, then to a second narrow width. This covers both
    // directions across the threshold and a resize that keeps the narrow arrangement; 1420 itself
    // counts as wide.
    for (const int width : {1419, 1420, 1419, 1000}) {
        m_page->resize(width, 435);
        // The page rearranges on the resize event, which processEvents delivers.
        QCoreApplication::processEvents();
        if (width < 1420) {
            QCOMPARE(m_page->Layout(), int(OSDConfig::LayoutNarrow));
            QCOMPARE(m_page->OsdRow()->count(), 0);
            QCOMPARE(m_page->UserRow()->count(), 0);
            QVERIFY(inGrid(m_page->UserGrid(), form->m_pLabUserName, 0, 0));
            QVERIFY(inGrid(m_page->UserGrid(), form->m_pEditUserName, 0, 1));
            QVERIFY(inGrid(m_page->UserGrid(), form->m_pLabPassword, 1, 0));
            QVERIFY(inGrid(m_page->UserGrid(), form->m_pEditPassword, 1, 1));
            QVERIFY(inGrid(m_page->OsdGrid(), form->m_pLabChnName, 0, 0));
            QVERIFY(inGrid(m_page->OsdGrid(), form->m_pEditChnName, 0, 1));
            // Row 0, columns 2 to 7, holds X and Y (a label, edit and slider each), and row 1
            // holds the date pair. For example, i = 3 checks Y's label at (0, 5) and date Y's
            // label at (1, 5).
            for (int i = 0; i < 6; ++i) {
                QVERIFY(inGrid(m_page->OsdGrid(), rowOrder.at(2 + i), 0, 2 + i));
                QVERIFY(inGrid(m_page->OsdGrid(), rowOrder.at(8 + i), 1, 2 + i));
            }
        } else {
            QCOMPARE(m_page->Layout(), int(OSDConfig::LayoutWide));
            // In the wide arrangement both grids are empty and the rows hold every widget in
            // order.
            QCOMPARE(m_page->OsdGrid()->count(), 0);
            QCOMPARE(m_page->UserGrid()->count(), 0);
            QCOMPARE(m_page->OsdRow()->count(), rowOrder.size());
            for (int i = 0; i < rowOrder.size(); ++i) {
                QCOMPARE(m_page->OsdRow()->itemAt(i)->widget(), rowOrder.at(i));
            }
            for (int i = 0; i < userOrder.size(); ++i) {
                QCOMPARE(m_page->UserRow()->itemAt(i)->widget(), userOrder.at(i));
            }
        }
        // Every widget stays in its group box and is shown.
        for (QWidget* widget : rowOrder) {
            QCOMPARE(widget->parentWidget(), static_cast<QWidget*>(form->m_pGroupOSDInfo));
            QVERIFY(widget->isVisible());
        }
    }
}

void OSDConfigTest::standInQueryAndSet()
{
    // Drops the page from init before replacing the rig, which destroys the rig made in init; this
    // test needs edition 20 and protocol 1.
    m_page = nullptr;
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(1));
    const std::vector<std::string> ips{"10.0.8.1", "10.0.8.2"};
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices(ips, kLogin);
    // For each device, encodes an OSD record whose positions and name differ by index (device 1
    // gets 31, 41, 201, 51 and "hall1") and makes it the device's only OSD record.
    for (std::size_t i = 0; i < ips.size(); ++i) {
        kqnet_testing::SimDevice sim = *kqnet_testing::FindDevice(ips[i]);
        kqnet_testing::Bytes record(DeviceInfo::kOsdRecordSize, 0);
        OsdValues values;
        values.positions = {30 + int(i), 40 + int(i), 200 + int(i), 50 + int(i)};
        values.name = QString("hall%1").arg(i);
        QVERIFY(WriteOsdRecord(record.data(), record.size(), values));
        sim.records[KQNET_PARAM_OSD] = {record};
        // sim is a local copy, so it is handed to AddDevice with the record in place.
        kqnet_testing::AddDevice(sim);
    }
    auto* page = m_rig->MakePage<OSDConfig>();
    page->SetIdlePeriod(kNeverElapses);
    // Only checks that the page has an idle timer.
    QCOMPARE(page->IdleTimer() ? 3000 : 0, 3000);
    Ui_OSDConfig* form = page->Form();
    form->m_pEditUserName->setText("admin");
    form->m_pEditPassword->setText(kLogin);
    // Lists both devices in the table and checks them.
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    form->m_pBtnQuery->click();
    // Returns once the page goes idle at the first tick after the logout; posted events are then
    // delivered so the results reach the devices and the table.
    QVERIFY(IdleAtFirstTickAfterLogout(page, devices));
    QCoreApplication::sendPostedEvents(page);
    for (int i = 0; i < devices.size(); ++i) {
        DeviceInfo* device = devices.at(i);
        QCOMPARE(device->Status(), int(StatusQueryDone));
        QCOMPARE(device->OsdChannelName(), QString("hall%1").arg(i));
        // Position text is "x,y", for example "30,40" for device 0.
        QCOMPARE(device->OsdNamePositionText(), QString("%1,%2").arg(30 + i).arg(40 + i));
        QCOMPARE(device->OsdDatePositionText(), QString("%1,%2").arg(200 + i).arg(50 + i));
        QStringList row;
        QAbstractItemModel* shown = page->View()->model();
        // Finds the table row that shows this device and gathers the text of its cells; on
        // failure, the message shows them joined with '|'.
        for (int r = 0; r < shown->rowCount(); ++r) {
            if (page->Model()->DeviceAt(shown->index(r, 0)) == device) {
                for (int c = 0; c < shown->columnCount(); ++c) {
                    row << shown->index(r, c).data().toString();
                }
            }
        }
        QVERIFY2(row.contains(QString("hall%1").arg(i)), qPrintable(row.join('|')));
        QVERIFY2(row.contains(QString("%1,%2").arg(30 + i).arg(40 + i)), qPrintable(row.join('|')));
    }

    // "0486" loses its leading zero and the empty date X goes in as 0. Each device is expected to
    // store the same values: 486, 12, 0, 551 and "lobby".
    form->m_pEditXvalue->setText("0486");
    form->m_pEditYValue->setText("12");
    form->m_pEditDateXvalue->setText("");
    form->m_pEditdateYValue->setText("551");
    form->m_pEditChnName->setText("lobby");
    form->m_pBtnSet->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, devices));
    for (int i = 0; i < devices.size(); ++i) {
        QCOMPARE(devices.at(i)->Status(), int(StatusDone));
        // Reads back the record each device holds after the set.
        const OsdValues stored = StoredOsd(ips[std::size_t(i)]);
        QCOMPARE(stored.name, QString("lobby"));
        QCOMPARE(stored.positions, (std::array<int, 4>{486, 12, 0, 551}));
    }
}

QTEST_MAIN(OSDConfigTest)
#include "tst_OSDConfig.moc"
