// The parameter import and export page: its form, the checks of both actions in their order, the
// export of one device's parameters into the chosen file and the import of one file into several
// devices, on the simulated HTTP devices and on the network SDK stand-in; and the operations
// that report finished before their handlers run (import, export, the device information page's
// defaults), which hold the tool bar and their device until the handlers have returned; an
// import in turns within its memory budget, the waiting devices holding no worker. The
// simulator runs inside the test's namespace; the file dialogs are the test's answers.

#include "access/HttpClient.h"
#include "access/MaintenanceApi.h"
#include "base/discovery/MultiSearch.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/EditionProfiles.h"
#include "base/settings/KQAppSetting.h"
#include "base/settings/LanguageFile.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DevicePipeline.h"
#include "core/device/ExportFileChooser.h"
#include "core/device/ParamFileCheck.h"
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "pages/importexport/ImportExportFrame.h"
#include "pages/importexport/ImportExportFrameForm.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "pages/upgrade/UpgradeFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EnabledWatch.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/MessageFit.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ThreadGate.h"
#include "ui/LineEdit.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"
#include "window/StackPages.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using kq_test::PageRig;

namespace {

constexpr const char* kLogin = "P4ssw0rdS3cr3t";
constexpr int kSimDeviceCount = 3;

void FillHttp(int i, Json::Value& http)
{
    http["password"] = kLogin;
    // Spaces, a tab, both line ends and non-ASCII text, as device configurations hold them.
    http["param"] = "<config>\r\n\t<name>sim camera " + std::to_string(i) +
                    " \xC3\xA9t\xC3\xA9 \xE7\x9B\xB8\xE6\x9C\xBA</name>\n</config>";
}

const kq_test::SimDevices kSims{"ie", "127.0.3.", "00:11:22:33:55:0", kSimDeviceCount, FillHttp};

constexpr int kStatusLabel = 44;  // the header text of the status column

// The status text the device's row shows.
QString RowText(CheckBoxTableModel* model, DeviceInfo* device)
{
    const int column = model->LabelNumbers().indexOf(kStatusLabel);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, column);
        if (model->DeviceAt(cell) == device) {
            return cell.data().toString();
        }
    }
    return QStringLiteral("<no row>");
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lists the devices of a road: 0 the simulated HTTP devices, 1 the stand-in's.
QList<DeviceInfo*> ListRoadDevices(PageRig& rig, int road, int count)
{
    if (road == 0) {
        return rig.ListDevices(kSims.Records(count));
    }
    std::vector<std::string> ips;
    for (int i = 0; i < count; ++i) {
        ips.push_back("10.5.0." + std::to_string(i + 1));
    }
    return rig.ListKQNetDevices(ips, kLogin);
}

// Lists devices of a road on the page's table, every one checked, with the login filled in.
QList<DeviceInfo*> ListCheckedWithLogin(PageRig& rig, ImportExportFrame* page, int road, int count)
{
    const QList<DeviceInfo*> devices = ListRoadDevices(rig, road, count);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->Form()->m_pEditUserName->setText("admin");
    page->Form()->m_pEditPassword->setText(kLogin);
    return devices;
}

// The simulator's HTTP requests to device i with this target.
int RequestsTo(int i, const QString& target)
{
    int count = 0;
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        count += entry["device"].asString() == kSims.Id(i) &&
                 QString::fromStdString(entry["target"].asString()) == target;
    }
    return count;
}

// A refused action left the devices as they were and queued nothing.
void CheckNothingQueued(const QList<DeviceInfo*>& devices)
{
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusNone));
        QCOMPARE(device->WorkCount(), 0);
        QVERIFY(device->ImportFilePath().isEmpty());
    }
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QCOMPARE(pool->IdleThreadCount(), pool->ThreadCount());
}

// A notice as the user saw it: whether it can be read whole (kq_test::MessageFitFaults) and the
// text it showed.
struct SeenNotice
{
    bool shown = false;
    QStringList faults;
    QString text;
};

// Measures the next message dialog once it is on the screen, then clicks its OK.
std::unique_ptr<kq_test::ModalAnswer> MeasureNotice(SeenNotice& seen)
{
    return std::make_unique<kq_test::ModalAnswer>([&seen](QWidget* dialog) {
        seen.shown = true;
        if (!QTest::qWaitForWindowExposed(dialog)) {
            seen.faults << QStringLiteral("the dialog is not shown");
        }
        seen.faults << kq_test::MessageFitFaults(dialog);
        seen.text = kq_test::MessageLabel(dialog)->text();
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                button->click();
                return;
            }
        }
        dialog->close();
    });
}

// The shipped texts of a language file, by number, read by the program's reader.
QStringList ShippedTexts(const QString& fileName, QByteArray* xml)
{
    QFile file(kq_test::SourceDir() + QStringLiteral("/unitlocator/resources/Language/") +
               fileName);
    *xml = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return ParseLanguageFile(*xml).texts;
}

// The operations whose pages hear "finished" before their handlers run.
enum HandlerAction { ImportAction, ExportAction, DeviceInfoDefaultsAction };

// How an export ends.
enum ExportEnding {
    SavedEnding,
    CancelledEnding,
    NoFolderEnding,           // the chosen path's folder does not exist
    RequestFailsEnding,       // HTTP road: the device answers the export request with 500
    SdkCallFailsEnding,       // network SDK road: the export call returns 0
    SdkNoBytesEnding,         // network SDK road: the call returns 1 without handing bytes over
    SdkLateBytesEnding,       // network SDK road: the bytes come after the call has returned
    SdkBytesThenFailsEnding,  // network SDK road: the bytes come, then the call returns 0
};

}  // namespace

class ImportExportFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void form();
    void refusedActionsQueueNothing_data();
    void refusedActionsQueueNothing();
    void exportOfOneDevice_data();
    void exportOfOneDevice();
    void exportEndings_data();
    void exportEndings();
    void importIntoThreeDevices_data();
    void importIntoThreeDevices();
    void exportedTextImportsIntoAnotherDeviceUnchanged();
    void sdkBackupComesBackUnderTheProposedName_data();
    void sdkBackupComesBackUnderTheProposedName();
    void sdkImportRefusesFilesTheRecordCannotCarry_data();
    void sdkImportRefusesFilesTheRecordCannotCarry();
    void refusalsAreReadWhole_data();
    void refusalsAreReadWhole();
    void httpImportChecksTheTextOnThePage_data();
    void httpImportChecksTheTextOnThePage();
    void checkingNoteIsReadWhole_data();
    void checkingNoteIsReadWhole();
    void closingTheWindowEndsTheImportCheck();
    void largestTextIsImported();
    void handlersHoldTheToolBarUntilTheyReturn_data();
    void handlersHoldTheToolBarUntilTheyReturn();
    void actionsWaitForTheImportsDevices();
    void importGoesInTurnsWithinItsBudget_data();
    void importGoesInTurnsWithinItsBudget();
    void closingTheWindowEndsTheWaitingImports();
    void saveDialogOutlastsTheLoginDeadline_data();
    void saveDialogOutlastsTheLoginDeadline();

private:
    std::unique_ptr<PageRig> m_rig;
    QTemporaryDir m_dir;
};

void ImportExportFrameTest::initTestCase()
{
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
    QVERIFY(m_dir.isValid());
}

void ImportExportFrameTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
        QTRY_VERIFY(!device->IsConnected());
    }
    m_rig.reset();
    SetOpenFileChooser(nullptr);
    SetExportFileChooser(nullptr);
    HttpClient::ResetDefaultTimeouts();
    kqnet_testing::SetExportCallbackOnOwnThread(false);
    QVERIFY(kSims.Simulator().Reset());
}

void ImportExportFrameTest::form()
{
    m_rig = std::make_unique<PageRig>(45);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<ImportExportFrame>();
    Ui_ImportExportFrame* ui = page->Form();
    QCOMPARE(page->objectName(), QStringLiteral("ImportExportFrame"));
    QCOMPARE(page->Model()->Kind(), TableImportExport);
    QCOMPARE(page->CompletionEvent(), 1004);
    QVERIFY(page->IdleTimer() == nullptr);
    QCOMPARE(ui->UpgradeFrameBottom->objectName(), QStringLiteral("UpgradeFrameBottom"));
    QCOMPARE(ui->m_pLabelUserName->text(), QStringLiteral("T12"));
    QCOMPARE(ui->m_pLabelPassword->text(), QStringLiteral("T13"));
    QCOMPARE(ui->m_pBtnExport->text(), QStringLiteral("T113"));
    QCOMPARE(ui->m_pBtnImport->text(), QStringLiteral("T114"));
    QCOMPARE(ui->m_pLabelUserName->minimumSize(), QSize(20, 25));
    QCOMPARE(ui->m_pEditPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(ui->m_pEditUserName->Limit(), 16);
    QCOMPARE(ui->m_pEditPassword->Limit(), 16);
    QCOMPARE(ui->m_pEditUserName->text(), KQAppSetting::Instance()->DefaultUser());
    QCOMPARE(ui->m_pDeviceTableView->columnWidth(4), 165);
}

void ImportExportFrameTest::refusedActionsQueueNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("checked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("chooser");  // 0 none asked, 1 an existing file, 2 cancel, 3 gone
    QTest::addColumn<int>("text");     // 0: no message
    QTest::addColumn<QString>("user");
    QTest::newRow("export two checked") << "m_pBtnExport" << 2 << kLogin << 0 << 120 << "admin";
    QTest::newRow("export empty password") << "m_pBtnExport" << 1 << "" << 0 << 222 << "admin";
    // Nothing checked is told before the credentials are looked at.
    QTest::newRow("export nothing checked") << "m_pBtnExport" << 0 << "" << 0 << 51 << "admin";
    // An import that could not go is told before the file is asked for, and no file is read.
    QTest::newRow("import nothing checked") << "m_pBtnImport" << 0 << "" << 0 << 51 << "admin";
    QTest::newRow("import nothing checked, login given")
        << "m_pBtnImport" << 0 << kLogin << 0 << 51 << "admin";
    QTest::newRow("import empty user") << "m_pBtnImport" << 2 << kLogin << 0 << 222 << "";
    QTest::newRow("import empty password") << "m_pBtnImport" << 2 << "" << 0 << 222 << "admin";
    QTest::newRow("import cancelled") << "m_pBtnImport" << 2 << kLogin << 2 << 0 << "admin";
    QTest::newRow("import file gone") << "m_pBtnImport" << 2 << kLogin << 3 << 0 << "admin";
}

void ImportExportFrameTest::refusedActionsQueueNothing()
{
    QFETCH(QString, button);
    QFETCH(int, checked);
    QFETCH(QString, password);
    QFETCH(int, chooser);
    QFETCH(int, text);
    QFETCH(QString, user);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(2));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices.mid(0, checked));
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText(user);
    ui->m_pEditPassword->setText(password);
    const QString existing = m_dir.filePath("exists.cfg");
    QVERIFY(WriteFile(existing, "<config/>"));
    int asked = 0;
    QString caption;
    SetOpenFileChooser([&](const QString& title, const QString&, const QString&) {
        ++asked;
        caption = title;
        return chooser == 1 ? existing : chooser == 3 ? m_dir.filePath("gone.cfg") : QString();
    });
    kSims.Simulator().ClearLog();

    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        page->findChild<QPushButton*>(button)->click();
    }
    QCOMPARE(asked, chooser == 0 ? 0 : 1);
    if (asked) {
        QCOMPARE(caption, QStringLiteral("T117"));
    }
    QCOMPARE(seen.shown, text != 0);
    if (text != 0) {
        QCOMPARE(seen.title, QStringLiteral("T6"));
        seen.texts.removeAll(seen.title);
        QCOMPARE(seen.texts, QStringList{QStringLiteral("T%1").arg(text)});
    }
    QVERIFY(!page->IsBusy());
    QVERIFY(ui->m_pBtnExport->isEnabled());
    QVERIFY(ui->m_pBtnImport->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    CheckNothingQueued(devices);
    QVERIFY(!QTest::currentTestFailed());
    // No event marks "nothing was sent": a short grace lets a stray request reach the log.
    QTest::qWait(50);
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
}

void ImportExportFrameTest::exportOfOneDevice_data()
{
    QTest::addColumn<int>("road");
    QTest::newRow("http") << 0;
    QTest::newRow("sdk") << 1;
}

void ImportExportFrameTest::exportOfOneDevice()
{
    QFETCH(int, road);
    m_rig = std::make_unique<PageRig>(road == 0 ? 0 : 20);
    QVERIFY(m_rig->IsValid());
    if (road == 0) {
        QVERIFY(m_rig->UseProtocol(0));
    }
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListRoadDevices(*m_rig, road, 2);
    QByteArray held;
    if (road == 1) {
        kqnet_testing::SimDevice device = *kqnet_testing::FindDevice("10.5.0.2");
        held = QByteArray("exported settings of 10.5.0.2\n\x01\x02", 32);
        device.exportData.assign(held.begin(), held.end());
        kqnet_testing::AddDevice(device);
    } else {
        held = QByteArray::fromStdString(kSims.State(1)["param"].asString());
    }
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), {devices[1]});
    const QString target = m_dir.filePath(QStringLiteral("export-%1.cfg").arg(road));
    QFile::remove(target);
    // By value: a failed check returns while the export may still ask.
    auto asked = std::make_shared<int>(0);
    SetExportFileChooser([asked, target](const QString&, const QString&, const QString&) {
        ++*asked;
        return target;
    });
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    kq_test::EnabledWatch watch(ui->m_pBtnExport, devices[1]);
    ui->m_pBtnExport->click();
    // Busy only while the task is queued; the page's actions and the tool bar are held until
    // the export's step has returned.
    QVERIFY(!page->IsBusy());
    QVERIFY(!ui->m_pBtnExport->isEnabled());
    QVERIFY(!ui->m_pBtnImport->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());
    QTRY_COMPARE(devices[1]->Status(), int(StatusExported));
    QTRY_VERIFY(m_rig->ToolBarEnabled());
    QVERIFY(ui->m_pBtnExport->isEnabled());
    QVERIFY(ui->m_pBtnImport->isEnabled());
    QCOMPARE(watch.StatusesWhenEnabled(), QList<int>{StatusExported});
    QCOMPARE(*asked, 1);
    QCOMPARE(ReadFile(target), held);
    QCOMPARE(devices[0]->Status(), int(StatusNone));
}

void ImportExportFrameTest::exportEndings_data()
{
    QTest::addColumn<int>("road");  // 0 the simulated HTTP devices, 1 the stand-in's
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("asked");  // the save dialog was shown
    QTest::newRow("http: saved") << 0 << int(SavedEnding) << true;
    QTest::newRow("http: cancelled") << 0 << int(CancelledEnding) << true;
    QTest::newRow("http: a folder that is not there") << 0 << int(NoFolderEnding) << true;
    QTest::newRow("http: the request fails") << 0 << int(RequestFailsEnding) << false;
    QTest::newRow("sdk: saved") << 1 << int(SavedEnding) << true;
    QTest::newRow("sdk: cancelled") << 1 << int(CancelledEnding) << true;
    QTest::newRow("sdk: a folder that is not there") << 1 << int(NoFolderEnding) << true;
    QTest::newRow("sdk: the export call fails") << 1 << int(SdkCallFailsEnding) << false;
    QTest::newRow("sdk: the call returns without bytes") << 1 << int(SdkNoBytesEnding) << false;
    QTest::newRow("sdk: bytes after the call returned") << 1 << int(SdkLateBytesEnding) << false;
    QTest::newRow("sdk: bytes, then the call fails") << 1 << int(SdkBytesThenFailsEnding) << false;
}

// Every export ends with its own status: "exported" only when the whole file was written,
// "export failed" on every other ending (never the login's text), with the device given back
// and the tool bar free. Bytes that come after the network SDK's call has returned belong to an
// export that has ended: no dialog, no file.
void ImportExportFrameTest::exportEndings()
{
    QFETCH(int, road);
    QFETCH(int, ending);
    QFETCH(bool, asked);
    const bool http = road == 0;
    m_rig = std::make_unique<PageRig>(http ? 0 : 20);
    QVERIFY(m_rig->UseProtocol(road));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    DeviceInfo* device = ListRoadDevices(*m_rig, road, 1).first();
    QByteArray held;
    if (http) {
        held = QByteArray::fromStdString(kSims.State(0)["param"].asString());
    } else {
        kqnet_testing::SimDevice sim = *kqnet_testing::FindDevice("10.5.0.1");
        held = QByteArray("settings of 10.5.0.1\0\xFF", 22);
        sim.exportData.assign(held.begin(), held.end());
        kqnet_testing::AddDevice(sim);
    }
    QVERIFY(!held.isEmpty());
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), {device});
    const QString target = ending == NoFolderEnding
                               ? m_dir.filePath(QStringLiteral("not-there/ending.txt"))
                               : m_dir.filePath(QStringLiteral("ending.txt"));
    QFile::remove(target);
    auto chosen = std::make_shared<int>(0);
    const QString answer = ending == CancelledEnding ? QString() : target;
    SetExportFileChooser([chosen, answer](const QString&, const QString&, const QString&) {
        ++*chosen;
        return answer;
    });
    switch (ending) {
    case RequestFailsEnding: {
        Json::Value faults;
        faults["http_status"] = 500;
        faults["http_paths"].append("/API/Maintenance/ParamManagement/Get");
        QVERIFY(kSims.Simulator().SetFaults(kSims.Id(0), faults));
        break;
    }
    case SdkCallFailsEnding: kqnet_testing::SetResult("KQNetExportBackupNew", 0); break;
    case SdkNoBytesEnding: kqnet_testing::SetResult("KQNetExportBackupNew", 1); break;
    case SdkBytesThenFailsEnding: kqnet_testing::SetExportResultAfterData(0); break;
    default: break;
    }
    // The late bytes come on the SDK's thread once the call has returned, before the
    // connection is stopped (after it the SDK calls nothing back).
    auto late = std::make_shared<int>(-1);
    if (ending == SdkLateBytesEnding) {
        kqnet_testing::HoldExportCallbacks();
        kqnet_testing::SetCallObserver([late](const kqnet_testing::CallRecord& call) {
            if (call.function == "KQNetConnectionStop" && *late < 0) {
                *late = kqnet_testing::ReleaseExportCallbacks();
            }
        });
    }
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pBtnExport->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->ToolBarEnabled(), 30000);
    // Anything the ending left queued (late bytes are handed over before the stop returns)
    // would act now.
    QCoreApplication::sendPostedEvents();

    const bool saved = ending == SavedEnding;
    QCOMPARE(device->Status(), int(saved ? StatusExported : StatusExportFailed));
    QCOMPARE(RowText(page->Model(), device),
             saved ? QStringLiteral("T121") : QStringLiteral("T122"));
    QCOMPARE(*chosen, asked ? 1 : 0);
    QCOMPARE(QFile::exists(target), saved);
    if (saved) {
        QCOMPARE(ReadFile(target), held);
    }
    // Nothing else either, such as a part written.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("ending*")}, QDir::Files).size(),
             saved ? 1 : 0);
    if (ending == SdkLateBytesEnding) {
        QCOMPARE(*late, 1);  // the bytes did reach the program
    }
    QCOMPARE(DeviceHolds::HolderOf(*device), -1);
    QTRY_VERIFY(!device->IsConnected());
    QVERIFY(ui->m_pBtnExport->isEnabled());
    QVERIFY(ui->m_pBtnImport->isEnabled());
    if (!http) {
        QCOMPARE(kqnet_testing::CallsTo("KQNetExportBackupNew").size(), std::size_t(1));
    }
}

void ImportExportFrameTest::importIntoThreeDevices_data()
{
    QTest::addColumn<int>("road");
    QTest::newRow("http") << 0;
    QTest::newRow("sdk") << 1;
    // A file a road cannot carry is refused before anything is queued: see
    // sdkImportRefusesFilesTheRecordCannotCarry and httpImportChecksTheTextOnThePage.
}

void ImportExportFrameTest::importIntoThreeDevices()
{
    QFETCH(int, road);
    m_rig = std::make_unique<PageRig>(road == 0 ? 0 : 20);
    QVERIFY(m_rig->IsValid());
    if (road == 0) {
        QVERIFY(m_rig->UseProtocol(0));
    }
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListRoadDevices(*m_rig, road, kSimDeviceCount);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    const QByteArray content = "<config><name>one for all</name></config>";
    const QString file = m_dir.filePath(QStringLiteral("import-%1.cfg").arg(road));
    QVERIFY(WriteFile(file, content));
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return file; });
    std::vector<int> setsBefore;
    for (int i = 0; road == 0 && i < kSimDeviceCount; ++i) {
        setsBefore.push_back(kSims.State(i)["param_sets"].asInt());
    }
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pBtnImport->click();
    // The import never makes the page busy; its actions wait for the devices it queued.
    QVERIFY(!page->IsBusy());
    QVERIFY(!ui->m_pBtnExport->isEnabled());
    QVERIFY(!ui->m_pBtnImport->isEnabled());
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(devices[i]->ImportFilePath(), file);
        QTRY_COMPARE(devices[i]->Status(), int(StatusImported));
        if (road == 0) {
            const Json::Value state = kSims.State(i);
            QCOMPARE(state["param_sets"].asInt(), setsBefore[std::size_t(i)] + 1);
            QCOMPARE(QByteArray::fromStdString(state["param"].asString()), content);
        } else {
            const auto device = kqnet_testing::FindDevice("10.5.0." + std::to_string(i + 1));
            const QByteArray imported(reinterpret_cast<const char*>(device->importedData.data()),
                                      int(device->importedData.size()));
            QCOMPARE(imported, content);
        }
    }
    QTRY_VERIFY(ui->m_pBtnExport->isEnabled());
    QVERIFY(ui->m_pBtnImport->isEnabled());
}

void ImportExportFrameTest::exportedTextImportsIntoAnotherDeviceUnchanged()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListRoadDevices(*m_rig, 0, 2);
    page->RefreshDeviceTable();
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    // The first device holds a text with spaces, a tab, both line ends and non-ASCII text
    // (earlier tests may have changed what it held).
    const QByteArray first =
        "<config>\r\n\t<name>gate camera \xC3\xA9t\xC3\xA9 \xE7\x9B\xB8\xE6\x9C\xBA</name>\n</config>";
    const QString file = m_dir.filePath(QStringLiteral("backup.txt"));
    QVERIFY(WriteFile(file, first));
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return file; });
    PageRig::Check(page->Model(), {devices[0]});
    ui->m_pBtnImport->click();
    QTRY_COMPARE(devices[0]->Status(), int(StatusImported));
    QTRY_VERIFY(!devices[0]->IsConnected());
    QCOMPARE(QByteArray::fromStdString(kSims.State(0)["param"].asString()), first);
    QVERIFY(QByteArray::fromStdString(kSims.State(1)["param"].asString()) != first);

    QVERIFY(QFile::remove(file));
    SetExportFileChooser([&](const QString&, const QString&, const QString&) { return file; });
    PageRig::Check(page->Model(), {devices[0]});
    // The actions come back once the import has given its device back, after its logout.
    QTRY_VERIFY(ui->m_pBtnExport->isEnabled());
    ui->m_pBtnExport->click();
    QTRY_COMPARE(devices[0]->Status(), int(StatusExported));
    QTRY_VERIFY(!devices[0]->IsConnected());
    QCOMPARE(ReadFile(file), first);
    QTRY_COMPARE(RowText(page->Model(), devices[0]), QStringLiteral("T121"));
    // The export's device is given back after its row is written; the actions wait for that.
    QTRY_VERIFY(ui->m_pBtnImport->isEnabled());

    PageRig::Check(page->Model(), {devices[1]});
    ui->m_pBtnImport->click();
    QTRY_COMPARE(devices[1]->Status(), int(StatusImported));
    // Byte for byte what the first device holds: spaces, tab, line ends and non-ASCII text.
    QCOMPARE(QByteArray::fromStdString(kSims.State(1)["param"].asString()), first);
    QTRY_COMPARE(RowText(page->Model(), devices[1]), QStringLiteral("T123"));
}

void ImportExportFrameTest::sdkBackupComesBackUnderTheProposedName_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("Latin-1 and Chinese") << QString::fromUtf8("Entr\xC3\xA9"
                                                              "e \xE6\x9D\xB1\xE5\x8F\xA3")
                                         << QStringLiteral("Entr_e __.txt");
    // A character beyond the 16-bit range is one "_" as well.
    QTest::newRow("Chinese and an emoji only")
        << QString::fromUtf8("\xE6\x9D\xB1\xE5\x8F\xA3\xF0\x9F\x93\xB7")
        << QStringLiteral("10.5.0.1.txt");
    QTest::newRow("signs Windows refuses, cut to 31")
        << QStringLiteral("gate:north/2026-12-14 backup cam*")
        << QStringLiteral("gate_north_2026-12-14 backup ca.txt");
}

// On the network SDK road the export proposes a name the import record can carry: the backup
// saved under it goes back into the device byte for byte.
void ImportExportFrameTest::sdkBackupComesBackUnderTheProposedName()
{
    QFETCH(QString, deviceName);
    QFETCH(QString, proposed);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(1));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    kqnet_testing::SimDevice sim = kqnet_testing::MakeDevice("10.5.0.1", kLogin);
    const QByteArray name = deviceName.toUtf8();
    QVERIFY(std::size_t(name.size()) < sizeof sim.search.szDeviceName);
    std::memcpy(sim.search.szDeviceName, name.constData(), std::size_t(name.size()));
    const QByteArray held("settings \x00\x01\xFE\xFF of the camera\r\n", 28);
    sim.exportData.assign(held.begin(), held.end());
    kqnet_testing::AddDevice(sim);
    const QList<DeviceInfo*> devices = m_rig->ListDevices({sim.search});
    DeviceInfo* device = devices.first();
    QCOMPARE(device->GetDeviceName(), deviceName);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);

    QString offered;
    QString saved;
    QString offeredFolder;
    SetExportFileChooser([&](const QString&, const QString& name, const QString&) {
        offered = QFileInfo(name).fileName();
        offeredFolder = QFileInfo(name).absolutePath();
        saved = m_dir.filePath(offered);
        QFile::remove(saved);
        return saved;
    });
    ui->m_pBtnExport->click();
    QTRY_COMPARE(device->Status(), int(StatusExported));
    QTRY_VERIFY(!device->IsConnected());
    QCOMPARE(offered, proposed);
    QCOMPARE(offeredFolder, QDir::current().absolutePath());
    QCOMPARE(ReadFile(saved), held);

    // The same file goes back into the device.
    kqnet_testing::SimDevice emptied = *kqnet_testing::FindDevice("10.5.0.1");
    emptied.importedData.clear();
    kqnet_testing::AddDevice(emptied);
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return saved; });
    ui->m_pBtnImport->click();
    QTRY_COMPARE(device->Status(), int(StatusImported));
    QTRY_COMPARE(RowText(page->Model(), device), QStringLiteral("T123"));
    const auto imported = kqnet_testing::FindDevice("10.5.0.1");
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(imported->importedData.data()),
                        int(imported->importedData.size())),
             held);
    QCOMPARE(QString::fromStdString(imported->importedName), proposed.chopped(4));
}

void ImportExportFrameTest::sdkImportRefusesFilesTheRecordCannotCarry_data()
{
    QTest::addColumn<int>("road");  // 0 the simulated HTTP devices, 1 the stand-in's
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("text");  // the refusal's text, 0 when the file is imported
    const QString cyrillic =
        QString::fromUtf8("\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x84\xD0\xB8\xD0\xB3.txt");
    const QString latin32 = QString(31, QChar('n')) + QChar(0xE9) + QStringLiteral(".txt");
    QTest::newRow("sdk: a character above U+00FF") << 1 << cyrillic << 16 << 310;
    QTest::newRow("sdk: a 33-byte name") << 1 << QString(33, QChar('n')) + ".txt" << 16 << 309;
    // The name's characters are told before its length.
    QTest::newRow("sdk: 40 characters above U+00FF")
        << 1 << QString(40, QChar(0x76F8)) + ".txt" << 16 << 310;
    QTest::newRow("sdk: larger than the record")
        << 1 << QStringLiteral("big.txt") << int(KQNET_IMPORT_DATA_MAX) + 1 << 311;
    QTest::newRow("sdk: 0 bytes") << 1 << QStringLiteral("empty.txt") << 0 << 314;
    QTest::newRow("sdk: a 32-byte Latin-1 name") << 1 << latin32 << 16 << 0;
    QTest::newRow("sdk: the largest file")
        << 1 << QStringLiteral("big.txt") << int(KQNET_IMPORT_DATA_MAX) << 0;
    // The HTTP road carries the file in a JSON text: the record's rule is not its own.
    QTest::newRow("http: a character above U+00FF") << 0 << cyrillic << 16 << 0;
}

// On the network SDK road a file that the import record cannot carry is refused before
// anything is queued, with a message that names it and the rule it breaks; nothing logs in.
void ImportExportFrameTest::sdkImportRefusesFilesTheRecordCannotCarry()
{
    QFETCH(int, road);
    QFETCH(QString, file);
    QFETCH(int, size);
    QFETCH(int, text);
    const bool refused = text != 0;
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(road));
    // The file's name goes into the texts where the wording puts it.
    QByteArray language = kq_test::NumberedLanguageXml();
    for (const QByteArray number : {"309", "310", "311", "314"}) {
        language.replace("<string>T" + number + "</string>", "<string>T" + number + " %1</string>");
    }
    for (const QString& languageFile : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_rig->Settings().WriteLanguage(languageFile, language));
    }
    KQAppSetting::Instance()->LoadLanguage();
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListRoadDevices(*m_rig, road, 2);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    // Text, so that the HTTP road's JSON carries it as it is.
    QByteArray content(size, 'c');
    content.replace(0, std::min(size, 8), QByteArray("<config>").left(size));
    const QString path = m_dir.filePath(file);
    QVERIFY(WriteFile(path, content));
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return path; });
    kqnet_testing::ClearCalls();

    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        ui->m_pBtnImport->click();
    }
    QCOMPARE(seen.shown, refused);
    QVERIFY(!page->IsBusy());
    if (refused) {
        QVERIFY(ui->m_pBtnImport->isEnabled());
        QCOMPARE(seen.title, QStringLiteral("T6"));
        seen.texts.removeAll(seen.title);
        QCOMPARE(seen.texts, QStringList{QStringLiteral("T%1 %2").arg(text).arg(file)});
        QVERIFY(m_rig->ToolBarEnabled());
        // Nothing is queued, so nothing can log in later.
        CheckNothingQueued(devices);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(kqnet_testing::Calls().empty());
        return;
    }
    for (int i = 0; i < devices.size(); ++i) {
        QTRY_COMPARE(devices[i]->Status(), int(StatusImported));
        QTRY_COMPARE(RowText(page->Model(), devices[i]), QStringLiteral("T123"));
        if (road == 0) {
            QCOMPARE(QByteArray::fromStdString(kSims.State(i)["param"].asString()), content);
            continue;
        }
        const auto device = kqnet_testing::FindDevice("10.5.0." + std::to_string(i + 1));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(device->importedData.data()),
                            int(device->importedData.size())),
                 content);
        QCOMPARE(QString::fromLatin1(device->importedName.c_str()), file.chopped(4));
    }
    // The page's actions wait for the devices its import holds.
    QTRY_VERIFY(ui->m_pBtnImport->isEnabled());
}

void ImportExportFrameTest::refusalsAreReadWhole_data()
{
    QTest::addColumn<QString>("language");  // the shipped language file the program reads
    QTest::addColumn<int>("road");          // 0 the HTTP road, 1 the network SDK road
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // null: the file is a folder
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("shortened");  // the name is too wide for a line
    QTest::addColumn<int>("resized");     // > 0: the file is made this large (zero bytes)
    const QString longName = kq_test::OneWordFileName(100);
    // Lines may break between Chinese characters: the name is wrapped, not shortened.
    const QString chinese = QString(40, QChar(0x76F8)) + QStringLiteral(".txt");
    const QByteArray text("<config/>");
    for (const char* language : {"ENU.xml", "CHS.xml"}) {
        const QString tag = QString::fromLatin1(language).left(3) + QStringLiteral(": ");
        QTest::newRow(qPrintable(tag + "a 100-character one-word name"))
            << language << 1 << longName << text << 309 << true << 0;
        QTest::newRow(qPrintable(tag + "a 40-character Chinese name"))
            << language << 1 << chinese << text << 310 << false << 0;
        QTest::newRow(qPrintable(tag + "larger than the record"))
            << language << 1 << QStringLiteral("big.txt")
            << QByteArray(int(KQNET_IMPORT_DATA_MAX) + 1, 'c') << 311 << false << 0;
        QTest::newRow(qPrintable(tag + "not UTF-8, a 100-character name"))
            << language << 0 << longName << QByteArray("caf\xE9") << 312 << true << 0;
        QTest::newRow(qPrintable(tag + "a folder, a 100-character name"))
            << language << 0 << longName << QByteArray() << 313 << true << 0;
        QTest::newRow(qPrintable(tag + "empty, a 100-character name"))
            << language << 0 << longName << QByteArray("") << 314 << true << 0;
        QTest::newRow(qPrintable(tag + "too large, a 100-character name"))
            << language << 0 << longName << QByteArray("") << 315 << true
            << int(kMaxParamTextBytes) + 1;
    }
}

// Every refusal of an import file is read whole in each shipped language: the box wraps the
// text within the screen, and a name too wide for a line is shortened in the middle.
void ImportExportFrameTest::refusalsAreReadWhole()
{
    QFETCH(QString, language);
    QFETCH(int, road);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(int, text);
    QFETCH(bool, shortened);
    QFETCH(int, resized);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(road));
    QByteArray xml;
    const QStringList texts = ShippedTexts(language, &xml);
    QVERIFY(texts.size() > text);
    for (const QString& languageFile : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_rig->Settings().WriteLanguage(languageFile, xml));
    }
    KQAppSetting::Instance()->LoadLanguage();
    QCOMPARE(KQAppSetting::GetText(text), texts.at(text));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, road, 1);
    QTemporaryDir folder(m_dir.filePath(QStringLiteral("notice-XXXXXX")));
    const QString path = folder.filePath(file);
    QVERIFY(content.isNull() ? QDir(folder.path()).mkpath(file) : WriteFile(path, content));
    if (resized > 0) {
        QVERIFY(QFile::resize(path, resized));
    }
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return path; });
    kqnet_testing::ClearCalls();
    kSims.Simulator().ClearLog();

    SeenNotice seen;
    {
        const auto answer = MeasureNotice(seen);
        page->Form()->m_pBtnImport->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsCheckingImport(), 30000);
    }
    QVERIFY(seen.shown);
    QVERIFY2(seen.faults.isEmpty(), qPrintable(seen.faults.join(QStringLiteral("; "))));
    const QString whole = texts.at(text).arg(file);
    if (!shortened) {
        QCOMPARE(seen.text, whole);
    } else {
        // The name shortened in the middle, every other word of the text as it is.
        const int at = whole.indexOf(file);
        QVERIFY2(seen.text.startsWith(whole.left(at) + file.left(8)), qPrintable(seen.text));
        QVERIFY2(seen.text.endsWith(file.right(8) + whole.mid(at + file.size())),
                 qPrintable(seen.text));
    }
    CheckNothingQueued(devices);
    QVERIFY(kqnet_testing::Calls().empty());
    QVERIFY(kSims.Simulator().LogOf("http").empty());
}

void ImportExportFrameTest::httpImportChecksTheTextOnThePage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("folder");     // the chosen path is a folder
    QTest::addColumn<int>("pieceBytes");  // 0: the page's own
    QTest::addColumn<int>("text");        // the refusal's text, 0 when the file is imported
    QTest::addColumn<QByteArray>("sent");
    // Characters of three bytes, split across pieces of 4096 bytes; a few pieces of them fit
    // what the simulated device takes in one request.
    const QByteArray line = "<name>\xE7\x9B\xB8\xE6\x9C\xBA caf\xC3\xA9</name>\n";
    const QByteArray fewPieces = line.repeated(3 * 4096 / line.size());
    // More than two of the page's own pieces.
    const QByteArray large = line.repeated(2 * int(kParamFilePieceBytes) / line.size() + 10);
    QTest::newRow("Latin-1") << QByteArray("Entr\xE9"
                                           "e caf\xE9")
                             << false << 0 << 312 << QByteArray();
    QTest::newRow("bytes FF FE") << QByteArray("<config>\xFF\xFE</config>") << false << 0 << 312
                                 << QByteArray();
    QTest::newRow("a character cut at the end")
        << QByteArray("<config>\xE7\x9B") << false << 0 << 312 << QByteArray();
    QTest::newRow("a folder") << QByteArray() << true << 0 << 313 << QByteArray();
    QTest::newRow("Latin-1 past two of the page's own pieces")
        << QByteArray(large).append("caf\xE9") << false << 0 << 312 << QByteArray();
    QTest::newRow("Latin-1 in the last of a few pieces")
        << QByteArray(fewPieces).append("caf\xE9") << false << 4096 << 312 << QByteArray();
    QTest::newRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF<config>caf\xC3\xA9</config>") << false << 0 << 0
        << QByteArray("<config>caf\xC3\xA9</config>");
    QTest::newRow("UTF-8 in a few pieces") << fewPieces << false << 4096 << 0 << fewPieces;
    // Nothing would become each device's whole configuration.
    QTest::newRow("0 bytes") << QByteArray("") << false << 0 << 314 << QByteArray();
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << false << 0 << 314 << QByteArray();
}

// An HTTP-road import checks the file's text on the page, before anything is queued: a file
// that is not UTF-8, or cannot be read, is refused with a notice that names it, and no device
// logs in. A leading byte-order mark is no part of the text the devices get. A file of several
// pieces is checked piece by piece, the window going on between them with the page busy.
void ImportExportFrameTest::httpImportChecksTheTextOnThePage()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QFETCH(int, pieceBytes);
    QFETCH(int, text);
    QFETCH(QByteArray, sent);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    QByteArray language = kq_test::NumberedLanguageXml();
    for (const QByteArray number : {"312", "313", "314"}) {
        language.replace("<string>T" + number + "</string>", "<string>T" + number + " %1</string>");
    }
    for (const QString& languageFile : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_rig->Settings().WriteLanguage(languageFile, language));
    }
    KQAppSetting::Instance()->LoadLanguage();
    auto* page = m_rig->MakePage<ImportExportFrame>();
    if (pieceBytes != 0) {
        page->SetImportPieceBytes(pieceBytes);
    }
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, 0, 2);
    const QString name = folder ? QStringLiteral("chosen.folder") : QStringLiteral("caf\u00E9.txt");
    const QString path = m_dir.filePath(name);
    QVERIFY(folder ? QDir(m_dir.path()).mkpath(name) : WriteFile(path, content));
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return path; });
    std::vector<int> setsBefore;
    for (int i = 0; i < devices.size(); ++i) {
        setsBefore.push_back(kSims.State(i)["param_sets"].asInt());
    }
    kSims.Simulator().ClearLog();

    // What the page was doing when the window next went on. A check of several pieces waits at
    // its first gap until the window has been looked at.
    struct
    {
        bool went = false;
        bool busy = false;
        bool toolBarHeld = false;
        bool tableHeld = false;
        bool checkingShown = false;
        bool queued = false;
    } meanwhile;
    kq_test::ThreadGate looked;
    page->SetImportPieceHook([&looked] { looked.WaitOpen(); });
    QTimer probe;  // goes with the test's scope, fired or not
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, [&] {
        meanwhile.went = true;
        meanwhile.busy = page->IsBusy();
        meanwhile.toolBarHeld = !m_rig->ToolBarEnabled();
        meanwhile.tableHeld = !page->Form()->m_pDeviceTableView->isEnabled();
        meanwhile.checkingShown = page->Form()->m_pLabelChecking->isVisibleTo(page) &&
                                  page->Form()->m_pLabelChecking->text() == "T316";
        meanwhile.queued = devices[0]->WorkCount() != 0;
        looked.Open();
    });
    probe.start(0);
    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        page->Form()->m_pBtnImport->click();
        // The verdict comes back to the window; a refusal is answered meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsCheckingImport(), 30000);
    }
    looked.Open();
    if (content.size() > (pieceBytes != 0 ? pieceBytes : kParamFilePieceBytes)) {
        QVERIFY2(meanwhile.went && meanwhile.busy && meanwhile.toolBarHeld && meanwhile.tableHeld &&
                     meanwhile.checkingShown && !meanwhile.queued,
                 "the window goes on while the file is checked, the page held");
    } else {
        QTRY_VERIFY(meanwhile.went);
        QVERIFY2(!meanwhile.busy, "a file of one piece is checked at once");
    }
    QVERIFY(page->Form()->m_pDeviceTableView->isEnabled());
    QVERIFY(!page->Form()->m_pLabelChecking->isVisibleTo(page));
    QVERIFY(!page->IsBusy());
    QCOMPARE(seen.shown, text != 0);
    if (text != 0) {
        seen.texts.removeAll(seen.title);
        QCOMPARE(seen.texts, QStringList{QStringLiteral("T%1 %2").arg(text).arg(name)});
        QVERIFY(m_rig->ToolBarEnabled());
        QVERIFY(page->Form()->m_pBtnImport->isEnabled());
        // Requests go out only from a queued task: with no work counted on any device and
        // every worker idle, nothing was sent and nothing is left to send.
        CheckNothingQueued(devices);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
        return;
    }
    for (int i = 0; i < devices.size(); ++i) {
        QTRY_COMPARE(devices[i]->Status(), int(StatusImported));
        const Json::Value state = kSims.State(i);
        QCOMPARE(state["param_sets"].asInt(), setsBefore[std::size_t(i)] + 1);
        QCOMPARE(QByteArray::fromStdString(state["param"].asString()), sent);
    }
    QTRY_VERIFY(page->Form()->m_pBtnImport->isEnabled());
}

void ImportExportFrameTest::checkingNoteIsReadWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "ENU.xml";
    QTest::newRow("Chinese") << "CHS.xml";
}

// While a large file is checked the page says so, in each shipped language, whole, beside the
// actions at the page's smallest width.
void ImportExportFrameTest::checkingNoteIsReadWhole()
{
    QFETCH(QString, language);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    QByteArray xml;
    const QStringList texts = ShippedTexts(language, &xml);
    for (const QString& languageFile : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_rig->Settings().WriteLanguage(languageFile, xml));
    }
    KQAppSetting::Instance()->LoadLanguage();
    auto* page = m_rig->MakePage<ImportExportFrame>();
    m_rig->Window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig->Window()));
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, 0, 1);
    const QString path = m_dir.filePath(QStringLiteral("latin1.txt"));
    QVERIFY(WriteFile(path, QByteArray(64, 'c').append('\xE9')));  // refused: nothing sent
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return path; });
    page->SetImportPieceBytes(16);
    kq_test::ThreadGate looked;
    page->SetImportPieceHook([&looked] { looked.WaitOpen(); });
    QLabel* note = page->Form()->m_pLabelChecking;
    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        page->Form()->m_pBtnImport->click();
        QVERIFY(page->IsCheckingImport());
        QTRY_VERIFY(note->isVisible());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(note->text(), texts.at(316));
        QVERIFY2(note->width() >= note->fontMetrics().horizontalAdvance(note->text()),
                 qPrintable(QStringLiteral("%1 px for %2 px of text")
                                .arg(note->width())
                                .arg(note->fontMetrics().horizontalAdvance(note->text()))));
        for (QPushButton* button : {page->Form()->m_pBtnExport, page->Form()->m_pBtnImport}) {
            QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(button->text()));
            QVERIFY(!button->geometry().intersects(note->geometry()));
        }
        looked.Open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsCheckingImport(), 30000);
    }
    QVERIFY(seen.shown);
    QVERIFY(!note->isVisible());
    CheckNothingQueued(devices);
}

// The main window closes, and the program's loop is told to quit, while the page checks an
// import file: the check ends within the piece it reads, nothing is queued, no device logs in,
// and the loop ends.
void ImportExportFrameTest::closingTheWindowEndsTheImportCheck()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    // The window's first search finds nothing, at once.
    kq_discovery::MultiSearchOptions quick;
    quick.window = std::chrono::milliseconds(20);
    quick.localAddresses = [] { return std::vector<uint32_t>{}; };
    SearchFrame::SetMulticastOptions(quick);
    auto window = std::make_unique<MainFrame>();
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->ToolBar()->Button(PageButton::Search)->isEnabled(), 30000);
    auto* page = qobject_cast<ImportExportFrame*>(window->Page(MainFrame::ImportExportIndex));
    QVERIFY(page);
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, 0, 2);
    const QString path = m_dir.filePath(QStringLiteral("slow.txt"));
    QVERIFY(WriteFile(path, QByteArray(64 * 64, 'c')));
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return path; });
    page->SetImportPieceBytes(64);
    // At the check's first gap the window is closed and the loop told to quit, as the title
    // bar's close and the program do; the check waits there until that has happened.
    std::atomic<int> gaps{0};
    std::atomic<bool> closed{false};
    kq_test::ThreadGate closing_done;
    bool endedByTheClose = false;
    MainFrame* closing = window.get();
    page->SetImportPieceHook([&] {
        if (gaps.fetch_add(1) == 0) {
            QMetaObject::invokeMethod(
                closing,
                [&] {
                    closing->close();
                    endedByTheClose = !page->IsCheckingImport();
                    QCoreApplication::quit();
                    closed = true;
                    closing_done.Open();
                },
                Qt::QueuedConnection);
            closing_done.WaitOpen();
        }
    });
    kSims.Simulator().ClearLog();

    page->Form()->m_pBtnImport->click();
    QVERIFY(page->IsCheckingImport());
    QVERIFY(!page->Form()->m_pBtnImport->isEnabled());
    QVERIFY(!page->Form()->m_pDeviceTableView->isEnabled());
    QVERIFY(!window->ToolBar()->Button(PageButton::Search)->isEnabled());
    // The busy broadcast alone, not the close the check's gap has asked for.
    QCoreApplication::sendPostedEvents(nullptr, KQAppSetting::BusyEvent);
    QVERIFY(!window->TitleBar()->InformationButton()->isEnabled());
    // The program's own loop; a loop the quit does not end fails the test instead of hanging.
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    stuck.start(30000);
    const int exitCode = QCoreApplication::exec();
    // The last window's close also posts a quit of its own, which would end the next test's
    // loops: the program has ended here.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    QCOMPARE(exitCode, 0);
    QVERIFY(closed.load());
    QVERIFY2(endedByTheClose, "the check ends with the window, before the loop does");
    QVERIFY(!window->isVisible());
    QVERIFY(!page->IsCheckingImport());

    // Whatever the check's thread handed over before it ended acts now, and would queue the
    // import.
    page->JoinImportCheck();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(gaps.load(), 1);
    CheckNothingQueued(devices);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
    window.reset();
    QCOMPARE(gaps.load(), 1);
}

// The largest text a device's reply may carry goes back into a device whole; one byte more is
// refused on the page, naming the limit.
void ImportExportFrameTest::largestTextIsImported()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    QByteArray language = kq_test::NumberedLanguageXml();
    language.replace("<string>T315</string>", "<string>T315 %1</string>");
    for (const QString& languageFile : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_rig->Settings().WriteLanguage(languageFile, language));
    }
    KQAppSetting::Instance()->LoadLanguage();
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, 0, 1);
    const QString path = m_dir.filePath(QStringLiteral("largest.txt"));
    SetOpenFileChooser([&](const QString&, const QString&, const QString&) { return path; });
    const int setsBefore = kSims.State(0)["param_sets"].asInt();

    // One byte over: refused by its size, nothing queued.
    QVERIFY(WriteFile(path, "\xEF\xBB\xBF"));  // a mark does not count
    QVERIFY(QFile::resize(path, qint64(kMaxParamTextBytes) + 3 + 1));
    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        page->Form()->m_pBtnImport->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsCheckingImport(), 30000);
    }
    seen.texts.removeAll(seen.title);
    QCOMPARE(seen.texts, QStringList{QStringLiteral("T315 largest.txt")});
    CheckNothingQueued(devices);

    // The largest: imported.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray line =
            QByteArray("<name>caf\xC3\xA9 \"a\" \\</name>").leftJustified(63, ' ') + '\n';
        const QByteArray block = line.repeated(16384);  // 1 MiB
        for (std::size_t written = 0; written < kMaxParamTextBytes;
             written += std::size_t(block.size())) {
            QCOMPARE(file.write(block), qint64(block.size()));
        }
    }
    QCOMPARE(QFileInfo(path).size(), qint64(kMaxParamTextBytes));
    page->Form()->m_pBtnImport->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsCheckingImport(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(devices[0]->Status(), int(StatusImported), 60000);
    const Json::Value state = kSims.State(0);
    QCOMPARE(state["param_sets"].asInt(), setsBefore + 1);
    const std::string param = state["param"].asString();
    QCOMPARE(param.size(), kMaxParamTextBytes);
    QCOMPARE(QByteArray::fromStdString(param.substr(0, 64)),
             QByteArray("<name>caf\xC3\xA9 \"a\" \\</name>").leftJustified(63, ' ') + '\n');
    QTRY_VERIFY(page->Form()->m_pBtnImport->isEnabled());
}

void ImportExportFrameTest::handlersHoldTheToolBarUntilTheyReturn_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("road");  // 0 the simulated HTTP devices, 1 the network SDK stand-in
    QTest::addColumn<int>("result");
    // The import's and the defaults' handlers run on a worker, where the test asks for an
    // upgrade while they wait; the export's runs on the device's thread.
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("import") << int(ImportAction) << 0 << int(StatusImported) << true;
    QTest::newRow("export") << int(ExportAction) << 0 << int(StatusExported) << false;
    QTest::newRow("device information defaults")
        << int(DeviceInfoDefaultsAction) << 1 << int(StatusDone) << true;
}

void ImportExportFrameTest::handlersHoldTheToolBarUntilTheyReturn()
{
    QFETCH(int, action);
    QFETCH(int, road);
    QFETCH(int, result);
    QFETCH(bool, onWorker);
    const bool http = road == 0;
    m_rig = std::make_unique<PageRig>(http ? 0 : 20);
    QVERIFY(m_rig->UseProtocol(road));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    auto* info = m_rig->MakePage<DeviceInfoFrame>();
    auto* upgrade = m_rig->MakePage<UpgradeFrame>();
    const QList<DeviceInfo*> devices = ListRoadDevices(*m_rig, road, 1);
    DeviceInfo* device = devices.first();
    for (BatchPage* each : QList<BatchPage*>{page, info, upgrade}) {
        each->RefreshDeviceTable();
        PageRig::Check(each->Model(), devices);
    }
    // The device takes 3 s over the handler's request.
    const QString target = action == ImportAction
                               ? QStringLiteral("/API/Maintenance/ParamManagement/Set")
                               : QStringLiteral("/API/Maintenance/ParamManagement/Get");
    if (http) {
        Json::Value faults;
        faults["http_delay"] = 3;
        faults["http_paths"].append(target.toStdString());
        QVERIFY(kSims.Simulator().SetFaults(kSims.Id(0), faults));
    } else {
        kqnet_testing::SetDelay("KQNetSetParam", std::chrono::seconds(3));
    }
    const QString file = m_dir.filePath(QStringLiteral("held.cfg"));
    QVERIFY(WriteFile(file, "<config><name>held</name></config>"));
    // By value: a failed row returns while the handler may still ask.
    SetOpenFileChooser([file](const QString&, const QString&, const QString&) { return file; });
    SetExportFileChooser([file](const QString&, const QString&, const QString&) { return file; });
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    info->Form()->m_pEditPassword->setText(kLogin);
    kq_test::EnabledWatch watch(m_rig->ToolBar()->FilterEdit(), device);
    switch (action) {
    case ImportAction: ui->m_pBtnImport->click(); break;
    case ExportAction: ui->m_pBtnExport->click(); break;
    default: info->Form()->m_pBtnDefault->click(); break;
    }
    QVERIFY(!m_rig->ToolBarEnabled());

    if (onWorker) {
        if (http) {
            QTRY_COMPARE_WITH_TIMEOUT(RequestsTo(0, target), 1, 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!kqnet_testing::CallsTo("KQNetSetParam").empty(), 30000);
        }
        // The handler waits for its answer; its page has been told, the tool bar stays held.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!page->IsBusy());
        // The page's actions wait for what it queued; another page's work leaves them free.
        QCOMPARE(ui->m_pBtnImport->isEnabled(), action == DeviceInfoDefaultsAction);
        QCOMPARE(ui->m_pBtnExport->isEnabled(), action == DeviceInfoDefaultsAction);
        QCOMPARE(info->Form()->m_pBtnDefault->isEnabled(), action != DeviceInfoDefaultsAction);
        QVERIFY(!m_rig->ToolBarEnabled());

        // An upgrade asked meanwhile is refused before the page stores anything in the device.
        upgrade->Form()->m_pEditFilePath->setText(file);
        upgrade->Form()->m_pEditPassword->setText(QStringLiteral("another"));
        upgrade->Form()->m_pBtnUpgrade->click();
        QCOMPARE(device->Status(), int(StatusBusyOther));
        QCOMPARE(RowText(upgrade->Model(), device), QStringLiteral("T306"));
        QVERIFY(device->FirmwarePath().isEmpty());
        QTRY_VERIFY(!upgrade->IsBusy());
        QVERIFY(!m_rig->ToolBarEnabled());
    }

    // The handler returns: its result stands, and only then is the tool bar free.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->ToolBarEnabled(), 30000);
    QCOMPARE(device->Status(), result);
    QCOMPARE(watch.StatusesWhenEnabled(), QList<int>{result});
    QVERIFY(ui->m_pBtnImport->isEnabled());
    QVERIFY(info->Form()->m_pBtnDefault->isEnabled());
    if (http) {
        QCOMPARE(RequestsTo(0, target), 1);
        QCOMPARE(RequestsTo(0, QStringLiteral("/API/Maintenance/SystemUpgrade/Upgrade")), 0);
    } else {
        QCOMPARE(kqnet_testing::CallsTo("KQNetSetParam").size(), std::size_t(1));
        QVERIFY(kqnet_testing::CallsTo("KQNetStartRemoteUpgrade").empty());
    }
    if (action == ImportAction) {
        QCOMPARE(kSims.State(0)["param_sets"].asInt(), 1);
    }
}

// While an import's handler waits for a slow device, Import and Export stay disabled: a second
// import (or an export) waits until the device is given back, and the device holds the first
// file, once.
void ImportExportFrameTest::actionsWaitForTheImportsDevices()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListRoadDevices(*m_rig, 0, 1);
    DeviceInfo* device = devices.first();
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    const QString target = QStringLiteral("/API/Maintenance/ParamManagement/Set");
    Json::Value faults;
    faults["http_delay"] = 3;
    faults["http_paths"].append(target.toStdString());
    QVERIFY(kSims.Simulator().SetFaults(kSims.Id(0), faults));
    const QString first = m_dir.filePath(QStringLiteral("first.cfg"));
    QVERIFY(WriteFile(first, "<config><name>first</name></config>"));
    SetOpenFileChooser([first](const QString&, const QString&, const QString&) { return first; });
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    kq_test::EnabledWatch importWatch(ui->m_pBtnImport, device);
    kq_test::EnabledWatch exportWatch(ui->m_pBtnExport, device);

    ui->m_pBtnImport->click();
    QVERIFY(!ui->m_pBtnImport->isEnabled());
    QVERIFY(!ui->m_pBtnExport->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(RequestsTo(0, target), 1, 30000);
    QCoreApplication::sendPostedEvents();
    QVERIFY2(!ui->m_pBtnImport->isEnabled(), "the handler still waits for the device");
    QVERIFY(!ui->m_pBtnExport->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(ui->m_pBtnImport->isEnabled(), 30000);
    QVERIFY(ui->m_pBtnExport->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    // Both come back only with the import's result.
    QCOMPARE(importWatch.StatusesWhenEnabled(), QList<int>{StatusImported});
    QCOMPARE(exportWatch.StatusesWhenEnabled(), QList<int>{StatusImported});
    QCOMPARE(device->ImportFilePath(), first);
    QCOMPARE(RequestsTo(0, target), 1);
    QCOMPARE(kSims.State(0)["param_sets"].asInt(), 1);
    QCOMPARE(kSims.State(0)["param"].asString(),
             std::string("<config><name>first</name></config>"));
}

namespace {

std::atomic<bool> g_unrelatedTaskRan{false};

void UnrelatedTask(DeviceInfo*)
{
    g_unrelatedTaskRan = true;
}

// The simulator's HTTP requests to device i, whatever their target.
int AllRequestsTo(int i)
{
    int count = 0;
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        count += entry["device"].asString() == kSims.Id(i);
    }
    return count;
}

}  // namespace

void ImportExportFrameTest::importGoesInTurnsWithinItsBudget_data()
{
    QTest::addColumn<int>("atOnce");
    QTest::addColumn<bool>("budgetBelowOneShare");
    // Devices 0 and 1 log in and never answer the import request; device 2 answers.
    QTest::newRow("two at once") << 2 << false;
    QTest::newRow("a budget below one device's share still lets one go") << 1 << true;
}

// A batch whose budget allows K devices at once: the first K log in, the others are held, read
// "waiting" and take no worker until a device before them has ended; devices that never answer
// end by the request deadline, and every row ends.
void ImportExportFrameTest::importGoesInTurnsWithinItsBudget()
{
    QFETCH(int, atOnce);
    QFETCH(bool, budgetBelowOneShare);
    constexpr int kSilent = 2;
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, 0, kSimDeviceCount);
    const QString target = QStringLiteral("/API/Maintenance/ParamManagement/Set");
    for (int i = 0; i < kSilent; ++i) {
        Json::Value faults;
        faults["http_stall"] = true;
        faults["http_paths"].append(target.toStdString());
        QVERIFY(kSims.Simulator().SetFaults(kSims.Id(i), faults));
    }
    // A silent device ends by the request's deadline; the test's is short.
    HttpTimeouts timeouts = HttpClient::DefaultTimeouts();
    timeouts.total = std::chrono::seconds(3);
    HttpClient::SetDefaultTimeouts(timeouts);
    const QByteArray content = "<config><name>in turns</name></config>";
    const QString file = m_dir.filePath(QStringLiteral("turns.cfg"));
    QVERIFY(WriteFile(file, content));
    SetOpenFileChooser([file](const QString&, const QString&, const QString&) { return file; });
    page->SetImportBudgetBytes(budgetBelowOneShare ? ImportShareBytes(content.size()) - 1
                                                   : atOnce * ImportShareBytes(content.size()));
    kSims.Simulator().ClearLog();
    WorkThreadPool* pool = WorkThreadPool::Instance();

    page->Form()->m_pBtnImport->click();
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(devices[i]->ImportFilePath(), file);
        QCOMPARE(devices[i]->Status(), int(i < atOnce ? StatusInWork : StatusImportWaiting));
    }
    QVERIFY(!page->Form()->m_pBtnImport->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());

    // Each turn of silent devices: they wait for their answer on workers, the devices after them
    // wait for their turn with no worker and nothing sent.
    for (int first = 0; first < kSilent; first += atOnce) {
        const int end = std::min(first + atOnce, kSilent);
        for (int i = first; i < end; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(RequestsTo(i, target), 1, 30000);
        }
        QCoreApplication::sendPostedEvents();
        for (int j = end; j < kSimDeviceCount; ++j) {
            QCOMPARE(devices[j]->Status(), int(StatusImportWaiting));
            QCOMPARE(RowText(page->Model(), devices[j]), QStringLiteral("T318"));
            QCOMPARE(AllRequestsTo(j), 0);
        }
        // The silent devices' handlers hold one worker each (the last turn's may be returning).
        QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount() - (end - first));
        if (first == 0) {
            // An unrelated task finds a worker at once, while devices wait.
            g_unrelatedTaskRan = false;
            QVERIFY(pool->AddTask(&UnrelatedTask, nullptr));
            QTRY_VERIFY(g_unrelatedTaskRan.load());
            QCOMPARE(devices[end]->Status(), int(StatusImportWaiting));
            QCOMPARE(RequestsTo(first, target), 1);
        }
    }

    // Every row ends: the silent devices failed, the last one took the file.
    for (int i = 0; i < kSimDeviceCount; ++i) {
        const int ending = i < kSilent ? StatusImportFailed : StatusImported;
        QTRY_COMPARE_WITH_TIMEOUT(devices[i]->Status(), ending, 30000);
        QTRY_COMPARE(RowText(page->Model(), devices[i]),
                     QStringLiteral("T%1").arg(i < kSilent ? 124 : 123));
    }
    QCOMPARE(QByteArray::fromStdString(kSims.State(2)["param"].asString()), content);
    QCOMPARE(kSims.State(2)["param_sets"].asInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->ToolBarEnabled(), 30000);
    QVERIFY(page->Form()->m_pBtnImport->isEnabled());
    QVERIFY(page->PendingDevices().isEmpty());
}

// The window closes while devices wait for their turn: their rows end at once, they are free
// again, and none of them is reached when the device in work ends.
void ImportExportFrameTest::closingTheWindowEndsTheWaitingImports()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ImportExportFrame>();
    const QList<DeviceInfo*> devices = ListCheckedWithLogin(*m_rig, page, 0, kSimDeviceCount);
    const QString target = QStringLiteral("/API/Maintenance/ParamManagement/Set");
    Json::Value faults;
    faults["http_stall"] = true;
    faults["http_paths"].append(target.toStdString());
    QVERIFY(kSims.Simulator().SetFaults(kSims.Id(0), faults));
    HttpTimeouts timeouts = HttpClient::DefaultTimeouts();
    timeouts.total = std::chrono::seconds(3);
    HttpClient::SetDefaultTimeouts(timeouts);
    const QString file = m_dir.filePath(QStringLiteral("closing.cfg"));
    QVERIFY(WriteFile(file, "<config><name>closing</name></config>"));
    SetOpenFileChooser([file](const QString&, const QString&, const QString&) { return file; });
    page->SetImportBudgetBytes(1);  // one device at a time
    kSims.Simulator().ClearLog();

    page->Form()->m_pBtnImport->click();
    QTRY_COMPARE_WITH_TIMEOUT(RequestsTo(0, target), 1, 30000);
    page->WindowClosing();
    for (int i = 1; i < kSimDeviceCount; ++i) {
        QCOMPARE(devices[i]->Status(), int(StatusImportFailed));
        QCOMPARE(DeviceHolds::HolderOf(*devices[i]), -1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(devices[0]->Status(), int(StatusImportFailed), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->ToolBarEnabled(), 30000);
    QVERIFY(page->PendingDevices().isEmpty());
    for (int i = 1; i < kSimDeviceCount; ++i) {
        QCOMPARE(AllRequestsTo(i), 0);
        QCOMPARE(devices[i]->WorkCount(), 0);
    }
}

void ImportExportFrameTest::saveDialogOutlastsTheLoginDeadline_data()
{
    QTest::addColumn<int>("road");
    QTest::newRow("http") << 0;
    QTest::newRow("sdk") << 1;
    QTest::newRow("sdk, data on the SDK's thread") << 2;
}

// The export's save dialog stays open past the login deadline (shortened here): the login has
// been answered, so the row never reads "Login failed", the device, the page's actions and the
// tool bar stay held and no connection is stopped while the dialog is open; on Save the file is
// written, the device logged out and given back once. On the network SDK road the dialog opens
// after the export call has returned.
void ImportExportFrameTest::saveDialogOutlastsTheLoginDeadline()
{
    QFETCH(int, road);
    const bool http = road == 0;
    struct Restore
    {
        ~Restore()
        {
            DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                               DevicePipeline::kUpgradeAnswerMs);
        }
    } restore;
    m_rig = std::make_unique<PageRig>(http ? 0 : 20);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(http ? 0 : 1));
    kqnet_testing::SetExportCallbackOnOwnThread(road == 2);
    auto* page = m_rig->MakePage<ImportExportFrame>();
    DeviceInfo* device = ListRoadDevices(*m_rig, http ? 0 : 1, 1).first();
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), {device});
    const QString target = m_dir.filePath(QStringLiteral("dialog-%1.cfg").arg(road));
    QFile::remove(target);
    constexpr unsigned long kDeadlineMs = 200;
    DevicePipeline::SetAnswerDeadlines(kDeadlineMs, DevicePipeline::kUpgradeAnswerMs);
    kqnet_testing::ClearCalls();
    kqsdkwrapper_testing::ClearCalls();
    // The connection stops of either road: the SDK wrapper's logout, the network SDK's stop.
    const auto stops = [http] {
        if (!http) {
            return int(kqnet_testing::CallsTo("KQNetConnectionStop").size());
        }
        const std::vector<std::string> calls = kqsdkwrapper_testing::Calls();
        return int(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("kq_device_logout", 0) == 0;
        }));
    };

    // What the user would see while the dialog is open, noted when it closes.
    struct Seen
    {
        int asked = 0;
        int status = -1;
        int holder = -1;
        bool toolBarHeld = false;
        bool actionsHeld = false;
        bool exportCallRunning = true;
        int stops = -1;
    };
    auto seen = std::make_shared<Seen>();
    ImportExportFrame* watchedPage = page;
    PageRig* rig = m_rig.get();
    SetExportFileChooser([=](const QString&, const QString&, const QString&) {
        ++seen->asked;
        // The user looks for a folder well past the login deadline. A wait, not a condition:
        // the point is that the deadline's firing leaves no trace.
        QTest::qWait(int(kDeadlineMs) * 4);
        seen->status = device->Status();
        seen->holder = DeviceHolds::HolderOf(*device);
        seen->toolBarHeld = !rig->ToolBarEnabled();
        seen->actionsHeld = !watchedPage->Form()->m_pBtnExport->isEnabled() &&
                            !watchedPage->Form()->m_pBtnImport->isEnabled();
        seen->exportCallRunning = false;
        for (const kqnet_testing::CallRecord& call :
             kqnet_testing::CallsTo("KQNetExportBackupNew")) {
            seen->exportCallRunning = seen->exportCallRunning || !call.finished;
        }
        seen->stops = stops();
        return target;
    });
    Ui_ImportExportFrame* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pBtnExport->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->ToolBarEnabled(), 30000);

    QCOMPARE(seen->asked, 1);
    QCOMPARE(seen->status, int(StatusLoggedIn));
    QCOMPARE(seen->holder, int(OpExportParam));
    QVERIFY(seen->toolBarHeld);
    QVERIFY(seen->actionsHeld);
    QVERIFY2(!seen->exportCallRunning, "no dialog inside the SDK's export call");
    QCOMPARE(seen->stops, 0);

    QCOMPARE(device->Status(), int(StatusExported));
    QVERIFY(!ReadFile(target).isEmpty());
    QCOMPARE(DeviceHolds::HolderOf(*device), -1);
    QTRY_VERIFY(!device->IsConnected());
    QCOMPARE(stops(), 1);
}

QTEST_MAIN(ImportExportFrameTest)
#include "tst_ImportExportFrame.moc"
