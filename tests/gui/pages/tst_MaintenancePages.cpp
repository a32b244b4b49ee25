// The initialise, reboot, rename and developer pages: their forms, the checks of each action
// (a first password, a name or a type goes out as typed or not at all), and whole batches
// against the simulated HTTP devices (which open the password blocks and apply the names) and
// the network SDK stand-in. The simulator runs inside the test's network namespace.

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/maintenance/MaintenancePages.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <json/value.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>

using kq_test::InWork;
using kq_test::PageRig;
using kq_test::RowTexts;
using kq_test::TickUntilIdle;

namespace {

constexpr int kNeverElapses = 3600 * 1000;
// Login password that FillHttp gives every simulated device except 3, and that the network SDK
// devices are listed with, so one value logs in on both roads.
constexpr const char* kLogin = "M4intS3cr3t";
// Devices of the simulator: 0 answers everything, 1 refuses the developer query, 2 answers it
// with a text that is not JSON, 3 holds another password, 4 waits for its first password.
constexpr int kSimDeviceCount = 5;
// FillHttp and SimRecord both key off this index, so the simulator's first_login state and the
// search record's flag agree for the same device.
constexpr int kNewDevice = 4;

// Fills the simulated HTTP state of device i: device 3 gets a different password, so a login with
// kLogin fails there. Only kNewDevice starts with first_login set.
void FillHttp(int i, Json::Value& http)
{
    http["password"] = i == 3 ? "0therS3cr3t" : kLogin;
    http["first_login"] = i == kNewDevice;
}

// The five simulated devices, built with the given name, address and MAC stems and with FillHttp
// called once for each index.
const kq_test::SimDevices kSims{"mp", "127.0.3.", "00:11:22:33:66:0", kSimDeviceCount, FillHttp};

// Search answer for device i, flagged for first login only for kNewDevice, so it matches the
// simulator's state and is the one row the initialise table keeps.
SearchDevRsp SimRecord(int i)
{
    return kSims.Record(i).FirstLogin(i == kNewDevice);
}

// Hex of the Latin-1 bytes, the form in which the simulator records a password block's
// password_hex. For example "Ab" gives "4162". Only ASCII passwords are passed here.
QString Hex(const QString& latin1)
{
    return QString::fromLatin1(latin1.toLatin1().toHex());
}

// Clicks the button; a message box that opens is answered with OK and described in `seen`.
void ClickAnswering(QPushButton* button, kq_test::SeenBox& seen)
{
    // The answerer lives in a local until the click returns, so a box that opens while click()
    // runs is answered and recorded.
    const auto answer = kq_test::AnswerBox(seen);
    button->click();
}

// Nothing was stored, marked or queued on the devices, and nothing reached a device.
void CheckUntouched(const QList<DeviceInfo*>& devices, DeviceTableKind kind)
{
    // Each device must still be in its initial state: no status, no queued work, no observer for
    // this table kind, and no pending password, name or type.
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusNone));
        QCOMPARE(device->WorkCount(), 0);
        QCOMPARE(device->Observer(kind), nullptr);
        QVERIFY(device->NewPassword().isEmpty());
        QVERIFY(device->NewDeviceName().empty());
        QVERIFY(device->NewDeviceType().empty());
    }
    // No event marks "nothing was sent": a short grace lets a stray request reach the log.
    QTest::qWait(50);
    // Only the simulator's http log and the SDK call list are checked, so each caller clears both
    // just before its click; otherwise earlier listing traffic would count.
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
    QVERIFY(kqnet_testing::Calls().empty());
}

}  // namespace

// Each private slot is one Qt Test case. m_rig holds the page rig of the current case; each case
// builds a new one and cleanup drops it.
class MaintenancePagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void forms();
    void initialiseStartsWithoutAPassword_data();
    void initialiseStartsWithoutAPassword();
    void initialiseTableListsOnlyNewDevices();
    void initialiseRefusals_data();
    void initialiseRefusals();
    void initialiseOnSimulatedDevice_data();
    void initialiseOnSimulatedDevice();
    void renameRefusals_data();
    void renameRefusals();
    void renameOnSimulatedDevices();
    void renameOnNetworkSdkDevices();
    void rebootOnNetworkSdkDevices();
    void rebootWhoseLoginsAllFailEndsByCompletion();
    void developerQuery();
    void developerSetSendsNothing();

private:
    QList<DeviceInfo*> ListSim(std::initializer_list<int> indices);
    std::unique_ptr<PageRig> m_rig;
};

void MaintenancePagesTest::initTestCase()
{
    // Every case needs the simulator, so a failure here aborts the run with the simulator's own
    // error text.
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
}

void MaintenancePagesTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
    }
    m_rig.reset();
    kqnet_testing::Reset();
    QVERIFY(kSims.Simulator().Reset());
}

// Builds search records for the given simulator indices in the given order and lists them through
// the rig. The cases index the result in that same order, e.g. ListSim({0, kNewDevice, 1}) has
// kNewDevice at devices[1].
QList<DeviceInfo*> MaintenancePagesTest::ListSim(std::initializer_list<int> indices)
{
    std::vector<SearchDevRsp> records;
    for (int i : indices) {
        records.push_back(SimRecord(i));
    }
    return m_rig->ListDevices(records);
}

void MaintenancePagesTest::forms()
{
    // Edition 34 is used because the column widths checked below belong to it.
    m_rig = std::make_unique<PageRig>(34);
    QVERIFY(m_rig->IsValid());
    const QString user = KQAppSetting::Instance()->DefaultUser();
    const QString password = KQAppSetting::Instance()->DefaultPassword();

    auto* initial = m_rig->MakePage<InitialDevice>();
    Ui_InitialDevice* i = initial->Form();
    QCOMPARE(initial->objectName(), QStringLiteral("InitialDevice"));
    QCOMPARE(i->m_pBtnInitialized->text(), QStringLiteral("T200"));
    QCOMPARE(i->m_pLableUserName->text(), QStringLiteral("T12"));
    QCOMPARE(i->m_pLabelPwd->text(), QStringLiteral("T73"));
    QCOMPARE(i->m_pLabelConfirmPwd->text(), QStringLiteral("T74"));
    QCOMPARE(i->m_pEditUserName->text(), user);
    QVERIFY(i->m_pEditPwd->text().isEmpty());
    QVERIFY(i->m_pEditConfirmPwd->text().isEmpty());
    // The initialise page's password edit has no length limit, unlike the 16-character login edits
    // of the reboot and rename pages. Long first passwords are therefore refused by the click's
    // checks, not by the edit.
    QCOMPARE(i->m_pEditPwd->Limit(), std::numeric_limits<int>::max());
    QCOMPARE(i->m_pEditConfirmPwd->echoMode(), QLineEdit::Password);
    QCOMPARE(initial->Model()->Kind(), TableInitial);
    // Each page posts its own completion event number (1010, 1012, 1014 and 1018), which ends its
    // batch.
    QCOMPARE(initial->CompletionEvent(), 1010);

    auto* reboot = m_rig->MakePage<RebootDevice>();
    Ui_RebootDevice* r = reboot->Form();
    QCOMPARE(reboot->objectName(), QStringLiteral("RebootDevice"));
    QCOMPARE(r->m_pFrameCtrl->objectName(), QStringLiteral("m_pFrameCtrl"));
    QCOMPARE(r->m_pBtnReboot->text(), QStringLiteral("T61"));
    QCOMPARE(r->m_pLabelUser->text(), QStringLiteral("T12"));
    QCOMPARE(r->m_pLablePwd->text(), QStringLiteral("T13"));
    QCOMPARE(r->m_pEditUser->Limit(), 16);
    QCOMPARE(r->m_pEditPwd->Limit(), 16);
    QCOMPARE(reboot->Model()->Kind(), TableReboot);
    QCOMPARE(reboot->CompletionEvent(), 1012);
    // Edition 34's wide status column.
    QCOMPARE(r->m_pDeviceTableView->columnWidth(2), 540);
    QCOMPARE(r->m_pDeviceTableView->columnWidth(6), 120);

    auto* change = m_rig->MakePage<ChangeDevice>();
    Ui_ChangeDevice* c = change->Form();
    QCOMPARE(change->objectName(), QStringLiteral("ChangeDevice"));
    QCOMPARE(c->m_pBtnChange->text(), QStringLiteral("T228"));
    QCOMPARE(c->m_pLableUserName->text(), QStringLiteral("T12"));
    QCOMPARE(c->m_pLablePassWord->text(), QStringLiteral("T13"));
    QCOMPARE(c->m_pCheckDeviceName->text(), QStringLiteral("T60"));
    QCOMPARE(c->m_pCheckDeviceType->text(), QStringLiteral("T35"));
    QVERIFY(!c->m_pCheckDeviceName->isChecked());
    QVERIFY(!c->m_pCheckDeviceType->isChecked());
    QVERIFY(c->m_pEditDeviceName->text().isEmpty());
    QCOMPARE(c->m_pEditDeviceName->Limit(), std::numeric_limits<int>::max());
    QCOMPARE(c->m_pEditPassWord->Limit(), 16);
    QCOMPARE(change->Model()->Kind(), TableRename);
    QCOMPARE(change->CompletionEvent(), 1014);
    QCOMPARE(c->m_pDeviceTableView->columnWidth(5), 120);

    auto* developer = m_rig->MakePage<DeveloperPage>();
    Ui_DeveloperPage* d = developer->Form();
    QCOMPARE(developer->objectName(), QStringLiteral("DeveloperPage"));
    QCOMPARE(d->m_pBtnQuery->text(), QStringLiteral("T139"));
    QCOMPARE(d->m_pBtnSet->text(), QStringLiteral("T64"));
    QCOMPARE(d->m_pLabelTelnet->text(), QStringLiteral("T243"));
    QCOMPARE(d->m_pLabelLog->text(), QStringLiteral("T242"));
    QCOMPARE(d->m_pEditUsername->text(), user);
    QCOMPARE(developer->Model()->Kind(), TableDeveloper);
    QCOMPARE(developer->CompletionEvent(), 1018);

    // Two language changes in a row: each combo holds its two items again, the second chosen.
    d->m_pComTelnet->setCurrentIndex(0);
    d->m_pComLog->setCurrentIndex(0);
    // The event is sent twice so that a count of 2 shows the items are replaced, not appended on
    // each change.
    for (int n = 0; n < 2; ++n) {
        QEvent changed(static_cast<QEvent::Type>(KQAppSetting::LanguageChangedEvent));
        QCoreApplication::sendEvent(developer, &changed);
    }
    for (QComboBox* combo : {d->m_pComTelnet, d->m_pComLog}) {
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("T240"));
        QCOMPARE(combo->itemText(1), QStringLiteral("T241"));
        QCOMPARE(combo->currentIndex(), 1);
    }
    // All four pages share a 1000 ms idle period and own an idle timer. The batch cases below
    // override the period.
    for (BatchPage* page : std::initializer_list<BatchPage*>{initial, reboot, change, developer}) {
        QCOMPARE(page->IdlePeriod(), 1000);
        QVERIFY(page->IdleTimer());
    }
}

void MaintenancePagesTest::initialiseStartsWithoutAPassword_data()
{
    QTest::addColumn<int>("edition");
    // Editions whose tables show the activation state, each with its own default password.
    QTest::newRow("43") << 43;
    QTest::newRow("44") << 44;
    QTest::newRow("46") << 46;
}

void MaintenancePagesTest::initialiseStartsWithoutAPassword()
{
    QFETCH(int, edition);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(0));
    const KQAppSetting* settings = KQAppSetting::Instance();
    // The edition's default password is non-empty, so the empty edits below show that the page did
    // not fill them in.
    QVERIFY(!settings->DefaultPassword().isEmpty());
    auto* page = m_rig->MakePage<InitialDevice>();
    Ui_InitialDevice* ui = page->Form();
    // The user name keeps the edition's default user; neither password starts as its default.
    QCOMPARE(ui->m_pEditUserName->text(), settings->DefaultUser());
    QCOMPARE(ui->m_pEditPwd->text(), QString());
    QCOMPARE(ui->m_pEditConfirmPwd->text(), QString());
    // A language change leaves them empty.
    QEvent changed(static_cast<QEvent::Type>(KQAppSetting::LanguageChangedEvent));
    QCoreApplication::sendEvent(page, &changed);
    QCOMPARE(ui->m_pEditPwd->text(), QString());
    QCOMPARE(ui->m_pEditConfirmPwd->text(), QString());

    // A click on the untouched form asks for the password and sends nothing.
    const QList<DeviceInfo*> devices = ListSim({kNewDevice});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    // The logs are cleared after listing, so CheckUntouched sees only what the click caused.
    kSims.Simulator().ClearLog();
    kqnet_testing::ClearCalls();
    kq_test::SeenBox seen;
    ClickAnswering(ui->m_pBtnInitialized, seen);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T202"));
    // The recorded texts include the title; once it is removed, only the body must remain, here
    // the same text as the empty-user rows of initialiseRefusals.
    seen.texts.removeAll(seen.title);
    QCOMPARE(seen.texts, QStringList{QStringLiteral("T222")});
    QVERIFY(!page->IsBusy());
    CheckUntouched(devices, TableInitial);
    // The device still waits for its first password.
    QVERIFY(kSims.State(kNewDevice)["first_login"].asBool());
}

void MaintenancePagesTest::initialiseTableListsOnlyNewDevices()
{
    // An edition whose table shows the activation state.
    m_rig = std::make_unique<PageRig>(43);
    // Devices 0 and 1 carry no first-login flag, so the view keeps one row. That row is mapped
    // back through the page's model, and it must be kNewDevice, which ListSim put at devices[1].
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<InitialDevice>();
    const QList<DeviceInfo*> devices = ListSim({0, kNewDevice, 1});
    page->RefreshDeviceTable();
    QAbstractItemModel* shown = page->View()->model();
    QCOMPARE(shown->rowCount(), 1);
    QCOMPARE(page->Model()->DeviceAt(shown->index(0, 0)), devices[1]);
}

void MaintenancePagesTest::initialiseRefusals_data()
{
    // Each row gives the protocol, whether the device row is checked, the three edit texts, and
    // the numbers of the expected body and title, shown as "T" followed by the number.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("title");
    const QString long128(128, QLatin1Char('a'));
    const QString outside = QStringLiteral("F1rst-") + QChar(0x5BC6);
    // An unchecked table is refused with title 6 before any form field is looked at, even with
    // valid passwords.
    QTest::newRow("nothing checked") << 0 << false << "admin"
                                     << "a"
                                     << "a" << 51 << 6;
    // A password mismatch is reported before an empty user: this row gives 223, the same text as
    // an empty confirmation, while equal passwords with an empty user give 222.
    QTest::newRow("empty user, different passwords") << 0 << true << ""
                                                     << "a"
                                                     << "b" << 223 << 202;
    QTest::newRow("empty user") << 0 << true << ""
                                << "a"
                                << "a" << 222 << 202;
    QTest::newRow("empty confirmation") << 0 << true << "admin"
                                        << "a"
                                        << "" << 223 << 202;
    QTest::newRow("both passwords empty") << 0 << true << "admin"
                                          << ""
                                          << "" << 222 << 202;
    // Protocol 1 is refused with title 6 even with a valid user and matching passwords.
    QTest::newRow("protocol 1") << 1 << true << "admin"
                                << "F1rst-pw"
                                << "F1rst-pw" << 261 << 6;
    // More than the login edits hold, though the device would take it.
    for (int length : {17, 20}) {
        // Eight characters repeated three times make 24, cut to the row's length; for example 17
        // gives "F1rst-pwF1rst-pwF".
        const QString password = QStringLiteral("F1rst-pw").repeated(3).left(length);
        QTest::addRow("%d characters", length)
            << 0 << true << "admin" << password << password << 270 << 202;
    }
    // The device's own limit is told first.
    QTest::newRow("128 characters") << 0 << true << "admin" << long128 << long128 << 300 << 202;
    // The last character lies above 0xFF, so the password has no Latin-1 form and is refused with
    // 301.
    QTest::newRow("outside Latin-1") << 0 << true << "admin" << outside << outside << 301 << 202;
    // Pasted unseen, and no key types it into a login edit.
    const QString lineEnd = QStringLiteral("Abcdefgh765432\n");
    const QString tab = QStringLiteral("Abcdefgh\t765432");
    QTest::newRow("line end") << 0 << true << "admin" << lineEnd << lineEnd << 257 << 202;
    QTest::newRow("tab") << 0 << true << "admin" << tab << tab << 257 << 202;
}

void MaintenancePagesTest::initialiseRefusals()
{
    QFETCH(int, protocol);
    QFETCH(bool, checked);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(int, text);
    QFETCH(int, title);
    // Offers both protocols and shows the activation state.
    m_rig = std::make_unique<PageRig>(46);
    QVERIFY(m_rig->UseProtocol(protocol));
    auto* page = m_rig->MakePage<InitialDevice>();
    const QList<DeviceInfo*> devices = ListSim({kNewDevice});
    page->RefreshDeviceTable();
    // An empty list leaves the row unchecked, for the "nothing checked" row.
    PageRig::Check(page->Model(), checked ? devices : QList<DeviceInfo*>());
    Ui_InitialDevice* ui = page->Form();
    ui->m_pEditUserName->setText(user);
    ui->m_pEditPwd->setText(password);
    ui->m_pEditConfirmPwd->setText(confirm);
    kSims.Simulator().ClearLog();
    kqnet_testing::ClearCalls();
    kq_test::SeenBox seen;
    ClickAnswering(ui->m_pBtnInitialized, seen);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T%1").arg(title));
    seen.texts.removeAll(seen.title);
    QCOMPARE(seen.texts, QStringList{QStringLiteral("T%1").arg(text)});
    QVERIFY(!page->IsBusy());
    // After a refusal the page, its button and the typed password stay as they were, so the user
    // can correct the form and click again.
    QVERIFY(page->isEnabled());
    QVERIFY(ui->m_pBtnInitialized->isEnabled());
    QCOMPARE(ui->m_pEditPwd->text(), password);
    CheckUntouched(devices, TableInitial);
}

void MaintenancePagesTest::initialiseOnSimulatedDevice_data()
{
    // Within the device's password rules, which the first password is checked against.
    QTest::addColumn<QString>("first");
    // 16 characters is the longest the refusal rows accept; 17 is refused with 270.
    QTest::newRow("13 characters") << QStringLiteral("F1rstPassw0rd");
    QTest::newRow("16 characters, what the login edits hold") << QStringLiteral("F1txmSzulg6dsBoy");
}

void MaintenancePagesTest::initialiseOnSimulatedDevice()
{
    QFETCH(QString, first);
    m_rig = std::make_unique<PageRig>(43);
    QVERIFY(m_rig->UseProtocol(0));
    // A setup command sent to the simulator for kNewDevice. Its password is not the one checked
    // below, which must equal `first`.
    Json::Value makeNew;
    makeNew["cmd"] = "http_first_login";
    makeNew["device"] = kSims.Id(kNewDevice);
    makeNew["password"] = "unusedS3cr3t";
    kSims.Simulator().Call(makeNew);
    auto* page = m_rig->MakePage<InitialDevice>();
    // With an hour-long idle period the page's own timer never fires during the case, so only
    // TickUntilIdle moves the batch on.
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = ListSim({kNewDevice});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_InitialDevice* ui = page->Form();
    ui->m_pEditPwd->setText(first);
    ui->m_pEditConfirmPwd->setText(first);
    ui->m_pBtnInitialized->click();
    // The click starts a batch at once: the page, its table and the rig's toolbar are disabled
    // until it ends.
    QVERIFY(page->IsBusy());
    // The whole page rests, its table included.
    QVERIFY(!page->isEnabled());
    QVERIFY(!ui->m_pDeviceTableView->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());
    QVERIFY(TickUntilIdle(page));
    QVERIFY(page->isEnabled());
    QVERIFY(ui->m_pEditPwd->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    QCOMPARE(devices[0]->Status(), int(StatusInitialized));
    const Json::Value state = kSims.State(kNewDevice);
    QVERIFY(!state["first_login"].asBool());
    // The simulator records each password block it opened. There must be one for the first-login
    // path that succeeded and carries exactly the typed password, byte for byte in hex.
    bool opened = false;
    for (const Json::Value& block : state["password_blocks"]) {
        if (block["path"].asString() == "/API/FirstLogin/Password/Set") {
            QVERIFY(block["ok"].asBool());
            QCOMPARE(QString::fromStdString(block["password_hex"].asString()), Hex(first));
            opened = true;
        }
    }
    QVERIFY(opened);
}

void MaintenancePagesTest::renameRefusals_data()
{
    // Each row gives the edition, both boxes with their texts, the login password, and the number
    // of the expected body text; the title is always T6.
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("nameOn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("typeOn");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("text");
    const QString long32(32, QLatin1Char('n'));
    const QString outside = QStringLiteral("Cam-") + QChar(0x95E8);
    // Edition 20: the network SDK road and its rename block; edition 0: the HTTP road.
    QTest::newRow("no box ticked") << 0 << false << "Lobby" << false << "IPC" << kLogin << 234;
    QTest::newRow("empty password") << 0 << true << "Lobby" << false << ""
                                    << "" << 222;
    // The block's name and type fields take at most 31 bytes, as renameOnNetworkSdkDevices shows,
    // so 32 is refused with 302.
    QTest::newRow("32-byte name on the block road")
        << 20 << true << long32 << false << "" << kLogin << 302;
    QTest::newRow("32-byte type on the block road")
        << 20 << false << "" << true << long32 << kLogin << 302;
    QTest::newRow("name outside Latin-1") << 0 << true << outside << false << "" << kLogin << 303;
    // The name here is valid and ticked, so the refusal comes from the type alone.
    QTest::newRow("type outside Latin-1 on the block road")
        << 20 << true << "Lobby" << true << outside << kLogin << 303;
}

void MaintenancePagesTest::renameRefusals()
{
    QFETCH(int, edition);
    QFETCH(bool, nameOn);
    QFETCH(QString, name);
    QFETCH(bool, typeOn);
    QFETCH(QString, type);
    QFETCH(QString, password);
    QFETCH(int, text);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<ChangeDevice>();
    const QList<DeviceInfo*> devices =
        edition == 0 ? ListSim({0, 1}) : m_rig->ListKQNetDevices({"10.3.0.1"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ChangeDevice* ui = page->Form();
    ui->m_pEditPassWord->setText(password);
    ui->m_pCheckDeviceName->setChecked(nameOn);
    ui->m_pEditDeviceName->setText(name);
    ui->m_pCheckDeviceType->setChecked(typeOn);
    ui->m_pEditDeviceType->setText(type);
    kSims.Simulator().ClearLog();
    kqnet_testing::ClearCalls();
    kq_test::SeenBox seen;
    ClickAnswering(ui->m_pBtnChange, seen);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T6"));
    seen.texts.removeAll(seen.title);
    QCOMPARE(seen.texts, QStringList{QStringLiteral("T%1").arg(text)});
    QVERIFY(!page->IsBusy());
    QVERIFY(ui->m_pBtnChange->isEnabled());
    // A refusal keeps the typed name and type in their edits.
    QCOMPARE(ui->m_pEditDeviceName->text(), name);
    QCOMPARE(ui->m_pEditDeviceType->text(), type);
    CheckUntouched(devices, TableRename);
}

void MaintenancePagesTest::renameOnSimulatedDevices()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ChangeDevice>();
    // The idle period never elapses, so only TickUntilIdle advances each of the two batches below.
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = ListSim({0});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ChangeDevice* ui = page->Form();
    ui->m_pEditPassWord->setText(kLogin);

    // The name box off with a name typed: no name is sent.
    ui->m_pEditDeviceName->setText("Not meant");
    ui->m_pCheckDeviceType->setChecked(true);
    ui->m_pEditDeviceType->setText("IPC-T");
    ui->m_pBtnChange->click();
    QVERIFY(page->IsBusy());
    // While the batch runs, the name box and the type edit are disabled, so the choice cannot
    // change mid-batch.
    QVERIFY(!ui->m_pCheckDeviceName->isEnabled());
    QVERIFY(!ui->m_pEditDeviceType->isEnabled());
    QVERIFY(TickUntilIdle(page));
    QVERIFY(ui->m_pCheckDeviceName->isEnabled());
    // The device counts as renamed, but its stored name stays null: the typed name was not sent
    // because its box was off.
    QCOMPARE(devices[0]->Status(), int(StatusRenamed));
    QVERIFY(kSims.State(0)["device_name"].isNull());

    // With the box ticked the name reaches the device's model, Latin-1 as typed.
    const QString name = QStringLiteral("Lobby Cam ") + QChar(0xE9);
    ui->m_pCheckDeviceName->setChecked(true);
    ui->m_pCheckDeviceType->setChecked(false);
    ui->m_pEditDeviceName->setText(name);
    ui->m_pBtnChange->click();
    QVERIFY(TickUntilIdle(page));
    QCOMPARE(devices[0]->Status(), int(StatusRenamed));
    QCOMPARE(QString::fromStdString(kSims.State(0)["device_name"].asString()), name);
    // The table row shows the device's new status text.
    QVERIFY(RowTexts(page, devices[0]).contains(devices[0]->GetStatusText()));
}

void MaintenancePagesTest::renameOnNetworkSdkDevices()
{
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<ChangeDevice>();
    page->SetIdlePeriod(kNeverElapses);
    // Two SDK devices, so each click must produce exactly two KQNetSetParamEx calls, one per
    // device.
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.3.0.1", "10.3.0.2"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ChangeDevice* ui = page->Form();
    ui->m_pEditPassWord->setText(kLogin);
    const struct
    {
        bool nameOn;
        QString name;
        bool typeOn;
        QString type;
        // Expected 32-bit value at byte 4 of the block: 0x10 when only the type is ticked, 0x20
        // when only the name is ticked.
        uint32_t flags;
    } steps[] = {
        // Type only: the block names the type alone, whatever the name edit holds.
        {false, "Not meant", true, "IPC-X", 0x10},
        // 31 bytes fit the name field whole.
        {true, QString(31, QLatin1Char('n')), false, "IPC-X", 0x20},
    };
    for (const auto& step : steps) {
        kqnet_testing::ClearCalls();
        ui->m_pCheckDeviceName->setChecked(step.nameOn);
        ui->m_pEditDeviceName->setText(step.name);
        ui->m_pCheckDeviceType->setChecked(step.typeOn);
        ui->m_pEditDeviceType->setText(step.type);
        ui->m_pBtnChange->click();
        QVERIFY(TickUntilIdle(page));
        const auto calls = kqnet_testing::CallsTo("KQNetSetParamEx");
        QCOMPARE(int(calls.size()), 2);
        for (const auto& call : calls) {
            const auto& block = call.data.at("block");
            // Each call carries one 1032-byte block. Its 32-bit word at offset 4 is copied with
            // memcpy in host byte order. The type field is read from offset 136 and the name field
            // from offset 168, 32 bytes each.
            QCOMPARE(int(block.size()), 1032);
            uint32_t flags = 0;
            std::memcpy(&flags, block.data() + 4, 4);
            QCOMPARE(flags, step.flags);
            const QByteArray type(reinterpret_cast<const char*>(block.data()) + 136, 32);
            const QByteArray name(reinterpret_cast<const char*>(block.data()) + 168, 32);
            // constData() is zero-terminated after the 32 bytes, so fromLatin1 stops at the
            // field's first zero or at its end. An unticked field must read as empty, whatever its
            // edit holds.
            QCOMPARE(QString::fromLatin1(type.constData()), step.typeOn ? step.type : QString());
            QCOMPARE(QString::fromLatin1(name.constData()), step.nameOn ? step.name : QString());
        }
        for (DeviceInfo* device : devices) {
            QCOMPARE(device->Status(), int(StatusRenamed));
        }
    }
}

void MaintenancePagesTest::rebootOnNetworkSdkDevices()
{
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<RebootDevice>();
    page->SetIdlePeriod(kNeverElapses);
    // Three SDK devices, each of which must be rebooted exactly once.
    const std::vector<std::string> ips{"10.4.0.1", "10.4.0.2", "10.4.0.3"};
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices(ips, kLogin);
    // The reboot request takes a while, so the queued status shows.
    kqnet_testing::SetDelay("KQNetRemoteTest", std::chrono::milliseconds(100));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    page->Form()->m_pEditPwd->setText(kLogin);
    page->Form()->m_pBtnReboot->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!page->Form()->m_pBtnReboot->isEnabled());
    // Holds every status seen for each device, so that a status reached only briefly, such as
    // StatusRebootQueued, can still be checked.
    std::vector<std::set<int>> seen(devices.size());
    // At most 3000 passes of about 5 ms each, so the loop is bounded even if a device never leaves
    // work. Each pass records statuses and calls CheckWorkDeviceList in place of the idle timer.
    for (int n = 0; n < 3000 && InWork(devices); ++n) {
        for (int i = 0; i < devices.size(); ++i) {
            seen[i].insert(devices[i]->Status());
        }
        page->CheckWorkDeviceList();
        // Busy while any device is in work.
        QVERIFY(page->IsBusy() || !InWork(devices));
        // The page learns of finished devices only on its tick: poll it, bounded by count.
        QTest::qWait(5);
    }
    QVERIFY(!InWork(devices));
    // The first tick after the last logout ends the batch.
    page->CheckWorkDeviceList();
    QVERIFY(!page->IsBusy());
    QVERIFY(page->Form()->m_pBtnReboot->isEnabled());
    for (int i = 0; i < devices.size(); ++i) {
        QVERIFY2(seen[i].count(StatusRebootQueued), ips[i].c_str());
        QCOMPARE(devices[i]->Status(), int(StatusRebooting));
        // One reboot per device shows that the repeated ticks did not queue a device twice.
        QCOMPARE(kqnet_testing::FindDevice(ips[i])->rebootCount, 1);
    }
}

void MaintenancePagesTest::rebootWhoseLoginsAllFailEndsByCompletion()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<RebootDevice>();
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = ListSim({0, 1});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    // Neither device 0 nor device 1 holds this password, so every login fails and no reboot is
    // sent.
    page->Form()->m_pEditPwd->setText("WrongS3cr3t");
    page->Form()->m_pBtnReboot->click();
    QVERIFY(page->IsBusy());
    // No idle tick runs: only the completion event can end the batch.
    QTRY_VERIFY(!page->IsBusy());
    QVERIFY(m_rig->ToolBarEnabled());
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(devices[i]->Status(), int(StatusLoginFailed));
        QCOMPARE(kSims.State(i)["reboots"].asInt(), 0);
    }
}

void MaintenancePagesTest::developerQuery()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    // Device 1 is set to answer the developer query with a fail result, and device 2 with a 200
    // reply whose text is not JSON. Device 3 fails login because its password differs, and device
    // 0 answers normally.
    Json::Value refusal;
    refusal["result"] = "fail";
    QVERIFY(kSims.Simulator().SetReply(kSims.Id(1), "/API/Maintenance/DeveloperMode/Get", refusal));
    Json::Value notJson;
    notJson["status"] = 200;
    notJson["text"] = "developer mode";
    QVERIFY(kSims.Simulator().SetReply(kSims.Id(2), "/API/Maintenance/DeveloperMode/Get", notJson));
    auto* page = m_rig->MakePage<DeveloperPage>();
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = ListSim({0, 1, 2, 3});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_DeveloperPage* ui = page->Form();
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pBtnQuery->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!ui->m_pComTelnet->isEnabled());
    QVERIFY(TickUntilIdle(page));
    QVERIFY(ui->m_pComTelnet->isEnabled());
    QVERIFY(ui->m_pBtnSet->isEnabled());

    // Device 0's switches are read as telnet "false" and export disk "true", and its row shows
    // them in columns 6 and 7.
    QCOMPARE(devices[0]->Status(), int(StatusDeveloperRead));
    QCOMPARE(devices[0]->TelnetSwitchText(), QStringLiteral("false"));
    QCOMPARE(devices[0]->ExportDiskSwitchText(), QStringLiteral("true"));
    const QStringList row = RowTexts(page, devices[0]);
    QCOMPARE(row.value(6), QStringLiteral("false"));
    QCOMPARE(row.value(7), QStringLiteral("true"));
    // A fail result and an unreadable reply end in two different statuses.
    QCOMPARE(devices[1]->Status(), int(StatusDeveloperQueryFailed));
    QCOMPARE(devices[2]->Status(), int(StatusDeveloperQueryRequestFailed));
    // The failed login reached no hook of the page; the end of the batch redrew its row.
    QCOMPARE(devices[3]->Status(), int(StatusLoginFailed));
    // Every device, including the one whose login failed, ends with a non-empty status text that
    // its row shows.
    for (DeviceInfo* device : devices) {
        QVERIFY(!device->GetStatusText().isEmpty());
        QVERIFY(RowTexts(page, device).contains(device->GetStatusText()));
    }
}

void MaintenancePagesTest::developerSetSendsNothing()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<DeveloperPage>();
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = ListSim({0, 1});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_DeveloperPage* ui = page->Form();
    ui->m_pEditPassword->setText(kLogin);
    // Telnet is chosen at index 0 before Set, so there is a value to send; the log check below
    // confirms none is sent.
    ui->m_pComTelnet->setCurrentIndex(0);
    kSims.Simulator().ClearLog();
    ui->m_pBtnSet->click();
    QVERIFY(TickUntilIdle(page));
    for (DeviceInfo* device : devices) {
        // Each device ends as set-queued, and its row shows that status.
        QCOMPARE(device->Status(), int(StatusDeveloperSetQueued));
        QVERIFY(RowTexts(page, device).contains(device->GetStatusText()));
    }
    // Only the logins reached the devices: nothing was set.
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        // Each logged request must target a login path, a /Web/ path or no target; any other
        // target fails the case with that target as its message.
        const std::string target = entry["target"].asString();
        QVERIFY2(target.find("/Login") != std::string::npos ||
                     target.find("/Web/") != std::string::npos || target.empty(),
                 target.c_str());
    }
}

QTEST_MAIN(MaintenancePagesTest)
#include "tst_MaintenancePages.moc"
