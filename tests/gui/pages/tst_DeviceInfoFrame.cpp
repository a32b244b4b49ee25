// The device information page: its form per edition, the checks of its actions in their order
// (what it sends is what was typed, or nothing), the network change on the simulated HTTP devices
// and on the network SDK stand-in, the identity set, PTZ default, time-server switch and defaults
// through the stand-in, and the row click. The simulator runs inside the test's namespace.

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/deviceinfo/DeviceIdentity.h"
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/maintenance/MaintenancePages.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/WebLinkRecorder.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <json/reader.h>
#include <json/value.h>

#include <cstring>

using kq_test::PageRig;
using kq_test::RowTexts;

namespace {

constexpr const char* kLogin = "P4ssw0rdS3cr3t";
// How many simulated devices kSims starts. networkChangeOnSimulatedDevices expects exactly this
// many change documents, one per device.
constexpr int kSimDeviceCount = 3;

// Fills the HTTP part of each simulated device's record. The index is not used, so all simulated
// devices share the same password.
void FillHttp(int i, Json::Value& http)
{
    http["password"] = kLogin;
}

// The simulated devices get ids beginning "di", addresses beginning "127.0.3." and MAC addresses
// beginning with the given prefix. NetBaseBodies results are later looked up as "di" followed by
// the device index, for example "di0" to "di2".
const kq_test::SimDevices kSims{"di", "127.0.3.", "00:11:22:33:44:0", kSimDeviceCount, FillHttp};

// The network change documents the simulated devices received, by device id.
std::map<std::string, Json::Value> NetBaseBodies()
{
    // Keyed by device id, so if one device received the change twice, the later document replaces
    // the earlier one and the device is counted once.
    std::map<std::string, Json::Value> bodies;
    // Only requests to the network change target count; every other logged HTTP request is passed
    // over.
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        if (entry["target"].asString() != "/API/NetworkConfig/NetBase/Set") {
            continue;
        }
        // The logged body goes through QString into a Latin-1 byte array, and the reader parses
        // that array between its first and one-past-last byte.
        const QByteArray utf8 = QString::fromUtf8(entry["body"].asCString()).toLatin1();
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value document;
        std::string errors;
        // A body that does not parse is dropped without failing here. It shows up only as a
        // missing device in the caller's size check.
        if (reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &document, &errors)) {
            bodies[entry["device"].asString()] = document;
        }
    }
    return bodies;
}

// Valid inputs for every action, so that a test row changes only what it is about.
void FillValid(Ui_DeviceInfoFrame* ui, int edition)
{
    // Each edit gets a value its check accepts, so a refusal row or an action test changes only
    // the field it is about.
    ui->m_pEditUser->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pEditStartIP->setText("192.168.1.254");
    ui->m_pEditMediaPort->setText("9000");
    ui->m_pEditGateway->setText("192.168.1.1");
    ui->m_pEditNetmask->setText("255.255.255.0");
    // A hex key id with a lower-case prefix and mixed-case digits. The identity test expects it to
    // arrive as 0x1AF.
    ui->m_pEditKeyID->setText("0x1aF");
    ui->m_pEditBoardID->setText("B-16");
    // Edition 8 takes the other board-name prefix. The refusal row "other edition's board prefix"
    // swaps the two to prove each edition accepts only its own.
    ui->m_pEditMainBoardName->setText(edition == 8 ? "QVX-CM-Z" : "KQ-DM-A");
    ui->m_pEditProductType->setText("P1");
    ui->m_pEditDeviceType->setText("D1");
    ui->m_pEditDeviceName->setText("N1");
    ui->m_pEditFunctionCode->setText("42");
    ui->m_pEditCustomType->setText("C1");
}

// Polls IsBusy while Qt keeps processing events, for at most 15 seconds. It returns false on
// timeout, so every caller wraps it in QVERIFY.
bool WaitIdle(BatchPage* page)
{
    return QTest::qWaitFor([page] { return !page->IsBusy(); }, 15000);
}

}  // namespace

// Each test slot builds its own PageRig into m_rig, optionally switches the protocol, makes the
// page and lists devices. cleanup waits for all background work before the rig is destroyed.
class DeviceInfoFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formPerEdition_data();
    void formPerEdition();
    void refusedActionsQueueNothing_data();
    void refusedActionsQueueNothing();
    void networkChangeOnSimulatedDevices();
    void networkChangeOnStandIn();
    void networkChangeSkipsABusyDeviceInItsPlace();
    void identitySetThroughStandIn_data();
    void identitySetThroughStandIn();
    void storelessActionsReachStandIn();
    void networkSdkCallsRefusedWhereTheRoadHasNone_data();
    void networkSdkCallsRefusedWhereTheRoadHasNone();
    void rowClickFillsNetworkEdits();

private:
    // Owned by the test. It is reset only in cleanup, after the pool and the devices are idle, or
    // inside a loop that builds a fresh rig per pass.
    std::unique_ptr<PageRig> m_rig;
};

void DeviceInfoFrameTest::initTestCase()
{
    // Stops the whole run at once with the simulator's own error text if it did not start, instead
    // of letting every test fail on its own.
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
}

void DeviceInfoFrameTest::cleanup()
{
    kqnet_testing::ReleaseConnectCallbacks();  // what a failed test still holds back
    // Waits until every pool thread is idle and every LAN device has no work and no connection
    // before the rig goes, so no task from this test runs on into the next one.
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
        QTRY_VERIFY(!device->IsConnected());
    }
    m_rig.reset();
    // Resets the simulator's state and log so the next test starts from nothing.
    QVERIFY(kSims.Simulator().Reset());
}

void DeviceInfoFrameTest::formPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");  // -1: the edition's own
    QTest::addColumn<int>("stackPage");
    QTest::addColumn<int>("portLabel");
    // Edition 0 shows port label 42 on protocol 0 and 33 on protocol 1. Editions 20 and 22 show
    // 33, and 43 shows 42. Only edition 22 opens on the second stacked page.
    QTest::newRow("default http") << 0 << 0 << 0 << 42;
    QTest::newRow("default sdk") << 0 << 1 << 0 << 33;
    QTest::newRow("20") << 20 << -1 << 0 << 33;
    QTest::newRow("22") << 22 << -1 << 1 << 33;
    QTest::newRow("43") << 43 << -1 << 0 << 42;
}

void DeviceInfoFrameTest::formPerEdition()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, stackPage);
    QFETCH(int, portLabel);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    // The protocol is switched only where the row gives one; a row's -1 keeps what its edition
    // sets up.
    if (protocol >= 0) {
        QVERIFY(m_rig->UseProtocol(protocol));
    }
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    Ui_DeviceInfoFrame* ui = page->Form();
    QCOMPARE(page->objectName(), QStringLiteral("DeviceInfoFrame"));
    QCOMPARE(page->Model()->Kind(), TableDeviceInfo);
    // The table kind, completion event and missing idle timer are the same for every edition row.
    QCOMPARE(page->CompletionEvent(), 1006);
    QVERIFY(page->IdleTimer() == nullptr);
    QCOMPARE(ui->m_pStackWidget->currentIndex(), stackPage);
    QCOMPARE(ui->m_pStackWidget->widget(0)->objectName(), QStringLiteral("Page1"));
    QCOMPARE(ui->m_pStackWidget->widget(1)->objectName(), QStringLiteral("page"));
    QCOMPARE(ui->m_pLabelMediaPort->text(), QStringLiteral("T%1").arg(portLabel));
    // The text id each button must show. Both search buttons share id 10.
    const std::pair<QAbstractButton*, int> buttons[] = {
        {ui->m_pBtnSearch, 10},     {ui->m_pBtnModify, 59},      {ui->m_pBtnSet, 64},
        {ui->m_pBtnDefault, 63},    {ui->m_pBtnPTZDefault, 111}, {ui->m_pBtnSearch_2, 10},
        {ui->m_pBtnEnableNTP, 134},
    };
    for (const auto& button : buttons) {
        QCOMPARE(button.first->text(), QStringLiteral("T%1").arg(button.second));
    }
    // The eight identity rows. Each has an edit and a check box named after it, every box starts
    // checked, and their labels use consecutive ids from 96 to 103.
    const char* const rows[] = {"KeyID",      "BoardID",    "MainBoardName", "ProductType",
                                "DeviceType", "DeviceName", "FunctionCode",  "CustomType"};
    for (int row = 0; row < 8; ++row) {
        auto* edit = page->findChild<QLineEdit*>(QStringLiteral("m_pEdit") + rows[row]);
        auto* check = page->findChild<QCheckBox*>(QStringLiteral("m_pCheck") + rows[row]);
        QVERIFY2(edit && check, rows[row]);
        QVERIFY(check->isChecked());
        QCOMPARE(ui->m_pIdentityLabels[row]->text(), QStringLiteral("T%1").arg(96 + row));
    }
    // Both user edits start with the default user from the application settings, and both password
    // edits hide what is typed.
    for (QLineEdit* user : {ui->m_pEditUser, ui->m_pEditUser_2}) {
        QCOMPARE(user->text(), KQAppSetting::Instance()->DefaultUser());
    }
    for (QLineEdit* password : {ui->m_pEditPassword, ui->m_pEditPassword_2}) {
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }
    QCOMPARE(ui->m_pDeviceTableView->columnWidth(0), 80);
    QCOMPARE(ui->m_pDeviceTableView->columnWidth(2), 135);
    QCOMPARE(ui->m_pDeviceTableView->columnWidth(4), 120);
}

// Each row presses one button with inputs its check refuses. checkedDevices says how many of the
// two listed devices are checked, and text is the message id the one message must start with. With
// no device checked the id is 51 whatever the button.
void DeviceInfoFrameTest::refusedActionsQueueNothing_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantMap>("edits");      // edit name -> text over the valid inputs
    QTest::addColumn<QStringList>("unchecked");  // identity check boxes turned off
    QTest::addColumn<int>("checkedDevices");
    QTest::addColumn<int>("text");
    QTest::addColumn<QString>("focus");    // empty: the focus is not the check's
    QTest::addColumn<QString>("cleared");  // the edit the refusal empties

    const QString han = QString(3, QChar(0x4E2D));  // 9 bytes of UTF-8
    // Adds one row. cleared defaults to empty, meaning no edit is expected to be emptied.
    const auto row = [](const char* name, int edition, const char* button, QVariantMap edits,
                        QStringList unchecked, int checked, int text, const char* focus,
                        const char* cleared = "") {
        QTest::newRow(name) << edition << QString::fromLatin1(button) << edits << unchecked
                            << checked << text << QString::fromLatin1(focus)
                            << QString::fromLatin1(cleared);
    };
    // Every refusal runs for editions 0 and 8, and the row names are prefixed with the edition.
    // Edition 8 differs in its board-name prefix and in the board-name message id (106 instead of
    // 105).
    for (int edition : {0, 8}) {
        const QByteArray e = QByteArray::number(edition) + " ";
        const auto named = [&e](const char* name) { return (e + name); };
        row(named("empty start"), edition, "m_pBtnModify", {{"m_pEditStartIP", ""}}, {}, 2, 104,
            "m_pEditStartIP");
        row(named("start not an address"), edition, "m_pBtnModify",
            {{"m_pEditStartIP", "10.0.0.1x"}}, {}, 2, 104, "m_pEditStartIP");
        row(named("port 0"), edition, "m_pBtnModify", {{"m_pEditMediaPort", "0"}}, {}, 2, 104,
            "m_pEditMediaPort");
        row(named("port not a number"), edition, "m_pBtnModify", {{"m_pEditMediaPort", "90a"}}, {},
            2, 104, "m_pEditMediaPort");
        row(named("gateway not an address"), edition, "m_pBtnModify",
            {{"m_pEditGateway", "192.168.1"}}, {}, 2, 104, "m_pEditGateway");
        row(named("empty netmask"), edition, "m_pBtnModify", {{"m_pEditNetmask", ""}}, {}, 2, 104,
            "m_pEditNetmask");
        row(named("range past the last address"), edition, "m_pBtnModify",
            {{"m_pEditStartIP", "255.255.255.255"}}, {}, 2, 104, "m_pEditStartIP");
        row(named("network nothing checked"), edition, "m_pBtnModify", {}, {}, 0, 51, "");
        // Every identity box turned off: the set is refused with 104, and no edit is given the
        // focus.
        row(named("no identity field"), edition, "m_pBtnSet", {},
            {"m_pCheckKeyID", "m_pCheckBoardID", "m_pCheckMainBoardName", "m_pCheckProductType",
             "m_pCheckDeviceType", "m_pCheckDeviceName", "m_pCheckFunctionCode",
             "m_pCheckCustomType"},
            2, 104, "");
        row(named("empty product type"), edition, "m_pBtnSet", {{"m_pEditProductType", ""}}, {}, 2,
            104, "m_pEditProductType");
        const int boardText = edition == 8 ? 106 : 105;
        row(named("board name lower case"), edition, "m_pBtnSet",
            {{"m_pEditMainBoardName", edition == 8 ? "qvx-cm-Z" : "kq-dm-A"}}, {}, 2, boardText,
            "m_pEditMainBoardName");
        row(named("board name ends small"), edition, "m_pBtnSet",
            {{"m_pEditMainBoardName", edition == 8 ? "QVX-DM-z" : "KQ-DM-a"}}, {}, 2, boardText,
            "m_pEditMainBoardName");
        row(named("other edition's board prefix"), edition, "m_pBtnSet",
            {{"m_pEditMainBoardName", edition == 8 ? "KQ-DM-A" : "QVX-CM-Z"}}, {}, 2, boardText,
            "m_pEditMainBoardName");
        // The only row with a cleared edit: the function-code check empties the edit as well as
        // focusing it.
        row(named("function code with a letter"), edition, "m_pBtnSet",
            {{"m_pEditFunctionCode", "123a"}}, {}, 2, 107, "m_pEditFunctionCode",
            "m_pEditFunctionCode");
        // Seventeen characters, one more than the sixteen-character board id the identity test
        // sends successfully.
        row(named("board id of 17"), edition, "m_pBtnSet",
            {{"m_pEditBoardID", "ABCDEFGHIJKLMNOPQ"}}, {}, 2, 108, "m_pEditBoardID");
        // A non-hex digit after the prefix. The next row puts "x" in second place without a
        // leading zero, which is refused too.
        row(named("key id with G"), edition, "m_pBtnSet", {{"m_pEditKeyID", "0x1G"}}, {}, 2, 109,
            "m_pEditKeyID");
        row(named("key id 1x"), edition, "m_pBtnSet", {{"m_pEditKeyID", "1x12"}}, {}, 2, 109,
            "m_pEditKeyID");
        // Texts the device would not hold whole.
        row(named("board name of 80"), edition, "m_pBtnSet",
            {{"m_pEditMainBoardName", (edition == 8 ? "QVX-CM-" : "KQ-DM-") +
                                          QString(79 - (edition == 8 ? 7 : 6), 'X') + "A"}},
            {}, 2, 290, "m_pEditMainBoardName");
        // Twenty-three ASCII characters plus nine bytes of UTF-8 make 32 bytes. The 80-character
        // board name above is its prefix plus X's plus "A": 7 + 72 + 1 for edition 8, or 6 + 73 +
        // 1 otherwise.
        row(named("device name of 32 bytes"), edition, "m_pBtnSet",
            {{"m_pEditDeviceName", QString(23, 'n') + han}}, {}, 2, 290, "m_pEditDeviceName");
        // Thirty-two single-byte characters, refused with the same text id 290 as the other
        // over-long texts.
        row(named("custom type of 32"), edition, "m_pBtnSet",
            {{"m_pEditCustomType", QString(32, 'c')}}, {}, 2, 290, "m_pEditCustomType");
        // Six characters but eighteen bytes, so the board id is refused by its byte count, not its
        // character count.
        row(named("board id of 18 bytes"), edition, "m_pBtnSet", {{"m_pEditBoardID", han + han}},
            {}, 2, 290, "m_pEditBoardID");
        // Nine hex digits are 36 bits, more than fit in a 32-bit key id.
        row(named("key id of 36 bits"), edition, "m_pBtnSet", {{"m_pEditKeyID", "0x123456789"}}, {},
            2, 290, "m_pEditKeyID");
        // The last three rows check none of the listed devices, so these actions are refused with
        // text 51 before any field check matters.
        row(named("identity nothing checked"), edition, "m_pBtnSet", {}, {}, 0, 51, "");
        row(named("defaults nothing checked"), edition, "m_pBtnDefault", {}, {}, 0, 51, "");
        row(named("PTZ nothing checked"), edition, "m_pBtnPTZDefault", {}, {}, 0, 51, "");
    }
    // The time-server switch is tested only on edition 22, whose form opens on the page holding
    // that button.
    row("22 time server nothing checked", 22, "m_pBtnEnableNTP", {}, {}, 0, 51, "");
}

void DeviceInfoFrameTest::refusedActionsQueueNothing()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QVariantMap, edits);
    QFETCH(QStringList, unchecked);
    QFETCH(int, checkedDevices);
    QFETCH(int, text);
    QFETCH(QString, focus);
    QFETCH(QString, cleared);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    m_rig->Window()->show();
    // Two simulated devices are listed, and only the first checkedDevices of them are checked.
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(2));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices.mid(0, checkedDevices));
    Ui_DeviceInfoFrame* ui = page->Form();
    FillValid(ui, edition);
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        auto* edit = page->findChild<QLineEdit*>(it.key());
        QVERIFY2(edit, qPrintable(it.key()));
        edit->setText(it.value().toString());
    }
    for (const QString& name : unchecked) {
        page->findChild<QCheckBox*>(name)->setChecked(false);
    }
    ui->m_pBtnSearch->setFocus();  // somewhere the check does not put it
    // Takes the text of every edit before the click, so the refusal can be shown to change nothing
    // except the one edit it empties.
    QMap<QLineEdit*, QString> before;
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        before[edit] = edit->text();
    }
    // Both logs are cleared here so that only what the click causes can appear in them.
    kSims.Simulator().ClearLog();
    kqnet_testing::ClearCalls();

    // seen records the message box the click shows. The AnswerBox exists only for the scope of the
    // click.
    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        page->findChild<QPushButton*>(button)->click();
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T110"));
    // The title also appears among the recorded texts. With it removed exactly one message must
    // remain, and the box must have a single button.
    seen.texts.removeAll(seen.title);
    QCOMPARE(seen.texts.size(), 1);
    QVERIFY2(seen.texts.first().startsWith(QStringLiteral("T%1").arg(text)),
             qPrintable(seen.texts.first()));
    QCOMPARE(seen.buttons, 1);
    // The network change's own refusals come in a bordered dialog.
    const bool bordered = button == QLatin1String("m_pBtnModify") && text == 104;
    // Only the network change's refusals with text 104 carry the bordered style. A refusal for no
    // checked device has no border, whichever button was pressed.
    QCOMPARE(seen.styleSheet == QLatin1String("border:1px solid rgb(134, 134, 134);"), bordered);
    // The focus is checked only for rows that name an edit.
    if (!focus.isEmpty()) {
        QWidget* focused = m_rig->Window()->focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), focus);
    }
    // The edits keep what was typed (the function code aside, which the check empties).
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString expected = it.key()->objectName() == cleared ? QString() : it.value();
        QCOMPARE(it.key()->text(), expected);
    }
    // After a refusal the page is idle and its controls are enabled again. No device has a status,
    // work, table observer or stored new address.
    QVERIFY(!page->IsBusy());
    QVERIFY(ui->m_pBtnModify->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusNone));
        QCOMPARE(device->WorkCount(), 0);
        QCOMPARE(device->Observer(TableDeviceInfo), nullptr);
        QVERIFY(device->NewIp().isEmpty());
    }
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QCOMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    // The page is idle, so every task it queued has had its answers, and the simulator logs a
    // request as it arrives: a request sent for any device would be in the log by now.
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
    QVERIFY(kqnet_testing::Calls().empty());
}

// The HTTP road on the simulated devices: the change is sent to all three, each as one JSON
// document, and the rows are checked afterwards.
void DeviceInfoFrameTest::networkChangeOnSimulatedDevices()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(kSimDeviceCount));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    // The addresses follow the rows as the user sees them: highest address first.
    page->View()->sortByColumn(1, Qt::DescendingOrder);
    Ui_DeviceInfoFrame* ui = page->Form();
    FillValid(ui, 0);
    // These override FillValid's port and netmask, so the documents show values that were typed
    // for this test.
    ui->m_pEditMediaPort->setText("9100");
    ui->m_pEditGateway->setText("192.168.1.1");
    ui->m_pEditNetmask->setText("255.255.0.0");
    ui->m_pBtnModify->click();
    // The click returns while the work is still running, so the page is busy at once and the
    // modify button is disabled until it ends.
    QVERIFY(page->IsBusy());
    QVERIFY(!ui->m_pBtnModify->isEnabled());
    // The devices' operations hold the tool bar until they have returned.
    QVERIFY(!m_rig->ToolBarEnabled());
    QVERIFY(WaitIdle(page));
    QVERIFY(ui->m_pBtnModify->isEnabled());
    QTRY_VERIFY(m_rig->ToolBarEnabled());

    const char* const expected[] = {"192.168.2.0", "192.168.1.255", "192.168.1.254"};
    const std::map<std::string, Json::Value> bodies = NetBaseBodies();
    // Exactly one parsed change document per simulated device.
    QCOMPARE(int(bodies.size()), kSimDeviceCount);
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(devices[i]->Status(), int(StatusDone));
        const Json::Value& body = bodies.at("di" + std::to_string(i));
        const Json::Value& wan = body["data"]["wan"];
        QCOMPARE(QString::fromStdString(wan["ip_address"].asString()),
                 QString::fromLatin1(expected[i]));
        QCOMPARE(QString::fromStdString(wan["gateway"].asString()), QStringLiteral("192.168.1.1"));
        QCOMPARE(QString::fromStdString(wan["subnet_mask"].asString()),
                 QStringLiteral("255.255.0.0"));
        // The documents ask for a static address, and the device's search record then shows
        // network mode 2.
        QCOMPARE(wan["dhcp"].asBool(), false);
        // The HTTP road keeps the address the device was found at until the next search, and
        // shows the new gateway and netmask in its row.
        QCOMPARE(devices[i]->GetIP(), QString::fromStdString(kSims.Ip(i)));
        QCOMPARE(devices[i]->GetGateway(), QStringLiteral("192.168.1.1"));
        QCOMPARE(devices[i]->GetNetmask(), QStringLiteral("255.255.0.0"));
        QCOMPARE(devices[i]->SearchInfo().nNetworkMode, 2);
        const QStringList row = RowTexts(page, devices[i]);
        QVERIFY(row.contains(QString::fromStdString(kSims.Ip(i))));
        QVERIFY(row.contains(devices[i]->GetStatusText()));
    }
}

void DeviceInfoFrameTest::networkChangeOnStandIn()
{
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    const std::vector<std::string> ips = {"10.2.0.1", "10.2.0.2", "10.2.0.3"};
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices(ips, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->View()->sortByColumn(1, Qt::DescendingOrder);
    Ui_DeviceInfoFrame* ui = page->Form();
    FillValid(ui, 20);
    ui->m_pEditMediaPort->setText("9100");
    ui->m_pBtnModify->click();
    QVERIFY(page->IsBusy());
    QVERIFY(WaitIdle(page));

    const char* const expected[] = {"192.168.2.0", "192.168.1.255", "192.168.1.254"};
    // One device-info call per checked device.
    const auto calls = kqnet_testing::CallsTo("KQNetSetNewDevInfoEx");
    QCOMPARE(int(calls.size()), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(devices[i]->Status(), int(StatusDone));
        // The stand-in's table and the row both hold the new address.
        const auto changed = kqnet_testing::FindDevice(expected[i]);
        QVERIFY2(changed.has_value(), expected[i]);
        QCOMPARE(changed->search.nMediaPort, 9100);
        QCOMPARE(QString::fromLatin1(changed->search.szGateway), QStringLiteral("192.168.1.1"));
        QCOMPARE(QString::fromLatin1(changed->search.szNetmask), QStringLiteral("255.255.255.0"));
        QCOMPARE(devices[i]->GetIP(), QString::fromLatin1(expected[i]));
        QCOMPARE(int(devices[i]->SearchInfo().nMediaPort), 9100);
        QCOMPARE(devices[i]->SearchInfo().nNetworkMode, 2);
        QVERIFY(RowTexts(page, devices[i]).contains(QString::fromLatin1(expected[i])));
    }
    // Every recorded call decodes into a network record with mode 2 and web port 80.
    for (const auto& call : calls) {
        KQNetNetworkRecord record{};
        QVERIFY(call.As(record));
        QCOMPARE(int(record.byNetworkMode), 2);
        QCOMPARE(int(record.dwWebPort), 80);
    }
}

// While a reboot holds the middle device, the network change refuses that one device and still
// sends to the other two. The addresses stay in row order, and the refused device's address is
// left unused.
void DeviceInfoFrameTest::networkChangeSkipsABusyDeviceInItsPlace()
{
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    auto* reboot = m_rig->MakePage<RebootDevice>();
    const QList<DeviceInfo*> devices =
        m_rig->ListKQNetDevices({"10.2.1.1", "10.2.1.2", "10.2.1.3"}, kLogin);
    page->RefreshDeviceTable();
    reboot->RefreshDeviceTable();
    // The middle device reboots; its login answer waits.
    kqnet_testing::HoldConnectCallbacks();
    PageRig::Check(reboot->Model(), {devices[1]});
    reboot->Form()->m_pEditPwd->setText(kLogin);
    reboot->Form()->m_pBtnReboot->click();
    QTRY_VERIFY(devices[1]->IsConnected());

    PageRig::Check(page->Model(), devices);
    Ui_DeviceInfoFrame* ui = page->Form();
    FillValid(ui, 20);
    ui->m_pBtnModify->click();
    // Refused before the page stored its address, and the other devices keep their places.
    QCOMPARE(devices[1]->Status(), int(StatusBusyOther));
    QVERIFY(RowTexts(page, devices[1]).contains(QStringLiteral("T306")));
    QVERIFY(devices[1]->NewIp().isEmpty());
    // Devices 0 and 2 keep their places in the sequence: .254 and 192.168.2.0. The .255 meant for
    // device 1 is given to no device.
    QVERIFY(WaitIdle(page));
    QCOMPARE(kqnet_testing::CallsTo("KQNetSetNewDevInfoEx").size(), std::size_t(2));
    QCOMPARE(devices[0]->GetIP(), QStringLiteral("192.168.1.254"));
    QCOMPARE(devices[2]->GetIP(), QStringLiteral("192.168.2.0"));
    QVERIFY(!kqnet_testing::FindDevice("192.168.1.255").has_value());

    // The single held answer is let go, and the reboot then completes on the device's old address.
    QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 1);
    QTRY_COMPARE(kqnet_testing::FindDevice("10.2.1.2")->rebootCount, 1);
}

void DeviceInfoFrameTest::identitySetThroughStandIn_data()
{
    // Each row names the identity rows whose boxes stay on. secondRecord is true when KeyID or
    // BoardID is among them, which adds a second call per device.
    QTest::addColumn<QStringList>("checked");  // identity rows whose box stays on
    QTest::addColumn<QVariantMap>("edits");
    QTest::addColumn<bool>("secondRecord");
    QTest::newRow("device name alone")
        << QStringList{"DeviceName"} << QVariantMap{{"m_pEditDeviceName", "Gate-7"}} << false;
    QTest::newRow("key and board") << QStringList{"KeyID", "BoardID", "MainBoardName"}
                                   << QVariantMap{{"m_pEditKeyID", "0X1aF"},
                                                  {"m_pEditBoardID", "ABCDEFGHIJKLMNOP"},
                                                  {"m_pEditMainBoardName", "KQ-CM-Z"}}
                                   << true;
    // A bare "0x" key is accepted and sent as 0. "-9" is accepted as a function code.
    QTest::newRow("bare 0x key and a negative function code")
        << QStringList{"KeyID", "FunctionCode"}
        << QVariantMap{{"m_pEditKeyID", "0x"}, {"m_pEditFunctionCode", "-9"}} << true;
}

void DeviceInfoFrameTest::identitySetThroughStandIn()
{
    QFETCH(QStringList, checked);
    QFETCH(QVariantMap, edits);
    QFETCH(bool, secondRecord);
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    const QList<DeviceInfo*> devices =
        m_rig->ListKQNetDevices({"10.3.0.1", "10.3.0.2", "10.3.0.3"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_DeviceInfoFrame* ui = page->Form();
    FillValid(ui, 20);
    ui->m_pEditFunctionCode->setText("12ab");  // invalid, but only checked when its box is on
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        page->findChild<QLineEdit*>(it.key())->setText(it.value().toString());
    }
    // Every box is on only for the listed rows; its name without "m_pCheck" is matched against the
    // list.
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
        box->setChecked(checked.contains(box->objectName().mid(int(strlen("m_pCheck")))));
    }
    kqnet_testing::ClearCalls();
    ui->m_pBtnSet->click();
    QVERIFY(page->IsBusy());
    QVERIFY(WaitIdle(page));

    // The expected device block is built with BuildIdentityBlock from the same edit texts, taking
    // only the checked main board name, device name and function code and leaving the rest unset.
    IdentityValues values;
    const auto value = [&](const char* row) {
        return page->findChild<QLineEdit*>(QStringLiteral("m_pEdit") + row)->text();
    };
    if (checked.contains("MainBoardName"))
        values.mainBoardName = value("MainBoardName");
    if (checked.contains("DeviceName"))
        values.deviceName = value("DeviceName");
    if (checked.contains("FunctionCode"))
        values.functionCode = value("FunctionCode").toLongLong();
    uint8_t block[sizeof(DeviceIdentityBlock)];
    QVERIFY(BuildIdentityBlock(values, block));
    const QByteArray expected(reinterpret_cast<const char*>(block), int(sizeof block));

    const auto calls = kqnet_testing::CallsTo("KQNetSetParamEx");
    // Three devices each get one block call, plus one identity call each when secondRecord is
    // true: 3 or 6 calls.
    QCOMPARE(int(calls.size()), secondRecord ? 6 : 3);
    int blocks = 0;
    int identities = 0;
    for (const auto& call : calls) {
        KQNetSetExRecord request{};
        QVERIFY(call.As(request));
        const auto& bytes = call.data.at("block");
        const QByteArray sent(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        if (request.nSubType == KQNET_PARAMEX_DEVICE_BLOCK) {
            ++blocks;
            QCOMPARE(sent, expected);
        } else {
            ++identities;
            QCOMPARE(request.nSubType, int(KQNET_PARAMEX_IDENTITY));
            KQNetIdentityBlock identity{};
            QCOMPARE(sent.size(), int(sizeof identity));
            std::memcpy(&identity, sent.constData(), sizeof identity);
            // The key id is 0 for the bare prefix and otherwise 0x1AF, from either "0x1aF" or
            // "0X1aF". An unchecked board id is sent empty.
            QCOMPARE(identity.dwKeyId, value("KeyID") == "0x" ? 0u : 0x1AFu);
            const QString board = checked.contains("BoardID") ? value("BoardID") : QString();
            // strnlen bounds the read at 16 bytes, so a full sixteen-character id with no
            // terminator is still compared whole.
            QCOMPARE(QString::fromLatin1(identity.szBoardId, int(strnlen(identity.szBoardId, 16))),
                     board);
        }
    }
    QCOMPARE(blocks, 3);
    QCOMPARE(identities, secondRecord ? 3 : 0);
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusDone));
    }
}

void DeviceInfoFrameTest::storelessActionsReachStandIn()
{
    const struct
    {
        int edition;
        const char* button;
        const char* function;
    } actions[] = {
        {20, "m_pBtnPTZDefault", "KQNetPTZControl"},
        {20, "m_pBtnDefault", "KQNetSetParam"},
        {22, "m_pBtnEnableNTP", "KQNetSetParam"},
    };
    for (const auto& action : actions) {
        m_rig = std::make_unique<PageRig>(action.edition);
        QVERIFY(m_rig->IsValid());
        // The protocol is switched only if the edition's setting is not already 1.
        if (KQAppSetting::Instance()->DeviceProtocol() != 1) {
            QVERIFY(m_rig->UseProtocol(1));
        }
        auto* page = m_rig->MakePage<DeviceInfoFrame>();
        const QList<DeviceInfo*> devices =
            m_rig->ListKQNetDevices({"10.4.0.1", "10.4.0.2"}, kLogin);
        page->RefreshDeviceTable();
        PageRig::Check(page->Model(), devices);
        Ui_DeviceInfoFrame* ui = page->Form();
        // The time-server switch logs in with the credentials of its own page.
        ui->m_pEditUser->setText("nobody");
        // Only the page that the action really uses has the right password: the second for edition
        // 22, the first otherwise. So a finished action proves which credentials it logged in
        // with.
        ui->m_pEditPassword->setText(action.edition == 22 ? "wrong" : kLogin);
        ui->m_pEditUser_2->setText("admin");
        ui->m_pEditPassword_2->setText(action.edition == 22 ? kLogin : "wrong");
        if (action.edition != 22) {
            ui->m_pEditUser->setText("admin");
        }
        kqnet_testing::ClearCalls();
        page->findChild<QPushButton*>(action.button)->click();
        QVERIFY2(page->IsBusy(), action.button);
        QVERIFY(WaitIdle(page));
        QTRY_VERIFY(kqnet_testing::CallsTo(action.function).size() >= 2);
        for (DeviceInfo* device : devices) {
            QTRY_COMPARE(device->Status(), int(StatusDone));
        }
        WorkThreadPool* pool = WorkThreadPool::Instance();
        QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
        for (DeviceInfo* device : devices) {
            QTRY_COMPARE(device->WorkCount(), 0);
        }
        // The rig is destroyed within the loop, once the pool and the devices are idle, before the
        // next action builds a new one.
        m_rig.reset();
    }
}

void DeviceInfoFrameTest::networkSdkCallsRefusedWhereTheRoadHasNone_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("onvif");  // the simulated devices were found by the ONVIF search
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("call");  // the stand-in's call a device of its road gets
    const struct
    {
        const char* name;
        const char* button;
        const char* call;
    } actions[] = {
        {"identity set", "m_pBtnSet", "KQNetSetParamEx"},
        {"factory defaults", "m_pBtnDefault", "KQNetSetParam"},
        {"PTZ default", "m_pBtnPTZDefault", "KQNetPTZControl"},
    };
    // Each of the three actions runs on three roads: edition 13 and edition 43 on HTTP protocol 0,
    // and edition 20 on protocol 1 with simulated devices marked as found by ONVIF.
    for (const auto& action : actions) {
        const QString button = QString::fromLatin1(action.button);
        const QString call = QString::fromLatin1(action.call);
        QTest::addRow("%s, 13 HTTP road", action.name) << 13 << 0 << false << button << call;
        QTest::addRow("%s, 43 always the HTTP road", action.name)
            << 43 << 0 << false << button << call;
        QTest::addRow("%s, 20 devices of the ONVIF library", action.name)
            << 20 << 1 << true << button << call;
    }
}

// The identity set, the factory default and the PTZ default are calls on the network SDK's
// connection. A device that logs in by another road (the HTTP JSON road, or the ONVIF library for
// a device the ONVIF search found) is refused before its login: its row says the operation is not
// available, nothing reaches it, and the batch ends. A device of the network SDK's road in the
// same batch is served.
void DeviceInfoFrameTest::networkSdkCallsRefusedWhereTheRoadHasNone()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, onvif);
    QFETCH(QString, button);
    QFETCH(QString, call);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(protocol));
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    // The two simulated devices are always refused. Their own record is applied again with the
    // row's ONVIF flag.
    QList<DeviceInfo*> refused = m_rig->ListDevices(kSims.Records(2));
    for (DeviceInfo* device : refused) {
        const SearchDevRsp record = device->SearchInfo();
        device->SetSearchInfo(&record, onvif);
    }
    const QList<DeviceInfo*> standIn = m_rig->ListKQNetDevices({"10.4.1.1"}, kLogin);
    const bool kqnetRoad = protocol == 1;
    if (!kqnetRoad) {
        refused << standIn;
    }
    page->RefreshDeviceTable();
    // Every LAN device is checked, so one batch holds refused and served devices together.
    PageRig::Check(page->Model(), DeviceInfoMng::Instance()->LanDevices());
    FillValid(page->Form(), edition);
    kSims.Simulator().ClearLog();
    kqnet_testing::ClearCalls();

    page->findChild<QPushButton*>(button)->click();
    QVERIFY(WaitIdle(page));
    for (DeviceInfo* device : refused) {
        QCOMPARE(device->Status(), int(StatusNotAvailable));
        QVERIFY(RowTexts(page, device).contains(QStringLiteral("T305")));
        QCOMPARE(device->WorkCount(), 0);
        QVERIFY(!device->IsConnected());
    }
    if (kqnetRoad) {
        QTRY_COMPARE(standIn.first()->Status(), int(StatusDone));
        const auto calls = kqnet_testing::CallsTo(call.toStdString());
        QVERIFY(!calls.empty());
        // The first recorded argument of the call must be non-zero.
        QVERIFY(calls[0].args.at(0) != 0);
    }
    // Only the stand-in's own device logs in, and nothing else is called for a refused one.
    QCOMPARE(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), std::size_t(kqnetRoad));
    if (!kqnetRoad) {
        QVERIFY(kqnet_testing::CallsTo(call.toStdString()).empty());
    }
    // The page is idle, so every task it queued has had its answers, and the simulator logs a
    // request as it arrives: a request sent for any device would be in the log by now.
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
}

// A row click copies the device's media port, gateway and netmask into the edits and leaves the
// typed start address alone. Only a click on column 1 opens a web link.
void DeviceInfoFrameTest::rowClickFillsNetworkEdits()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<DeviceInfoFrame>();
    m_rig->ListDevices({kq_test::RecordBuilder("10.0.9.1")
                            .WebPort(8080)
                            .MediaPort(9123)
                            .Gateway("10.0.9.254")
                            .Netmask("255.255.254.0")});
    page->RefreshDeviceTable();
    Ui_DeviceInfoFrame* ui = page->Form();
    ui->m_pEditStartIP->setText("10.0.0.50");
    for (int column : {3, 1}) {
        // The edits are emptied before each click, so the second click must fill them again by
        // itself.
        ui->m_pEditMediaPort->clear();
        ui->m_pEditGateway->clear();
        ui->m_pEditNetmask->clear();
        // A fresh recorder each pass, so the link count belongs to that click alone.
        kq_test::WebLinkRecorder links;
        page->onClickTableView(page->View()->model()->index(0, column));
        QCOMPARE(ui->m_pEditMediaPort->text(), QStringLiteral("9123"));
        QCOMPARE(ui->m_pEditGateway->text(), QStringLiteral("10.0.9.254"));
        QCOMPARE(ui->m_pEditNetmask->text(), QStringLiteral("255.255.254.0"));
        QCOMPARE(ui->m_pEditStartIP->text(), QStringLiteral("10.0.0.50"));
        QCOMPARE(links.Opened().size(), column == 1 ? 1 : 0);
    }
}

// QTEST_MAIN creates the application and runs every private slot of the test class in turn.
QTEST_MAIN(DeviceInfoFrameTest)
#include "tst_DeviceInfoFrame.moc"
