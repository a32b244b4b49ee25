// The spreadsheet export page on the real tool bar: an export marks the exported rows and ends
// idle, the file read back with openpyxl; nothing checked, a cancelled dialog and targets that
// cannot be written; closing the page while it exports; the filter on its table.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/ExportFileChooser.h"
#include "pages/export/ExportExcel.h"
#include "tests/support/BroadcastCounter.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using kq_test::NumberedText;
using kq_test::PageRig;
using kq_test::RecordBuilder;

namespace {

// Built once when the test binary loads, before any PageRig exists, and compared with the status
// column of each row after a successful export.
const QString kExported = NumberedText(121);

// The save dialog as the page asks for it, answered by the test.
struct ChooserCall
{
    // These fields hold what the page passed to the dialog, so tests can check the caption and
    // file filter it asked with.
    QString caption;
    QString proposedName;
    QString filter;
};

// Replaces the save dialog while the object lives. Each request is recorded in calls and answered
// with the fixed path given at construction. Tests pass an empty path to act as a cancelled
// dialog.
class Chooser
{
public:
    explicit Chooser(const QString& answer)
    {
        // The hook captures this, so the Chooser must outlive every export that may call it. The
        // destructor removes the hook before the pointer could dangle.
        SetExportFileChooser([this, answer](const QString& caption, const QString& proposedName,
                                            const QString& filter) {
            calls.append({caption, proposedName, filter});
            return answer;
        });
    }
    // Passing nullptr removes the hook, so a later test never calls into a destroyed Chooser.
    ~Chooser() { SetExportFileChooser(nullptr); }

    // One entry per dialog the page asked for. The nothing-checked test expects none and the
    // others expect exactly one.
    QList<ChooserCall> calls;
};

// The addresses .30, .4 and .100 sort differently as text and as numbers. Names and versions feed
// the filter rows: only Hall contains "hall", and only Gate and Yard have versions starting with
// V5.
QList<DeviceInfo*> ListThree(PageRig& rig)
{
    return rig.ListDevices({RecordBuilder("192.168.1.30")
                                .MediaPort(9000)
                                .WebPort(80)
                                .Channels(4)
                                .Name("Gate")
                                .Version("V5.1")
                                .NetworkMode(2),
                            RecordBuilder("192.168.1.4")
                                .MediaPort(9010)
                                .WebPort(8080)
                                .Channels(16)
                                .Name("Hall")
                                .Version("V2.0")
                                .NetworkMode(0),
                            RecordBuilder("192.168.1.100")
                                .MediaPort(37777)
                                .WebPort(443)
                                .Channels(1)
                                .Name("Yard")
                                .Version("V5.9")
                                .NetworkMode(1)});
}

// The status column of the device's row, as the table shows it.
QString StatusText(ExportExcel* page, DeviceInfo* device)
{
    CheckBoxTableModel* model = page->Model();
    const int row = model->Devices().indexOf(device);
    // The row comes from the model's own device order, not the view's, so sorting or filtering the
    // view does not change which row is read. The last column is the one these tests treat as
    // status.
    return model->index(row, model->columnCount() - 1).data().toString();
}

QPushButton* ExcelButton(ExportExcel* page)
{
    // Found by object name, so renaming the button in the form makes this null and the calling
    // tests dereference it.
    return page->findChild<QPushButton*>("m_pBtnExcel");
}

// The workbook's rows as openpyxl reads them, every value as text; empty when it cannot be read.
QList<QStringList> ReadWorkbook(const QString& path)
{
    QProcess reader;
    // Runs the helper script on the file and reads the JSON it prints on standard output.
    reader.start("/usr/bin/python3",
                 {kq_test::SourceDir() + "/tests/unit/workbook/read_workbook.py", "xlsx", path});
    // The two-minute limit is long enough for the 5000-row workbook. A timeout or non-zero exit
    // logs stderr and returns no rows, which the row-count checks then report.
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
        qWarning() << "reader:" << reader.readAllStandardError();
        return {};
    }
    // Expects sheets, each holding rows of cells with a value key. Malformed output parses to an
    // empty object and so to no sheets.
    const QJsonArray sheets =
        QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("sheets").toArray();
    QList<QStringList> rows;
    // Anything other than exactly one sheet counts as unreadable: an empty workbook or one with an
    // extra sheet returns no rows.
    if (sheets.size() != 1) {
        return rows;
    }
    for (const QJsonValue row : sheets.first().toObject().value("rows").toArray()) {
        QStringList values;
        for (const QJsonValue cell : row.toArray()) {
            // toVariant then toString turns numbers into text, so a port of 9000 compares as
            // "9000". A missing value becomes an empty string.
            values << cell.toObject().value("value").toVariant().toString();
        }
        rows << values;
    }
    return rows;
}

// Everything under `folder` with its size, so a test sees that nothing was added or changed.
QStringList Listing(const QString& folder)
{
    QStringList entries;
    // Hidden entries and subfolders are included, so a stray temporary file anywhere under the
    // folder shows up.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Each entry joins path and byte size, for example ".../kept.txt 4", so a rewritten file
        // of a different length also differs.
        entries << QStringLiteral("%1 %2").arg(it.filePath()).arg(it.fileInfo().size());
    }
    // Sorting makes two listings of an unchanged tree compare equal whatever order the iterator
    // walked.
    entries.sort();
    return entries;
}

}  // namespace

// Each slot builds its own PageRig, page and devices.
class ExportExcelTest : public QObject
{
    Q_OBJECT

private slots:
    void formAndTexts();
    void exportMarksRowsAndEndsIdle();
    void nothingCheckedShowsMessageAndNoDialog();
    void cancelledDialogLeavesPageIdle();
    void failedSaveWarnsAndMarksNothing_data();
    void failedSaveWarnsAndMarksNothing();
    void closeDuringLargeExport_data();
    void closeDuringLargeExport();
    void filterHidesRowsWithoutText_data();
    void filterHidesRowsWithoutText();
};

void ExportExcelTest::formAndTexts()
{
    PageRig rig(0);
    QVERIFY(rig.IsValid());
    auto* page = rig.MakePage<ExportExcel>();
    QCOMPARE(page->objectName(), QString("ExportExcel"));
    QCOMPARE(page->Kind(), TableExportExcel);
    QCOMPARE(ExcelButton(page)->text(), NumberedText(168));
    QVERIFY(ExcelButton(page)->minimumWidth() >= 72 && ExcelButton(page)->minimumHeight() >= 25);
    auto* status = page->findChild<QLabel*>("m_lavelStatus");
    QVERIFY(status);
    QVERIFY(status->text().isEmpty());
    QVERIFY(status->minimumWidth() >= 500);
    QVERIFY(page->findChild<QFrame*>("UpgradeFrameBottom"));
    // Column 1 is not in the list, so its width goes unchecked. Columns 0 and 2 to 11 must have
    // exactly these widths.
    const QList<QPair<int, int>> widths = {{0, 80},  {2, 100},  {3, 135}, {4, 135},
                                           {5, 125}, {6, 145},  {7, 120}, {8, 120},
                                           {9, 120}, {10, 120}, {11, 120}};
    for (const auto& width : widths) {
        QCOMPARE(page->View()->columnWidth(width.first), width.second);
    }
}

// Three checked devices: busy while the writer runs, then every exported row reads text 121,
// the button and the tool bar are enabled, and the file holds the devices in the checked order.
void ExportExcelTest::exportMarksRowsAndEndsIdle()
{
    PageRig rig(0);
    QVERIFY(rig.IsValid());
    auto* page = rig.MakePage<ExportExcel>();
    const QList<DeviceInfo*> devices = ListThree(rig);
    // A fourth device is listed but never checked, to show that only checked rows get the exported
    // status.
    DeviceInfo* unchecked = rig.ListDevices({RecordBuilder("192.168.1.50").Name("Left out")})[0];
    // The table is refreshed after all four devices are listed, and only then are rows checked in
    // its model.
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    QTemporaryDir folder;
    const QString path = folder.filePath("devices.xlsx");
    Chooser chooser(path);
    ui_test::BroadcastCounter broadcasts;
    // The counter must be removed again before it goes out of scope at the end of the test.
    KQAppSetting::Instance()->AddListener(&broadcasts);
    ExcelButton(page)->click();

    QCOMPARE(chooser.calls.size(), 1);
    QCOMPARE(chooser.calls[0].caption, QString("SAVE EXCEL"));
    QCOMPARE(chooser.calls[0].filter, QString("Export Files (*.xlsx)"));
    QVERIFY(chooser.calls[0].proposedName.isEmpty());
    // Checked right after the click returns: the dialog has been answered and the page is already
    // busy, while the writing finishes later.
    QVERIFY(page->IsBusy());
    QVERIFY(!ExcelButton(page)->isEnabled());
    QVERIFY(!rig.ToolBarEnabled());

    QTRY_VERIFY(!page->IsBusy());
    QVERIFY(ExcelButton(page)->isEnabled());
    QVERIFY(rig.ToolBarEnabled());
    for (DeviceInfo* device : devices) {
        QCOMPARE(StatusText(page, device), kExported);
    }
    QVERIFY(StatusText(page, unchecked).isEmpty());
    // Delivers only the events posted to the counter, so the counts cover the whole export: one
    // busy notice and one re-enable.
    QCoreApplication::sendPostedEvents(&broadcasts);
    QCOMPARE(broadcasts.Count(KQAppSetting::BusyEvent), 1);
    QCOMPARE(broadcasts.Count(KQAppSetting::ControlsEnabledEvent), 1);
    KQAppSetting::Instance()->RemoveListener(&broadcasts);

    const QList<QStringList> rows = ReadWorkbook(path);
    QCOMPARE(rows.size(), 4);
    // Row 0 is the header, whose first cell is numbered text 32. Rows 1 to 3 are the devices.
    QCOMPARE(rows[0].value(0), NumberedText(32));
    QStringList order;
    // The file must follow the model's checked order row by row: file row 1 holds order[0], and so
    // on.
    for (DeviceInfo* device : page->Model()->CheckedDevices()) {
        order << device->GetIP();
    }
    QCOMPARE(order.size(), 3);
    for (int row = 1; row < rows.size(); ++row) {
        QCOMPARE(rows[row].value(0), order[row - 1]);
    }
    QCOMPARE(page->findChild<QLabel*>("m_lavelStatus")->text(), QString());
}

void ExportExcelTest::nothingCheckedShowsMessageAndNoDialog()
{
    PageRig rig(0);
    QVERIFY(rig.IsValid());
    auto* page = rig.MakePage<ExportExcel>();
    ListThree(rig);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), {});

    // The path is never used, because the chooser must not be called at all when nothing is
    // checked.
    Chooser chooser("/nonexistent/never.xlsx");
    kq_test::SeenBox seen;
    {
        // The answering guard lives only for the click, so the message box is answered during it
        // and seen records its title and texts.
        auto answer = kq_test::AnswerBox(seen);
        ExcelButton(page)->click();
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, NumberedText(6));
    QVERIFY(seen.texts.contains(NumberedText(51)));
    QVERIFY(chooser.calls.isEmpty());
    QVERIFY(!page->IsBusy());
    QVERIFY(rig.ToolBarEnabled());
}

void ExportExcelTest::cancelledDialogLeavesPageIdle()
{
    PageRig rig(0);
    QVERIFY(rig.IsValid());
    auto* page = rig.MakePage<ExportExcel>();
    const QList<DeviceInfo*> devices = ListThree(rig);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    // Braces are needed because Chooser chooser(QString()) would declare a function. The empty
    // path acts as the cancelled dialog.
    Chooser chooser{QString()};
    ui_test::BroadcastCounter broadcasts;
    KQAppSetting::Instance()->AddListener(&broadcasts);
    ExcelButton(page)->click();
    // Lets anything the page posted after the click run first, so a late busy broadcast would
    // still be counted.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&broadcasts);
    KQAppSetting::Instance()->RemoveListener(&broadcasts);

    QCOMPARE(chooser.calls.size(), 1);
    QVERIFY(!page->IsBusy());
    QVERIFY(ExcelButton(page)->isEnabled());
    QVERIFY(rig.ToolBarEnabled());
    QCOMPARE(broadcasts.Count(KQAppSetting::BusyEvent), 0);
    for (DeviceInfo* device : devices) {
        QVERIFY(StatusText(page, device).isEmpty());
    }
}

// Targets that cannot be written (CI runs as root, so permission bits stop nothing): no device
// is marked, the warning says the file was not written, the page is idle, nothing is left.
void ExportExcelTest::failedSaveWarnsAndMarksNothing_data()
{
    // kind picks one of two ways to make the target unwritable, both inside the temporary folder.
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder is a regular file") << "file-folder";
    QTest::newRow("target is a folder") << "folder-target";
}

void ExportExcelTest::failedSaveWarnsAndMarksNothing()
{
    QFETCH(QString, kind);
    PageRig rig(0);
    QVERIFY(rig.IsValid());
    auto* page = rig.MakePage<ExportExcel>();
    const QList<DeviceInfo*> devices = ListThree(rig);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    QTemporaryDir folder;
    QString target;
    if (kind == "file-folder") {
        // A plain file named plain means plain/devices.xlsx needs a parent folder that cannot
        // exist.
        QVERIFY(kq_test::WriteFileBytes(folder.filePath("plain"), "not a folder"));
        target = folder.filePath("plain/devices.xlsx");
    } else {
        // A non-empty folder sits at the target path, and kept.txt shows that its contents survive
        // the attempt.
        QVERIFY(QDir(folder.path()).mkpath("devices.xlsx"));
        QVERIFY(kq_test::WriteFileBytes(folder.filePath("devices.xlsx/kept.txt"), "kept"));
        target = folder.filePath("devices.xlsx");
    }
    // Snapshot taken before the export and compared at the end, to show nothing was added, removed
    // or resized.
    const QStringList before = Listing(folder.path());

    Chooser chooser(target);
    kq_test::SeenBox seen;
    {
        auto answer = kq_test::AnswerBox(seen);
        ExcelButton(page)->click();
        // The box may only appear after the click returns, so the wait stays inside the guard's
        // scope.
        QTRY_VERIFY(seen.shown);
    }
    QCOMPARE(seen.title, NumberedText(6));
    QVERIFY(seen.texts.contains(NumberedText(287)));
    QVERIFY(!page->IsBusy());
    QVERIFY(ExcelButton(page)->isEnabled());
    QVERIFY(rig.ToolBarEnabled());
    for (DeviceInfo* device : devices) {
        // Status 16 is what the close test accepts for an exported device, and no device may have
        // it here.
        QVERIFY(device->Status() != 16);
        QVERIFY(StatusText(page, device).isEmpty());
    }
    QCOMPARE(Listing(folder.path()), before);
}

// The page goes while its export is queued or running (the title bar's close stays enabled):
// it waits for the writer, so nothing reads a freed page (AddressSanitizer), and the file is
// complete or absent, never partial.
void ExportExcelTest::closeDuringLargeExport_data()
{
    QTest::addColumn<bool>("poolBusy");
    QTest::newRow("writer queued behind a busy pool") << true;
    QTest::newRow("writer running") << false;
}

void ExportExcelTest::closeDuringLargeExport()
{
    QFETCH(bool, poolBusy);
    // 5000 rows keep the writer going long enough for the page to be deleted while the export is
    // queued or running.
    constexpr int kDevices = 5000;
    PageRig rig(0);
    QVERIFY(rig.IsValid());
    QPointer<ExportExcel> page = rig.MakePage<ExportExcel>();
    std::vector<SearchDevRsp> records;
    for (int i = 0; i < kDevices; ++i) {
        records.push_back(RecordBuilder(QStringLiteral("10.%1.%2.%3")
                                            .arg(i / 65536)
                                            .arg(i / 256 % 256)
                                            .arg(i % 256)
                                            .toStdString())
                              .MediaPort(9000)
                              .WebPort(80)
                              .Channels(4)
                              .Name("Camera " + std::to_string(i)));
    }
    const QList<DeviceInfo*> devices = rig.ListDevices(records);
    page->RefreshDeviceTable();
    page->Model()->SetAllCheckState(Qt::Checked);
    // The header's check state is refreshed after checking every row, and then all 5000 must count
    // as checked.
    page->Model()->RefreshHeadCheckState();
    QCOMPARE(page->Model()->CheckedDevices().size(), kDevices);

    QTemporaryDir folder;
    const QString path = folder.filePath("devices.xlsx");
    Chooser chooser(path);

    // A busy pool keeps the writer queued; the page's wait then runs it itself.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    if (poolBusy) {
        // With one thread, the blocking task below takes the pool's only slot, and the writer
        // started by the click waits in the queue.
        pool->setMaxThreadCount(1);
        // The task blocks on the semaphore until release() below, which runs before the semaphore
        // goes out of scope.
        pool->start([&release] { release.acquire(); });
    }
    ExcelButton(page)->click();
    QVERIFY(page->IsBusy());
    // Deleted directly rather than closed, so the page is destroyed before any further event runs,
    // while IsBusy was still true.
    delete page.data();
    QVERIFY(page.isNull());
    if (poolBusy) {
        release.release();
        // The blocking task and anything queued behind it must end before the global pool's thread
        // limit is restored for later tests.
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    }

    // Delivers whatever the export posted back, now with no page to receive it.
    QCoreApplication::processEvents();
    for (DeviceInfo* device : devices) {
        // Each device ends either with status 16 or at -1, the two outcomes accepted for a page
        // deleted mid-export.
        QVERIFY(device->Status() == 16 || device->Status() == -1);
    }
    // Hidden files count too, so a leftover temporary file fails the comparison below.
    QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    if (names.isEmpty()) {
        return;  // absent is allowed
    }
    QCOMPARE(names, QStringList{"devices.xlsx"});
    const QList<QStringList> rows = ReadWorkbook(path);
    // Header plus one row per device. The last row's fifth cell must be "Camera 4999", showing the
    // file was written to its end.
    QCOMPARE(rows.size(), kDevices + 1);
    QCOMPARE(rows.last().value(4), QString("Camera %1").arg(kDevices - 1));
}

// The tool bar's name and version items filter this table's name and version columns, in the
// standard edition and in one whose table has the web port in place of the media port.
void ExportExcelTest::filterHidesRowsWithoutText_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    // Gate, Hall and Yard all contain "a", so every row stays. The next row shows matching ignores
    // case: "hall" finds Hall.
    QTest::newRow("0 name") << 0 << 260 << "a"
                            << QStringList{"192.168.1.30", "192.168.1.4", "192.168.1.100"};
    QTest::newRow("0 name Hall") << 0 << 260 << "hall" << QStringList{"192.168.1.4"};
    // V5 matches V5.1 and V5.9 but not V2.0.
    QTest::newRow("0 version") << 0 << 259 << "V5" << QStringList{"192.168.1.30", "192.168.1.100"};
    QTest::newRow("43 name") << 43 << 260 << "Yard" << QStringList{"192.168.1.100"};
    QTest::newRow("43 version") << 43 << 259 << "2.0" << QStringList{"192.168.1.4"};
}

void ExportExcelTest::filterHidesRowsWithoutText()
{
    QFETCH(int, edition);
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    PageRig rig(edition);
    QVERIFY(rig.IsValid());
    auto* page = rig.MakePage<ExportExcel>();
    ListThree(rig);
    page->RefreshDeviceTable();

    QComboBox* box = rig.ToolBar()->FilterBox();
    // Items are found by their data value; an edition without the item fails here with the
    // message.
    const int index = box->findData(item);
    QVERIFY2(index >= 0, "the tool bar offers the item");
    box->setCurrentIndex(index);
    // Taking the column from the tool bar's choice keeps the test right for both editions' column
    // layouts.
    page->SetFilterColumn(rig.ToolBar()->FilterKeyColumn());
    page->SetFilterText(text);

    QStringList visible;
    for (DeviceInfo* device : page->Model()->VisibleDevices()) {
        visible << device->GetIP();
    }
    // Both lists are sorted, because visible order follows the model, not the order in the data
    // row.
    visible.sort();
    shown.sort();
    QCOMPARE(visible, shown);
}

QTEST_MAIN(ExportExcelTest)
#include "tst_ExportExcel.moc"
