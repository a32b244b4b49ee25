// The device table view: sorting by address and text, filtering, the header's check boxes,
// the row check boxes of the delegate, the hover row and the link cursor.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceOrder.h"
#include "tests/gui/table/TableTestSupport.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/ScreenshotChecks.h"
#include "tests/support/Screenshots.h"
#include "ui/table/CheckBoxHeaderView.h"
#include "ui/table/CheckBoxTableDelegate.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "ui/table/TableViewSortProxy.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using kq_test::EditionSettings;
using table_test::DeviceSet;

namespace {

// Reaches the delegate's option filling, to find where it draws a row's check box.
class ProbeDelegate : public CheckBoxTableDelegate
{
public:
    using CheckBoxTableDelegate::CheckBoxTableDelegate;
    // Exposes the delegate's protected initStyleOption, so a test can fill a style option exactly
    // as the view's own delegate would fill it for painting, including whether the cell carries a
    // check indicator.
    void Fill(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }
};

// A page's table: the view shows the model through its sort proxy.
struct Table
{
    // Builds the view, the model and the model's SortProxy, then shows the window and waits for it
    // to be exposed, so header sections, visualRect and style geometry are real before any
    // synthetic click; an httpsColumn of -1 keeps the plain check model, and a checkColumn of -1
    // asks for no check column.
    Table(DeviceTableKind kind, const QList<DeviceInfo*>& devices, int httpsColumn = -1,
          int checkColumn = 0)
        : view(new CheckBoxTableView)
    {
        model = new CheckBoxTableModel(view.get(), kind, checkColumn);
        proxy = model->SortProxy();
        // A non-negative httpsColumn selects the HTTPS variant, which wires a second check column
        // next to the row check column.
        if (httpsColumn >= 0) {
            view->SetHttpsCheckModel(proxy, checkColumn, httpsColumn);
        } else {
            view->SetCheckModel(proxy, checkColumn);
        }
        // Loads through Clear then SetDevices, the same reload sequence that
        // headerClickSortsAddressesAsNumbers later repeats to prove the sort order survives.
        model->Clear();
        model->SetDevices(devices);
        // The fixed size decides the header section and cell positions that SectionMiddle,
        // BoxCentre and visualRect later turn into click points.
        view->resize(1400, 700);
        view->show();
        exposed = QTest::qWaitForWindowExposed(view.get());
    }

    CheckBoxHeaderView* Header() const { return view->CheckHeader(); }
    // Reads display texts through the proxy, so the list follows the current sort and filter;
    // filtered-out rows do not appear.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < proxy->rowCount(); ++row) {
            texts << proxy->index(row, column).data().toString();
        }
        return texts;
    }
    // Sets the proxy's key column and pattern, then asks the model to rebuild its visible list so
    // VisibleDevices and the header box act on the same rows the proxy shows; an empty QRegExp
    // matches every row, which is how the filter is cleared.
    void Filter(int column, const QString& pattern)
    {
        proxy->setFilterKeyColumn(column);
        proxy->setFilterRegExp(QRegExp(pattern));
        model->UpdateVisibleRows();
    }
    void ClickHeader(QPoint position)
    {
        QTest::mouseClick(Header()->viewport(), Qt::LeftButton, Qt::NoModifier, position);
    }
    // Centre of a header section in header viewport coordinates: a section at x 120 that is 80
    // wide gives x 160, at half the header height.
    QPoint SectionMiddle(int section) const
    {
        return QPoint(Header()->sectionViewportPosition(section) +
                          Header()->sectionSize(section) / 2,
                      Header()->height() / 2);
    }
    // Where the delegate draws the check box of a proxy cell, in viewport coordinates.
    QPoint BoxCentre(int row, int column, int httpsColumn = -1) const
    {
        // Derives the click point from the style rather than a fixed offset: a probe delegate
        // fills the option for this cell, and the style's check indicator rectangle gives the
        // centre, so clicks land where the box is painted under any style or column width.
        const QModelIndex cell = proxy->index(row, column);
        // The probe must share the model's check column and the https column, or the filled option
        // may lack the indicator and the returned rectangle would not match the drawn box.
        ProbeDelegate probe(model->CheckColumn(), httpsColumn);
        QStyleOptionViewItem option;
        // Copies palette, font and layout direction from the viewport, so the style measures the
        // indicator as it does when painting.
        option.initFrom(view->viewport());
        option.widget = view.get();
        option.rect = view->visualRect(cell);
        probe.Fill(&option, cell);
        return view->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view.get())
            .center();
    }
    // Positions are viewport coordinates, the same space visualRect and BoxCentre return.
    void ClickCell(QPoint position)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, position);
    }
    // Sends a move with no buttons straight to the viewport; the view only sees such moves because
    // it tracks the mouse, which viewSetup checks.
    void Move(QPoint position)
    {
        QMouseEvent move(QEvent::MouseMove, position, view->viewport()->mapToGlobal(position),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
    }

    // The view is the only owned object; model and proxy are plain pointers obtained while
    // building it.
    std::unique_ptr<CheckBoxTableView> view;
    CheckBoxTableModel* model = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    bool exposed = false;
};

// Turns Latin-1 literals into a QStringList so expectations compare directly with Column.
QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts) {
        list << QString::fromLatin1(text);
    }
    return list;
}

}  // namespace

// Qt Test cases for the device table; init and cleanup run around each case, so every case starts
// with fresh edition settings.
class TableViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void headerClickSortsAddressesAsNumbers();
    void namesSortInLocaleOrderWithoutNumbers();
    void displayValueOrder_data();
    void displayValueOrder();
    void displayValueOrderIsStrictWeak();
    void sortAndFilterHundredsOfRows();
    void headerBoxChecksVisibleRowsOnly();
    void rowBoxesDriveHeaderState();
    void pressBesideHeaderBoxSorts();
    void httpsBoxesOnlyWhereDrawn_data();
    void httpsBoxesOnlyWhereDrawn();
    void tableWithoutCheckColumnHasNoHeaderBox();
    void hoverRowAndLinkCursor();
    void viewSetup();
    void screenshots_data();
    void screenshots();

private:
    // Built in init for edition 0; cases that need another edition replace it before building
    // their table, and cleanup releases it.
    std::unique_ptr<EditionSettings> m_settings;
};

void TableViewTest::init()
{
    // Registers Qt::CheckState so QSignalSpy can record the headCheckChanged arguments and
    // value<Qt::CheckState>() can read them back.
    qRegisterMetaType<Qt::CheckState>();
    m_settings = std::make_unique<EditionSettings>(0);
    QVERIFY(m_settings->IsValid());
}

void TableViewTest::cleanup()
{
    m_settings.reset();
}

void TableViewTest::headerClickSortsAddressesAsNumbers()
{
    DeviceSet devices;
    for (const char* ip : {"192.168.1.100", "10.0.0.2", "192.168.1.10", "192.168.1.9"}) {
        devices.Add(QString::fromLatin1(ip));
    }
    Table table(TableReboot, devices.All());
    // Checks the proxy's model contract, for example row counts and index validity, while the
    // header clicks re-sort it, failing the case on any breach.
    QAbstractItemModelTester tester(table.proxy,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first click sorts ascending and the second reverses it, as the two expected lists show.
    table.ClickHeader(table.SectionMiddle(1));
    QCOMPARE(table.Column(1), Texts({"10.0.0.2", "192.168.1.9", "192.168.1.10", "192.168.1.100"}));
    table.ClickHeader(table.SectionMiddle(1));
    QCOMPARE(table.Column(1), Texts({"192.168.1.100", "192.168.1.10", "192.168.1.9", "10.0.0.2"}));
    // The order stays through a reload.
    table.model->Clear();
    table.model->SetDevices(devices.All());
    QCOMPARE(table.Column(1).first(), QStringLiteral("192.168.1.100"));
}

// "Alpha" before "cam10" before "cam9": names compare as text, so 10 sorts before 9.
void TableViewTest::namesSortInLocaleOrderWithoutNumbers()
{
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"), QStringLiteral("cam9"));
    devices.Add(QStringLiteral("10.0.0.2"), QStringLiteral("cam10"));
    devices.Add(QStringLiteral("10.0.0.3"), QStringLiteral("Alpha"));
    Table table(TableReboot, devices.All());
    table.ClickHeader(table.SectionMiddle(4));
    QCOMPARE(table.Column(4), Texts({"Alpha", "cam10", "cam9"}));
    // Numbers compare as numbers: the channel and row columns.
    table.ClickHeader(table.SectionMiddle(0));
    table.ClickHeader(table.SectionMiddle(0));
    QCOMPARE(table.Column(0), Texts({"3", "2", "1"}));
}

// Each row states whether LessDisplayValue(left, right) is true; text that is not a full dotted
// address sorts before any address, and an empty variant sorts first.
void TableViewTest::displayValueOrder_data()
{
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<bool>("less");
    const QVariant none;
    auto text = [](const char* t) { return QVariant(QString::fromLatin1(t)); };
    QTest::newRow("address-number") << text("10.0.0.2") << text("10.0.0.10") << true;
    QTest::newRow("unsigned") << text("100.1.1.1") << text("200.1.1.1") << true;
    QTest::newRow("unsigned-reverse") << text("200.1.1.1") << text("100.1.1.1") << false;
    QTest::newRow("first-part-most") << text("9.255.255.255") << text("10.0.0.0") << true;
    QTest::newRow("equal-addresses") << text("1.2.3.4") << text("1.2.3.4") << false;
    QTest::newRow("address-text") << text("10.0.0.1") << text("camera") << false;
    // No address sorts before every address, whichever side it stands on.
    QTest::newRow("text-address") << text("zzz") << text("10.0.0.1") << true;
    QTest::newRow("text-zero-address") << text("zzz") << text("0.0.0.0") << true;
    // A leading zero makes the value text, so it sorts before even 0.0.0.0.
    QTest::newRow("leading-zero-is-text") << text("01.2.3.4") << text("0.0.0.0") << true;
    QTest::newRow("texts-locale") << text("cam10") << text("cam9") << true;
    QTest::newRow("empty-text") << text("") << text("a") << true;
    // Three hundred digits are not an address, so this long value counts as text and sorts before
    // 1.1.1.1.
    QTest::newRow("long-text") << QVariant(QString(300, QLatin1Char('1'))) << text("1.1.1.1")
                               << true;
    // A non-Latin-1 digit in the last part makes the value text, so it sorts first.
    QTest::newRow("non-latin1") << QVariant(QString::fromUtf8("1.1.1.\xE2\x91\xA0"))
                                << text("1.1.1.1") << true;
    QTest::newRow("ints") << QVariant(9) << QVariant(10) << true;
    QTest::newRow("negative-int") << QVariant(-1) << QVariant(0) << true;
    // Neither bool is less than the other, so bools count as equal and the sort keeps their order.
    QTest::newRow("bools-keep-order") << QVariant(false) << QVariant(true) << false;
    QTest::newRow("bools-keep-order-2") << QVariant(true) << QVariant(false) << false;
    QTest::newRow("no-value-first") << none << text("1.1.1.1") << true;
    QTest::newRow("no-value-not-after") << text("1.1.1.1") << none << false;
    QTest::newRow("no-values") << none << none << false;
}

// Calls the static comparison directly, with no view or proxy involved.
void TableViewTest::displayValueOrder()
{
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(bool, less);
    QCOMPARE(TableViewSortProxy::LessDisplayValue(left, right), less);
}

void TableViewTest::displayValueOrderIsStrictWeak()
{
    const QVector<QVariant> values = {
        QVariant(),
        QStringLiteral("10.0.0.1"),
        QStringLiteral("10.0.0.10"),
        QStringLiteral("9.0.0.1"),
        QStringLiteral("camera"),
        QStringLiteral("Camera"),
        QStringLiteral(""),
        QStringLiteral("1.2.3"),
        QStringLiteral("0.0.0.0"),
        QVariant(3),
        QVariant(-7),
        QVariant(true),
        QVariant(false),
        QStringLiteral("10.0.0.1"),
    };
    auto less = &TableViewSortProxy::LessDisplayValue;
    auto equivalent = [&](const QVariant& a, const QVariant& b) {
        return !less(a, b) && !less(b, a);
    };
    for (const QVariant& a : values) {
        QVERIFY(!less(a, a));
        for (const QVariant& b : values) {
            QVERIFY(!(less(a, b) && less(b, a)));
            for (const QVariant& c : values) {
                if (less(a, b) && less(b, c)) {
                    // The message names the failing triple as text.
                    QVERIFY2(less(a, c),
                             qPrintable(a.toString() + " " + b.toString() + " " + c.toString()));
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    QVERIFY(equivalent(a, c));
                }
            }
        }
    }
}

// Six hundred devices from AddShuffled plus one whose address field holds "no address"; the view's
// order must equal SortDevicesByIp, with the non-address first, as text sorts before addresses.
void TableViewTest::sortAndFilterHundredsOfRows()
{
    DeviceSet devices;
    const QList<DeviceInfo*> shuffled = devices.AddShuffled(600, 11);
    devices.Add(QStringLiteral("no address"), QStringLiteral("odd"));
    Table table(TableSearch, devices.All());
    QAbstractItemModelTester tester(table.proxy,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    QList<DeviceInfo*> expected = devices.All();
    SortDevicesByIp(expected.begin(), expected.end());
    table.view->sortByColumn(1, Qt::AscendingOrder);
    QStringList expectedTexts;
    for (DeviceInfo* device : expected) {
        expectedTexts << device->GetIP();
    }
    QCOMPARE(table.Column(1), expectedTexts);
    QCOMPARE(table.Column(1).first(), QStringLiteral("no address"));

    // Filter the name column; the visible rows follow the proxy's sorted order.
    table.Filter(5, QStringLiteral("cam1"));
    int matching = 0;
    for (DeviceInfo* device : devices.All()) {
        matching += device->GetDeviceName().contains(QStringLiteral("cam1")) ? 1 : 0;
    }
    QCOMPARE(table.proxy->rowCount(), matching);
    QCOMPARE(table.model->VisibleDevices().size(), matching);
    for (int row = 0; row < table.proxy->rowCount(); ++row) {
        QVERIFY(table.proxy->index(row, 5).data().toString().contains(QStringLiteral("cam1")));
        // VisibleDevices must list devices in the proxy's sorted order; any column of a row maps
        // to the same device, so column 3 serves.
        QCOMPARE(table.model->VisibleDevices().at(row),
                 table.model->DeviceAt(table.proxy->index(row, 3)));
    }
    QStringList filteredAddresses = table.Column(1);
    QStringList sortedCopy = filteredAddresses;
    // A stable sort of the filtered addresses must leave them unchanged, proving that filtering
    // keeps the sort order.
    std::stable_sort(sortedCopy.begin(), sortedCopy.end(), [](const QString& a, const QString& b) {
        return TableViewSortProxy::LessDisplayValue(a, b);
    });
    QCOMPARE(filteredAddresses, sortedCopy);

    // A status change re-sorts and re-filters: sort by status, fail one device.
    table.Filter(5, QString());
    table.view->sortByColumn(13, Qt::DescendingOrder);
    shuffled[42]->SetStatus(StatusFailed);
    table.model->UpdateDeviceRow(shuffled[42]->StatusCell(TableSearch), false);
    QCOMPARE(table.model->DeviceAt(table.proxy->index(0, 0)), shuffled[42]);
    table.Filter(13, shuffled[42]->GetStatusText());
    QCOMPARE(table.proxy->rowCount(), 1);
}

// Devices 0, 3 and 6 (i % 3 == 0) are named "other", so the filter leaves five "cam" rows; a press
// on the header box must check exactly those five, leave the hidden three unchecked, emit one
// signal, and neither sort nor select.
void TableViewTest::headerBoxChecksVisibleRowsOnly()
{
    DeviceSet devices;
    for (int i = 0; i < 8; ++i) {
        devices.Add(QStringLiteral("10.0.0.%1").arg(i + 1),
                    i % 3 == 0 ? QStringLiteral("other%1").arg(i) : QStringLiteral("cam%1").arg(i));
    }
    Table table(TableReboot, devices.All());
    table.Filter(4, QStringLiteral("cam"));
    QCOMPARE(table.proxy->rowCount(), 5);
    QSignalSpy changed(table.view.get(), &CheckBoxTableView::headCheckChanged);

    const QPoint box = table.Header()->CheckBoxRect(0).center();
    table.ClickHeader(box);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().at(0).value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(table.view->HeadCheckState(), 2);
    QCOMPARE(table.model->CheckedDevices().size(), 5);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(devices.All()[i]->CheckState(TableReboot), i % 3 == 0 ? 0 : 2);
    }
    QCOMPARE(table.proxy->sortColumn(), -1);  // the press did not sort
    QVERIFY(!table.view->selectionModel()->hasSelection());

    // A second press on the header box unchecks every device, hidden or not.
    table.ClickHeader(box);
    QCOMPARE(changed.takeFirst().at(0).value<Qt::CheckState>(), Qt::Unchecked);
    for (DeviceInfo* device : devices.All()) {
        QCOMPARE(device->CheckState(TableReboot), 0);
    }
    QVERIFY(table.model->CheckedDevices().isEmpty());
}

void TableViewTest::rowBoxesDriveHeaderState()
{
    DeviceSet devices;
    for (int i = 0; i < 4; ++i) {
        devices.Add(QStringLiteral("10.0.0.%1").arg(4 - i));
    }
    Table table(TableUpgrade, devices.All());
    table.view->sortByColumn(1, Qt::AscendingOrder);
    QSignalSpy changed(table.view.get(), &CheckBoxTableView::headCheckChanged);

    table.ClickCell(table.BoxCentre(0, 0));
    QCOMPARE(table.model->DeviceAt(table.proxy->index(0, 0))->CheckState(TableUpgrade), 2);
    QCOMPARE(devices.All()[3]->CheckState(TableUpgrade), 2);  // 10.0.0.1, the first sorted
    QCOMPARE(table.view->HeadCheckState(), 1);
    for (int row = 1; row < 4; ++row) {
        table.ClickCell(table.BoxCentre(row, 0));
    }
    QCOMPARE(table.view->HeadCheckState(), 2);
    QCOMPARE(table.model->CheckedDevices().size(), 4);
    // headCheckChanged fires only on a header press; the model's updates to the header state do
    // not emit it.
    QCOMPARE(changed.count(), 0);  // the model's report does not feed back as a header press

    // A press elsewhere in the check cell or row selects, and leaves the check alone.
    const QRect cell = table.view->visualRect(table.proxy->index(2, 3));
    // Column 3 of the row lies outside the box; the press selects the row and leaves every check
    // as it was.
    table.ClickCell(cell.center());
    QCOMPARE(table.view->HeadCheckState(), 2);
    QCOMPARE(table.view->selectionModel()->selectedRows().size(), 1);
    table.ClickCell(table.BoxCentre(2, 0));
    QCOMPARE(table.view->HeadCheckState(), 1);
    QCOMPARE(table.model->CheckedDevices().size(), 3);

    // The right button does not toggle.
    QTest::mouseClick(table.view->viewport(), Qt::RightButton, Qt::NoModifier,
                      table.BoxCentre(0, 0));
    QCOMPARE(table.model->CheckState(table.proxy->index(0, 0)), 2);
}

// Ten pixels right of the section centre is beside the header box, so the press sorts column 0 and
// changes no check.
void TableViewTest::pressBesideHeaderBoxSorts()
{
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.2"));
    devices.Add(QStringLiteral("10.0.0.1"));
    Table table(TableUpgrade, devices.All());
    QSignalSpy changed(table.view.get(), &CheckBoxTableView::headCheckChanged);
    table.ClickHeader(table.SectionMiddle(0) + QPoint(10, 0));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(table.view->HeadCheckState(), 0);
    QCOMPARE(table.proxy->sortColumn(), 0);
    QCOMPARE(devices.All()[0]->CheckState(TableUpgrade), 0);
}

// Edition 0 draws no HTTPS boxes; editions 20 and 42 do, on both search kinds.
void TableViewTest::httpsBoxesOnlyWhereDrawn_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("boxes");
    QTest::newRow("edition0-search") << 0 << int(TableSearch) << false;
    QTest::newRow("edition20-search") << 20 << int(TableSearch) << true;
    QTest::newRow("edition42-search") << 42 << int(TableSearch) << true;
    QTest::newRow("edition0-range") << 0 << int(TableExtranetSearch) << false;
    QTest::newRow("edition20-range") << 20 << int(TableExtranetSearch) << true;
}

// The settings are replaced before the table is built; a header press on column 2 then checks
// HTTPS on both devices only where boxes exist, and never touches the row check.
void TableViewTest::httpsBoxesOnlyWhereDrawn()
{
    QFETCH(int, edition);
    QFETCH(int, kind);
    QFETCH(bool, boxes);
    m_settings = std::make_unique<EditionSettings>(edition);
    QVERIFY(m_settings->IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    devices.Add(QStringLiteral("10.0.0.2"));
    Table table(DeviceTableKind(kind), devices.All(), 2);
    QSignalSpy headHttps(table.view.get(), &CheckBoxTableView::headHttpsCheckChanged);

    QCOMPARE(table.Header()->HasHttpsBox(2), boxes);
    table.ClickHeader(table.Header()->CheckBoxRect(2).center());
    QCOMPARE(headHttps.count(), boxes ? 1 : 0);
    QCOMPARE(devices.All()[1]->HttpsCheckState(), boxes ? 2 : 0);
    QCOMPARE(table.model->HttpsCheckedDevices().size(), boxes ? 2 : 0);
    QCOMPARE(devices.All()[1]->CheckState(DeviceTableKind(kind)), 0);

    // The cell box: drawn and pressable only where the header has one.
    const QModelIndex cell = table.proxy->index(0, 2);
    QStyleOptionViewItem option;
    option.rect = table.view->visualRect(cell);
    option.widget = table.view.get();
    // Passing https column 2 makes the probe fill the HTTPS cell option, so the press lands on
    // that cell's box.
    QMouseEvent press(QEvent::MouseButtonPress, table.BoxCentre(0, 2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QAbstractItemDelegate* delegate = table.view->itemDelegate();
    // editorEvent handles the press only where a box is drawn; there it clears row 0's HTTPS
    // check, leaving one of the two checked.
    QCOMPARE(delegate->editorEvent(&press, table.proxy, option, cell), boxes);
    if (boxes) {
        QCOMPARE(table.model->DeviceAt(cell)->HttpsCheckState(), 0);
        QCOMPARE(table.model->HttpsCheckedDevices().size(), 1);
    }
    QCOMPARE(table.model->DeviceAt(cell)->CheckState(DeviceTableKind(kind)), 0);
}

// With check column -1 the header has no box, so a press where CheckBoxRect(0) points emits
// nothing, and the delegate ignores a press in column 0.
void TableViewTest::tableWithoutCheckColumnHasNoHeaderBox()
{
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    Table table(TableSearch, devices.All(), -1, -1);
    QSignalSpy changed(table.view.get(), &CheckBoxTableView::headCheckChanged);
    QVERIFY(!table.Header()->HasCheckBox(0));
    table.ClickHeader(table.Header()->CheckBoxRect(0).center());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(devices.All()[0]->CheckState(TableSearch), 0);
    QMouseEvent press(QEvent::MouseButtonPress,
                      table.view->visualRect(table.proxy->index(0, 0)).center(), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    QVERIFY(!table.view->itemDelegate()->editorEvent(&press, table.proxy, option,
                                                     table.proxy->index(0, 0)));
}

void TableViewTest::hoverRowAndLinkCursor()
{
    DeviceSet devices;
    for (int i = 0; i < 60; ++i) {
        devices.Add(i == 5 ? QString() : QStringLiteral("10.0.0.%1").arg(60 - i));
    }
    Table table(TableReboot, devices.All());
    table.view->sortByColumn(1, Qt::AscendingOrder);

    const QModelIndex shown = table.proxy->index(3, 4);
    table.Move(table.view->visualRect(shown).center());
    const int sourceRow = table.proxy->mapToSource(shown).row();
    // Both view and model store the hover row as a source row, not a proxy row.
    QCOMPARE(table.view->HoverRow(), sourceRow);
    QCOMPARE(table.model->HoverRow(), sourceRow);
    // The hovered row reports a white background; other rows report no background role at all.
    QCOMPARE(table.proxy->index(3, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
             QColor(255, 255, 255));
    QVERIFY(!table.proxy->index(4, 0).data(Qt::BackgroundRole).isValid());
    // The name column keeps the arrow; the hand appears only over the address column.
    QCOMPARE(table.view->cursor().shape(), Qt::ArrowCursor);

    // The hand over the address column, also on the row without an address (sorted first).
    QCOMPARE(table.proxy->index(0, 1).data().toString(), QString());
    table.Move(table.view->visualRect(table.proxy->index(0, 1)).center());
    QCOMPARE(table.view->cursor().shape(), Qt::PointingHandCursor);
    // Source row 5 is the device without an address, now first in the proxy.
    QCOMPARE(table.model->HoverRow(), 5);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(table.view.get(), &leave);
    // Leaving the view resets the hover row to -1 and removes the hovered background.
    QCOMPARE(table.model->HoverRow(), -1);
    QVERIFY(!table.proxy->index(0, 0).data(Qt::BackgroundRole).isValid());

    // The wheel takes the row under the pointer.
    const QPoint point = table.view->visualRect(table.proxy->index(2, 2)).center();
    // A wheel step of -120 sent at a cell must also move the hover row to the row under the
    // pointer.
    QWheelEvent wheel(point, table.view->viewport()->mapToGlobal(point), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(table.view->viewport(), &wheel);
    QCOMPARE(table.model->HoverRow(), table.proxy->mapToSource(table.proxy->index(2, 2)).row());
}

// Checks the fixed look and behaviour the view applies: a 30 pixel header, no vertical header,
// row-only single selection, no editing, no grid, alternating colours, mouse tracking and no
// focus.
void TableViewTest::viewSetup()
{
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    Table table(TableReboot, devices.All());
    QCOMPARE(table.Header()->height(), 30);
    QVERIFY(!table.view->verticalHeader()->isVisible());
    QVERIFY(table.Header()->isSortIndicatorShown());
    QVERIFY(table.Header()->stretchLastSection());
    QCOMPARE(table.view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table.view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table.view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!table.view->showGrid());
    QVERIFY(table.view->alternatingRowColors());
    QVERIFY(table.view->hasMouseTracking());
    QCOMPARE(table.view->focusPolicy(), Qt::NoFocus);

    // Under edition 40 a view built without any model does not stretch its last section and starts
    // with header state 0.
    m_settings = std::make_unique<EditionSettings>(40);
    QVERIFY(m_settings->IsValid());
    CheckBoxTableView edition40;
    QVERIFY(!edition40.horizontalHeader()->stretchLastSection());
    QCOMPARE(edition40.HeadCheckState(), 0);
}

void TableViewTest::screenshots_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("edition0") << 0;
    QTest::newRow("edition20") << 20;
}

// Builds twenty devices, checks three rows, an HTTPS box under edition 20, and a hover row, saves
// a shot of the view, then reads it back and checks each row's address and name where the view
// draws that row.
void TableViewTest::screenshots()
{
    QFETCH(int, edition);
    m_settings = std::make_unique<EditionSettings>(edition);
    QVERIFY(m_settings->IsValid());
    DeviceSet devices;
    QMap<int, QString> nameByLastPart;
    for (int i = 0; i < 20; ++i) {
        table_test::DeviceSpec spec;
        // Since 7 and 20 share no factor, i * 7 % 20 + 2 gives each last part 2 to 21 exactly
        // once, for example i = 3 gives 21 % 20 + 2 = 3.
        const int lastPart = i * 7 % 20 + 2;
        spec.ip = QStringLiteral("192.168.1.%1").arg(lastPart);
        spec.name = QStringLiteral("camera-%1").arg(i + 1);
        nameByLastPart[lastPart] = spec.name;
        // Every fifth device gets four channels and every fourth is marked done, so the shot shows
        // mixed rows.
        spec.channels = i % 5 == 0 ? 4 : 1;
        devices.Add(spec)->SetStatus(i % 4 == 0 ? StatusDone : StatusNone);
    }
    Table table(TableSearch, devices.All(), edition == 20 ? 2 : -1);
    // Tall enough for an empty row below the last one.
    table.view->resize(1500, 900);
    table.view->sortByColumn(1, Qt::AscendingOrder);
    for (int row : {1, 2, 5}) {
        // Checking three of twenty rows puts the header box in its partial state, asserted below.
        table.ClickCell(table.BoxCentre(row, 0));
    }
    if (edition == 20) {
        table.ClickCell(table.BoxCentre(2, 2, 2));
    }
    table.Move(table.view->visualRect(table.proxy->index(7, 4)).center());
    QCOMPARE(table.view->HeadCheckState(), 1);
    table.view->resizeColumnsToContents();
    const QString path = kq_test::SaveWidgetShot(
        table.view.get(), QStringLiteral("device_table_edition%1").arg(edition));
    qInfo("screenshot: %s", qPrintable(path));

    // Read back: each row shows its address and name where the view puts the row.
    QStringList faults;
    const QImage shot = kq_test::ReadBackShot(path, &faults);
    QVERIFY2(!shot.isNull(), qPrintable(faults.join("; ")));
    QCOMPARE(shot.size(), table.view->size());
    int nameColumn = -1;
    // Takes the last column whose row-0 text starts with "camera-"; it must lie after the address
    // column.
    for (int column = 0; column < table.proxy->columnCount(); ++column) {
        if (table.proxy->index(0, column).data().toString().startsWith(QLatin1String("camera-"))) {
            nameColumn = column;
        }
    }
    QVERIFY(nameColumn > 1);
    QList<QStringList> rows;
    // Numeric address order makes the expected rows run from .2 to .21; text order would put .10
    // before .2.
    for (int lastPart = 2; lastPart <= 21; ++lastPart) {
        rows << QStringList(
            {QStringLiteral("192.168.1.%1").arg(lastPart), nameByLastPart.value(lastPart)});
    }
    // The shot covers the whole view, header included, so the viewport's offset inside the view is
    // passed for locating rows.
    faults =
        kq_test::CheckTableRows(shot, table.view->viewport()->mapTo(table.view.get(), QPoint(0, 0)),
                                table.view.get(), {1, nameColumn}, rows);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
}

QTEST_MAIN(TableViewTest)
#include "tst_TableView.moc"
