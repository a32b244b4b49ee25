// The firmware page: its form per edition, the checks of the four actions in their order and
// with their titles, the upgrade of one file on both roads (the network SDK stand-in with
// scripted progress, the simulated HTTP devices that take the upload), version query and match,
// the defaults batch that only the hook ends, the filter mapping, the https web link, closing
// the page while an upgrade batch runs, an upgrade that holds its device and the tool bar until
// the device has answered, and one whose upload thread cannot start, which frees both at once.
// The simulator runs inside the test's network namespace.

#include "access/HttpClient.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DevicePipeline.h"
#include "core/device/ExportFileChooser.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/maintenance/MaintenancePages.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "pages/upgrade/UpgradeFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EnabledWatch.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TcpSendBuffers.h"
#include "tests/support/WebLinkRecorder.h"
#include "ui/LineEdit.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <json/value.h>

#include <cstring>
#include <memory>

using kq_test::EnabledWatch;
using kq_test::InWork;
using kq_test::PageRig;
using kq_test::TickUntilIdle;

namespace {

constexpr int kNeverElapses = 3600 * 1000;
constexpr const char* kLogin = "Upgr4deS3cr3t";
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr const char* kRebootPath = "/API/Maintenance/DeviceReboot/Set";
// How long a device writes an uploaded file before it answers, where a test has it do so: long
// enough for a reboot asked meanwhile to reach it, were it let through.
constexpr int kFlashWriteSeconds = 6;

void FillHttp(int i, Json::Value& http)
{
    http["password"] = kLogin;
    http["issued_prefix"] = "S3cr3t";
    // An upload the device stops reading fills no more than this of the connection, whatever
    // the machine's TCP defaults.
    http["receive_buffer"] = 64 * 1024;
}

const kq_test::SimDevices kSims{"up", "127.0.4.", "00:11:22:33:88:0", 2, FillHttp};

// A firmware file of `size` bytes in the folder.
QString WriteFirmware(const QTemporaryDir& folder, int size)
{
    const QString path = folder.filePath(QStringLiteral("camera.sw"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(i * 7 + 3);
    }
    file.write(bytes);
    return path;
}

// Stand-in devices whose system block carries a version text.
kqnet_testing::SimDevice VersionedDevice(const std::string& ip, const char* version)
{
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(ip, kLogin);
    kqnet_testing::Bytes system(KQNET_SYSTEM_BLOCK_SIZE, 0);
    std::memcpy(system.data() + KQNET_SYSTEM_VERSION_OFFSET, version, std::strlen(version));
    device.blocks[KQNET_PARAM_SYSTEM] = system;
    return device;
}

// Every status a device showed at a redraw of the page's table.
class StatusTrail : public QObject
{
public:
    StatusTrail(CheckBoxTableModel* model, const QList<DeviceInfo*>& devices) : m_devices(devices)
    {
        auto note = [this] {
            for (DeviceInfo* device : m_devices) {
                QList<int>& trail = m_trails[device];
                if (trail.isEmpty() || trail.last() != device->Status()) {
                    trail << device->Status();
                }
            }
        };
        connect(model, &QAbstractItemModel::modelReset, this, note);
        connect(model, &QAbstractItemModel::dataChanged, this, note);
    }
    QList<int> Of(DeviceInfo* device) const { return m_trails.value(device); }

private:
    QList<DeviceInfo*> m_devices;
    QHash<DeviceInfo*, QList<int>> m_trails;
};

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

enum Action { Upgrade, Defaults, Match, Query };

QPushButton* ButtonOf(Ui_UpgradeFrame* ui, int action)
{
    switch (action) {
    case Upgrade: return ui->m_pBtnUpgrade;
    case Defaults: return ui->m_pBtnDefault;
    case Match: return ui->m_pBtnMatch;
    default: return ui->m_pBtnQuery;
    }
}

// What is asked of a device while its upgrade runs.
enum HeldAction {
    RebootPageAction,
    MatchAction,
    DefaultAction,
    NewSearchModifyAction,
    PanelRebootAction
};

// The simulator's HTTP requests to device i with this target.
int RequestsTo(int i, const char* target)
{
    int count = 0;
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        count += entry["device"].asString() == kSims.Id(i) && entry["target"].asString() == target;
    }
    return count;
}

}  // namespace

class UpgradeFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formPerEdition_data();
    void formPerEdition();
    void refusedActionsQueueNothing_data();
    void refusedActionsQueueNothing();
    void openDialogFillsOrEmptiesThePath();
    void upgradeOnNetworkSdkRoadShowsProgressAndKeepsSelection();
    void upgradeOnHttpRoadUploadsTheFile();
    void stalledUploadEndsFailedAndTheNextUpgradeRuns();
    void queryAndMatchFillVersionColumns();
    void defaultsEndOnlyThroughTheHook();
    void filterOfEdition34SkipsTheStatusColumn();
    void webLinkPerEdition_data();
    void webLinkPerEdition();
    void closedDuringUpgradeBatch();
    void upgradeHoldsTheDeviceAndTheToolBarUntilTheDeviceAnswers_data();
    void upgradeHoldsTheDeviceAndTheToolBarUntilTheDeviceAnswers();
    void uploadThatCannotStartFreesTheDeviceAndTheToolBarAtOnce();

private:
    std::unique_ptr<PageRig> m_rig;
};

void UpgradeFrameTest::initTestCase()
{
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
}

void UpgradeFrameTest::cleanup()
{
    kqnet_testing::ReleaseConnectCallbacks();  // what a failed row still holds back
    HttpClient::ResetDefaultTimeouts();
    SetOpenFileChooser(nullptr);
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE_WITH_TIMEOUT(pool->IdleThreadCount(), pool->ThreadCount(), 30000);
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE_WITH_TIMEOUT(device->WorkCount(), 0, 30000);
    }
    m_rig.reset();
    QVERIFY(kSims.Simulator().Reset());
}

void UpgradeFrameTest::formPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("versionTools");
    QTest::addColumn<bool>("defaultButton");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("widths");  // columns 2, 4, 6 (0: left alone)
    QTest::newRow("default") << 0 << false << false << QList<int>{7, 8} << QList<int>{100, 135, 0};
    QTest::newRow("13") << 13 << true << false << QList<int>{} << QList<int>{100, 135, 0};
    QTest::newRow("20") << 20 << false << false << QList<int>{8, 9} << QList<int>{100, 135, 150};
    QTest::newRow("34") << 34 << false << false << QList<int>{7, 8} << QList<int>{500, 135, 300};
    QTest::newRow("36") << 36 << false << true << QList<int>{7, 8} << QList<int>{100, 135, 0};
    QTest::newRow("42") << 42 << false << false << QList<int>{8, 9} << QList<int>{100, 135, 150};
    QTest::newRow("45") << 45 << false << false << QList<int>{7, 8} << QList<int>{100, 165, 0};
}

void UpgradeFrameTest::formPerEdition()
{
    QFETCH(int, edition);
    QFETCH(bool, versionTools);
    QFETCH(bool, defaultButton);
    QFETCH(QList<int>, hidden);
    QFETCH(QList<int>, widths);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    Ui_UpgradeFrame* ui = page->Form();
    QCOMPARE(page->objectName(), QStringLiteral("UpgradeFrame"));
    QCOMPARE(page->Model()->Kind(), TableUpgrade);
    const struct
    {
        QWidget* widget;
        const char* name;
        int text;  // -1: none
        bool shown;
    } widgets[] = {
        {ui->m_pLabelFile, "m_pLabelFile", 48, true},
        {ui->m_pEditFilePath, "m_pEditFilePath", -1, true},
        {ui->m_pBtnOpenFile, "m_pBtnOpenFile", 49, true},
        {ui->m_pLabelUserName, "m_pLabelUserName", 12, true},
        {ui->m_pEditUserName, "m_pEditUserName", -1, true},
        {ui->m_pLabelPassword, "m_pLabelPassword", 13, true},
        {ui->m_pEditPassword, "m_pEditPassword", -1, true},
        {ui->m_pLabelVersion, "m_pLabelVersion", 143, versionTools},
        {ui->m_pEditVersion, "m_pEditVersion", -1, versionTools},
        {ui->m_pBtnDefault, "m_pBtnDefault", 63, defaultButton},
        {ui->m_pBtnMatch, "m_pBtnMatch", 144, versionTools},
        {ui->m_pBtnUpgrade, "m_pBtnUpgrade", 11, true},
        {ui->m_pBtnQuery, "m_pBtnQuery", 139, versionTools},
    };
    for (const auto& w : widgets) {
        QCOMPARE(w.widget->objectName(), QString::fromLatin1(w.name));
        QCOMPARE(!w.widget->isHidden(), w.shown);
        if (w.text >= 0) {
            const QString text = qobject_cast<QLabel*>(w.widget)
                                     ? qobject_cast<QLabel*>(w.widget)->text()
                                     : qobject_cast<QPushButton*>(w.widget)->text();
            QCOMPARE(text, QStringLiteral("T%1").arg(w.text));
        }
    }
    QCOMPARE(ui->m_pEditUserName->Limit(), 16);
    QCOMPARE(ui->m_pEditPassword->Limit(), 16);
    QCOMPARE(ui->m_pEditVersion->Limit(), 1000);
    QCOMPARE(ui->m_pEditPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(ui->m_pEditFilePath->minimumSize(), QSize(250, 25));
    CheckBoxTableView* view = ui->m_pDeviceTableView;
    for (int column = 0; column < page->Model()->columnCount(); ++column) {
        QCOMPARE(view->isColumnHidden(column), hidden.contains(column));
    }
    const int columns[] = {2, 4, 6};
    for (int i = 0; i < 3; ++i) {
        if (widths.at(i) != 0) {
            QCOMPARE(view->columnWidth(columns[i]), widths.at(i));
        }
    }
    QCOMPARE(view->columnWidth(0), 80);
    QCOMPARE(view->columnWidth(5), 150);
}

void UpgradeFrameTest::refusedActionsQueueNothing_data()
{
    QTest::addColumn<int>("action");
    // 0 empty path, 1 missing file, 2 existing file, 3 empty file, 4 a folder
    QTest::addColumn<int>("file");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("answer");  // button text
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("title");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("bordered");
    QTest::newRow("upgrade: no path, OK")
        << int(Upgrade) << 0 << true << "admin" << kLogin << "" << 4 << 50 << 6 << 2 << true;
    QTest::newRow("upgrade: no path, Cancel")
        << int(Upgrade) << 0 << true << "admin" << kLogin << "" << 5 << 50 << 6 << 2 << true;
    QTest::newRow("upgrade: missing file before nothing checked")
        << int(Upgrade) << 1 << false << "admin" << kLogin << "" << 4 << 50 << 6 << 2 << true;
    QTest::newRow("upgrade: a folder for a file")
        << int(Upgrade) << 4 << true << "admin" << kLogin << "" << 4 << 50 << 6 << 2 << true;
    // Nothing to send: refused before any device is logged in.
    QTest::newRow("upgrade: empty file")
        << int(Upgrade) << 3 << true << "admin" << kLogin << "" << 4 << 295 << 6 << 1 << false;
    QTest::newRow("upgrade: nothing checked") << int(Upgrade) << 2 << false << ""
                                              << ""
                                              << "" << 4 << 51 << 6 << 1 << true;
    QTest::newRow("upgrade: empty user")
        << int(Upgrade) << 2 << true << "" << kLogin << "" << 4 << 222 << 6 << 1 << false;
    QTest::newRow("upgrade: empty password") << int(Upgrade) << 2 << true << "admin"
                                             << ""
                                             << "" << 4 << 222 << 6 << 1 << false;
    QTest::newRow("defaults: nothing checked") << int(Defaults) << 0 << false << ""
                                               << ""
                                               << "" << 4 << 51 << 6 << 1 << false;
    QTest::newRow("match: no version before nothing checked")
        << int(Match) << 0 << false << "admin" << kLogin << "" << 4 << 148 << 110 << 1 << false;
    QTest::newRow("match: no version, checked")
        << int(Match) << 0 << true << "admin" << kLogin << "" << 4 << 148 << 110 << 1 << false;
    QTest::newRow("match: nothing checked") << int(Match) << 0 << false << ""
                                            << ""
                                            << "V1.0" << 4 << 51 << 110 << 1 << false;
    QTest::newRow("query: nothing checked")
        << int(Query) << 0 << false << "admin" << kLogin << "" << 4 << 51 << 110 << 1 << false;
}

void UpgradeFrameTest::refusedActionsQueueNothing()
{
    QFETCH(int, action);
    QFETCH(int, file);
    QFETCH(bool, checked);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, version);
    QFETCH(int, answer);
    QFETCH(int, text);
    QFETCH(int, title);
    QFETCH(int, buttons);
    QFETCH(bool, bordered);
    QTemporaryDir folder;
    m_rig = std::make_unique<PageRig>(13);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.2.0.1", "10.2.0.2"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), checked ? devices : QList<DeviceInfo*>());
    Ui_UpgradeFrame* ui = page->Form();
    QFile empty(folder.filePath("empty.sw"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString paths[] = {QString(), folder.filePath("missing.sw"), WriteFirmware(folder, 64),
                             empty.fileName(), folder.path()};
    ui->m_pEditFilePath->setText(paths[file]);
    ui->m_pEditUserName->setText(user);
    ui->m_pEditPassword->setText(password);
    ui->m_pEditVersion->setText(version);

    kq_test::SeenBox seen;
    {
        const auto answering = kq_test::AnswerBox(seen, answer);
        ButtonOf(ui, action)->click();
    }
    QVERIFY(seen.shown);
    QVERIFY(seen.texts.contains(QStringLiteral("T%1").arg(text)));
    QCOMPARE(seen.title, QStringLiteral("T%1").arg(title));
    QCOMPARE(seen.buttons, buttons);
    // The two boxes of the upgrade action carry their own border; the others keep the dialog's.
    QCOMPARE(seen.styleSheet == QStringLiteral("border:1px solid rgb(134, 134, 134);"), bordered);
    QVERIFY(!page->IsBusy());
    QVERIFY(!page->IdleTimer()->isActive());
    QVERIFY(m_rig->ToolBarEnabled());
    QVERIFY(ui->m_pBtnUpgrade->isEnabled());
    QCOMPARE(ui->m_pEditFilePath->text(), paths[file]);
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusNone));
        QCOMPARE(device->WorkCount(), 0);
        QCOMPARE(device->Observer(TableUpgrade), nullptr);
        QVERIFY(device->FirmwarePath().isEmpty());
    }
    QVERIFY(kqnet_testing::Calls().empty());
}

void UpgradeFrameTest::openDialogFillsOrEmptiesThePath()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    QStringList asked;
    QString answer = QStringLiteral("/tmp/fw/camera.sw");
    SetOpenFileChooser([&](const QString& caption, const QString& folder, const QString& filter) {
        asked << caption << folder << filter;
        return answer;
    });
    page->Form()->m_pBtnOpenFile->click();
    QCOMPARE(asked, (QStringList{"T53", "", "T52(*.sw*  *.SW*)"}));
    QCOMPARE(page->Form()->m_pEditFilePath->text(), answer);
    answer.clear();  // cancelled
    page->Form()->m_pBtnOpenFile->click();
    QVERIFY(page->Form()->m_pEditFilePath->text().isEmpty());
}

void UpgradeFrameTest::upgradeOnNetworkSdkRoadShowsProgressAndKeepsSelection()
{
    QTemporaryDir folder;
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    page->SetIdlePeriod(kNeverElapses);
    m_rig->Window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig->Window()));
    for (const char* ip : {"10.3.0.1", "10.3.0.2", "10.3.0.3"}) {
        kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(ip, kLogin);
        device.upgradeSteps = {{KQNET_UPGRADE_PROGRESS, 10, {}},
                               {KQNET_UPGRADE_PROGRESS, 60, {}},
                               {KQNET_UPGRADE_PROGRESS, 100, {}},
                               {393, 0, {}}};
        kqnet_testing::AddDevice(device);
    }
    kqnet_testing::SetDelay("KQNetStartRemoteUpgrade", std::chrono::milliseconds(30));
    const QList<DeviceInfo*> listed =
        m_rig->ListDevices({kqnet_testing::FindDevice("10.3.0.1")->search,
                            kqnet_testing::FindDevice("10.3.0.2")->search,
                            kqnet_testing::FindDevice("10.3.0.3")->search});
    page->RefreshDeviceTable();
    const QList<DeviceInfo*> batch = {listed[0], listed[2]};
    PageRig::Check(page->Model(), batch);
    CheckBoxTableView* view = page->View();
    view->selectRow(1);
    view->setCurrentIndex(view->model()->index(1, 3));
    DeviceInfo* current = page->Model()->DeviceAt(view->currentIndex());
    QVERIFY(current);
    StatusTrail trail(page->Model(), batch);

    const QString path = WriteFirmware(folder, 4096);
    page->Form()->m_pEditFilePath->setText(path);
    page->Form()->m_pEditPassword->setText(kLogin);
    page->Form()->m_pBtnUpgrade->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!page->Form()->m_pBtnUpgrade->isEnabled());
    QVERIFY(!page->Form()->m_pEditFilePath->isEnabled());
    QVERIFY(!page->Form()->m_pBtnOpenFile->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());
    // Credentials stay usable while the page is busy.
    QVERIFY(page->Form()->m_pEditUserName->isEnabled());
    QVERIFY(TickUntilIdle(page));
    QTRY_VERIFY(!InWork(batch));
    for (DeviceInfo* device : batch) {
        const QList<int> seen = trail.Of(device);
        QVERIFY2(seen.contains(StatusUpgradeProgress), qPrintable(QString::number(seen.size())));
        QVERIFY(seen.indexOf(StatusUpgradeProgress) > seen.indexOf(StatusInWork));
        QCOMPARE(device->Status(), int(StatusUpgrade393));
        QCOMPARE(seen.last(), int(StatusUpgrade393));
        // The stand-in's success code reads as success.
        QCOMPARE(RowText(page->Model(), device), QStringLiteral("T26"));
        QCOMPARE(device->FirmwarePath(), path);
    }
    QCOMPARE(listed[1]->Status(), int(StatusNone));
    QCOMPARE(kqnet_testing::FindDevice("10.3.0.1")->upgradedPath, path.toStdString());
    QVERIFY(kqnet_testing::FindDevice("10.3.0.2")->upgradedPath.empty());
    // The row the user stood on and the selection are where they were.
    QCOMPARE(page->Model()->DeviceAt(view->currentIndex()), current);
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(page->Model()->DeviceAt(selected.at(0)), current);
}

void UpgradeFrameTest::upgradeOnHttpRoadUploadsTheFile()
{
    QTemporaryDir folder;
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<UpgradeFrame>();
    page->SetIdlePeriod(kNeverElapses);
    std::vector<SearchDevRsp> records;
    for (int i = 0; i < 2; ++i) {
        records.push_back(kq_test::RecordBuilder(kSims.Ip(i)).MediaPort(9000).WebPort(80));
    }
    const QList<DeviceInfo*> devices = m_rig->ListDevices(records);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    StatusTrail trail(page->Model(), devices);
    const QString path = WriteFirmware(folder, 3 * 1024 * 1024);
    QFile firmware(path);
    QVERIFY(firmware.open(QIODevice::ReadOnly));
    const QByteArray digest =
        QCryptographicHash::hash(firmware.readAll(), QCryptographicHash::Sha256).toHex();
    page->Form()->m_pEditFilePath->setText(path);
    page->Form()->m_pEditPassword->setText(kLogin);
    page->Form()->m_pBtnUpgrade->click();
    QVERIFY(page->IsBusy());
    QVERIFY(TickUntilIdle(page));
    QTRY_VERIFY_WITH_TIMEOUT(!InWork(devices), 30000);
    for (int i = 0; i < 2; ++i) {
        const Json::Value uploads = kSims.State(i)["uploads"];
        QCOMPARE(int(uploads.size()), 1);
        QVERIFY(uploads[0]["ok"].asBool());
        QCOMPARE(QByteArray::fromStdString(uploads[0]["sha256"].asString()), digest);
        QVERIFY(trail.Of(devices[i]).contains(StatusUpgradeProgress));
        QCOMPARE(devices[i]->Status(), int(StatusUpgrade391));
        QCOMPARE(RowText(page->Model(), devices[i]), QStringLiteral("T23"));
    }
}

void UpgradeFrameTest::stalledUploadEndsFailedAndTheNextUpgradeRuns()
{
    QTemporaryDir folder;
    HttpTimeouts timeouts = HttpClient::DefaultTimeouts();
    timeouts.lowSpeedTime = std::chrono::seconds(1);
    HttpClient::SetDefaultTimeouts(timeouts);
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<UpgradeFrame>();
    const QList<DeviceInfo*> devices =
        m_rig->ListDevices({kq_test::RecordBuilder(kSims.Ip(0)).MediaPort(9000).WebPort(80)});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    DeviceInfo* device = devices[0];
    // The device stops reading the upload after 256 KiB and holds the connection; the rest of
    // the file fits into the connection's buffers: the client's send side is set here.
    const auto sendBuffers = kq_test::TcpSendBuffers::Large();
    QVERIFY2(sendBuffers.Applied(), sendBuffers.Error().c_str());
    Json::Value faults;
    faults["http_body_stall"] = 256 * 1024;
    faults["http_body_stall_seconds"] = 120;
    faults["http_paths"].append(kUploadPath);
    QVERIFY(kSims.Simulator().SetFaults("up0", faults));
    QStringList shown;
    QObject watch;
    connect(page->Model(), &QAbstractItemModel::dataChanged, &watch,
            [&] { shown << RowText(page->Model(), device); });
    const QString path = WriteFirmware(folder, 512 * 1024);
    page->Form()->m_pEditFilePath->setText(path);
    page->Form()->m_pEditPassword->setText(kLogin);
    page->Form()->m_pBtnUpgrade->click();
    QVERIFY(page->IsBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsBusy(), 60000);
    QCOMPARE(device->Status(), int(StatusUpgrade390));
    QCOMPARE(RowText(page->Model(), device), QStringLiteral("T22"));
    QVERIFY(!device->IsConnected());
    QVERIFY(m_rig->ToolBarEnabled());
    QVERIFY(page->Form()->m_pBtnUpgrade->isEnabled());
    // Every byte went into the socket buffers, yet the row never claimed 100 %.
    QVERIFY2(shown.contains(QStringLiteral("T2799")), qPrintable(shown.join('|')));
    QVERIFY2(!shown.contains(QStringLiteral("T27100")), qPrintable(shown.join('|')));

    // The device reads again: the next upgrade on it runs to the end.
    QVERIFY(kSims.Simulator().ClearFaults("up0"));
    shown.clear();
    page->Form()->m_pBtnUpgrade->click();
    QVERIFY(page->IsBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsBusy(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!InWork(devices), 30000);
    QCOMPARE(device->Status(), int(StatusUpgrade391));
    QCOMPARE(RowText(page->Model(), device), QStringLiteral("T23"));
    // Only the second upload reached the device whole.
    const Json::Value uploads = kSims.State(0)["uploads"];
    QCOMPARE(int(uploads.size()), 1);
    QVERIFY(uploads[0]["ok"].asBool());
}

void UpgradeFrameTest::queryAndMatchFillVersionColumns()
{
    m_rig = std::make_unique<PageRig>(13);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(1));
    auto* page = m_rig->MakePage<UpgradeFrame>();
    page->SetIdlePeriod(kNeverElapses);
    kqnet_testing::AddDevice(VersionedDevice("10.4.0.1", "V2.1.0"));
    kqnet_testing::AddDevice(VersionedDevice("10.4.0.2", "V2.0.9"));
    const QList<DeviceInfo*> devices =
        m_rig->ListDevices({kqnet_testing::FindDevice("10.4.0.1")->search,
                            kqnet_testing::FindDevice("10.4.0.2")->search});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_UpgradeFrame* ui = page->Form();
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pBtnQuery->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!ui->m_pBtnQuery->isEnabled());
    // No other action may replace the running batch's list.
    QVERIFY(!ui->m_pBtnMatch->isEnabled());
    QVERIFY(TickUntilIdle(page));
    QTRY_VERIFY(!InWork(devices));
    page->CheckWorkDeviceList();  // stops the idle timer
    QVERIFY(!page->IdleTimer()->isActive());
    QCOMPARE(devices[0]->DeviceVersionText(), QStringLiteral("V2.1.0"));

    QAbstractItemModel* shown = page->View()->model();
    auto rowOf = [&](DeviceInfo* device) {
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (page->Model()->DeviceAt(shown->index(row, 0)) == device) {
                return row;
            }
        }
        return -1;
    };
    // Columns 7 and 8 of edition 13: the device's version and the match.
    QCOMPARE(shown->index(rowOf(devices[0]), 7).data().toString(), QStringLiteral("V2.1.0"));
    QCOMPARE(shown->index(rowOf(devices[1]), 7).data().toString(), QStringLiteral("V2.0.9"));
    QVERIFY(shown->index(rowOf(devices[0]), 8).data().toString().isEmpty());

    // A click on a row takes its version; a click outside any row clears it.
    page->onClickTableView(shown->index(rowOf(devices[0]), 3));
    QCOMPARE(ui->m_pEditVersion->text(), QStringLiteral("V2.1.0"));
    page->onClickTableView(QModelIndex());
    QVERIFY(ui->m_pEditVersion->text().isEmpty());
    page->onClickTableView(shown->index(rowOf(devices[0]), 3));

    ui->m_pBtnMatch->click();
    QVERIFY(!page->IsBusy());
    QVERIFY(!page->IdleTimer()->isActive());
    QTRY_VERIFY(!InWork(devices));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shown->index(rowOf(devices[0]), 8).data().toString(), QStringLiteral("T146"));
    QCOMPARE(shown->index(rowOf(devices[1]), 8).data().toString(), QStringLiteral("T147"));
    QVERIFY(m_rig->ToolBarEnabled());
}

void UpgradeFrameTest::defaultsEndOnlyThroughTheHook()
{
    m_rig = std::make_unique<PageRig>(36);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.5.0.1", "10.5.0.2"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    // Empty credentials are not checked by the defaults action: the logins fail.
    page->Form()->m_pEditUserName->clear();
    page->Form()->m_pEditPassword->clear();
    page->Form()->m_pBtnDefault->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!page->IdleTimer()->isActive());
    QVERIFY(page->WorkDevices().isEmpty());
    QTRY_VERIFY(!page->IsBusy());
    QVERIFY(m_rig->ToolBarEnabled());
}

void UpgradeFrameTest::filterOfEdition34SkipsTheStatusColumn()
{
    m_rig = std::make_unique<PageRig>(34);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    m_rig->ListDevices({kq_test::RecordBuilder("10.6.0.1").Name("gate-cam"),
                        kq_test::RecordBuilder("10.6.0.2").Name("yard-cam")});
    page->RefreshDeviceTable();
    QAbstractItemModel* shown = page->View()->model();
    QComboBox* items = m_rig->ToolBar()->FilterBox();
    bool nameItem = false;
    for (int i = 0; i < items->count(); ++i) {
        if (items->itemData(i).toInt() == 260) {
            items->setCurrentIndex(i);
            nameItem = true;
        }
    }
    QVERIFY(nameItem);
    page->SetFilterColumn(m_rig->ToolBar()->FilterKeyColumn());
    page->SetFilterText("yard");
    QCOMPARE(shown->rowCount(), 1);
    QCOMPARE(shown->index(0, 1).data().toString(), QStringLiteral("10.6.0.2"));
    page->SetFilterText("10.6");
    QCOMPARE(shown->rowCount(), 0);
    page->SetFilterText("");
    QCOMPARE(shown->rowCount(), 2);
}

void UpgradeFrameTest::webLinkPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("link");
    QTest::newRow("default") << 0 << "http://10.7.0.1:8080";
    QTest::newRow("13") << 13 << "http://10.7.0.1:8080";
    QTest::newRow("20") << 20 << "https://10.7.0.1:443";
    QTest::newRow("42") << 42 << "https://10.7.0.1:443";
}

void UpgradeFrameTest::webLinkPerEdition()
{
    QFETCH(int, edition);
    QFETCH(QString, link);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<UpgradeFrame>();
    m_rig->ListDevices({kq_test::RecordBuilder("10.7.0.1").WebPort(8080),
                        kq_test::RecordBuilder("10.7.0.2/x@evil.example").WebPort(80)});
    page->RefreshDeviceTable();
    kq_test::WebLinkRecorder links;
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        page->onClickTableView(shown->index(row, 1));
        page->onClickTableView(shown->index(row, 2));
    }
    QCOMPARE(links.Opened(), QList<QUrl>{QUrl(link)});
}

void UpgradeFrameTest::closedDuringUpgradeBatch()
{
    // Twenty stand-in devices whose upgrade steps come slowly; the page goes while they run.
    QTemporaryDir folder;
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    std::vector<std::string> ips;
    for (int i = 0; i < 20; ++i) {
        ips.push_back("10.8.0." + std::to_string(i + 1));
    }
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices(ips, kLogin);
    kqnet_testing::SetDelay("KQNetStartRemoteUpgrade", std::chrono::milliseconds(40));
    kqnet_testing::SetDelay("KQNetConnectionStartEx", std::chrono::milliseconds(20));
    QPointer<UpgradeFrame> page = m_rig->MakePage<UpgradeFrame>();
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->Form()->m_pEditFilePath->setText(WriteFirmware(folder, 1024));
    page->Form()->m_pEditPassword->setText(kLogin);
    page->Form()->m_pBtnUpgrade->click();
    QVERIFY(page->IsBusy());
    QTRY_VERIFY(std::any_of(devices.begin(), devices.end(),
                            [](DeviceInfo* d) { return d->Status() == StatusUpgradeProgress; }));
    delete page.data();
    QVERIFY(page.isNull());
    // The batch runs out without the page; every device ends its work.
    QTRY_VERIFY_WITH_TIMEOUT(!InWork(devices), 30000);
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Observer(TableUpgrade), nullptr);
    }
}

void UpgradeFrameTest::upgradeHoldsTheDeviceAndTheToolBarUntilTheDeviceAnswers_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("road");    // 0 the simulated HTTP devices, 1 the network SDK stand-in
    QTest::addColumn<int>("action");  // HeldAction
    QTest::addColumn<bool>("onUpgrading");  // false: the action checks the other device
    // The HTTP rows act while the device writes its flash, the network SDK rows while the
    // upgrade's login answer is held back.
    QTest::newRow("reboot page") << 0 << 0 << int(RebootPageAction) << true;
    QTest::newRow("13 match, upgrading device") << 13 << 0 << int(MatchAction) << true;
    QTest::newRow("13 match, other device") << 13 << 0 << int(MatchAction) << false;
    QTest::newRow("36 defaults, upgrading device") << 36 << 0 << int(DefaultAction) << true;
    QTest::newRow("36 defaults, other device") << 36 << 0 << int(DefaultAction) << false;
    QTest::newRow("new search, modify") << 0 << 0 << int(NewSearchModifyAction) << true;
    QTest::newRow("panel reboot") << 0 << 0 << int(PanelRebootAction) << true;
    QTest::newRow("13 match, login held") << 13 << 1 << int(MatchAction) << true;
    QTest::newRow("36 defaults, login held") << 36 << 1 << int(DefaultAction) << true;
}

void UpgradeFrameTest::upgradeHoldsTheDeviceAndTheToolBarUntilTheDeviceAnswers()
{
    QFETCH(int, edition);
    QFETCH(int, road);
    QFETCH(int, action);
    QFETCH(bool, onUpgrading);
    const bool http = road == 0;
    QTemporaryDir folder;
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(road));
    auto* titleBar = new TitleBarFrame(m_rig->Window(), true);
    auto* search = m_rig->MakePage<SearchFrame>();
    auto* upgrade = m_rig->MakePage<UpgradeFrame>();
    auto* reboot = m_rig->MakePage<RebootDevice>();
    const QList<DeviceInfo*> devices =
        http ? m_rig->ListDevices(
                   {kSims.Record(0).Netmask("255.255.255.0").Gateway("127.0.4.254").NetworkMode(2),
                    kSims.Record(1)})
             : m_rig->ListKQNetDevices({"10.9.0.1"}, kLogin);
    DeviceInfo* device = devices.first();
    DeviceInfo* target = onUpgrading ? device : devices.last();
    // The tables as a finished search leaves them.
    search->NormalModel()->SetDevices(DeviceInfoMng::Instance()->LanDevices());
    upgrade->RefreshDeviceTable();
    reboot->RefreshDeviceTable();
    Ui_SearchFrame* panel = search->Form();
    const auto modifyWithOwnValues = [&](DeviceInfo* clicked) {
        const QModelIndex row = panel->m_pNormalView->model()->index(
            search->NormalModel()->Devices().indexOf(clicked), 3);
        panel->m_pNormalView->setCurrentIndex(row);
        search->onClickTableView(row);
        QCOMPARE(panel->m_pEditIP->text(), QString::fromStdString(kSims.Ip(0)));
        panel->m_pEditUserName->setText(QStringLiteral("admin"));
        panel->m_pEditPassword->setText(kLogin);
        panel->m_pBtnModify->click();
    };
    // The one-device panel logs in to the device before the upgrade starts: its login is no
    // operation and holds nothing.
    std::unique_ptr<KQDevice> session;
    std::unique_ptr<DeviceConfig> devicePanel;
    if (action == PanelRebootAction) {
        session = std::make_unique<KQDevice>();
        devicePanel = std::make_unique<DeviceConfig>(nullptr);
        devicePanel->SetDevice(session.get());
        session->Login(QString::fromStdString(kSims.Ip(0)), 80, QStringLiteral("admin"),
                       QString::fromLatin1(kLogin));
        QTRY_COMPARE_WITH_TIMEOUT(session->State(), int(KQDevice::StateLoggedIn), 20000);
        devicePanel->OnLoginResult();
        QVERIFY(devicePanel->isEnabled());
    }
    if (action == RebootPageAction) {
        // A network change of the clicked device with its own values makes the search page its
        // observer.
        modifyWithOwnValues(device);
        QVERIFY(!m_rig->ToolBarEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->ToolBarEnabled(), 30000);
        QCOMPARE(device->Status(), int(StatusDone));
        QCOMPARE(device->SearchObserver(), static_cast<DeviceSearchObserver*>(search));
        // What the user types next into the panel stays there.
        panel->m_pEditIP->setText(QStringLiteral("127.0.4.77"));
    }

    // The upgrade of the first device: over HTTP it takes the whole file, then writes it before
    // it answers; on the network SDK road its login answer waits.
    if (http) {
        Json::Value faults;
        faults["http_upload_write_seconds"] = kFlashWriteSeconds;
        QVERIFY(kSims.Simulator().SetFaults(kSims.Id(0), faults));
    } else {
        kqnet_testing::HoldConnectCallbacks();
    }
    EnabledWatch toolBarWatch(m_rig->ToolBar()->FilterEdit(), device);
    EnabledWatch menuWatch(titleBar->InformationMenu(), device);
    PageRig::Check(upgrade->Model(), {device});
    const QString firmware = WriteFirmware(folder, 512 * 1024);
    upgrade->Form()->m_pEditFilePath->setText(firmware);
    upgrade->Form()->m_pEditPassword->setText(kLogin);
    upgrade->Form()->m_pBtnUpgrade->click();
    QVERIFY(upgrade->IsBusy());
    if (http) {
        QTRY_VERIFY_WITH_TIMEOUT(RequestsTo(0, kUploadPath) == 1, 30000);
        QVERIFY(device->IsConnected());
    } else {
        QTRY_COMPARE(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), std::size_t(1));
    }
    const int uploadEntries = int(kSims.Simulator().LogOf("http").size());

    // Another action on the device, or on another one, while the upgrade runs.
    Ui_UpgradeFrame* ui = upgrade->Form();
    bool restedWithTheBatch = true;
    switch (action) {
    case RebootPageAction:
        PageRig::Check(reboot->Model(), {target});
        reboot->Form()->m_pEditPwd->setText(kLogin);
        reboot->Form()->m_pBtnReboot->click();
        // Read before any further event: the upload's progress reports would show in the row.
        QCOMPARE(device->Status(), int(StatusBusyUpgrading));
        QCOMPARE(RowText(reboot->Model(), device), QStringLiteral("T304"));
        QTRY_VERIFY(!reboot->IsBusy());
        break;
    case MatchAction:
    case DefaultAction: {
        QPushButton* button = action == MatchAction ? ui->m_pBtnMatch : ui->m_pBtnDefault;
        QVERIFY(!button->isHidden());
        // Nothing may replace the running batch's list: the page's other actions rest with it.
        restedWithTheBatch = !button->isEnabled();
        ui->m_pEditVersion->setText(QStringLiteral("V9.9.9"));
        PageRig::Check(upgrade->Model(), {target});
        button->click();
        break;
    }
    case PanelRebootAction:
        devicePanel->OnRebootPage();
        devicePanel->OnSet();  // as the reboot page's button asks
        QCOMPARE(devicePanel->InfoLabel()->text(), QStringLiteral("T76: T306"));
        break;
    case NewSearchModifyAction: {
        // A new search lists the device again in a record of its own.
        DeviceInfo* found = m_rig
                                ->ListDevices({kSims.Record(0)
                                                   .Netmask("255.255.255.0")
                                                   .Gateway("127.0.4.254")
                                                   .NetworkMode(2)})
                                .first();
        search->NormalModel()->SetDevices({found});
        modifyWithOwnValues(found);
        QCOMPARE(found->Status(), int(StatusBusyUpgrading));
        QCOMPARE(RowText(search->NormalModel(), found), QStringLiteral("T304"));
        QTRY_VERIFY(panel->m_pBtnModify->isEnabled());
        QVERIFY(found->NewIp().isEmpty());
        break;
    }
    }
    QCoreApplication::sendPostedEvents();  // the broadcasts so far
    QVERIFY(!m_rig->ToolBarEnabled());
    QVERIFY(!titleBar->InformationMenu()->isEnabled());
    QVERIFY(upgrade->IsBusy());
    if (!http) {
        // Only the upgrade's own login was waiting.
        QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 1);
    }

    // The device answers: the upgrade ends with it, and only then are the tool bar and the
    // menu free.
    const int result = http ? StatusUpgrade391 : StatusUpgrade393;
    QTRY_VERIFY_WITH_TIMEOUT(device->Status() == result, kFlashWriteSeconds * 1000 + 30000);
    QTRY_VERIFY(m_rig->ToolBarEnabled());
    QTRY_VERIFY(titleBar->InformationMenu()->isEnabled());
    QVERIFY(!upgrade->IsBusy());
    QCOMPARE(RowText(upgrade->Model(), device), QString::fromLatin1(http ? "T23" : "T26"));
    QCOMPARE(toolBarWatch.StatusesWhenEnabled(), QList<int>{result});
    QCOMPARE(menuWatch.StatusesWhenEnabled(), QList<int>{result});
    if (http) {
        // Once the file was in, the device heard nothing but, at most, the upgrade's logout.
        const Json::Value log = kSims.Simulator().LogOf("http");
        QStringList after;
        for (int i = uploadEntries; i < int(log.size()); ++i) {
            if (log[i]["device"].asString() == kSims.Id(0)) {
                after << QString::fromStdString(log[i]["target"].asString());
            }
        }
        QVERIFY2(after.isEmpty() || after == QStringList{QStringLiteral("/API/Web/Logout")},
                 qPrintable(after.join(' ')));
        QCOMPARE(kSims.State(0)["reboots"].asInt(), 0);
        const Json::Value uploads = kSims.State(0)["uploads"];
        QCOMPARE(int(uploads.size()), 1);
        QVERIFY(uploads[0]["ok"].asBool());
    } else {
        QCOMPARE(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), std::size_t(1));
        QCOMPARE(kqnet_testing::CallsTo("KQNetStartRemoteUpgrade").size(), std::size_t(1));
        QCOMPARE(kqnet_testing::FindDevice("10.9.0.1")->upgradedPath, firmware.toStdString());
    }
    QVERIFY(restedWithTheBatch);
    if (action == RebootPageAction) {
        QCOMPARE(panel->m_pEditIP->text(), QStringLiteral("127.0.4.77"));
        QVERIFY(panel->m_pBtnModify->isEnabled());
    }
}

// The upload thread cannot be made (QThread::start then only warns): the row fails at once, not
// at the upgrade's deadline, the batch ends with the device given back and the tool bar free,
// and a reboot then reaches the device.
void UpgradeFrameTest::uploadThatCannotStartFreesTheDeviceAndTheToolBarAtOnce()
{
    struct Restore
    {
        ~Restore() { DevicePipeline::SetUploadStartHook(nullptr); }
    } restore;
    DevicePipeline::SetUploadStartHook([](QThread*) {});
    QTemporaryDir folder;
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* upgrade = m_rig->MakePage<UpgradeFrame>();
    auto* reboot = m_rig->MakePage<RebootDevice>();
    // Only the device's end may end the batch, not the page's poll of the connection flags.
    upgrade->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = m_rig->ListDevices({kSims.Record(0)});
    DeviceInfo* device = devices.first();
    upgrade->RefreshDeviceTable();
    reboot->RefreshDeviceTable();
    PageRig::Check(upgrade->Model(), devices);
    upgrade->Form()->m_pEditFilePath->setText(WriteFirmware(folder, 64 * 1024));
    upgrade->Form()->m_pEditPassword->setText(kLogin);
    upgrade->Form()->m_pBtnUpgrade->click();
    QVERIFY(upgrade->IsBusy());
    QVERIFY(!m_rig->ToolBarEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!upgrade->IsBusy(), 30000);
    QCOMPARE(device->Status(), int(StatusUpgrade390));
    QCOMPARE(RowText(upgrade->Model(), device), QStringLiteral("T22"));
    QTRY_VERIFY(m_rig->ToolBarEnabled());
    QVERIFY(upgrade->Form()->m_pBtnUpgrade->isEnabled());
    QVERIFY(!device->IsConnected());
    QCOMPARE(RequestsTo(0, kUploadPath), 0);

    PageRig::Check(reboot->Model(), devices);
    reboot->Form()->m_pEditPwd->setText(kLogin);
    reboot->Form()->m_pBtnReboot->click();
    QVERIFY(reboot->IsBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!reboot->IsBusy(), 30000);
    QCOMPARE(device->Status(), int(StatusRebooting));
    QCOMPARE(kSims.State(0)["reboots"].asInt(), 1);
    QTRY_VERIFY(m_rig->ToolBarEnabled());
}

QTEST_MAIN(UpgradeFrameTest)
#include "tst_UpgradeFrame.moc"
