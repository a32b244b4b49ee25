// The batch password page: its form per edition, the checks of the action in their order (the
// new password goes out as typed or not at all), and whole batches on the simulated HTTP devices
// (which open and verify the password blocks) and on the network SDK stand-in. The simulator runs
// inside the test's network namespace.

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ChangePasswordForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WebLinkRecorder.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <json/value.h>

using kq_test::InWork;
using kq_test::PageRig;
using kq_test::RowTexts;
using kq_test::TickUntilIdle;

namespace {

// An idle period of one hour, so the page's own idle timer never fires during a test; batches end
// by completion events or by explicit CheckWorkDeviceList calls.
constexpr int kNeverElapses = 3600 * 1000;
constexpr const char* kLogin = "P4ssw0rdS3cr3t";
constexpr int kSimDeviceCount = 3;

// Fills the HTTP settings of simulated device i, counting from 0.
void FillHttp(int i, Json::Value& http)
{
    // The third holds another login password than the batches enter.
    http["password"] = i == 2 ? "0therS3cr3t" : kLogin;
    http["issued_prefix"] = "S3cr3t";
}

// The three simulated HTTP devices the whole test class shares; initTestCase requires the
// simulator to run, and cleanup resets it after each test.
const kq_test::SimDevices kSims{"pw", "127.0.3.", "00:11:22:33:44:0", kSimDeviceCount, FillHttp};

// Types the text key by key, as a keyboard (or an input method) delivers it.
void TypeText(QWidget* edit, const QString& text)
{
    // Each character goes to the edit as a press and a release with key code 0 and the character
    // as text, so it passes through the edit's key handling, unlike setText.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

// The hex of the Latin-1 bytes, for comparison with the password_hex the simulator records: "N"
// gives "4e" and é (0xE9) gives "e9". Characters outside Latin-1 do not survive toLatin1.
QString Hex(const QString& latin1)
{
    return QString::fromLatin1(latin1.toLatin1().toHex());
}

}  // namespace

class ChangePasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formPerEdition_data();
    void formPerEdition();
    void refusedActionsQueueNothing_data();
    void refusedActionsQueueNothing();
    void batchOnSimulatedDevicesWithOneWrongLogin();
    void batchWhoseLoginsAllFailEndsByCompletion();
    void moreDevicesThanPoolThreadsStayBusyUntilLoggedOut();
    void addressColumnOpensHttp();
    void sdkPasswordLongerThanTheDeviceFieldNamesItsWidth_data();
    void sdkPasswordLongerThanTheDeviceFieldNamesItsWidth();

private:
    // Built by each test for the edition it needs; cleanup drops it only after the pool and every
    // listed device have gone idle.
    std::unique_ptr<PageRig> m_rig;
};

void ChangePasswordTest::initTestCase()
{
    // The HTTP batches need the running simulator; if it failed to start, the message carries its
    // error.
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
}

void ChangePasswordTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    // Every pool thread must be idle and every device's work count zero before the rig is
    // destroyed, so the rig is not torn down under a running operation. The style sheet a test set
    // is then cleared, and the simulator reset so one test's password changes do not reach the
    // next.
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
    }
    m_rig.reset();
    qApp->setStyleSheet(QString());
    QVERIFY(kSims.Simulator().Reset());
}

void ChangePasswordTest::formPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QList<int>>("widths");  // columns 0, 2, 4, 5, 11 (0: left alone)
    QTest::newRow("default") << 0 << QList<int>{80, 100, 130, 150, 0};
    QTest::newRow("13") << 13 << QList<int>{80, 100, 130, 150, 0};
    QTest::newRow("20") << 20 << QList<int>{80, 100, 130, 150, 0};
    // Edition 34 is the one row that widens column 2 to 540 and sets column 11 to 80; edition 45
    // widens only column 4, to 165.
    QTest::newRow("34") << 34 << QList<int>{80, 540, 130, 150, 80};
    QTest::newRow("42") << 42 << QList<int>{80, 100, 130, 150, 0};
    QTest::newRow("45") << 45 << QList<int>{80, 100, 165, 150, 0};
}

void ChangePasswordTest::formPerEdition()
{
    QFETCH(int, edition);
    QFETCH(QList<int>, widths);
    // Each row builds its own rig, so the edition's settings are in place before the page is made.
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<ChangePassword>();
    Ui_ChangePassword* ui = page->Form();
    QCOMPARE(page->objectName(), QStringLiteral("ChangePassword"));
    QCOMPARE(ui->m_pDeviceTableView->objectName(), QStringLiteral("m_pDeviceTableView"));
    QCOMPARE(ui->UpgradeFrameBottom->objectName(), QStringLiteral("UpgradeFrameBottom"));
    // One row per label and edit pair: the expected object names, echo mode, label text id (shown
    // as "T" followed by the number) and edit limit. The two new-password edits take the int
    // maximum as their limit.
    const struct
    {
        QLabel* label;
        LineEdit* edit;
        const char* labelName;
        const char* editName;
        QLineEdit::EchoMode echo;
        int text;
        int limit;
    } pairs[] = {
        {ui->m_pLabelUserName, ui->m_pEditUserName, "m_pLabelUserName", "m_pEditUserName",
         QLineEdit::Normal, 12, 16},
        {ui->m_pLabelPassword, ui->m_pEditPassword, "m_pLabelPassword", "m_pEditPassword",
         QLineEdit::Password, 13, 16},
        {ui->m_pLabelNewPWD, ui->m_pEditNewPWD, "m_pLabelNewPWD", "m_pEditNewPWD",
         QLineEdit::Password, 73, std::numeric_limits<int>::max()},
        {ui->m_pLabelConfirmPWD, ui->m_pEditConfirmPWD, "m_pLabelConfirmPWD", "m_pEditConfirmPWD",
         QLineEdit::Password, 74, std::numeric_limits<int>::max()},
    };
    for (const auto& pair : pairs) {
        QCOMPARE(pair.label->objectName(), QString::fromLatin1(pair.labelName));
        QCOMPARE(pair.edit->objectName(), QString::fromLatin1(pair.editName));
        QCOMPARE(pair.label->text(), QStringLiteral("T%1").arg(pair.text));
        QCOMPARE(pair.label->minimumSize(), QSize(30, 25));
        QCOMPARE(pair.label->maximumSize(), QSize(120, 25));
        QCOMPARE(pair.edit->minimumSize(), QSize(80, 25));
        QCOMPARE(pair.edit->maximumSize(), QSize(80, 25));
        QCOMPARE(pair.edit->echoMode(), pair.echo);
        QCOMPARE(pair.edit->Limit(), pair.limit);
    }
    // The login edits start from the application's default user and password; the new-password
    // edit starts empty.
    QCOMPARE(ui->m_pEditUserName->text(), KQAppSetting::Instance()->DefaultUser());
    QCOMPARE(ui->m_pEditPassword->text(), KQAppSetting::Instance()->DefaultPassword());
    QVERIFY(ui->m_pEditNewPWD->text().isEmpty());
    QCOMPARE(ui->m_pBtnModify->text(), QStringLiteral("T59"));
    QCOMPARE(page->Model()->Kind(), TablePassword);
    QCOMPARE(page->IdleTimer() != nullptr, true);
    // The page keeps an idle period of 1000 ms unless a test changes it.
    QCOMPARE(page->IdlePeriod(), 1000);
    const int columns[] = {0, 2, 4, 5, 11};
    // (A width for a column the edition's table does not have stays unused.)
    for (int i = 0; i < 5; ++i) {
        // A zero width leaves the column unchecked, and a column beyond the model's count is
        // skipped, so a table with fewer than 12 columns never has column 11 checked.
        if (widths.at(i) != 0 && columns[i] < page->Model()->columnCount()) {
            QCOMPARE(ui->m_pDeviceTableView->columnWidth(columns[i]), widths.at(i));
        }
    }
}

void ChangePasswordTest::refusedActionsQueueNothing_data()
{
    QTest::addColumn<int>("edition");   // 43 checks the device's rules, after its login
    QTest::addColumn<int>("protocol");  // 0 HTTP JSON road, 1 network SDK road
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("entry");  // 0 set, 1 typed, 2 pasted
    QTest::addColumn<int>("text");
    // Seventeen characters: entered by any of the three ways, they must reach the edit whole and
    // be refused with text 270.
    const QString seventeen = QStringLiteral("Abcdefgh12345678Z");
    // Ends in U+5BC6, a character outside Latin-1; typed, it must be refused with text 271.
    const QString outside = QStringLiteral("Pw-") + QChar(0x5BC6);
    QTest::newRow("nothing checked") << 0 << 0 << false << "admin" << kLogin << "a"
                                     << "b" << 0 << 51;
    // An empty user together with mismatched new passwords gives text 222, which shows that the
    // empty-field check comes before the mismatch check.
    QTest::newRow("empty user before mismatch") << 0 << 0 << true << "" << kLogin << "a"
                                                << "b" << 0 << 222;
    QTest::newRow("empty password") << 0 << 0 << true << "admin"
                                    << ""
                                    << "new1"
                                    << "new1" << 0 << 222;
    QTest::newRow("mismatch") << 0 << 0 << true << "admin" << kLogin << "new1"
                              << "new2" << 0 << 227;
    // New and confirm are compared case-sensitively, so New1 against new1 is a mismatch.
    QTest::newRow("case differs") << 0 << 0 << true << "admin" << kLogin << "New1"
                                  << "new1" << 0 << 227;
    QTest::newRow("17 set") << 0 << 0 << true << "admin" << kLogin << seventeen << seventeen << 0
                            << 270;
    QTest::newRow("17 typed") << 0 << 0 << true << "admin" << kLogin << seventeen << seventeen << 1
                              << 270;
    QTest::newRow("17 pasted") << 0 << 0 << true << "admin" << kLogin << seventeen << seventeen << 2
                               << 270;
    QTest::newRow("outside Latin-1")
        << 0 << 0 << true << "admin" << kLogin << outside << outside << 1 << 271;
    // No login could use an empty password or type a pasted control character again: on every
    // road and edition they are refused before any login, with the texts edition 43's own rules
    // check gives them. (Edition 43 offers only the HTTP JSON road.)
    const QString lineEnd = QStringLiteral("Abcdefgh765432\n");
    const QString tab = QStringLiteral("Abcdefgh765432\t");
    const struct
    {
        int edition;
        int protocol;
        const char* name;
    } roads[] = {{0, 0, "HTTP, edition 0"},
                 {0, 1, "SDK, edition 0"},
                 {43, 0, "HTTP, edition 43"},
                 {20, 1, "SDK, edition 20"}};
    for (const auto& road : roads) {
        QTest::addRow("both new passwords empty, %s", road.name)
            << road.edition << road.protocol << true << "admin" << kLogin << QString() << QString()
            << 0 << 251;
        QTest::addRow("pasted line end, %s", road.name)
            << road.edition << road.protocol << true << "admin" << kLogin << lineEnd << lineEnd << 2
            << 257;
        QTest::addRow("pasted tab, %s", road.name)
            << road.edition << road.protocol << true << "admin" << kLogin << tab << tab << 2 << 257;
    }
    // DEL (0x7F) set directly, and a C1 control (0x85) on the SDK road, are refused with the same
    // text 257 as a pasted line end or tab.
    QTest::newRow("DEL") << 0 << 0 << true << "admin" << kLogin
                         << QStringLiteral("Abcdefgh765432") + QChar(0x7F)
                         << QStringLiteral("Abcdefgh765432") + QChar(0x7F) << 0 << 257;
    QTest::newRow("C1 control character, SDK")
        << 0 << 1 << true << "admin" << kLogin << QStringLiteral("Abc") + QChar(0x85) + "defgh"
        << QStringLiteral("Abc") + QChar(0x85) + "defgh" << 0 << 257;
}

void ChangePasswordTest::refusedActionsQueueNothing()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, checked);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirm);
    QFETCH(int, entry);
    QFETCH(int, text);
    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(protocol));
    auto* page = m_rig->MakePage<ChangePassword>();
    const QList<DeviceInfo*> devices =
        protocol == 0 ? m_rig->ListDevices(kSims.Records(2))
                      : m_rig->ListKQNetDevices({"10.0.6.1", "10.0.6.2"}, kLogin);
    page->RefreshDeviceTable();
    // The nothing-checked row leaves every box clear; every other row checks both devices.
    PageRig::Check(page->Model(), checked ? devices : QList<DeviceInfo*>());
    Ui_ChangePassword* ui = page->Form();
    ui->m_pEditUserName->setText(user);
    ui->m_pEditPassword->setText(password);
    // Each edit is cleared and then filled the way the row's entry asks. The comparison after it
    // makes sure any refusal comes from the page's checks, not from input the edit lost.
    for (const auto& edit : {std::make_pair(ui->m_pEditNewPWD, newPassword),
                             std::make_pair(ui->m_pEditConfirmPWD, confirm)}) {
        edit.first->clear();
        if (entry == 0) {
            edit.first->setText(edit.second);
        } else if (entry == 1) {
            TypeText(edit.first, edit.second);
        } else {
            // Pasting goes through the system clipboard, and the edit is focused first.
            QApplication::clipboard()->setText(edit.second);
            edit.first->setFocus();
            edit.first->paste();
        }
        // Nothing typed or pasted was dropped.
        QCOMPARE(edit.first->text(), edit.second);
    }
    // The logs are cleared after the devices are listed, so any request recorded from here on can
    // only come from the click.
    kSims.Simulator().ClearLog();
    kqnet_testing::ClearCalls();

    // The box the click opens is recorded in seen while answer is alive; the inner block ends that
    // right after the click.
    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        ui->m_pBtnModify->click();
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T6"));
    // Removing the title leaves exactly one text to compare, the refusal's own.
    seen.texts.removeAll(seen.title);
    QCOMPARE(seen.texts, QStringList{QStringLiteral("T%1").arg(text)});
    QCOMPARE(seen.buttons, 1);
    // The page stays idle with the edits as they were; no device was touched or queued.
    QVERIFY(!page->IsBusy());
    QVERIFY(!page->IdleTimer()->isActive());
    QVERIFY(ui->m_pBtnModify->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    QCOMPARE(ui->m_pEditNewPWD->text(), newPassword);
    QCOMPARE(ui->m_pEditConfirmPWD->text(), confirm);
    // No device was given a status, a work count, a password-table observer or a new password.
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusNone));
        QCOMPARE(device->WorkCount(), 0);
        QCOMPARE(device->Observer(TablePassword), nullptr);
        QVERIFY(device->NewPassword().isEmpty());
    }
    // No event marks "nothing was sent": a short grace lets a stray request reach the log.
    QTest::qWait(50);
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
    QVERIFY(kqnet_testing::Calls().empty());
}

void ChangePasswordTest::batchOnSimulatedDevicesWithOneWrongLogin()
{
    // Edition 0 on the HTTP JSON road against all three simulated devices; the third refuses
    // kLogin, so one row must end in a login failure while the other two change.
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ChangePassword>();
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(kSimDeviceCount));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    Ui_ChangePassword* ui = page->Form();
    // The new password ends in é (0xE9), inside Latin-1, so it is accepted and its hex must arrive
    // byte for byte.
    const QString changed = QStringLiteral("N3w-S3cr3t") + QChar(0xE9);
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pEditNewPWD->setText(changed);
    ui->m_pEditConfirmPWD->setText(changed);
    ui->m_pBtnModify->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!m_rig->ToolBarEnabled());
    QVERIFY(!ui->m_pBtnModify->isEnabled());
    QVERIFY(page->IdleTimer()->isActive());

    // The idle period never elapses, so TickUntilIdle drives the batch to its end.
    QVERIFY(TickUntilIdle(page));
    QVERIFY(!InWork(devices));
    QVERIFY(m_rig->ToolBarEnabled());
    // Each of the first two devices records exactly one user change, whose hex equals that of the
    // entered password, and its row shows its status text.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(devices[i]->Status(), int(StatusDone));
        const Json::Value changes = kSims.State(i)["user_changes"];
        QCOMPARE(int(changes.size()), 1);
        QCOMPARE(QString::fromStdString(changes[0]["password_hex"].asString()), Hex(changed));
        QVERIFY(RowTexts(page, devices[i]).contains(devices[i]->GetStatusText()));
    }
    // The third device fails its login: it records no change, and its row shows a non-empty status
    // text.
    QCOMPARE(devices[2]->Status(), int(StatusLoginFailed));
    QCOMPARE(kSims.State(2)["user_changes"].size(), 0u);
    QVERIFY(!devices[2]->GetStatusText().isEmpty());
    QVERIFY(RowTexts(page, devices[2]).contains(devices[2]->GetStatusText()));
}

void ChangePasswordTest::batchWhoseLoginsAllFailEndsByCompletion()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<ChangePassword>();
    // The idle check never runs: only the completion event can end the batch.
    page->SetIdlePeriod(kNeverElapses);
    const QList<DeviceInfo*> devices = m_rig->ListDevices(kSims.Records(2));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ChangePassword* ui = page->Form();
    // Every device refuses this login, so the batch ends only when the last failure empties the
    // pending list.
    ui->m_pEditPassword->setText("WrongS3cr3t");
    ui->m_pEditNewPWD->setText("N3w-S3cr3t");
    ui->m_pEditConfirmPWD->setText("N3w-S3cr3t");
    ui->m_pBtnModify->click();
    QVERIFY(page->IsBusy());
    // QTRY_VERIFY keeps the event loop turning, which lets the posted completion reach the page.
    QTRY_VERIFY(!page->IsBusy());
    QVERIFY(m_rig->ToolBarEnabled());
    QVERIFY(ui->m_pBtnModify->isEnabled());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusLoginFailed));
    }
    QVERIFY(page->PendingDevices().isEmpty());
}

void ChangePasswordTest::moreDevicesThanPoolThreadsStayBusyUntilLoggedOut()
{
    m_rig = std::make_unique<PageRig>(20);  // the network SDK road
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<ChangePassword>();
    page->SetIdlePeriod(kNeverElapses);
    std::vector<std::string> ips;
    const int count = WorkThreadPool::Instance()->ThreadCount() + 2;
    for (int i = 0; i < count; ++i) {
        ips.push_back("10.1.0." + std::to_string(i + 1));
    }
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices(ips, kLogin);
    // Each password set takes a while, so the handlers queue up behind each other.
    kqnet_testing::SetDelay("KQNetSetParam", std::chrono::milliseconds(20));
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ChangePassword* ui = page->Form();
    ui->m_pEditPassword->setText(kLogin);
    // Eight characters: what the stand-in's short user record holds.
    ui->m_pEditNewPWD->setText("N3wPass8");
    ui->m_pEditConfirmPWD->setText("N3wPass8");
    ui->m_pBtnModify->click();
    QVERIFY(page->IsBusy());
    // Polls up to 3000 times, 5 ms apart. At each check the page must still be busy unless every
    // device has already left work, so it never goes idle while a queued device waits.
    for (int i = 0; i < 3000 && InWork(devices); ++i) {
        page->CheckWorkDeviceList();
        QVERIFY(page->IsBusy() || !InWork(devices));
        // The page learns of finished devices only on its tick: poll it, bounded by count.
        QTest::qWait(5);
    }
    QVERIFY(!InWork(devices));
    page->CheckWorkDeviceList();
    QVERIFY(!page->IsBusy());
    for (const std::string& ip : ips) {
        QCOMPARE(kqnet_testing::FindDevice(ip)->password, std::string("N3wPass8"));
    }
}

void ChangePasswordTest::addressColumnOpensHttp()
{
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<ChangePassword>();
    // One device with web port 8080; a click on column 1 of its row must open exactly that one
    // link.
    m_rig->ListDevices({kq_test::RecordBuilder("10.0.9.1").WebPort(8080)});
    page->RefreshDeviceTable();
    kq_test::WebLinkRecorder links;
    page->onClickTableView(page->View()->model()->index(0, 1));
    QCOMPARE(links.Opened(), QList<QUrl>{QUrl("http://10.0.9.1:8080")});
}

void ChangePasswordTest::sdkPasswordLongerThanTheDeviceFieldNamesItsWidth_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("language");
    QTest::newRow("English, the status column stretches") << 0 << QStringLiteral("ENU.xml");
    QTest::newRow("Chinese") << 0 << QStringLiteral("CHS.xml");
    QTest::newRow("the status column second") << 34 << QStringLiteral("ENU.xml");
    QTest::newRow("the status column of the edition's own width")
        << 40 << QStringLiteral("ENU.xml");
}

// On the network SDK road a new password longer than the device's user field is not set, and
// the row says how many characters the device keeps, whole in its status cell in the program's
// own texts and look.
void ChangePasswordTest::sdkPasswordLongerThanTheDeviceFieldNamesItsWidth()
{
    QFETCH(int, edition);
    QFETCH(QString, language);
    m_rig = std::make_unique<PageRig>(edition);
    const QString resources = kq_test::SourceDir() + QStringLiteral("/unitlocator/resources/");
    const QStringList languages{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    // Both shipped language files are written into the rig's settings, so either can be chosen.
    for (const QString& file : languages) {
        const QByteArray shipped = kq_test::ReadFileBytes(resources + "Language/" + file);
        QVERIFY(!shipped.isEmpty());
        QVERIFY(m_rig->Settings().WriteLanguage(file, shipped));
    }
    // The language the row names, not one a user's config kept.
    QFile::remove(m_rig->Settings().Folders().UserConfigPath());
    // The config lists both languages and picks the row's by its index: 0 for ENU.xml, 1 for
    // CHS.xml.
    QVERIFY(kq_test::LoadSettingsFrom(
        m_rig->Settings().Folders(),
        kq_test::MakeConfigXml(edition, languages, languages.indexOf(language))));
    QCOMPARE(KQAppSetting::Instance()->CurrentLanguageFile(), language);
    const QByteArray look = kq_test::ReadFileBytes(resources + "UnitLocator.qss");
    QVERIFY(!look.isEmpty());
    // The shipped style sheet sets the program's look, against which the cell width below is
    // measured; cleanup clears it again.
    qApp->setStyleSheet(QString::fromUtf8(look));
    QVERIFY(m_rig->UseProtocol(1));

    auto* page = m_rig->MakePage<ChangePassword>();
    // The window is shown and exposed so the view has real geometry and the cell's visual
    // rectangle means something.
    m_rig->Window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig->Window()));
    // The stand-in's device keeps 8-byte user fields.
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.0.8.1"}, kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    Ui_ChangePassword* ui = page->Form();
    ui->m_pEditUserName->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pEditNewPWD->setText(QStringLiteral("N3w-S3cr3t!"));
    ui->m_pEditConfirmPWD->setText(QStringLiteral("N3w-S3cr3t!"));
    ui->m_pBtnModify->click();
    QVERIFY(TickUntilIdle(page));
    // Posted events are flushed so the row's status update reaches the model before it is read.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(devices[0]->Status(), int(StatusPasswordLongerThanField));
    // Text 319 with 8 filled in; it must contain the digit, which shows the argument took a place
    // in it.
    const QString text = KQAppSetting::GetText(319).arg(8);
    QVERIFY(text.contains(QLatin1Char('8')));
    QCOMPARE(devices[0]->GetStatusText(), text);
    QVERIFY(kqnet_testing::CallsTo("KQNetSetParam").empty());
    QCOMPARE(QString::fromStdString(kqnet_testing::FindDevice("10.0.8.1")->password),
             QString::fromLatin1(kLogin));

    QTableView* view = page->View();
    QAbstractItemModel* shown = view->model();
    QModelIndex cell;
    // Looks across the row for the first cell showing exactly the status text; if none does, the
    // failure message lists the row's texts.
    for (int column = 0; column < shown->columnCount() && !cell.isValid(); ++column) {
        const QModelIndex index = shown->index(0, column);
        if (index.data().toString() == text) {
            cell = index;
        }
    }
    QVERIFY2(cell.isValid(), qPrintable(RowTexts(page, devices[0]).join(" | ")));
    // The text and the margins a view's item keeps on each side.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int needed = view->fontMetrics().horizontalAdvance(text) + 2 * margin;
    // The cell's on-screen rectangle, whose width comes from the column's stretch or fixed width.
    const int width = view->visualRect(cell).width();
    QVERIFY2(
        width >= needed,
        qPrintable(
            QStringLiteral("%1 needs %2 px, the cell has %3").arg(text).arg(needed).arg(width)));
}

QTEST_MAIN(ChangePasswordTest)
#include "tst_ChangePassword.moc"
