// The device table model: columns per kind and edition, cells, check states, status cells,
// row filters, the name guard of edition 16, and bad input.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "tests/gui/table/TableTestSupport.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/ModalAnswer.h"
#include "ui/KQMessageBox.h"
#include "ui/table/CheckBoxHeaderView.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "ui/table/DeviceColumns.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using kq_test::EditionSettings;
using kq_test::NumberedText;
using table_test::DeviceSet;
using table_test::DeviceSpec;

// Lets the QTest data columns and QFETCH carry QVector<int>, the list of header label numbers that
// each column test row expects.
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// The cell a fully described device shows under each header text number.
QVariant ExpectedCell(int label, const DeviceInfo* device)
{
    // The values come from AddDescribedDevice over a default DeviceSpec plus the fixed FillRecord
    // fields. Labels that expect the same value, such as 32 and 191 (the address) or 39 and 190,
    // are used in different tables. The default branch returns an invalid QVariant, so a label
    // missing from this switch only passes where the model also shows nothing.
    switch (label) {
    // Column 0 counts rows from 1, and the described device is the only row.
    case 31: return 1;
    case 32:
    case 191: return QStringLiteral("10.1.2.3");
    // Label 158 is expected to show an empty string, not an invalid value, for the described
    // device.
    case 158: return QString();
    // The media port and web port that FillRecord sets, both as ints, not strings.
    case 33: return 9000;
    case 42: return 8080;
    // The default spec has one channel.
    case 34: return 1;
    case 60: return QStringLiteral("cam-name");
    case 35: return QStringLiteral("IPC-TYPE");
    case 36: return QStringLiteral("V1.2.3");
    case 37: return QStringLiteral("255.255.0.0");
    case 38: return QStringLiteral("10.1.0.1");
    case 39:
    case 190: return QStringLiteral("00:11:22:33:44:55");
    case 43: return NumberedText(58);  // static address
    case 127: return QStringLiteral("P2PID42");
    case 192: return QStringLiteral("2024-3-7");
    // The default spec is activated, so this cell reads true; the initialise table checks false
    // for its unactivated device.
    case 198: return true;
    // AddDescribedDevice sets StatusDone.
    case 44: return NumberedText(20);  // done
    // The device version text that AddDescribedDevice sets.
    case 142: return QStringLiteral("V9.9");
    // The device version and the entered version are the same, so the comparison cell shows the
    // equal-versions text.
    case 145: return NumberedText(146);  // versions equal
    // The name passed as the last argument of SetOsdParams.
    case 182: return QStringLiteral("osd-name");
    // The device has told no stream settings: the values a page stored for a set are not shown,
    // and the bit rate is empty rather than 0.
    case 175:
    case 176:
    case 177: return QString();
    case 181: return QVariant();
    // Written by the OSD and developer queries; the test can only see they are read.
    case 183: return device->OsdNamePositionText();
    case 184: return device->OsdDatePositionText();
    case 243: return device->TelnetSwitchText();
    case 242: return device->ExportDiskSwitchText();
    default: return QVariant();
    }
}

// Adds one device from the default DeviceSpec, then sets every property that later calls write and
// ExpectedCell checks: the status, equal device and entered versions, and the OSD parameters. The
// stream values stored through SetOperationParams must not appear in the stream columns.
DeviceInfo* AddDescribedDevice(DeviceSet& devices)
{
    DeviceInfo* device = devices.Add(DeviceSpec());
    device->SetStatus(StatusDone);
    device->SetDeviceVersionText(QStringLiteral("V9.9"));
    device->SetEnteredVersion(QStringLiteral("V9.9"));
    device->SetOsdParams(1, 2, 3, 4, QStringLiteral("osd-name"));
    // Stream values stored for a set that has not reached the device.
    device->SetOperationParams(QStringLiteral("admin"), QStringLiteral("pw"), QString(), QString(),
                               QStringLiteral("30"), QStringLiteral("H265"),
                               QStringLiteral("1920*1080"), 0, 3, 4096, 1);
    // The pointer stays owned by the DeviceSet that the caller passed.
    return device;
}

// Formats a value as type(text), so that a column which fails on type alone, such as int 1 against
// string "1", shows both sides clearly.
QString Describe(const QVariant& value)
{
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(value.typeName()), value.toString());
}

}  // namespace

// Each slot builds its own EditionSettings and DeviceSet, so no devices or checks carry over
// between tests. Models are built without a parent unless a view or an owner object must hold
// them.
class TableModelTest : public QObject
{
    Q_OBJECT

private slots:
    // The header signals carry a Qt::CheckState; registering it lets QSignalSpy store it and give
    // it back through QVariant::value.
    void initTestCase() { qRegisterMetaType<Qt::CheckState>(); }
    void columnsPerKindAndEdition_data();
    void columnsPerKindAndEdition();
    void nameColumnShowsMakerForSingleChannelInEdition7();
    void statusCellIsLastColumnEvenWhenStatusMoves();
    void rolesAlignmentHoverAndLinkColour_data();
    void rolesAlignmentHoverAndLinkColour();
    void flagsAndHeaderBounds();
    void kindFiltersOfStreamOsdAndInitialise();
    void headStateFollowsRowChecks();
    void checkAllActsOnVisibleRowsOnly();
    void headBoxesTellTheRowsShown_data();
    void headBoxesTellTheRowsShown();
    void filterColumnChangeRetellsHeadBoxes_data();
    void filterColumnChangeRetellsHeadBoxes();
    void rowChangesOfOneTurnRecountOnce();
    void checkAllFollowsTheViewAfterReloadAndSort_data();
    void checkAllFollowsTheViewAfterReloadAndSort();
    void statusUpdateKeepsSelectionAndMovesSortedRow();
    void filterItemHitsTheColumnShowingIt_data();
    void filterItemHitsTheColumnShowingIt();
    void httpsChecksOnlyInSearchKinds();
    void clearResetsHeadAndKeepsChecksInDevices();
    void nameGuardOfEdition16();
    void languageChangeRebuildsLabels();
    void modelTesterCleanOnModelAndProxy();
    void staleAndForeignStatusCellIgnored();
    void nullDeviceShowsEmptyRowAndChangesNothing();
    void recordTextsWithoutTerminatorOrLatin1();
    void flatTableHasNoChildren();
};

// Each data row gives a table kind, an edition, and the label numbers that the model's columns
// must show in order.
void TableModelTest::columnsPerKindAndEdition_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("edition");
    QTest::addColumn<QVector<int>>("labels");

    // One Row covers every edition that shares a column list; the loop at the end expands it into
    // one QTest row per edition.
    struct Row
    {
        int kind;
        std::initializer_list<int> editions;
        QVector<int> labels;
    };
    // The plain search columns, used by kind 0 in editions 0, 16 and 45, and by kind 5 in editions
    // 0, 20 and 34.
    const QVector<int> search = {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44};
    // The rows record edition quirks. Edition 34 moves label 44 to column 2. Edition 40 uses
    // labels 191 and 190 and drops several columns. Editions 43 and 44 drop label 33 and, in
    // search, add 198. Kind 10 has no columns at all in editions 0, 20 and 34. Kind 13 adds labels
    // 243 and 242.
    const Row rows[] = {
        {0, {0, 16, 45}, search},
        {0, {20, 42}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {0, {31}, {31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {0, {34}, {31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127}},
        {0, {40}, {31, 191, 33, 42, 60, 190, 36, 44}},
        {0, {41}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44}},
        {0, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {0, {46}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {1, {0, 41}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {1, {20, 42}, {31, 32, 33, 34, 60, 36, 39, 44, 142, 145}},
        {1, {31}, {31, 32, 34, 60, 36, 44, 142, 145}},
        {1, {34}, {31, 32, 44, 33, 34, 60, 36, 39, 142}},
        {1, {40}, {31, 191, 33, 60, 190, 36, 44}},
        {1, {43, 44}, {31, 191, 42, 60, 190, 36, 44}},
        {2, {0, 34, 40}, {31, 32, 33, 34, 39, 44}},
        {2, {43, 44}, {31, 32, 42, 34, 39, 44}},
        {3, {0, 20, 31, 40, 42}, {31, 32, 33, 34, 60, 36, 44}},
        {4, {0}, {31, 32, 33, 34, 60, 36, 44}},
        {11, {0}, {31, 32, 33, 34, 60, 36, 44}},
        {3, {34}, {31, 32, 44, 33, 34, 60, 36}},
        {4, {34}, {31, 32, 44, 33, 34, 60, 36}},
        {11, {34}, {31, 32, 44, 33, 34, 60, 36}},
        {3, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        {4, {43}, {31, 32, 42, 34, 60, 36, 44}},
        {11, {44}, {31, 32, 42, 34, 60, 36, 44}},
        {5, {0, 20, 34}, search},
        {5, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {0, 20, 34}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {7, {0, 43}, {31, 32, 34, 60, 35, 175, 176, 177, 181, 44}},
        {7, {34}, {31, 32, 44, 34, 60, 35, 175, 176, 177, 181}},
        {8, {0}, {31, 32, 33, 34, 60, 36, 182, 183, 184, 44}},
        {8, {34}, {31, 32, 44, 33, 34, 60, 36, 182, 183, 184}},
        {8, {43, 44}, {31, 32, 42, 34, 60, 36, 182, 183, 184, 44}},
        {9, {0, 43}, {31, 32, 33, 34, 60, 36, 44}},
        {9, {34}, {31, 32, 44, 33, 34, 60, 36}},
        {9, {40}, {31, 32, 33, 60, 36, 44}},
        {10, {43, 44, 46}, {31, 32, 42, 34, 60, 36, 198, 44}},
        {10, {0, 20, 34}, {}},
        {12, {0, 34}, {31, 32, 33, 34, 60, 35, 36, 44}},
        {12, {40}, {31, 32, 33, 60, 35, 36, 44}},
        {13, {0, 34, 40, 43}, {31, 32, 33, 60, 35, 36, 243, 242, 44}},
    };
    // Each row is named after its kind and edition, so a failure names the exact pair.
    for (const Row& row : rows) {
        for (int edition : row.editions) {
            QTest::addRow("kind%d-edition%d", row.kind, edition)
                << row.kind << edition << row.labels;
        }
    }
}

// Checks, for one kind and edition, the column count, every header text, and every cell of a fully
// described device, by value and by type.
void TableModelTest::columnsPerKindAndEdition()
{
    QFETCH(int, kind);
    QFETCH(int, edition);
    QFETCH(QVector<int>, labels);

    // The settings are built before any model, and IsValid stops the test at once if the edition
    // could not be applied.
    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    DeviceSpec spec;
    spec.activated = false;  // the initialise table shows only devices waiting for a login
    // The described device serves every kind except the initialise table, which gets a fresh,
    // unactivated device from its own set.
    DeviceInfo* device = AddDescribedDevice(devices);
    // The initialise table filters devices by activation, so it gets the unactivated device; only
    // its column count and its activation cell are checked.
    if (kind == TableInitial) {
        DeviceSet waiting;
        device = waiting.Add(spec);
        device->SetStatus(StatusDone);
        CheckBoxTableModel model(nullptr, DeviceTableKind(kind), 0);
        model.SetDevices(waiting.All());
        QCOMPARE(model.columnCount(), labels.size());
        // Some editions give this kind no columns, and index(0, 6) would then be invalid, so the
        // cell is read only when labels exist; in the rows that have columns, label 198 sits at
        // column 6.
        if (!labels.isEmpty()) {
            QCOMPARE(model.data(model.index(0, 6)), QVariant(false));  // not activated
        }
        return;
    }

    CheckBoxTableModel model(nullptr, DeviceTableKind(kind), 0);
    model.SetDevices(devices.All());
    QCOMPARE(model.columnCount(), labels.size());
    QCOMPARE(model.rowCount(), 1);
    // Header text and cell are checked column by column against the expected label order.
    for (int column = 0; column < labels.size(); ++column) {
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), NumberedText(labels[column]));
        const QVariant shown = model.data(model.index(0, column));
        const QVariant expected = ExpectedCell(labels[column], device);
        // The type is compared as well, because QVariant equality can convert between types and
        // would let an int match a string of the same digits.
        QVERIFY2(shown == expected && shown.type() == expected.type(),
                 qPrintable(QStringLiteral("column %1 (label %2): %3, expected %4")
                                .arg(column)
                                .arg(labels[column])
                                .arg(Describe(shown), Describe(expected))));
    }
}

// In edition 7, a one-channel search row shows its maker in the name column, while a four-channel
// row keeps its own name.
void TableModelTest::nameColumnShowsMakerForSingleChannelInEdition7()
{
    EditionSettings settings(7);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    DeviceSpec single;
    single.name = QStringLiteral("single");
    single.manufacturer = QStringLiteral("Maker One");
    // The quad spec copies the maker, so the only difference between the devices that matters here
    // is the channel count.
    DeviceSpec quad = single;
    quad.name = QStringLiteral("quad");
    quad.channels = 4;
    devices.Add(single);
    devices.Add(quad);
    CheckBoxTableModel model(nullptr, TableSearch, 0);
    model.SetDevices(devices.All());
    QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), NumberedText(60));
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("Maker One"));
    QCOMPARE(model.data(model.index(1, 5)).toString(), QStringLiteral("quad"));
    // The second row's row-number cell reads 2, because rows count from 1.
    QCOMPARE(model.data(model.index(1, 0)).toInt(), 2);  // row number
}

// A device records its status cell only when the model hands out an index in the table's last
// column. In edition 34 the status text also shows at column 2, and reading it there must record
// nothing.
void TableModelTest::statusCellIsLastColumnEvenWhenStatusMoves()
{
    EditionSettings settings(34);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    DeviceInfo* device = AddDescribedDevice(devices);
    CheckBoxTableModel model(nullptr, TableSearch, 0);
    model.SetDevices(devices.All());
    // Nothing has been read yet, so no status cell is stored.
    QVERIFY(!device->StatusCell(TableSearch).isValid());
    QCOMPARE(model.data(model.index(0, 2)).toString(), NumberedText(20));
    QVERIFY(!device->StatusCell(TableSearch).isValid());
    // Column 13 is the last of the 14 columns in the edition-34 search table; building its index
    // stores that index in the device for TableSearch.
    QCOMPARE(model.data(model.index(0, 13)).toString(), QStringLiteral("P2PID42"));
    const QModelIndex last = model.index(0, 13);
    QCOMPARE(device->StatusCell(TableSearch), last);
    // Each table keeps its own cell in the shared device.
    QVERIFY(!device->StatusCell(TableUpgrade).isValid());
}

// Hover background and link foreground colours per edition; edition 34 changes the hover colour,
// and editions 45 and 46 change the link colour.
void TableModelTest::rolesAlignmentHoverAndLinkColour_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QColor>("hover");
    QTest::addColumn<QColor>("link");
    QTest::newRow("edition0") << 0 << QColor(255, 255, 255) << QColor(0, 82, 198);
    QTest::newRow("edition34") << 34 << QColor(181, 196, 211) << QColor(0, 82, 198);
    QTest::newRow("edition45") << 45 << QColor(255, 255, 255) << QColor(242, 110, 44);
    QTest::newRow("edition46") << 46 << QColor(255, 255, 255) << QColor(147, 41, 0);
}

void TableModelTest::rolesAlignmentHoverAndLinkColour()
{
    QFETCH(int, edition);
    QFETCH(QColor, hover);
    QFETCH(QColor, link);
    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    devices.Add(QStringLiteral("10.0.0.2"));
    CheckBoxTableModel model(nullptr, TableUpgrade, 0);
    model.SetDevices(devices.All());

    // 0x84 is Qt::AlignHCenter | Qt::AlignVCenter.
    QCOMPARE(model.data(model.index(1, 4), Qt::TextAlignmentRole).toInt(), 0x84);
    // No row has a background until one is hovered.
    QVERIFY(!model.data(model.index(1, 4), Qt::BackgroundRole).isValid());
    // SetHoverRow gives every column of row 1 the edition's hover colour and leaves row 0 without
    // a background.
    model.SetHoverRow(1);
    for (int column = 0; column < model.columnCount(); ++column) {
        QCOMPARE(model.data(model.index(1, column), Qt::BackgroundRole).value<QBrush>().color(),
                 hover);
    }
    QVERIFY(!model.data(model.index(0, 1), Qt::BackgroundRole).isValid());

    // Column 1 of the upgrade table has the edition's link colour as its foreground; the
    // neighbouring column 2 has none.
    QCOMPARE(model.data(model.index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), link);
    QVERIFY(!model.data(model.index(0, 2), Qt::ForegroundRole).isValid());
    // The upgrade table's column 0 gives no CheckStateRole, and column 1 sets no font.
    QVERIFY(!model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
    QVERIFY(!model.data(model.index(0, 1), Qt::FontRole).isValid());
}

void TableModelTest::flagsAndHeaderBounds()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    CheckBoxTableModel model(nullptr, TableRecovery, 0);
    model.SetDevices(devices.All());
    // 0x3d and 0x2d differ only by 0x10, Qt::ItemIsUserCheckable: columns 0 and 2 are checkable,
    // columns 1 and 6 are not.
    QCOMPARE(int(model.flags(model.index(0, 0))), 0x3d);
    QCOMPARE(int(model.flags(model.index(0, 2))), 0x3d);  // column 2 in every table
    QCOMPARE(int(model.flags(model.index(0, 1))), 0x2d);
    QCOMPARE(int(model.flags(model.index(0, 6))), 0x2d);
    // An invalid index has no flags at all.
    QCOMPARE(int(model.flags(QModelIndex())), 0);
    // The recovery table has one row and seven columns (0 to 6) here, so index(0, 7) and index(1,
    // 0) are out of range and come back invalid.
    QVERIFY(!model.index(0, 7).isValid());
    QVERIFY(!model.index(1, 0).isValid());

    // A search model with no devices still reports its 14 edition-0 headers.
    CheckBoxTableModel search(nullptr, TableSearch, 0);
    QCOMPARE(search.columnCount(), 14);
    QVERIFY(search.headerData(13, Qt::Horizontal).isValid());
    // Sections past the end, negative sections, and roles other than display give no header.
    QVERIFY(!search.headerData(20, Qt::Horizontal).isValid());
    QVERIFY(!search.headerData(-1, Qt::Horizontal).isValid());
    QVERIFY(!search.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // The vertical header shows the text of label 31 rather than a number of its own.
    QCOMPARE(search.headerData(0, Qt::Vertical).toString(), NumberedText(31));
}

void TableModelTest::kindFiltersOfStreamOsdAndInitialise()
{
    EditionSettings settings(43);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    DeviceSpec spec;
    // Channel counts 1, 4, 16 and 1, with only the four-channel device left unactivated.
    for (int channels : {1, 4, 16, 1}) {
        spec.channels = channels;
        spec.activated = channels != 4;
        devices.Add(spec);
    }
    const QList<DeviceInfo*> all = devices.All();

    for (DeviceTableKind kind : {TableStream, TableOsd}) {
        CheckBoxTableModel model(nullptr, kind, 0);
        model.SetDevices(all);
        // Stream and OSD keep only devices 0 and 3, the activated one-channel devices; the 4- and
        // 16-channel devices are dropped.
        QCOMPARE(model.Devices(), (QList<DeviceInfo*>{all[0], all[3]}));
        // No filter is set, so every device the kind keeps is visible.
        QCOMPARE(model.VisibleDevices(), model.Devices());
    }
    CheckBoxTableModel initial(nullptr, TableInitial, 0);
    initial.SetDevices(all);
    // The initialise table keeps only the unactivated device, and reboot keeps all four.
    QCOMPARE(initial.Devices(), (QList<DeviceInfo*>{all[1]}));
    CheckBoxTableModel reboot(nullptr, TableReboot, 0);
    reboot.SetDevices(all);
    QCOMPARE(reboot.Devices(), all);
}

void TableModelTest::headStateFollowsRowChecks()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    for (int i = 0; i < 5; ++i) {
        devices.Add(QStringLiteral("10.0.0.%1").arg(i + 1));
    }
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    model.SetDevices(devices.All());
    // The spy collects each head state the model tells its header.
    QSignalSpy head(&model, &CheckBoxTableModel::dataChangeToheader);

    // Checks one row through the proxy, recounts, and returns the state just emitted; takeLast
    // also removes it, so each call reads its own signal.
    auto check = [&](int proxyRow, int state) {
        model.SetCheckState(proxy->index(proxyRow, 0), state);
        model.RefreshHeadCheckState();
        return head.takeLast().at(0).value<Qt::CheckState>();
    };
    // With one to four of the five rows checked the head is partial; only the fifth check makes it
    // Checked.
    QCOMPARE(check(1, 2), Qt::PartiallyChecked);
    QCOMPARE(check(3, 2), Qt::PartiallyChecked);
    // No sort is set, so proxy rows follow source rows: checks on rows 1 and 3 give devices 1 and
    // 3, in row order.
    QCOMPARE(model.CheckedDevices(), (QList<DeviceInfo*>{devices.All()[1], devices.All()[3]}));
    QCOMPARE(check(0, 2), Qt::PartiallyChecked);
    QCOMPARE(check(2, 2), Qt::PartiallyChecked);
    QCOMPARE(check(4, 2), Qt::Checked);
    QCOMPARE(model.CheckedDevices().size(), 5);
    QCOMPARE(model.CheckState(proxy->index(4, 0)), 2);
    // The check is kept per table: the upgrade page's table sees nothing checked.
    QCOMPARE(devices.All()[4]->CheckState(TableUpgrade), 0);
    for (int row = 0; row < 5; ++row) {
        model.SetCheckState(proxy->index(row, 0), 0);
    }
    model.RefreshHeadCheckState();
    QCOMPARE(head.takeLast().at(0).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(model.CheckedDevices().isEmpty());

    // Clear emits its own head signal; the spy is emptied after it, so the count shows exactly one
    // emission for a recount over an empty table, which reports Unchecked.
    model.Clear();
    head.clear();
    model.RefreshHeadCheckState();
    QCOMPARE(head.count(), 1);
    QCOMPARE(head.takeLast().at(0).value<Qt::CheckState>(), Qt::Unchecked);
}

void TableModelTest::checkAllActsOnVisibleRowsOnly()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    // Devices 0 to 2 are named hidden and 3 to 7 shown, so the filter "shown" keeps five rows.
    for (int i = 0; i < 8; ++i) {
        devices.Add(QStringLiteral("10.0.%1.1").arg(i),
                    i < 3 ? QStringLiteral("hidden%1").arg(i) : QStringLiteral("shown%1").arg(i));
    }
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    model.SetDevices(devices.All());
    // Column 4 holds the device names in the edition-0 reboot table.
    proxy->setFilterKeyColumn(4);
    proxy->setFilterRegExp(QRegExp(QStringLiteral("shown")));
    // The model is told the visible rows by hand here; SetAllCheckState acts on that list.
    model.UpdateVisibleRows();
    QCOMPARE(model.VisibleDevices().size(), 5);

    QSignalSpy head(&model, &CheckBoxTableModel::dataChangeToheader);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetAllCheckState(2);
    QCOMPARE(head.count(), 0);   // the view already shows the new state
    QCOMPARE(reset.count(), 0);  // the boxes repaint in place
    // A single dataChanged covers all the repainted boxes.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.CheckedDevices(), model.VisibleDevices());
    // Hidden devices keep 0 and shown devices get 2.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(devices.All()[i]->CheckState(TableReboot), i < 3 ? 0 : 2);
    }
    model.RefreshHeadCheckState();
    QCOMPARE(head.takeLast().at(0).value<Qt::CheckState>(), Qt::Checked);

    // With the filter cleared, the three unchecked hidden rows reappear, so the head becomes
    // partial.
    proxy->setFilterRegExp(QRegExp());
    model.UpdateVisibleRows();
    QCOMPARE(model.VisibleDevices(), devices.All());
    model.RefreshHeadCheckState();
    QCOMPARE(head.takeLast().at(0).value<Qt::CheckState>(), Qt::PartiallyChecked);
    // Every row is visible now, so unchecking all clears all eight devices.
    model.SetAllCheckState(0);
    QVERIFY(model.CheckedDevices().isEmpty());
    for (DeviceInfo* device : devices.All()) {
        QCOMPARE(device->CheckState(TableReboot), 0);
    }
}

void TableModelTest::headBoxesTellTheRowsShown_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("httpsColumn");  // -1: the table has no https box
    QTest::addRow("LAN search with https boxes") << 20 << int(TableSearch) << 2;
    QTest::addRow("address-range search") << 0 << int(TableExtranetSearch) << 2;
    QTest::addRow("upgrade") << 0 << int(TableUpgrade) << -1;
    QTest::addRow("import and export") << 0 << int(TableImportExport) << -1;
}

// The header boxes tell the rows the view shows, whichever way those changed: a filter that
// shows other rows, a filter that shows none, a reload of devices that keep their checks.
void TableModelTest::headBoxesTellTheRowsShown()
{
    QFETCH(int, edition);
    QFETCH(int, kind);
    QFETCH(int, httpsColumn);
    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    for (int i = 0; i < 6; ++i) {
        devices.Add(QStringLiteral("10.0.0.%1").arg(i + 1),
                    (i < 2 ? QStringLiteral("front%1") : QStringLiteral("back%1")).arg(i));
    }
    // The model is parented to the view, which deletes it. SetHttpsCheckModel connects the view
    // and its header to the proxy, with column 0 as the row box and httpsColumn as the https box.
    CheckBoxTableView view;
    auto* model = new CheckBoxTableModel(&view, DeviceTableKind(kind), 0);
    QSortFilterProxyModel* proxy = model->SortProxy();
    view.SetHttpsCheckModel(proxy, 0, httpsColumn);
    // The header cast must succeed, because the head states are read from CheckBoxHeaderView.
    auto* header = qobject_cast<CheckBoxHeaderView*>(view.horizontalHeader());
    QVERIFY(header != nullptr);
    // The name column is found by its label, so the same steps work for every kind and edition in
    // the data.
    const int nameColumn = model->LabelNumbers().indexOf(60);
    QVERIFY(nameColumn >= 0);
    model->SetDevices(devices.All());

    // As the pages apply their filter box, telling the model nothing; it recounts the header
    // boxes on the next turn of the event loop.
    auto filter = [&](const QString& text) {
        proxy->setFilterKeyColumn(nameColumn);
        proxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive));
        // Only events posted to the model are delivered, so the header is read right after the
        // model's recount.
        QCoreApplication::sendPostedEvents(model);
    };
    // The header's boxes as they stand; the https box is clear where the table has none.
    auto heads = [&] { return qMakePair(header->HeadCheckState(), header->HeadHttpsState()); };
    // Where the table has no https box, the header's https state stays 0, Unchecked, whatever the
    // rows hold.
    auto expect = [&](int state) { return qMakePair(state, httpsColumn >= 0 ? state : 0); };

    filter(QStringLiteral("front"));
    QCOMPARE(proxy->rowCount(), 2);
    QCOMPARE(heads(), expect(Qt::Unchecked));
    // Both shown rows checked, one by one, as the delegate does.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        model->SetCheckState(proxy->index(row, 0), Qt::Checked);
        model->RefreshHeadCheckState();
        // Tables without an https column get this call too; expect still wants their https head at
        // 0.
        model->SetHttpsCheckState(proxy->index(row, 2), Qt::Checked);
        model->RefreshHttpsHeadCheckState();
    }
    QCOMPARE(heads(), expect(Qt::Checked));

    // Clearing the filter shows four unchecked back rows beside the two checked ones: partial.
    filter(QString());
    QCOMPARE(proxy->rowCount(), 6);
    QCOMPARE(heads(), expect(Qt::PartiallyChecked));
    QCOMPARE(model->CheckedDevices(), devices.All().mid(0, 2));

    // A filter that shows no rows gives Unchecked, not the state of the hidden checked rows.
    filter(QStringLiteral("matches no row"));
    QCOMPARE(proxy->rowCount(), 0);
    QCOMPARE(heads(), expect(Qt::Unchecked));

    // The back rows were never checked; switching back to front gives Checked again from the
    // checks kept in the devices.
    filter(QStringLiteral("back"));
    QCOMPARE(heads(), expect(Qt::Unchecked));
    filter(QStringLiteral("front"));
    QCOMPARE(heads(), expect(Qt::Checked));

    // A reload: the devices keep their checks, the filter stays.
    model->Clear();
    model->SetDevices(devices.All());
    // No posted events are sent after this reload, yet the head is already Checked: SetDevices
    // recounts the header itself, and the proxy keeps its filter.
    QCOMPARE(proxy->rowCount(), 2);
    QCOMPARE(heads(), expect(Qt::Checked));
    filter(QString());
    model->Clear();
    model->SetDevices(devices.All());
    QCOMPARE(heads(), expect(Qt::PartiallyChecked));
    filter(QStringLiteral("back"));
    model->Clear();
    model->SetDevices(devices.All());
    QCOMPARE(heads(), expect(Qt::Unchecked));
    model->Clear();
    // An empty list leaves nothing to count: Unchecked.
    model->SetDevices({});
    QCOMPARE(heads(), expect(Qt::Unchecked));
}

void TableModelTest::filterColumnChangeRetellsHeadBoxes_data()
{
    // Which column the filter text "7" is matched in; "any" is every column (-1).
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // before and after are the head states for the first and second key column; one number covers
    // both the row box and the https box, because the checked devices carry both checks.
    QTest::addRow("hides the checked rows") << "name"
                                            << "address" << 2 << 0;
    QTest::addRow("shows only the checked rows") << "address"
                                                 << "name" << 0 << 2;
    QTest::addRow("shows only checked rows of a partial set") << "any"
                                                              << "name" << 1 << 2;
    QTest::addRow("adds checked rows to an unchecked one") << "address"
                                                           << "any" << 0 << 1;
    // No device's channel count contains a 7, so the channels column shows no row.
    QTest::addRow("shows no row after checked ones") << "name"
                                                     << "channels" << 2 << 0;
    QTest::addRow("shows no row after a partial set") << "any"
                                                      << "channels" << 1 << 0;
}

// The tool bar's drop-down changes only the proxy's key column and keeps the filter text: the
// header boxes follow the rows that shows, with nothing told to the model.
void TableModelTest::filterColumnChangeRetellsHeadBoxes()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, before);
    QFETCH(int, after);
    EditionSettings settings(20);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    // The two checked devices carry the text in their names, an unchecked one in its address.
    const QList<DeviceInfo*> checked{
        devices.Add(QStringLiteral("10.0.0.1"), QStringLiteral("unit7")),
        devices.Add(QStringLiteral("10.0.0.2"), QStringLiteral("unit7"))};
    // This unchecked device carries the "7" in its address, not in its name.
    devices.Add(QStringLiteral("10.0.0.7"), QStringLiteral("unit"));
    devices.Add(QStringLiteral("10.0.0.3"), QStringLiteral("unit"));
    // The checks are stored in the devices before SetDevices, so the model reads them as it loads.
    for (DeviceInfo* device : checked) {
        device->SetCheckState(TableSearch, Qt::Checked);
        device->SetHttpsCheckState(Qt::Checked);
    }
    CheckBoxTableView view;
    auto* model = new CheckBoxTableModel(&view, TableSearch, 0);
    QSortFilterProxyModel* proxy = model->SortProxy();
    view.SetHttpsCheckModel(proxy, 0, 2);
    auto* header = qobject_cast<CheckBoxHeaderView*>(view.horizontalHeader());
    QVERIFY(header != nullptr);
    // The columns are found by label in the edition-20 search table: name 60, address 32, channels
    // 34. The value -1 makes the proxy match in every column.
    const QMap<QString, int> columns{
        {QStringLiteral("name"), model->LabelNumbers().indexOf(60)},
        {QStringLiteral("address"), model->LabelNumbers().indexOf(32)},
        {QStringLiteral("channels"), model->LabelNumbers().indexOf(34)},
        {QStringLiteral("any"), -1}};
    QVERIFY(columns.value(QStringLiteral("name")) >= 0 &&
            columns.value(QStringLiteral("address")) >= 0 &&
            columns.value(QStringLiteral("channels")) >= 0);
    auto heads = [&] { return qMakePair(header->HeadCheckState(), header->HeadHttpsState()); };
    model->SetDevices(devices.All());
    proxy->setFilterKeyColumn(columns.value(from));
    proxy->setFilterRegExp(QRegExp(QStringLiteral("7")));
    // Applying the first filter and delivering the model's posted recount gives the starting head
    // states.
    QCoreApplication::sendPostedEvents(model);
    QCOMPARE(heads(), qMakePair(before, before));

    // Only the key column changes and the filter text stays; the proxy refilters at once, and the
    // posted recount updates the header.
    proxy->setFilterKeyColumn(columns.value(to));
    QCoreApplication::sendPostedEvents(model);
    QCOMPARE(heads(), qMakePair(after, after));
}

// A batch's statuses that a filter looks at hide rows one by one; those of one turn of the event
// loop are recounted once, so a large table does not pay a pass over its rows per status.
void TableModelTest::rowChangesOfOneTurnRecountOnce()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    for (int i = 0; i < 50; ++i) {
        // Every device starts as done, so all 50 pass the status filter; only device 0 is checked.
        devices.Add(QStringLiteral("10.0.0.%1").arg(i + 1))->SetStatus(StatusDone);
    }
    devices.All()[0]->SetCheckState(TableReboot, Qt::Checked);
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    model.SetDevices(devices.All());
    // The status column is the table's last column.
    const int statusColumn = model.columnCount() - 1;
    for (int row = 0; row < model.rowCount(); ++row) {
        model.index(row, statusColumn);  // the view hands out the status cells
    }
    // The done text is read from the device, so the filter fits whatever language is loaded.
    const QString done = devices.All()[0]->GetStatusText();
    QVERIFY(!done.isEmpty());
    proxy->setFilterKeyColumn(statusColumn);
    // The text is escaped and anchored at both ends, so only an exact match passes.
    proxy->setFilterRegExp(QRegExp(QLatin1Char('^') + QRegExp::escape(done) + QLatin1Char('$')));
    QCoreApplication::sendPostedEvents(&model);
    QCOMPARE(proxy->rowCount(), 50);
    QSignalSpy head(&model, &CheckBoxTableModel::dataChangeToheader);
    QSignalSpy https(&model, &CheckBoxTableModel::dataChangeToHttpsHeader);
    QSignalSpy removed(proxy, &QAbstractItemModel::rowsRemoved);

    // The other 49 devices turn failed, and each UpdateDeviceRow makes the proxy drop that row at
    // once, which counts one rowsRemoved per device.
    for (DeviceInfo* device : devices.All().mid(1)) {
        device->SetStatus(StatusFailed);
        model.UpdateDeviceRow(device->StatusCell(TableReboot), false);
    }
    QCOMPARE(removed.count(), 49);
    // Delivering the posted events recounts once for the whole batch: one signal per header,
    // whatever the number of removals.
    QCoreApplication::sendPostedEvents(&model);
    QCOMPARE(head.count(), 1);
    QCOMPARE(head.at(0).at(0).value<Qt::CheckState>(), Qt::Checked);  // the one row shown
    QCOMPARE(https.count(), 1);
}

void TableModelTest::checkAllFollowsTheViewAfterReloadAndSort_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("sortOrder");  // -1: unsorted
    QTest::addRow("filter kept across a new search") << QStringLiteral("shown") << -1;
    QTest::addRow("filter hiding none, sorted descending")
        << QStringLiteral("cam") << int(Qt::DescendingOrder);
    QTest::addRow("filter kept, sorted descending")
        << QStringLiteral("shown") << int(Qt::DescendingOrder);
    QTest::addRow("no filter, sorted ascending") << QString() << int(Qt::AscendingOrder);
}

void TableModelTest::checkAllFollowsTheViewAfterReloadAndSort()
{
    QFETCH(QString, filter);
    QFETCH(int, sortOrder);
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    // Addresses 10.0.(i*7 mod 9).1 give the third octets 0, 7, 5, 3, 1, 8, 6, 4, 2 for i = 0 to 8,
    // so sorting by address reorders the rows. Every third device (0, 3, 6) is named cam-hidden
    // and dropped by the filter "shown".
    for (int i = 0; i < 9; ++i) {
        devices.Add(
            QStringLiteral("10.0.%1.1").arg((i * 7) % 9),
            (i % 3 == 0 ? QStringLiteral("cam-hidden%1") : QStringLiteral("cam-shown%1")).arg(i));
    }
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    // The tester fails the test if the proxy breaks a model rule during the reload and the sorts.
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The page set its filter on the first list and keeps it; the new search's list comes in
    // without the page telling the model anything more.
    model.SetDevices(devices.All().mid(0, 3));
    proxy->setFilterKeyColumn(4);
    proxy->setFilterRegExp(QRegExp(filter));
    // Visible rows are told only for the three-device list; the nine-device list must bring them
    // up to date by itself.
    model.UpdateVisibleRows();
    model.SetDevices(devices.All());
    // -1 leaves the proxy unsorted.
    if (sortOrder >= 0) {
        proxy->sort(1, Qt::SortOrder(sortOrder));
    }

    // The devices in the order and selection the proxy shows now.
    QList<DeviceInfo*> shown;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        shown << model.DeviceAt(proxy->index(row, 0));
    }
    QVERIFY(!shown.isEmpty());
    // After the reload and any sort, VisibleDevices matches the proxy's rows and order exactly.
    QCOMPARE(model.VisibleDevices(), shown);
    model.SetAllCheckState(2);
    // Check-all checks exactly the shown devices, listed in view order; hidden devices stay at 0.
    QCOMPARE(model.CheckedDevices(), shown);
    for (DeviceInfo* device : devices.All()) {
        QCOMPARE(device->CheckState(TableReboot), shown.contains(device) ? 2 : 0);
    }
    // Sorting after the check changes the order the batch takes, not the set.
    proxy->sort(1,
                sortOrder == int(Qt::DescendingOrder) ? Qt::AscendingOrder : Qt::DescendingOrder);
    QList<DeviceInfo*> resorted;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        resorted << model.DeviceAt(proxy->index(row, 0));
    }
    // CheckedDevices follows the new proxy order.
    QCOMPARE(model.CheckedDevices(), resorted);
}

void TableModelTest::statusUpdateKeepsSelectionAndMovesSortedRow()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    for (int i = 0; i < 6; ++i) {
        DeviceInfo* device = devices.Add(QStringLiteral("10.0.0.%1").arg(i + 1));
        device->SetStatus(StatusDone);
    }
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The selection model sits on the proxy, as a view's would.
    QItemSelectionModel selection(proxy);
    model.SetDevices(devices.All());
    const int statusColumn = model.columnCount() - 1;
    for (int row = 0; row < model.rowCount(); ++row) {
        model.index(row, statusColumn);  // the view hands out the status cells
    }
    // Any reset would drop the current index and the selection, so each update must change rows in
    // place.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Unsorted: another row's update leaves the current row and the selection alone.
    DeviceInfo* chosen = devices.All()[2];
    // Unsorted, proxy row 2 is device 2.
    selection.setCurrentIndex(proxy->index(2, 1),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    devices.All()[4]->SetStatus(StatusFailed);
    model.UpdateDeviceRow(devices.All()[4]->StatusCell(TableReboot), false);
    chosen->SetStatus(StatusInWork);
    // The chosen row's own update also keeps it current and selected.
    model.UpdateDeviceRow(chosen->StatusCell(TableReboot), true);
    QCOMPARE(reset.count(), 0);
    QVERIFY(selection.currentIndex().isValid());
    QCOMPARE(model.DeviceAt(selection.currentIndex()), chosen);
    QCOMPARE(selection.selectedRows().size(), 1);
    QCOMPARE(model.DeviceAt(selection.selectedRows().at(0)), chosen);
    // The proxy row shows the same status as the source row.
    QCOMPARE(proxy->index(2, statusColumn).data(), model.data(model.index(2, statusColumn)));

    // Sorted by status: the updated row moves to where its new text sorts, the selection with it.
    for (DeviceInfo* device : devices.All()) {
        device->SetStatus(StatusDone);
        model.UpdateDeviceRow(device->StatusCell(TableReboot), false);
    }
    proxy->sort(statusColumn, Qt::AscendingOrder);
    selection.setCurrentIndex(proxy->index(0, 1),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // All statuses are equal, so whichever device the proxy puts first is the one chosen.
    chosen = model.DeviceAt(proxy->index(0, 1));
    const QString doneText = proxy->index(0, statusColumn).data().toString();
    // Some status text sorts after "done" in any language: that update moves the row last.
    bool moved = false;
    // Statuses are tried in turn. One that sorts before done leaves the row first, which the check
    // at the end of each loop confirms; the first one that sorts after done moves the row to last
    // place and ends the loop.
    for (int status :
         {int(StatusFailed), int(StatusInWork), int(StatusLoginFailed), int(StatusLoggedIn)}) {
        chosen->SetStatus(status);
        model.UpdateDeviceRow(chosen->StatusCell(TableReboot), false);
        if (model.DeviceAt(proxy->index(proxy->rowCount() - 1, 1)) == chosen) {
            moved = true;
            break;
        }
        QCOMPARE(model.DeviceAt(proxy->index(0, 1)), chosen);
    }
    // On failure the message shows the done text, so the language that defeated the loop can be
    // seen.
    QVERIFY2(moved, qPrintable(doneText));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.DeviceAt(proxy->index(proxy->rowCount() - 1, 1)), chosen);
    QCOMPARE(model.DeviceAt(selection.currentIndex()), chosen);
    // The selection followed the row to the last position with no reset.
    QCOMPARE(selection.currentIndex().row(), proxy->rowCount() - 1);
    QCOMPARE(selection.selectedRows().size(), 1);
    QCOMPARE(model.DeviceAt(selection.selectedRows().at(0)), chosen);
}

void TableModelTest::filterItemHitsTheColumnShowingIt_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("kind");
    // Seven editions times four kinds give 28 rows.
    for (int edition : {0, 20, 31, 34, 40, 42, 43}) {
        for (int kind : {0, 1, 4, 5}) {
            QTest::addRow("edition %d kind %d", edition, kind) << edition << kind;
        }
    }
}

void TableModelTest::filterItemHitsTheColumnShowingIt()
{
    QFETCH(int, edition);
    QFETCH(int, kind);
    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    CheckBoxTableModel model(nullptr, DeviceTableKind(kind), 0);
    const QVector<int> labels = model.LabelNumbers();
    // The tool bar's items and the header texts that show the same thing.
    const QList<QPair<int, QList<int>>> items = {
        {32, {32, 191}}, {33, {33}}, {34, {34}}, {259, {36}}, {260, {60}}};
    for (const auto& item : items) {
        // FilterColumnForItem maps a tool-bar item to a column for this kind and edition, or gives
        // -1 where the table has no such column.
        const int column = FilterColumnForItem(kind, edition, item.first);
        int expected = -1;
        // The expected column is the first whose label shows the item; the loop stops at that hit
        // and stays at -1 if none is found.
        for (int c = 0; c < labels.size() && expected < 0; ++c) {
            expected = item.second.contains(labels.at(c)) ? c : -1;
        }
        QCOMPARE(column, expected);
        if (column >= 0) {
            QVERIFY(item.second.contains(labels.at(column)));
            // The column's header text is the application's text for its label.
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(),
                     KQAppSetting::GetText(labels.at(column)));
        }
    }
    // The address is in every table; in the search tables so are the name and the version.
    QVERIFY(FilterColumnForItem(kind, edition, 32) >= 0);
    if (kind == 0) {
        QVERIFY(FilterColumnForItem(kind, edition, 260) >= 0);
    }
    if (edition == 20 && kind == 0) {
        // The media port, not the https box column beside the address.
        QCOMPARE(FilterColumnForItem(kind, edition, 33), 3);
    }
}

void TableModelTest::httpsChecksOnlyInSearchKinds()
{
    EditionSettings settings(20);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    devices.Add(QStringLiteral("10.0.0.2"));
    CheckBoxTableModel search(nullptr, TableSearch, 0);
    QSortFilterProxyModel* proxy = search.SortProxy();
    search.SetDevices(devices.All());
    QSignalSpy https(&search, &CheckBoxTableModel::dataChangeToHttpsHeader);

    // In the edition-20 search table, column 2 is the https box.
    search.SetHttpsCheckState(proxy->index(0, 2), 2);
    search.RefreshHttpsHeadCheckState();
    QCOMPARE(https.takeLast().at(0).value<Qt::CheckState>(), Qt::PartiallyChecked);
    // Only device 0 is https-checked; the head is partial over the two rows.
    QCOMPARE(search.HttpsCheckedDevices(), (QList<DeviceInfo*>{devices.All()[0]}));
    QCOMPARE(search.HttpsCheckState(proxy->index(0, 2)), 2);
    QCOMPARE(search.CheckState(proxy->index(0, 0)), 0);  // separate from the row check
    // Check-all stores the https check in device 1 as well.
    search.SetAllHttpsCheckState(2);
    QCOMPARE(devices.All()[1]->HttpsCheckState(), 2);

    // Other kinds keep no https state, but a check-all still lists the visible rows.
    CheckBoxTableModel reboot(nullptr, TableReboot, 0);
    QSortFilterProxyModel* rebootProxy = reboot.SortProxy();
    reboot.SetDevices(devices.All());
    QSignalSpy rebootHttps(&reboot, &CheckBoxTableModel::dataChangeToHttpsHeader);
    QCOMPARE(reboot.HttpsCheckState(rebootProxy->index(0, 2)), 0);  // stored 2 is not its own
    // Reboot's https check-all does not touch the devices' stored https state: device 0 keeps 2.
    reboot.SetAllHttpsCheckState(0);
    QCOMPARE(devices.All()[0]->HttpsCheckState(), 2);
    reboot.SetAllHttpsCheckState(2);
    // Check-all still lists both visible rows.
    QCOMPARE(reboot.HttpsCheckedDevices().size(), 2);
    // Recounting the https head in a kind without https state reports Unchecked and empties that
    // list.
    reboot.RefreshHttpsHeadCheckState();
    QCOMPARE(rebootHttps.takeLast().at(0).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(reboot.HttpsCheckedDevices().isEmpty());
}

void TableModelTest::clearResetsHeadAndKeepsChecksInDevices()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    CheckBoxTableModel model(nullptr, TableUpgrade, 0);
    // The proxy exists before loading; the final CheckState read goes through it.
    model.SortProxy();
    model.SetDevices(devices.All());
    model.SetAllCheckState(2);
    QSignalSpy head(&model, &CheckBoxTableModel::dataChangeToheader);
    QSignalSpy https(&model, &CheckBoxTableModel::dataChangeToHttpsHeader);
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.VisibleDevices().isEmpty());
    // Clear tells each header once, and both read Unchecked.
    QCOMPARE(head.count(), 1);
    QCOMPARE(https.count(), 1);
    QCOMPARE(head.at(0).at(0).value<Qt::CheckState>(), Qt::Unchecked);
    // The cleared table names no device any more (they may be deleted next).
    QVERIFY(model.CheckedDevices().isEmpty());
    // A reload of the same devices shows the same checks.
    model.SetDevices(devices.All());
    // The device still holds 2, so the row shows checked again after the reload.
    QCOMPARE(model.CheckState(model.SortProxy()->index(0, 0)), 2);
}

void TableModelTest::nameGuardOfEdition16()
{
    EditionSettings settings(16);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    DeviceInfo* a1 = devices.Add(QStringLiteral("10.0.0.1"), QStringLiteral("A"));
    DeviceInfo* b = devices.Add(QStringLiteral("10.0.0.2"), QStringLiteral("B"));
    DeviceInfo* a2 = devices.Add(QStringLiteral("10.0.0.3"), QStringLiteral("A"));
    CheckBoxTableModel model(nullptr, TableImportExport, 0);
    model.SetDevices(devices.All());
    // No proxy is used, so source rows follow the order of the devices in the set.
    auto cell = [&](DeviceInfo* device) { return model.index(devices.All().indexOf(device), 0); };

    // The first check sets the name that every later check must share.
    model.SetCheckState(cell(a1), 2);
    QCOMPARE(a1->CheckState(TableImportExport), 2);

    // A device of another name is refused with message 125 (OK and Cancel); any answer keeps
    // it unchecked.
    for (int buttonText : {4, 5}) {  // OK, then Cancel
        QString shown;
        int buttons = 0;
        // ModalAnswer runs this on the dialog that SetCheckState opens: it records the message
        // label and the number of visible buttons, then clicks the button whose text matches this
        // pass.
        kq_test::ModalAnswer answer([&](QWidget* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->text() == NumberedText(125)) {
                    shown = label->text();
                }
            }
            for (QPushButton* push : dialog->findChildren<QPushButton*>()) {
                buttons += push->isVisibleTo(dialog) ? 1 : 0;
            }
            for (QPushButton* push : dialog->findChildren<QPushButton*>()) {
                if (push->text() == NumberedText(buttonText)) {
                    push->click();
                    break;
                }
            }
        });
        model.SetCheckState(cell(b), 2);
        QVERIFY(answer.Answered());
        QCOMPARE(shown, NumberedText(125));
        // Exactly two buttons are visible in the refusal dialog.
        QCOMPARE(buttons, 2);
        QCOMPARE(b->CheckState(TableImportExport), 0);
    }

    model.SetCheckState(cell(a2), 2);  // same name: accepted
    QCOMPARE(a2->CheckState(TableImportExport), 2);
    model.SetCheckState(cell(a2), 0);  // any uncheck frees the guard
    // Device a1 is still checked, yet B is accepted: the uncheck of a2 cleared the guard, and B's
    // name is now the one later checks must match.
    model.SetCheckState(cell(b), 2);
    QCOMPARE(b->CheckState(TableImportExport), 2);

    // B is now the first device: checking A again is refused.
    kq_test::ModalAnswer again([](QWidget* dialog) { dialog->close(); });
    model.SetCheckState(cell(a2), 2);
    QVERIFY(again.Answered());
    // Closing the dialog also leaves a2 unchecked.
    QCOMPARE(a2->CheckState(TableImportExport), 0);

    // The header box bypasses the guard.
    model.SetAllCheckState(2);
    QCOMPARE(a2->CheckState(TableImportExport), 2);

    // Other kinds of this edition have no guard.
    CheckBoxTableModel reboot(nullptr, TableReboot, 0);
    reboot.SetDevices(devices.All());
    // Rows 0 and 1 hold the names A and B; both checks stand.
    reboot.SetCheckState(reboot.index(0, 0), 2);
    reboot.SetCheckState(reboot.index(1, 0), 2);
    QCOMPARE(b->CheckState(TableReboot), 2);
}

void TableModelTest::languageChangeRebuildsLabels()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    KQAppSetting* app = KQAppSetting::Instance();
    // Edition 0 ships two languages; fewer means the fixture is broken, which fails here.
    QVERIFY2(app->OfferedLanguages().size() >= 2, "edition 0 must offer a second language");
    // The second offered language's file is rewritten so that every text is its number prefixed
    // with Z, so label 32 reads "Z32" after the switch.
    const QString second = app->LanguageFileNames().at(app->OfferedLanguages().at(1));
    QVERIFY(settings.WriteLanguage(second, kq_test::PrefixedLanguageXml(QStringLiteral("Z"))));
    CheckBoxTableModel model(nullptr, TableSearch, 0);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), NumberedText(32));
    // The change reaches the model as a posted event; delivering it rebuilds the labels with
    // exactly one model reset.
    app->ChangeLanguage(1);
    QCoreApplication::sendPostedEvents(&model);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Z32"));
    QCOMPARE(reset.count(), 1);
    // Switches back to the first language so later tests read its texts.
    app->ChangeLanguage(0);
    QCoreApplication::sendPostedEvents(&model);
}

void TableModelTest::modelTesterCleanOnModelAndProxy()
{
    EditionSettings settings(20);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    const QList<DeviceInfo*> shuffled = devices.AddShuffled(300, 7);
    QObject owner;
    auto* model = new CheckBoxTableModel(&owner, TableSearch, 0);
    QSortFilterProxyModel* proxy = model->SortProxy();
    // The proxy is owned by the model's parent, not by the model.
    QCOMPARE(proxy->parent(), &owner);
    // Testers on both the source model and the proxy check every change that follows.
    QAbstractItemModelTester modelTester(model,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(proxy,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);

    model->SetDevices(shuffled);
    proxy->sort(1, Qt::AscendingOrder);
    // Column 6 is the name column in the edition-20 search table; "cam1" matches cam1, cam10 to
    // cam19, and cam100 to cam199, which is 111 rows.
    proxy->setFilterKeyColumn(6);
    proxy->setFilterRegExp(QRegExp(QStringLiteral("cam1")));
    model->UpdateVisibleRows();
    model->SetAllCheckState(2);
    model->SetAllHttpsCheckState(2);
    shuffled[5]->SetStatus(StatusFailed);
    model->UpdateDeviceRow(shuffled[5]->StatusCell(TableSearch), true);
    model->UpdateDeviceRow(shuffled[6]->StatusCell(TableSearch), false);
    // A protocol-change event is posted and delivered in the same way as the language change.
    QCoreApplication::postEvent(model,
                                new QEvent(QEvent::Type(KQAppSetting::ProtocolChangedEvent)));
    QCoreApplication::sendPostedEvents(model);
    proxy->setFilterRegExp(QRegExp());
    proxy->sort(4, Qt::DescendingOrder);
    model->Clear();
    model->SetDevices(shuffled.mid(0, 10));
    // The testers report through QtTest, so this confirms that none of the steps above recorded a
    // failure.
    QVERIFY(!QTest::currentTestFailed());
}

void TableModelTest::staleAndForeignStatusCellIgnored()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    for (int i = 0; i < 4; ++i) {
        devices.Add(QStringLiteral("10.0.0.%1").arg(i + 1));
    }
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetDevices(devices.All());
    // Building the index of column 6, the reboot table's last, stores it as device 3's status
    // cell.
    model.index(3, 6);
    const QModelIndex oldCell = devices.All()[3]->StatusCell(TableReboot);
    QVERIFY(oldCell.isValid());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The device moved to another row: its row is repainted where it stands now.
    model.SetDevices({devices.All()[3], devices.All()[0]});
    // The old cell names row 3, but the device now stands at row 0; the model finds the device and
    // repaints row 0 from column 0 to column 6.
    model.UpdateDeviceRow(oldCell, true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(0, 6));

    // Gone from the table, a cell of another model, an index of nothing: nothing at all.
    model.SetDevices({devices.All()[0]});
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    changed.clear();
    // Device 3 is no longer in the table, so its old cell changes nothing.
    model.UpdateDeviceRow(oldCell, false);
    QStandardItemModel other(5, 5);
    model.UpdateDeviceRow(other.index(4, 4), true);
    model.UpdateDeviceRow(QModelIndex(), true);
    CheckBoxTableModel upgrade(nullptr, TableUpgrade, 0);
    upgrade.SetDevices(devices.All());
    // The upgrade model's last-column cell for device 3 belongs to another model and is ignored.
    model.UpdateDeviceRow(upgrade.index(3, 8), true);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(reset.count(), 0);

    // A foreign index never reaches the device lists either.
    QVERIFY(model.DeviceAt(upgrade.index(3, 0)) == nullptr);
    // Check writes through indexes of other models store nothing in the devices.
    model.SetCheckState(other.index(0, 0), 2);
    model.SetCheckState(upgrade.index(0, 0), 2);
    QCOMPARE(devices.All()[0]->CheckState(TableReboot), 0);
    QCOMPARE(model.CheckState(upgrade.index(0, 0)), 0);
}

void TableModelTest::nullDeviceShowsEmptyRowAndChangesNothing()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.9"));
    devices.Add(QStringLiteral("10.0.0.1"));
    CheckBoxTableModel model(nullptr, TableReboot, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A null entry still takes a row; the model has three rows.
    model.SetDevices({devices.All()[0], nullptr, devices.All()[1]});
    QCOMPARE(model.rowCount(), 3);
    for (int column = 0; column < model.columnCount(); ++column) {
        // Every column of the null row is empty.
        QVERIFY(!model.data(model.index(1, column)).isValid());
    }
    QVERIFY(model.DeviceAt(model.index(1, 0)) == nullptr);
    // Checking the null row stores nothing and still reads 0.
    model.SetCheckState(model.index(1, 0), 2);
    QCOMPARE(model.CheckState(model.index(1, 0)), 0);
    proxy->sort(1);
    QCOMPARE(proxy->index(0, 1).data().isValid(), false);  // no value sorts first
    QCOMPARE(proxy->index(1, 1).data().toString(), QStringLiteral("10.0.0.1"));
    model.UpdateVisibleRows();
    model.SetAllCheckState(2);
    // Check-all counts only the two real devices.
    QCOMPARE(model.CheckedDevices().size(), 2);
    model.RefreshHeadCheckState();
    // Updating the null row's cell must not fail the proxy tester.
    model.UpdateDeviceRow(model.index(1, 6), true);

    // The filtering kinds drop a null entry.
    CheckBoxTableModel stream(nullptr, TableStream, 0);
    stream.SetDevices({nullptr, devices.All()[0]});
    QCOMPARE(stream.Devices(), (QList<DeviceInfo*>{devices.All()[0]}));
}

void TableModelTest::recordTextsWithoutTerminatorOrLatin1()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    SearchDevRsp record;
    table_test::FillRecord(record, DeviceSpec());
    std::memset(record.szIp, '7', sizeof record.szIp);  // no terminator
    std::memset(record.szDeviceName, 'n', sizeof record.szDeviceName);
    const char utf8Address[] = "10.0.0.\xE2\x91\xA0";  // circled digit one
    DeviceInfo unterminated;
    // The first device reads the record with both texts filling their arrays end to end.
    unterminated.SetSearchInfo(&record, false);
    // For the second device, the address and the name become UTF-8 text that is not Latin-1.
    SetRecordText(record.szIp, utf8Address);
    SetRecordText(record.szDeviceName, "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA");
    DeviceInfo wide;
    wide.SetSearchInfo(&record, false);
    // The third device keeps that name but has a plain address.
    SetRecordText(record.szIp, "10.0.0.1");
    DeviceInfo plain;
    plain.SetSearchInfo(&record, false);

    CheckBoxTableModel model(nullptr, TableSearch, 0);
    QSortFilterProxyModel* proxy = model.SortProxy();
    model.SetDevices({&plain, &unterminated, &wide});
    // With no terminator, the whole 16-byte address array shows as the address and the whole
    // 36-byte name array as the name.
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString(16, QLatin1Char('7')));
    QCOMPARE(model.data(model.index(1, 5)).toString(), QString(36, QLatin1Char('n')));
    // The name is decoded as UTF-8, not Latin-1.
    QCOMPARE(model.data(model.index(2, 5)).toString(),
             QString::fromUtf8("\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA"));
    proxy->sort(1, Qt::AscendingOrder);
    // Neither odd text is an address; both sort before the address.
    QCOMPARE(proxy->index(2, 1).data().toString(), QStringLiteral("10.0.0.1"));
    // A descending sort by name over these texts keeps all three rows.
    proxy->sort(5, Qt::DescendingOrder);
    QCOMPARE(proxy->rowCount(), 3);
}

void TableModelTest::flatTableHasNoChildren()
{
    EditionSettings settings(0);
    QVERIFY(settings.IsValid());
    DeviceSet devices;
    devices.Add(QStringLiteral("10.0.0.1"));
    CheckBoxTableModel model(nullptr, TableSearch, 0);
    model.SetDevices(devices.All());
    // A cell of this flat table has no children: zero rows and columns beneath it, and no valid
    // child index.
    const QModelIndex cell = model.index(0, 0);
    QCOMPARE(model.rowCount(cell), 0);
    QCOMPARE(model.columnCount(cell), 0);
    QVERIFY(!model.index(0, 0, cell).isValid());
    QVERIFY(!static_cast<QAbstractItemModel&>(model).hasChildren(cell));
}

QTEST_MAIN(TableModelTest)
#include "tst_TableModel.moc"
