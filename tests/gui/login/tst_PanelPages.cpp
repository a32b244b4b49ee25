// The one-device panel's pages against simulated devices in the test's network namespace (the
// HTTP JSON road) and the network SDK's stand-in (the old road): page switching, the reboot,
// the password change with its refusals (whole where the login page shows them, in the program's
// own texts), and the defaults page's boxes and requests. Every session here is a real login of
// the login bar's KQDevice.

#include "access/HttpClient.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/LoginFrame.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/MessageFit.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/ScreenshotChecks.h"
#include "tests/support/Screenshots.h"
#include "tests/support/ShippedTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <json/reader.h>

#include <cstring>
#include <functional>
#include <memory>

using kq_test::NumberedText;

namespace {

const char kDeviceIp[] = "127.0.0.41";   // the HTTP JSON road's device for most cases
const char kChangedIp[] = "127.0.0.42";  // takes a new password for good
const char kKQNetIp[] = "127.0.0.51";    // the network SDK stand-in's device
const char kPassword[] = "Old-pass-1";
const char kKQNetPassword[] = "secret";

// API paths the panel requests on the HTTP JSON road. Cases script the device's replies for them
// with SetReply and compare them with the logged sequence from Paths.
const char kTransKeyPath[] = "/API/Maintenance/TransKey/Get";
const char kUserSetPath[] = "/API/SystemConfig/User/Set";
const char kUserRangePath[] = "/API/SystemConfig/User/Range";
const char kRulesPath[] = "/API/AccountRules/Get";
const char kResetSetPath[] = "/API/Maintenance/Reset/Set";
const char kRebootPath[] = "/API/Maintenance/DeviceReboot/Set";
const char kResetRangePath[] = "/API/Maintenance/Reset/Range";

// Describes one HTTP device for the simulator's config. The id is the name that SetReply,
// SetFaults and http_state use later, the address is the loopback address it listens on, and the
// admin credentials are what a login must present.
Json::Value SimulatedHttpDevice(const char* id, const char* address)
{
    Json::Value device;
    device["id"] = id;
    device["address"] = address;
    device["http"]["user"] = "admin";
    device["http"]["password"] = kPassword;
    return device;
}

// Started once in initTestCase. It has only the HTTP protocol and two devices on separate loopback
// addresses, "cam" and "changed", so each keeps a password of its own.
Json::Value SimConfig()
{
    Json::Value config;
    config["protocols"].append("http");
    config["devices"].append(SimulatedHttpDevice("cam", kDeviceIp));
    config["devices"].append(SimulatedHttpDevice("changed", kChangedIp));
    return config;
}

// The device's API requests (path and body), in order, skipping the login's own.
struct Request
{
    std::string path;
    std::string body;
};
// Walks the simulator's "http" log in arrival order and drops the two login paths. A case that
// clears the log after logging in then sees only what the panel itself sent.
std::vector<Request> Requests(kq_test::DeviceSimulator& sim)
{
    std::vector<Request> requests;
    // LogOf holds everything since the last ClearLog, so the cases clear it right before the step
    // they check.
    for (const Json::Value& entry : sim.LogOf("http")) {
        const std::string target = entry["target"].asString();
        if (target == "/API/Web/Login" || target == "/API/Login/Range") {
            continue;
        }
        requests.push_back({target, entry["body"].asString()});
    }
    return requests;
}

// Only the paths, in order, so a case can compare the exact sequence with a QStringList, for
// example {kTransKeyPath, kResetSetPath} for a reset.
QStringList Paths(kq_test::DeviceSimulator& sim)
{
    QStringList paths;
    for (const Request& request : Requests(sim)) {
        paths << QString::fromStdString(request.path);
    }
    return paths;
}

// Returns the body of the first logged request to path, or an empty string when none went out.
// Parse of that gives a null Json::Value, whose const member reads come back empty.
std::string BodyOf(kq_test::DeviceSimulator& sim, const char* path)
{
    for (const Request& request : Requests(sim)) {
        if (request.path == path) {
            return request.body;
        }
    }
    return std::string();
}

// Turns JSON text written in a row, or a logged body, into a Json::Value. The reader's return
// value and its error text are not consulted.
Json::Value Parse(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    return root;
}

// A scripted reply that carries only a "text" member. The rows use it where the device must answer
// with something that is not the JSON the panel expects, for example "<html>busy</html>" for a
// reboot.
Json::Value TextReply(const char* text)
{
    Json::Value reply;
    reply["text"] = text;
    return reply;
}

// A JSON reply with only "result"; ResultReply("fail") makes the device refuse a request while
// still answering in JSON.
Json::Value ResultReply(const char* result)
{
    Json::Value reply;
    reply["result"] = result;
    return reply;
}

// Test data columns take QString, never a C string.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Hex of the Latin-1 bytes, in the form the simulator's password_hex fields use; "é" becomes "e9".
// toLatin1 turns characters outside Latin-1 into '?', so only Latin-1 passwords are compared this
// way.
std::string Latin1Hex(const QString& text)
{
    return text.toLatin1().toHex().toStdString();
}

// Asks the simulator for one device's accumulated state: reboots, auth_blocks, password_blocks,
// user_changes and resets, as the cases read them. These run over the whole program, so cases read
// a before and an after and compare the difference.
Json::Value HttpState(kq_test::DeviceSimulator& sim, const char* device)
{
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = device;
    return sim.Call(command)["state"];
}

// Waits for the session's result and hands it to the panel, as the login page does.
bool WaitLoggedIn(KQDevice& session)
{
    // Polls for up to 20 seconds. processEvents then runs even after a timeout, so anything the
    // login posted is delivered before the caller hands the result to the panel.
    const bool loggedIn =
        QTest::qWaitFor([&] { return session.State() == KQDevice::StateLoggedIn; }, 20000);
    QCoreApplication::processEvents();
    return loggedIn;
}

// A fresh simulated SDK device at kKQNetIp with kKQNetPassword. Cases change its info flags or
// user records before registering it.
kqnet_testing::SimDevice KQNetDevice()
{
    return kqnet_testing::MakeDevice(kKQNetIp, kKQNetPassword);
}

// A user record whose every byte tells its record and offset apart.
kqnet_testing::Bytes PatternRecord(int index)
{
    // Sized to User::kRecordBytes, the record length the user page works with.
    kqnet_testing::Bytes record(User::kRecordBytes);
    for (std::size_t i = 0; i < record.size(); ++i) {
        // For record 1 at offset 2 the byte is 1*37 + 2*7 + 1 = 52. The uint8_t cast wraps at 256.
        // Neighbouring records and offsets differ, so a shifted or swapped byte in the set call
        // shows in the comparison.
        record[i] = uint8_t(index * 37 + i * 7 + 1);
    }
    return record;
}

// Writes a fixed-width field the way the panel is expected to: the whole width is zeroed first,
// then the bytes are copied from its start. Shorter text therefore leaves trailing zeros over the
// pattern. Callers keep bytes.size() no larger than width.
void PutField(kqnet_testing::Bytes& record, std::size_t offset, std::size_t width,
              const QByteArray& bytes)
{
    std::memset(record.data() + offset, 0, width);
    std::memcpy(record.data() + offset, bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

// Qt Test case: each private slot is a test, the _data slots supply its rows, and init and cleanup
// run around every row. It owns one simulator for the whole run. Per row it owns the edition
// settings, the session and the panel.
class PanelPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageButtonsSwitchPages_data();
    void pageButtonsSwitchPages();
    void nothingChosenOrNoSessionSendsNothing();
    void loginResultOnBothRoads();
    void showEventAndProtocolChange();

    void rebootOutcomes_data();
    void rebootOutcomes();
    void rebootWithNothingListening();

    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void httpPasswordChangeReachesDevice();
    void httpPasswordFailures_data();
    void httpPasswordFailures();
    void rulesOnEdition43_data();
    void rulesOnEdition43();
    void userSetBodies_data();
    void userSetBodies();
    void kqnetPasswordRecords_data();
    void kqnetPasswordRecords();
    void newPasswordsTheLoginEditsHold_data();
    void newPasswordsTheLoginEditsHold();
    void loginEditRefusalReadsWhole_data();
    void loginEditRefusalReadsWhole();

    void defaultsBoxes_data();
    void defaultsBoxes();
    void resetBodies_data();
    void resetBodies();
    void defaultsBlockBytes_data();
    void defaultsBlockBytes();
    void allBoxOnEdition34();

    void actionsRefusedWhileTheDeviceIsBusy_data();
    void actionsRefusedWhileTheDeviceIsBusy();

private:
    bool UseEdition(int edition, int protocol);
    bool UseProtocol(int protocol);
    // Logs the session in on the road of the settings; the panel then reads the result.
    bool LoginHttp(const char* address, const char* password = kPassword);
    bool LoginKQNet(const kqnet_testing::SimDevice& device);
    void StartPanel();

    // Started in initTestCase and reset by init before every row, so its devices stay up for the
    // whole run.
    kq_test::DeviceSimulator m_sim;
    // Created by UseEdition for the edition number asked for; IsValid tells whether it took.
    std::unique_ptr<kq_test::EditionSettings> m_settings;
    // The panel holds a pointer to this session, so cleanup destroys the panel before it.
    std::unique_ptr<KQDevice> m_session;
    std::unique_ptr<DeviceConfig> m_panel;
};

// Drops the panel before the settings it was built under, then builds the edition's settings and
// switches the protocol. Returns false when the settings are not valid or the edition does not
// list the protocol.
bool PanelPagesTest::UseEdition(int edition, int protocol)
{
    m_panel.reset();
    m_settings.reset();
    m_settings = std::make_unique<kq_test::EditionSettings>(edition);
    return m_settings->IsValid() && UseProtocol(protocol);
}

// The protocol is switched by its index in ProtocolList, not by its value: a list {1, 0} puts
// protocol 0 at index 1. Returns false when the protocol is not listed or the change did not take.
bool PanelPagesTest::UseProtocol(int protocol)
{
    KQAppSetting* settings = KQAppSetting::Instance();
    const int index = settings->ProtocolList().indexOf(protocol);
    if (index < 0) {
        return false;
    }
    settings->ChangeProtocol(index);
    // Delivers what the change posted before DeviceProtocol is read back.
    QCoreApplication::processEvents();
    return settings->DeviceProtocol() == protocol;
}

// Gives a new panel and a new session, wired together. Assigning the panel first destroys any old
// panel while its old session still lives.
void PanelPagesTest::StartPanel()
{
    m_panel = std::make_unique<DeviceConfig>(nullptr);
    m_session = std::make_unique<KQDevice>();
    m_panel->SetDevice(m_session.get());
}

// Port 80 and the user admin are fixed. Returns true only when the session reaches StateLoggedIn
// and the panel, handed the result through OnLoginResult as the login page does, enables itself.
bool PanelPagesTest::LoginHttp(const char* address, const char* password)
{
    StartPanel();
    m_session->Login(QString::fromLatin1(address), 80, QStringLiteral("admin"),
                     QString::fromLatin1(password));
    if (!WaitLoggedIn(*m_session)) {
        return false;
    }
    m_panel->OnLoginResult();
    return m_panel->IsPanelEnabled();
}

// Registers the device with the simulated SDK before the session exists. Whatever the device
// carries, the login always goes to kKQNetIp on port 9000 with kKQNetPassword, which devices built
// from KQNetDevice match.
bool PanelPagesTest::LoginKQNet(const kqnet_testing::SimDevice& device)
{
    kqnet_testing::AddDevice(device);
    StartPanel();
    m_session->Login(QString::fromLatin1(kKQNetIp), 9000, QStringLiteral("admin"),
                     QString::fromLatin1(kKQNetPassword));
    if (!WaitLoggedIn(*m_session)) {
        return false;
    }
    m_panel->OnLoginResult();
    return m_panel->IsPanelEnabled();
}

// Fails the whole run with the simulator's error as its message when the simulator cannot start.
void PanelPagesTest::initTestCase()
{
    QVERIFY2(m_sim.Start(SimConfig()), m_sim.Error().c_str());
}

// Before each row, resets the simulated SDK, the HTTP simulator and HttpClient's default timeouts;
// the stall row lowers those timeouts to 500 ms.
void PanelPagesTest::init()
{
    kqnet_testing::Reset();
    QVERIFY(m_sim.Reset());
    HttpClient::ResetDefaultTimeouts();
}

void PanelPagesTest::cleanup()
{
    // Listed devices go, and with them any hold a case left.
    DeviceInfoMng::Instance()->ClearLanDevices();
    DeviceInfoMng::Instance()->ClearExtranetDevices();
    // Runs pending deleteLater deletions while the panel and session still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_panel.reset();
    m_session.reset();
    // Timeouts are restored here as well as in init, so the last row leaves none lowered.
    HttpClient::ResetDefaultTimeouts();
    kqnet_testing::Reset();
}

// ---- the panel ----

void PanelPagesTest::pageButtonsSwitchPages_data()
{
    // Each row gives the index of the page slot to invoke, whether the shared Set button is
    // visible on that page, and the object name of the page that is then current. The reboot page
    // hides Set because it carries its own button.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("setShown");
    QTest::addColumn<QString>("shownPage");
    QTest::newRow("reboot") << 0 << false << QStringLiteral("Reboot");
    QTest::newRow("user") << 1 << true << QStringLiteral("User");
    QTest::newRow("default") << 2 << true << QStringLiteral("Default");
}

void PanelPagesTest::pageButtonsSwitchPages()
{
    QFETCH(int, page);
    QFETCH(bool, setShown);
    QFETCH(QString, shownPage);
    QVERIFY(UseEdition(0, 1));
    // A panel of its own with no session, so page switching is checked without any login.
    DeviceConfig panel(nullptr);
    panel.show();
    // Text 64 is on the shared Set button.
    QCOMPARE(panel.SetButton()->text(), NumberedText(64));
    // Start from another page than the one asked for.
    panel.OnDefaultPage();
    panel.OnUserPage();
    const char* buttons[] = {"OnRebootPage", "OnUserPage", "OnDefaultPage"};
    // The slot is invoked by name through the meta-object system, as a button's signal would do.
    // invokeMethod returns false when no such slot exists.
    QVERIFY(QMetaObject::invokeMethod(&panel, buttons[page]));
    QCOMPARE(panel.PageIndex(), page);
    QCOMPARE(panel.CurrentPage()->objectName(), shownPage);
    QCOMPARE(panel.SetButton()->isVisible(), setShown);
    // The reboot page carries its own button under the page button's name.
    const auto named = panel.RebootPage()->findChildren<QPushButton*>("m_pBtnReboot");
    QCOMPARE(named.size(), 1);
    QCOMPARE(named[0]->text(), NumberedText(61));
}

// Two cases are refused before any request: the defaults page with every box unticked, and a
// reboot with the session detached.
void PanelPagesTest::nothingChosenOrNoSessionSendsNothing()
{
    QVERIFY(UseEdition(0, 0));
    QVERIFY(LoginHttp(kDeviceIp));
    m_sim.ClearLog();
    m_panel->OnDefaultPage();
    // Unticks every QCheckBox child, so no group is chosen; the network radios are QRadioButtons
    // and are untouched.
    for (QCheckBox* box : m_panel->DefaultPage()->findChildren<QCheckBox*>()) {
        box->setChecked(false);
    }
    m_panel->OnSet();
    // Text 82 is the nothing-ticked refusal; allBoxOnEdition34 gets the same number from Validate.
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(82));
    QVERIFY(Requests(m_sim).empty());

    // Without a session the working text stays and nothing goes out.
    m_panel->SetDevice(nullptr);
    m_panel->OnRebootPage();
    m_panel->RebootPage()->RebootButton()->click();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(19));
    QVERIFY(Requests(m_sim).empty());
}

namespace {

// Records, when the panel's actions become enabled, which requests the device had seen by then.
class EnableWatcher : public QObject
{
public:
    EnableWatcher(kq_test::DeviceSimulator& sim) : m_sim(sim) {}
    // The request paths as seen at the most recent enabling.
    QStringList pathsAtEnable;
    // Counts the transitions of the watched widget to enabled.
    int enables = 0;

protected:
    // EnabledChange arrives after the state has changed, so isEnabled() is already the new state
    // and only changes to enabled count. The static_cast holds because the filter is installed
    // only on the Set button. Returning false lets the widget handle every event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled()) {
            ++enables;
            pathsAtEnable = Paths(m_sim);
        }
        return false;
    }

private:
    kq_test::DeviceSimulator& m_sim;
};

}  // namespace

void PanelPagesTest::loginResultOnBothRoads()
{
    // The HTTP JSON road asks for the reset range before the panel is enabled; the boxes follow.
    QVERIFY(UseEdition(0, 0));
    // A reset range that offers only record and network, so just those two boxes should show.
    Json::Value range;
    range["result"] = "success";
    range["data"]["record"]["type"] = "bool";
    range["data"]["network"]["type"] = "bool";
    QVERIFY(m_sim.SetReply("cam", kResetRangePath, range));
    StartPanel();
    // The panel is disabled first, so the watcher counts the single enabling that OnLoginResult
    // performs.
    m_panel->SetPanelEnabled(false);
    m_session->Login(QString::fromLatin1(kDeviceIp), 80, QStringLiteral("admin"),
                     QString::fromLatin1(kPassword));
    QVERIFY(WaitLoggedIn(*m_session));
    // Clears the login's own traffic, so only what OnLoginResult sends remains.
    m_sim.ClearLog();
    EnableWatcher watcher(m_sim);
    // The Set button's enabling marks the moment the panel's actions become usable.
    m_panel->SetButton()->installEventFilter(&watcher);
    m_panel->OnLoginResult();
    QCOMPARE(watcher.enables, 1);
    // Exactly one request, the reset range, had reached the device when Set was enabled. So the
    // range is asked before the panel enables, not after.
    QCOMPARE(watcher.pathsAtEnable, QStringList{S(kResetRangePath)});
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(15));
    Default* page = m_panel->DefaultPage();
    QVERIFY(!page->m_pChkRecord->isHidden());
    QVERIFY(!page->m_pChkNetWork->isHidden());
    for (QCheckBox* box : {page->m_pChkDisplay, page->m_pChkAdvanced, page->m_pChkIntel,
                           page->m_pChkAlarm, page->m_pChkDevice, page->m_pChkSystem}) {
        QVERIFY2(box->isHidden(), qPrintable(box->objectName()));
    }
    m_panel->SetButton()->removeEventFilter(&watcher);

    // A reset range that fails leaves the boxes as they were.
    QVERIFY(m_sim.SetReply("cam", kResetRangePath, TextReply("not json")));
    m_panel->OnLoginResult();
    QVERIFY(!page->m_pChkRecord->isHidden());
    QVERIFY(page->m_pChkDisplay->isHidden());
    // The offer read from the earlier reply still holds at index 1.
    QCOMPARE(page->OfferedGroups()[1], true);

    // The old road asks nothing.
    QVERIFY(UseEdition(0, 1));
    QVERIFY(LoginKQNet(KQNetDevice()));
    m_sim.ClearLog();
    kqnet_testing::ClearCalls();
    // Disabled again, so IsPanelEnabled afterwards reflects this OnLoginResult alone.
    m_panel->SetPanelEnabled(false);
    m_panel->OnLoginResult();
    QVERIFY(m_panel->IsPanelEnabled());
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(15));
    // Neither an SDK call nor an HTTP request goes out on this road.
    QVERIFY(kqnet_testing::Calls().empty());
    QVERIFY(Requests(m_sim).empty());
}

void PanelPagesTest::showEventAndProtocolChange()
{
    QVERIFY(UseEdition(0, 1));
    QVERIFY(LoginKQNet(KQNetDevice()));
    m_panel->OnDefaultPage();
    // Logged in: showing keeps the page and enables the panel.
    m_panel->SetPanelEnabled(false);
    m_panel->show();
    QVERIFY(m_panel->IsPanelEnabled());
    QCOMPARE(m_panel->PageIndex(), 2);
    QVERIFY(m_panel->SetButton()->isVisible());

    // Broadcast 1017 disables the panel and keeps the page.
    QEvent protocolChanged(QEvent::Type(KQAppSetting::ProtocolChangedEvent));
    // sendEvent delivers synchronously, so the checks right after see its effect.
    QCoreApplication::sendEvent(m_panel.get(), &protocolChanged);
    QVERIFY(!m_panel->IsPanelEnabled());
    QCOMPARE(m_panel->PageIndex(), 2);

    // Not logged in: showing disables it and goes back to the reboot page.
    m_panel->hide();
    // The session logs out before show, so the show event finds it not logged in.
    m_session->Logout();
    // Enabled beforehand, so the disabling that follows can only come from the show.
    m_panel->SetPanelEnabled(true);
    m_panel->show();
    QVERIFY(!m_panel->IsPanelEnabled());
    QCOMPARE(m_panel->PageIndex(), 0);
    QCOMPARE(m_panel->CurrentPage(), static_cast<QWidget*>(m_panel->RebootPage()));
    QVERIFY(!m_panel->SetButton()->isVisible());
    // After the return to the reboot page, the first child named ConfigButton is checked.
    QVERIFY(m_panel->findChildren<QPushButton*>("ConfigButton")[0]->isChecked());
}

// ---- reboot ----

void PanelPagesTest::rebootOutcomes_data()
{
    // Protocol 0 is the HTTP JSON road and 1 the SDK road. script picks the device's misbehaviour,
    // text is the expected outcome (75 on the success rows, 76 on the failures), and reboots is
    // how many reboots the device counts.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("reboots");
    QTest::newRow("HTTP success") << 0 << S("") << 75 << 1;
    QTest::newRow("HTTP fail") << 0 << S("fail") << 76 << 0;
    QTest::newRow("HTTP not JSON") << 0 << S("text") << 76 << 0;
    QTest::newRow("HTTP held past the time-out") << 0 << S("stall") << 76 << 0;
    QTest::newRow("HTTP key exchange refused") << 0 << S("transkey") << 76 << 0;
    QTest::newRow("SDK accepted") << 1 << S("") << 75 << 1;
    QTest::newRow("SDK refused") << 1 << S("fail") << 76 << 0;
}

void PanelPagesTest::rebootOutcomes()
{
    QFETCH(int, protocol);
    QFETCH(QString, script);
    QFETCH(int, text);
    QFETCH(int, reboots);
    QVERIFY(UseEdition(0, protocol));
    if (protocol == 0) {
        QVERIFY(LoginHttp(kDeviceIp));
        if (script == "fail") {
            QVERIFY(m_sim.SetReply("cam", kRebootPath, ResultReply("fail")));
        } else if (script == "text") {
            QVERIFY(m_sim.SetReply("cam", kRebootPath, TextReply("<html>busy</html>")));
        } else if (script == "transkey") {
            // The key exchange is refused, so the reboot itself must never be sent.
            QVERIFY(m_sim.SetReply("cam", kTransKeyPath, ResultReply("fail")));
        } else if (script == "stall") {
            // The faults make the device hold reboot requests without answering. Both default
            // timeouts are cut to 500 ms so the panel gives up quickly.
            Json::Value faults;
            faults["http_stall"] = true;
            faults["http_paths"].append(kRebootPath);
            QVERIFY(m_sim.SetFaults("cam", faults));
            HttpClient::SetDefaultTimeouts(
                {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        }
    } else {
        QVERIFY(LoginKQNet(KQNetDevice()));
        if (script == "fail") {
            // KQNetRemoteTest now returns 0, which the "SDK refused" row expects to show as text
            // 76.
            kqnet_testing::SetResult("KQNetRemoteTest", 0);
        }
    }
    // The simulator's counts run over the whole program.
    const Json::Value before = protocol == 0 ? HttpState(m_sim, "cam") : Json::Value();
    m_panel->OnRebootPage();
    m_panel->RebootPage()->RebootButton()->click();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(text));
    // The session stays logged in either way.
    QCOMPARE(m_session->State(), int(KQDevice::StateLoggedIn));
    if (protocol == 0) {
        const Json::Value after = HttpState(m_sim, "cam");
        QCOMPARE(after["reboots"].asInt(), before["reboots"].asInt() + reboots);
        // The reboot request goes out on every row except the one whose key exchange was refused
        // first.
        const bool sent = script != "transkey";
        QCOMPARE(Paths(m_sim).contains(kRebootPath), sent);
        // A held request never reaches the device's interface.
        const bool read = sent && script != "stall";
        // Each reboot the device read adds one verified authentication block. On the fail row it
        // was sent and read, so the count rises by 1 even though the device answered fail.
        QCOMPARE(after["auth_blocks"].size(), before["auth_blocks"].size() + (read ? 1u : 0u));
        if (read) {
            QVERIFY(after["auth_blocks"][after["auth_blocks"].size() - 1]["ok"].asBool());
        }
    } else {
        // Exactly one remote command. Its record carries command 303, the reboot page as its user
        // pointer and a notify callback.
        const auto calls = kqnet_testing::CallsTo("KQNetRemoteTest");
        QCOMPARE(calls.size(), std::size_t{1});
        KQNetRemoteCommandRecord record{};
        QVERIFY(calls[0].As(record));
        QCOMPARE(record.nCommand, 303);
        QCOMPARE(record.pUser, static_cast<void*>(m_panel->RebootPage()));
        QVERIFY(record.pfnNotify != nullptr);
        // The device counts a reboot only on the accepted row.
        QCOMPARE(kqnet_testing::FindDevice(kKQNetIp)->rebootCount, reboots);
    }
}

void PanelPagesTest::rebootWithNothingListening()
{
    QVERIFY(UseEdition(0, 0));
    // A simulator of this test only, stopped once the session has logged in.
    kq_test::DeviceSimulator own;
    Json::Value config;
    config["protocols"].append("http");
    config["devices"].append(SimulatedHttpDevice("gone", "127.0.0.43"));
    QVERIFY2(own.Start(config), own.Error().c_str());
    QVERIFY(LoginHttp("127.0.0.43"));
    // Stopping after the login leaves the panel a session whose address no longer answers, so the
    // click must end in failure text 76.
    own.Stop();
    m_panel->RebootPage()->RebootButton()->click();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(76));
}

// ---- password ----

void PanelPagesTest::refusalsSendNothing_data()
{
    // Every row must be refused locally with text 227, 257 or 252. The test then checks that no
    // request or SDK call went out and that both edits keep what was typed.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("longFields");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("text");
    // U+20AC has no Latin-1 byte; its rows expect 257 on both roads.
    const QString euro = QStringLiteral("Pass\u20ac1");
    // An embedded NUL kept inside the QString, so "ab", NUL, "cd" is five characters long.
    const QString zero = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    const QString nine = QStringLiteral("123456789");
    // 33 'a' characters for the SDK's long form and 128 'b' characters for HTTP; each row refuses
    // them with 252.
    const QString long33(33, QLatin1Char('a'));
    const QString long128(128, QLatin1Char('b'));
    for (int protocol : {0, 1}) {
        const char* road = protocol == 0 ? "HTTP" : "SDK";
        QTest::addRow("%s mismatch", road)
            << protocol << false << S("Abcdef12") << S("Abcdef13") << 227;
        // An empty new password with a non-empty confirmation counts as a mismatch (227).
        QTest::addRow("%s confirmation only", road) << protocol << false << S("") << S("x") << 227;
        QTest::addRow("%s not Latin-1", road) << protocol << false << euro << euro << 257;
        QTest::addRow("%s zero character", road) << protocol << false << zero << zero << 257;
    }
    // Nine digits do not fit the short form's 8-byte password field, the width
    // kqnetPasswordRecords writes at offset 8.
    QTest::newRow("SDK 9 bytes in the short form") << 1 << false << nine << nine << 252;
    QTest::newRow("SDK 33 bytes in the long form") << 1 << true << long33 << long33 << 252;
    QTest::newRow("HTTP 128 bytes") << 0 << false << long128 << long128 << 252;
}

void PanelPagesTest::refusalsSendNothing()
{
    QFETCH(int, protocol);
    QFETCH(bool, longFields);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(int, text);
    QVERIFY(UseEdition(0, protocol));
    if (protocol == 0) {
        QVERIFY(LoginHttp(kDeviceIp));
    } else {
        kqnet_testing::SimDevice device = KQNetDevice();
        // The bit the long-form rows set in the device info; on such devices kqnetPasswordRecords
        // expects the password in a 32-byte field.
        if (longFields) {
            device.info.byUserFlags |= 0x08;
        }
        QVERIFY(LoginKQNet(device));
    }
    m_sim.ClearLog();
    kqnet_testing::ClearCalls();
    m_panel->OnUserPage();
    User* page = m_panel->UserPage();
    page->NewPasswordEdit()->setText(password);
    page->ConfirmPasswordEdit()->setText(confirm);
    // A refusal must leave SendNewPwd unemitted.
    QSignalSpy sent(m_panel.get(), &DeviceConfig::SendNewPwd);
    m_panel->SetButton()->click();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(text));
    QVERIFY(Requests(m_sim).empty());
    QVERIFY(kqnet_testing::Calls().empty());
    // A refusal leaves both edits as they were typed.
    QCOMPARE(page->NewPasswordEdit()->text(), password);
    QCOMPARE(page->ConfirmPasswordEdit()->text(), confirm);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(m_session->State(), int(KQDevice::StateLoggedIn));
}

void PanelPagesTest::httpPasswordChangeReachesDevice()
{
    QVERIFY(UseEdition(0, 0));
    QVERIFY(LoginHttp(kChangedIp));
    m_sim.ClearLog();
    // Latin-1 beyond ASCII, at the login edits' limit of 16 characters.
    const QString password = QStringLiteral("Neu-P\u00e4sswort-9xx");
    // "ä" is one Latin-1 byte, so these 16 characters are exactly 16 bytes.
    QCOMPARE(password.toLatin1().size(), 16);
    m_panel->OnUserPage();
    m_panel->UserPage()->NewPasswordEdit()->setText(password);
    m_panel->UserPage()->ConfirmPasswordEdit()->setText(password);
    QSignalSpy sent(m_panel.get(), &DeviceConfig::SendNewPwd);
    m_panel->OnSet();

    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(77));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent[0][0].toString(), password);
    QCOMPARE(m_panel->LastNewPassword(), password);
    QCOMPARE(m_session->State(), int(KQDevice::StateClosed));
    // Edition 0 checks no rules.
    QCOMPARE(Paths(m_sim), (QStringList{kUserRangePath, kTransKeyPath, kUserSetPath}));
    const Json::Value state = HttpState(m_sim, "changed");
    QCOMPARE(state["user_changes"].size(), 1u);
    // The device stored exactly the Latin-1 bytes that were typed.
    QCOMPARE(state["user_changes"][0]["password_hex"].asString(), Latin1Hex(password));
    // The authentication block was verified against the old password, salt and count.
    QCOMPARE(state["auth_blocks"].size(), 1u);
    QVERIFY(state["auth_blocks"][0]["ok"].asBool());
    QCOMPARE(state["auth_blocks"][0]["path"].asString(), std::string(kUserSetPath));

    // The device takes logins with the new password.
    KQDevice again;
    again.Login(QString::fromLatin1(kChangedIp), 80, QStringLiteral("admin"), password);
    QVERIFY(WaitLoggedIn(again));
    again.Logout();
}

void PanelPagesTest::httpPasswordFailures_data()
{
    // Each row scripts one path's reply and lists the requests expected before the panel gives up
    // with text 78.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("paths");
    const QStringList all{kUserRangePath, kTransKeyPath, kUserSetPath};
    const QStringList keysOnly{kUserRangePath, kTransKeyPath};
    QTest::newRow("refused") << S(kUserSetPath) << S(R"({"result":"fail"})") << all;
    // A "text:" prefix marks a body to be sent through TextReply rather than parsed as JSON.
    QTest::newRow("reply not JSON") << S(kUserSetPath) << S("text:busy") << all;
    // A failure at the key exchange stops the change before the set request.
    QTest::newRow("key exchange not JSON") << S(kTransKeyPath) << S("text:<html>") << keysOnly;
    QTest::newRow("key exchange with an empty public key")
        << S(kTransKeyPath)
        << S(R"({"result":"success","data":{"Key_lists":[{"key":"AAECAwQFBgcICQoLDA0ODw==",)"
             R"("iter":1000,"seq":1},{"key":"","seq":2}]}})")
        << keysOnly;
    // A good salt and public key whose salt asks for the given iteration count.
    const auto asking = [](const char* iterations) {
        return S(R"({"result":"success","data":{"Key_lists":[{"key":"AAECAwQFBgcICQoLDA0ODw==",)"
                 R"("iter":)") +
               S(iterations) +
               S(R"(,"seq":1},{"key":"0AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","seq":2}]}})");
    };
    // A count far above the bound the rows name, and just above it in the next row, both refused
    // before the set.
    QTest::newRow("key exchange with an endless count")
        << S(kTransKeyPath) << asking("2000000000") << keysOnly;
    QTest::newRow("key exchange asking one iteration more than 1,000,000")
        << S(kTransKeyPath) << asking("1000001") << keysOnly;
    QTest::newRow("key exchange with a 33-byte salt")
        << S(kTransKeyPath)
        << S(R"({"result":"success","data":{"Key_lists":[{"key":)"
             R"("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g","iter":1000,"seq":1},)"
             R"({"key":"0AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","seq":2}]}})")
        << keysOnly;
    // A failure at the first request stops every request after it.
    QTest::newRow("user range not JSON")
        << S(kUserRangePath) << S("text:oops") << QStringList{kUserRangePath};
}

void PanelPagesTest::httpPasswordFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, reply);
    QFETCH(QStringList, paths);
    QVERIFY(UseEdition(0, 0));
    QVERIFY(LoginHttp(kDeviceIp));
    // A row starting with "text:" becomes a TextReply of the rest; "text:busy" gives
    // {"text":"busy"}. Every other row is parsed as JSON.
    const Json::Value scripted = reply.startsWith("text:") ? TextReply(qPrintable(reply.mid(5)))
                                                           : Parse(reply.toStdString());
    QVERIFY(m_sim.SetReply("cam", path.toStdString(), scripted));
    m_sim.ClearLog();
    m_panel->OnUserPage();
    m_panel->UserPage()->NewPasswordEdit()->setText("Another-1");
    m_panel->UserPage()->ConfirmPasswordEdit()->setText("Another-1");
    QSignalSpy sent(m_panel.get(), &DeviceConfig::SendNewPwd);
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(78));
    QCOMPARE(Paths(m_sim), paths);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(m_session->State(), int(KQDevice::StateLoggedIn));
    // After a failure the panel keeps no new password.
    QVERIFY(m_panel->LastNewPassword().isEmpty());
}

void PanelPagesTest::rulesOnEdition43_data()
{
    // rules is the inside of data.password in the rules reply; an empty string makes the device
    // answer with non-JSON instead. The expected text number leads each row's name.
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("text");
    // All four kinds of character are allowed, with only ! and - as specials.
    const QString classes =
        S(R"("character_combinations":["alpha","ALPHA","digit","special"],"special":"!-")");
    QTest::newRow("202 not JSON") << S("") << S("Abcdefg1") << 202;
    // The password equals the login user, admin.
    QTest::newRow("250 same as user")
        << R"("not_same_username":true,)" + classes << S("admin") << 250;
    QTest::newRow("251 too short") << R"("min_length":9,)" + classes << S("Abcdef1") << 251;
    QTest::newRow("252 too long") << R"("max_length":8,)" + classes << S("Abcdefgh1") << 252;
    // Rows 253 to 256 each allow a set of kinds that the password goes beyond. For example, 255
    // allows only alpha and ALPHA, yet abcDEF12 carries digits.
    QTest::newRow("253 lower case")
        << S(R"("character_combinations":["ALPHA","digit"])") << S("ABCdef12") << 253;
    QTest::newRow("254 upper case")
        << S(R"("character_combinations":["alpha","digit"])") << S("abcDEF12") << 254;
    QTest::newRow("255 digit") << S(R"("character_combinations":["alpha","ALPHA"])")
                               << S("abcDEF12") << 255;
    QTest::newRow("256 special") << S(R"("character_combinations":["alpha","digit"])")
                                 << S("abcdef1!") << 256;
    // '?' is a special character but not one of the listed ! and -.
    QTest::newRow("257 special not listed") << classes << S("abcdef1?") << 257;
    // Three kinds are required, but abcdefg1 has only lower case and digits.
    QTest::newRow("258 too few kinds")
        << R"("character_combinations_num":3,)" + classes << S("abcdefg1") << 258;
}

void PanelPagesTest::rulesOnEdition43()
{
    QFETCH(QString, rules);
    QFETCH(QString, password);
    QFETCH(int, text);
    // Edition 43 asks the device's account rules before anything else.
    QVERIFY(UseEdition(43, 0));
    QVERIFY(LoginHttp(kDeviceIp));
    // Wraps the row's rules. For example, "min_length":9,... becomes
    // {"result":"success","data":{"password":{"min_length":9,...}}}.
    const Json::Value reply =
        rules.isEmpty() ? TextReply("<html>")
                        : Parse(QStringLiteral(R"({"result":"success","data":{"password":{%1}}})")
                                    .arg(rules)
                                    .toStdString());
    QVERIFY(m_sim.SetReply("cam", kRulesPath, reply));
    m_sim.ClearLog();
    m_panel->OnUserPage();
    m_panel->UserPage()->NewPasswordEdit()->setText(password);
    m_panel->UserPage()->ConfirmPasswordEdit()->setText(password);
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(text));
    // Only the rules request goes out: a password the rules refuse stops before the user range and
    // the key exchange.
    QCOMPARE(Paths(m_sim), QStringList{kRulesPath});
    QCOMPARE(m_session->State(), int(KQDevice::StateLoggedIn));
}

void PanelPagesTest::userSetBodies_data()
{
    // userType and passwordType are the types the user range reports for user_enable and
    // password_enable. switches is the fragment the set body then carries before user_enable.
    QTest::addColumn<QString>("userType");
    QTest::addColumn<QString>("passwordType");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("switches");
    QTest::newRow("both bool") << S("bool") << S("bool") << S("Secret-22")
                               << S(R"("password_enable":true,)");
    QTest::newRow("neither bool") << S("int") << S("string") << S("Secret-22") << S("");
    QTest::newRow("user switch only") << S("bool") << S("int") << S("Secret-22") << S("");
}

void PanelPagesTest::userSetBodies()
{
    QFETCH(QString, userType);
    QFETCH(QString, passwordType);
    QFETCH(QString, password);
    QFETCH(QString, switches);
    QVERIFY(UseEdition(0, 0));
    QVERIFY(LoginHttp(kDeviceIp));
    // The device refuses, so its password stays for the next row.
    QVERIFY(m_sim.SetReply("cam", kUserSetPath, ResultReply("fail")));
    Json::Value range;
    range["result"] = "success";
    // The shape of range the panel reads: data.user_info.items.ADMIN.items, with a type for each
    // switch.
    Json::Value& items = range["data"]["user_info"]["items"]["ADMIN"]["items"];
    items["user_enable"]["type"] = userType.toStdString();
    items["password_enable"]["type"] = passwordType.toStdString();
    QVERIFY(m_sim.SetReply("cam", kUserRangePath, range));
    m_sim.ClearLog();
    const Json::Value before = HttpState(m_sim, "cam");
    m_panel->OnUserPage();
    m_panel->UserPage()->NewPasswordEdit()->setText(password);
    m_panel->UserPage()->ConfirmPasswordEdit()->setText(password);
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(78));

    const std::string body = BodyOf(m_sim, kUserSetPath);
    const Json::Value sent = Parse(body);
    const Json::Value& auth = sent["data"]["base_secondary_authentication"];
    const Json::Value& block = sent["data"]["user_info"]["ADMIN"]["base_enc_password"];
    // A bool user switch adds "username_enable":true after "username".
    const QString userSwitch = userType == "bool" ? S(R"("username_enable":true)") : QString();
    // The body is compared as text, so member order matters. cipher, peer_key and seq are taken
    // from the body itself. For "both bool" the middle reads
    // "password_empty":false,"password_enable":true,"user_enable":true,"username":"admin","username_enable":true.
    QString expected =
        QStringLiteral(R"({"data":{"base_secondary_authentication":{"cipher":"%1","seq":%2},)"
                       R"("type":"SavePassword","user_info":{"ADMIN":{"base_enc_password":)"
                       R"({"cipher":"%3","peer_key":"%4","seq":%5},"password_empty":false,%6)"
                       R"("user_enable":true,"username":"admin"%7}}},"version":"1.0"})")
            .arg(QString::fromStdString(auth["cipher"].asString()))
            .arg(auth["seq"].asInt())
            .arg(QString::fromStdString(block["cipher"].asString()))
            .arg(QString::fromStdString(block["peer_key"].asString()))
            .arg(block["seq"].asInt())
            .arg(switches)
            .arg(userSwitch.isEmpty() ? QString() : "," + userSwitch);
    QCOMPARE(QString::fromStdString(body), expected);
    // The blocks are real: the device opened the password and verified the cipher.
    const Json::Value state = HttpState(m_sim, "cam");
    const Json::ArrayIndex opened = state["password_blocks"].size();
    QCOMPARE(opened, before["password_blocks"].size() + 1u);
    QVERIFY(state["password_blocks"][opened - 1]["ok"].asBool());
    QCOMPARE(state["password_blocks"][opened - 1]["password_hex"].asString(), Latin1Hex(password));
    const Json::ArrayIndex verified = state["auth_blocks"].size();
    QCOMPARE(verified, before["auth_blocks"].size() + 1u);
    QVERIFY(state["auth_blocks"][verified - 1]["ok"].asBool());
    // The password block's seq is one past the authentication block's; 4 would be followed by 5.
    QCOMPARE(auth["seq"].asInt() + 1, block["seq"].asInt());

    // The flags are the reply's: a device that describes neither clears the last one's.
    QCOMPARE(m_panel->UserPage()->RangeFlags().userSwitch, userType == "bool");
    QCOMPARE(m_panel->UserPage()->RangeFlags().passwordSwitch, passwordType == "bool");
}

void PanelPagesTest::kqnetPasswordRecords_data()
{
    // records is how many user records the device holds. The panel must rewrite only the first and
    // send all of them back.
    QTest::addColumn<bool>("longFields");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("text");
    QTest::newRow("short form, 8 bytes") << false << S("Pw-12345") << 3 << 77;
    QTest::newRow("short form, Latin-1") << false << QStringLiteral("\u00e9t\u00e9") << 1 << 77;
    QTest::newRow("long form, 16 bytes") << true << QString(16, QLatin1Char('L')) << 2 << 77;
    // With no records there is nothing to rewrite, and the row expects failure text 78.
    QTest::newRow("no user record") << false << S("Pw-12345") << 0 << 78;
}

void PanelPagesTest::kqnetPasswordRecords()
{
    QFETCH(bool, longFields);
    QFETCH(QString, password);
    QFETCH(int, records);
    QFETCH(int, text);
    QVERIFY(UseEdition(0, 1));
    kqnet_testing::SimDevice device = KQNetDevice();
    if (longFields) {
        device.info.byUserFlags |= 0x08;
    }
    std::vector<kqnet_testing::Bytes> stored;
    for (int i = 0; i < records; ++i) {
        stored.push_back(PatternRecord(i));
    }
    // The device's user records, each a PatternRecord, so any misplaced byte in what comes back
    // shows.
    device.records[KQNET_PARAM_USER] = stored;
    QVERIFY(LoginKQNet(device));
    kqnet_testing::ClearCalls();
    m_panel->OnUserPage();
    m_panel->UserPage()->NewPasswordEdit()->setText(password);
    m_panel->UserPage()->ConfirmPasswordEdit()->setText(password);
    QSignalSpy sent(m_panel.get(), &DeviceConfig::SendNewPwd);
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(text));

    // Exactly one query. Its type, header length, record length and user pointer (the user page)
    // are checked as the panel passes them.
    const auto queries = kqnet_testing::CallsTo("KQNetQueryParam");
    QCOMPARE(queries.size(), std::size_t{1});
    KQNetQueryRecord query{};
    QVERIFY(queries[0].As(query));
    QCOMPARE(query.nType, 505);
    QCOMPARE(query.nHeaderLength, 48);
    QCOMPARE(query.nRecordLength, 272);
    QCOMPARE(query.pUser, static_cast<void*>(m_panel->UserPage()));

    const auto sets = kqnet_testing::CallsTo("KQNetSetParam");
    // With no records there is no set call, the session stays logged in, and nothing is emitted.
    if (records == 0) {
        QVERIFY(sets.empty());
        QCOMPARE(m_session->State(), int(KQDevice::StateLoggedIn));
        QCOMPARE(sent.count(), 0);
        return;
    }
    QCOMPARE(sets.size(), std::size_t{1});
    KQNetSetRecord set{};
    QVERIFY(sets[0].As(set));
    QCOMPARE(set.nType, 505);
    QCOMPARE(set.nRecordCount, records);
    // The records travel in the records buffer with no block; the defaults page does the opposite
    // in defaultsBlockBytes.
    QVERIFY(set.pBlock == nullptr);
    kqnet_testing::Bytes expected;
    // Only record 0 changes. The long form has the password at 80 and the user at 112, 32 bytes
    // each; the short form has them at 8 and 16, 8 bytes each. Byte 34 becomes 1 in both. Every
    // other record goes back byte for byte.
    for (int i = 0; i < records; ++i) {
        kqnet_testing::Bytes record = stored[std::size_t(i)];
        if (i == 0) {
            if (longFields) {
                PutField(record, 80, 32, password.toLatin1());
                PutField(record, 112, 32, "admin");
            } else {
                PutField(record, 8, 8, password.toLatin1());
                PutField(record, 16, 8, "admin");
            }
            record[34] = 1;
        }
        expected.insert(expected.end(), record.begin(), record.end());
    }
    QCOMPARE(sets[0].data.at("records"), expected);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent[0][0].toString(), password);
    QCOMPARE(m_session->State(), int(KQDevice::StateClosed));
    // The stand-in reads the password back from the record it kept.
    QCOMPARE(kqnet_testing::FindDevice(kKQNetIp)->password, password.toLatin1().toStdString());
}

namespace {

// A password of `length` characters that meets the rules below: every class, from the listed
// specials.
QString RuledPassword(int length)
{
    // Length 6 repeats "Aa1-" six times and keeps "Aa1-Aa". From 4 characters on, all four kinds
    // are present, and "-" is one of the rules' specials.
    return QStringLiteral("Aa1-").repeated(length).left(length);
}

// The rules reply scripted on "changed": 8 to 32 characters, all four kinds, specials ! and -.
const char kRulesUpTo32[] =
    R"({"result":"success","data":{"password":{"max_length":32,"min_length":8,)"
    R"("character_combinations":["alpha","ALPHA","digit","special"],"special":"!-"}}})";

}  // namespace

void PanelPagesTest::newPasswordsTheLoginEditsHold_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("edition");  // 43 checks the device's rules, which allow 32
    QTest::addColumn<bool>("longFields");
    QTest::addColumn<QString>("password");  // and its confirmation
    QTest::addColumn<int>("text");
    // 16 characters go out with 77. 17 and 20 get 270 even where the device's 32-byte fields or
    // rules would allow them.
    for (int length : {16, 17, 20}) {
        const int text = length <= 16 ? 77 : 270;
        QTest::addRow("SDK, 32-byte fields, %d", length)
            << 1 << 0 << true << RuledPassword(length) << text;
        QTest::addRow("HTTP, rules allow 32, %d", length)
            << 0 << 43 << false << RuledPassword(length) << text;
    }
    // On edition 0 with no rules, 17 characters get 270 as well.
    QTest::newRow("HTTP without rules, 17") << 0 << 0 << false << RuledPassword(17) << 270;
    // The device's own narrower field is told first.
    QTest::newRow("SDK, 8-byte fields, 17") << 1 << 0 << false << RuledPassword(17) << 252;
    // No login could use an empty password or type a pasted control character again: refused
    // on both roads, before edition 43 asks the device's rules, with the texts those rules give
    // them. (Edition 43 offers only the HTTP JSON road.)
    const struct
    {
        int protocol;
        int edition;
        const char* name;
    } roads[] = {{0, 0, "HTTP, edition 0"}, {1, 0, "SDK, edition 0"}, {0, 43, "HTTP, edition 43"}};
    for (const auto& road : roads) {
        // An empty password and confirmation are refused with 251 on every road in the list.
        QTest::addRow("%s, both empty", road.name)
            << road.protocol << road.edition << true << QString() << 251;
        // 15 characters ending in a line end; the next row ends in a tab. Both are refused with
        // 257.
        QTest::addRow("%s, line end", road.name)
            << road.protocol << road.edition << true << S("Abcdefgh765432\n") << 257;
        QTest::addRow("%s, tab", road.name)
            << road.protocol << road.edition << true << S("Abcdefgh765432\t") << 257;
    }
}

// A new password the login edits of the batch pages cannot hold or log in with is refused before
// anything is sent, though the device would take it; one they hold goes out whole on both roads.
void PanelPagesTest::newPasswordsTheLoginEditsHold()
{
    QFETCH(int, protocol);
    QFETCH(int, edition);
    QFETCH(bool, longFields);
    QFETCH(QString, password);
    QFETCH(int, text);
    QVERIFY(UseEdition(edition, protocol));
    kqnet_testing::SimDevice device = KQNetDevice();
    if (protocol == 0) {
        // The rules reply is set for every HTTP row; only edition 43 asks for it.
        QVERIFY(m_sim.SetReply("changed", kRulesPath, Parse(kRulesUpTo32)));
        QVERIFY(LoginHttp(kChangedIp));
    } else {
        if (longFields) {
            device.info.byUserFlags |= 0x08;
        }
        // One user record, so an accepted change on the SDK road has something to rewrite.
        device.records[KQNET_PARAM_USER] = {PatternRecord(0)};
        QVERIFY(LoginKQNet(device));
    }
    m_sim.ClearLog();
    kqnet_testing::ClearCalls();
    m_panel->OnUserPage();
    User* page = m_panel->UserPage();
    page->NewPasswordEdit()->setText(password);
    page->ConfirmPasswordEdit()->setText(password);
    QSignalSpy sent(m_panel.get(), &DeviceConfig::SendNewPwd);
    m_panel->SetButton()->click();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(text));
    if (text != 77) {
        // No request, and no login of any kind.
        QCOMPARE(Paths(m_sim), QStringList());
        // Unlike Requests, LogOf keeps the login paths, so zero here also rules out a new login.
        QCOMPARE(m_sim.LogOf("http").size(), 0u);
        QVERIFY(kqnet_testing::Calls().empty());
        QCOMPARE(sent.count(), 0);
        QCOMPARE(page->NewPasswordEdit()->text(), password);
        QCOMPARE(m_session->State(), int(KQDevice::StateLoggedIn));
        return;
    }
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent[0][0].toString(), password);
    if (protocol == 0) {
        // On edition 43 the rules come first, then the user range, the key exchange and the set.
        QCOMPARE(Paths(m_sim),
                 (QStringList{kRulesPath, kUserRangePath, kTransKeyPath, kUserSetPath}));
        const Json::Value state = HttpState(m_sim, "changed");
        QCOMPARE(state["user_changes"].size(), 1u);
        QCOMPARE(state["user_changes"][0]["password_hex"].asString(), Latin1Hex(password));
    } else {
        QCOMPARE(kqnet_testing::CallsTo("KQNetSetParam").size(), std::size_t{1});
        // toStdString gives UTF-8, which equals Latin-1 here because RuledPassword is ASCII.
        QCOMPARE(kqnet_testing::FindDevice(kKQNetIp)->password, password.toStdString());
    }
}

void PanelPagesTest::loginEditRefusalReadsWhole_data()
{
    // The language index handed to UseShippedTexts; the row names give 0 as English and 1 as
    // Chinese.
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 0;
    QTest::newRow("Chinese") << 1;
}

// The refusal in the program's own texts and look, in the panel where the login page holds it
// in a window 1024 pixels wide (less the window body's margins of 10 on each side).
void PanelPagesTest::loginEditRefusalReadsWhole()
{
    QFETCH(int, language);
    QVERIFY(UseEdition(0, 1));
    // Clears the application's style sheet on every exit, including the early return of a failed
    // QVERIFY.
    struct ClearLook
    {
        ~ClearLook() { qApp->setStyleSheet(QString()); }
    } clearLook;
    QVERIFY(kq_test::UseShippedTexts(*m_settings, language));
    QVERIFY(UseProtocol(1));
    kqnet_testing::SimDevice device = KQNetDevice();
    // The long-form bit, so the 20-character password fits the device's field but not the login
    // edits, and 270 is expected.
    device.info.byUserFlags |= 0x08;
    kqnet_testing::AddDevice(device);
    // 1004 pixels: the 1024-wide window less 10 on each side.
    constexpr int kPageWidth = 1024 - 2 * 10;
    KQDevice session;  // outlives the panel that points to it
    LoginFrame frame(nullptr);
    frame.resize(kPageWidth, 500);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The frame builds its own panel, so the session is attached here and detached again before
    // the function ends.
    DeviceConfig* panel = frame.Panel();
    panel->SetDevice(&session);
    session.Login(QString::fromLatin1(kKQNetIp), 9000, QStringLiteral("admin"),
                  QString::fromLatin1(kKQNetPassword));
    QVERIFY(WaitLoggedIn(session));
    panel->OnLoginResult();
    QVERIFY(panel->IsPanelEnabled());
    kqnet_testing::ClearCalls();
    panel->OnUserPage();
    const QString password = RuledPassword(20);
    panel->UserPage()->NewPasswordEdit()->setText(password);
    panel->UserPage()->ConfirmPasswordEdit()->setText(password);
    panel->SetButton()->click();
    // Lets the label's new text take its layout before sizes are measured.
    QCoreApplication::processEvents();
    // Compared with the loaded text itself, because the shipped texts are installed.
    QCOMPARE(panel->InfoLabel()->text(), KQAppSetting::GetText(270));
    QVERIFY(kqnet_testing::Calls().empty());
    // The page kept its width: the text did not push it past the window.
    QCOMPARE(frame.width(), kPageWidth);
    // A minimum width hint above 1004 would mean the text forces the window wider; the message
    // shows the hint.
    QVERIFY2(frame.minimumSizeHint().width() <= kPageWidth,
             qPrintable(QString::number(frame.minimumSizeHint().width())));
    // Faults from the label fit check, the shot's read-back and the readability check are gathered
    // and fail together.
    QStringList faults = kq_test::LabelFitFaults(panel->InfoLabel(), &frame);
    // What a person sees: the label's place in the shot holds readable text.
    const QImage shot = kq_test::ReadBackShot(
        kq_test::SaveWidgetShot(&frame,
                                QStringLiteral("panel-login-edit-refusal-%1").arg(language)),
        &faults);
    // Only a shot that was read back is inspected.
    if (!shot.isNull()) {
        const QRect label(panel->InfoLabel()->mapTo(&frame, QPoint(0, 0)),
                          panel->InfoLabel()->size());
        faults += kq_test::CheckReadableTextIn(shot, label, QStringLiteral("the refusal"));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    panel->SetDevice(nullptr);
    session.Logout();
}

// ---- defaults ----

void PanelPagesTest::defaultsBoxes_data()
{
    // A row gives the edition and protocol; the SDK device's reset kind and analysis ability; the
    // groups the HTTP reset range offers; the boxes expected visible; the number of the display
    // box's text; and the shown boxes expected unticked.
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<char>("resetKind");
    QTest::addColumn<bool>("analysis");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("displayText");
    // Shown but unticked: the steps that hide a box untick it even when the offer shows it again.
    QTest::addColumn<QStringList>("cleared");
    const QStringList sdk;  // the old road offers by its device information
    const QStringList base{"m_pChkDisplay", "m_pChkRecord", "m_pChkNetWork", "m_pChkDevice",
                           "m_pChkSystem"};
    // Reset kind '0' without analysis shows the base boxes plus advanced, with display text 69.
    QTest::newRow("SDK kind 3") << 0 << 1 << '0' << false << sdk
                                << base + QStringList{"m_pChkAdvanced"} << 69 << QStringList();
    // The analysis ability adds the intelligent box.
    QTest::newRow("SDK kind 3 with analysis")
        << 0 << 1 << '0' << true << sdk << base + QStringList{"m_pChkAdvanced", "m_pChkIntel"} << 69
        << QStringList();
    // Kind '2' hides advanced and intelligent even with analysis, and the display text becomes 34.
    QTest::newRow("SDK kind 50 ('2')")
        << 0 << 1 << '2' << true << sdk << base << 34 << QStringList();
    QTest::newRow("SDK kind 50 ('4') on edition 12")
        << 12 << 1 << '4' << false << sdk << base + QStringList{"m_pChkAdvanced"} << 34
        << QStringList();
    // On edition 38, kind '2' shows advanced and intelligent without analysis.
    QTest::newRow("SDK kind 50 on edition 38")
        << 38 << 1 << '2' << false << sdk << base + QStringList{"m_pChkAdvanced", "m_pChkIntel"}
        << 34 << QStringList();
    // Edition 45 leaves out intelligent despite the analysis ability.
    QTest::newRow("SDK kind 3 on edition 45")
        << 45 << 1 << '0' << true << sdk << base + QStringList{"m_pChkAdvanced"} << 69
        << QStringList();
    const QStringList everything{"channel", "record",  "event",
                                 "ai",      "network", "except_network_param",
                                 "device",  "system",  "alarm"};
    // With every group offered all eight boxes show, but intelligent and alarm are unticked.
    QTest::newRow("HTTP all offered")
        << 0 << 0 << '0' << false << everything
        << base + QStringList{"m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm"} << 69
        << QStringList{"m_pChkIntel", "m_pChkAlarm"};
    QTest::newRow("HTTP ai on edition 45")
        << 45 << 0 << '0' << false << QStringList{"ai", "network"}
        << QStringList{"m_pChkIntel", "m_pChkNetWork"} << 69 << QStringList{"m_pChkIntel"};
    // The network box shows although network is not among the offered groups.
    QTest::newRow("HTTP no alarm on edition 43")
        << 43 << 0 << '0' << false << QStringList{"channel", "record", "device", "system"}
        << QStringList{"m_pChkDisplay", "m_pChkRecord", "m_pChkNetWork", "m_pChkDevice",
                       "m_pChkSystem"}
        << 69 << QStringList();
}

void PanelPagesTest::defaultsBoxes()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(char, resetKind);
    QFETCH(bool, analysis);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, shown);
    QFETCH(int, displayText);
    QFETCH(QStringList, cleared);
    QVERIFY(UseEdition(edition, protocol));
    if (protocol == 0) {
        Json::Value range;
        range["result"] = "success";
        // data is an empty object, so a row offering nothing still sends an object.
        range["data"] = Json::Value(Json::objectValue);
        for (const QString& group : offered) {
            range["data"][group.toStdString()]["type"] = "bool";
        }
        QVERIFY(m_sim.SetReply("cam", kResetRangePath, range));
        StartPanel();
        m_session->Login(QString::fromLatin1(kDeviceIp), 80, QStringLiteral("admin"),
                         QString::fromLatin1(kPassword));
    } else {
        kqnet_testing::SimDevice device = KQNetDevice();
        device.info.chResetKind = resetKind;
        device.info.dwAbility = analysis ? 8u : 0u;
        kqnet_testing::AddDevice(device);
        StartPanel();
        m_session->Login(QString::fromLatin1(kKQNetIp), 9000, QStringLiteral("admin"),
                         QString::fromLatin1(kKQNetPassword));
    }
    QVERIFY(WaitLoggedIn(*m_session));
    Default* page = m_panel->DefaultPage();
    // Every box ticked before the login result: hidden ones lose their tick.
    const QList<QCheckBox*> boxes = {page->m_pChkDisplay, page->m_pChkRecord, page->m_pChkAdvanced,
                                     page->m_pChkIntel,   page->m_pChkAlarm,  page->m_pChkNetWork,
                                     page->m_pChkDevice,  page->m_pChkSystem};
    for (QCheckBox* box : boxes) {
        box->setChecked(true);
    }
    m_panel->OnLoginResult();
    QStringList visible;
    QStringList ticked;
    for (QCheckBox* box : boxes) {
        if (!box->isHidden()) {
            visible << box->objectName();
        }
        if (box->isChecked()) {
            ticked << box->objectName();
        }
    }
    // The expected ticks are the shown boxes less the cleared ones. For "HTTP all offered" that is
    // six of the eight, all but intelligent and alarm.
    QStringList expectedTicked = shown;
    for (const QString& name : cleared) {
        expectedTicked.removeAll(name);
    }
    // Sorted, because the order of boxes and the order of the row lists differ.
    visible.sort();
    ticked.sort();
    shown.sort();
    expectedTicked.sort();
    QCOMPARE(visible, shown);
    QCOMPARE(ticked, expectedTicked);
    QCOMPARE(page->m_pChkDisplay->text(), NumberedText(displayText));
    // The all box stays hidden on these editions; allBoxOnEdition34 shows it.
    QVERIFY(page->m_pChkAll->isHidden());
}

void PanelPagesTest::resetBodies_data()
{
    // Each row gives the offered groups, the boxes to tick, which network radio to set and the
    // group members the body must carry, in order.
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<bool>("wholeNetwork");
    QTest::addColumn<QString>("groups");
    const QStringList everything{"channel", "record",  "event",
                                 "ai",      "network", "except_network_param",
                                 "device",  "system",  "alarm"};
    // The display box maps to channel, the network box to network and the system box to system.
    // The partial network radio also makes except_network_param true.
    QTest::newRow("all offered, some ticked")
        << everything << QStringList{"m_pChkDisplay", "m_pChkNetWork", "m_pChkSystem"} << false
        << S(R"("channel":true,"record":false,"event":false,"alarm":false,"ai":false,)"
             R"("network":true,"except_network_param":true,"device":false,"system":true)");
    // With the whole-network radio, network is true and except_network_param false.
    QTest::newRow("whole network")
        << everything << QStringList{"m_pChkNetWork"} << true
        << S(R"("channel":false,"record":false,"event":false,"alarm":false,"ai":false,)"
             R"("network":true,"except_network_param":false,"device":false,"system":false)");
    // With only record and network offered, the body carries just those two, and the ticked device
    // box stays out.
    QTest::newRow("not offered is never sent")
        << QStringList{"record", "network"} << QStringList{"m_pChkRecord", "m_pChkDevice"} << false
        << S(R"("record":true,"network":false)");
}

void PanelPagesTest::resetBodies()
{
    QFETCH(QStringList, offered);
    QFETCH(QStringList, ticked);
    QFETCH(bool, wholeNetwork);
    QFETCH(QString, groups);
    QVERIFY(UseEdition(0, 0));
    Json::Value range;
    range["result"] = "success";
    for (const QString& group : offered) {
        range["data"][group.toStdString()]["type"] = "bool";
    }
    QVERIFY(m_sim.SetReply("cam", kResetRangePath, range));
    QVERIFY(LoginHttp(kDeviceIp));
    m_sim.ClearLog();
    m_panel->OnDefaultPage();
    Default* page = m_panel->DefaultPage();
    // A hidden box ticked anyway (as "all" does) still stays out of the request.
    for (const QString& name : ticked) {
        page->findChild<QCheckBox*>(name)->setChecked(true);
    }
    (wholeNetwork ? page->m_pChkNetWork_3 : page->m_pChkNetWork_2)->setChecked(true);
    // Before OnSet one network radio was set: _3 for the whole network, _2 otherwise.
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(77));
    // The range was asked at login, so only the key exchange and the reset go out.
    QCOMPARE(Paths(m_sim), (QStringList{kTransKeyPath, kResetSetPath}));
    const std::string body = BodyOf(m_sim, kResetSetPath);
    const Json::Value sent = Parse(body);
    const Json::Value& auth = sent["data"]["base_secondary_authentication"];
    // Compared as text. Here "version" comes first, unlike the user set body, and the members
    // follow a fixed order in which alarm and ai come after event.
    const QString expected =
        QStringLiteral(R"({"version":"1.0","data":{"base_secondary_authentication":)"
                       R"({"cipher":"%1","seq":%2},%3}})")
            .arg(QString::fromStdString(auth["cipher"].asString()))
            .arg(auth["seq"].asInt())
            .arg(groups);
    QCOMPARE(QString::fromStdString(body), expected);
    const Json::Value state = HttpState(m_sim, "cam");
    const Json::Value& lastBlock = state["auth_blocks"][state["auth_blocks"].size() - 1];
    QVERIFY(lastBlock["ok"].asBool());
    QCOMPARE(lastBlock["path"].asString(), std::string(kResetSetPath));
    const Json::Value& lastReset = state["resets"][state["resets"].size() - 1];
    QCOMPARE(lastReset["credentials"].asString(), std::string("block"));

    // A refusal is a failure.
    QVERIFY(m_sim.SetReply("cam", kResetSetPath, ResultReply("fail")));
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(78));
}

void PanelPagesTest::defaultsBlockBytes_data()
{
    // A row gives the edition; the reset kind; whether the device type's kind is 4, which shows
    // the network radios; whether network is ticked; which radio is chosen; whether advanced is
    // ticked; and the expected bytes 6 and 7 of the 24-byte block.
    QTest::addColumn<int>("edition");
    QTest::addColumn<char>("resetKind");
    QTest::addColumn<bool>("kind4");
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("radio");  // 2, 3 or 0 (left as it is)
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<int>("byte6");
    QTest::addColumn<int>("byte7");
    // The partial radio writes 2 in byte 6, and the whole-network radio in the next row writes 1.
    QTest::newRow("kind 4, all but the address")
        << 0 << '0' << true << true << 2 << false << 2 << 0;
    QTest::newRow("kind 4, whole network") << 0 << '0' << true << true << 3 << false << 1 << 0;
    QTest::newRow("kind 4, network not ticked")
        << 0 << '0' << true << false << 0 << false << 0 << 0;
    // Without radios, a ticked network writes 1 in byte 6.
    QTest::newRow("no radios, network ticked") << 0 << '0' << false << true << 0 << true << 1 << 0;
    QTest::newRow("no radios, network not ticked")
        << 0 << '0' << false << false << 0 << false << 0 << 0;
    // Reset kind '2' on edition 12 writes a ticked advanced box to byte 7 as well as byte 10.
    QTest::newRow("reset kind 50, advanced ticks byte 7")
        << 12 << '2' << false << false << 0 << true << 0 << 1;
    QTest::newRow("reset kind 50, advanced not ticked")
        << 12 << '4' << false << true << 0 << false << 1 << 0;
}

void PanelPagesTest::defaultsBlockBytes()
{
    QFETCH(int, edition);
    QFETCH(char, resetKind);
    QFETCH(bool, kind4);
    QFETCH(bool, network);
    QFETCH(int, radio);
    QFETCH(bool, advanced);
    QFETCH(int, byte6);
    QFETCH(int, byte7);
    QVERIFY(UseEdition(edition, 1));
    kqnet_testing::SimDevice device = KQNetDevice();
    device.info.chResetKind = resetKind;
    // kind4 rows put 4 from bit 40 upward, with low bits set as well; the other rows put 2.
    device.info.ullDeviceType = kind4 ? (uint64_t(4) << 40) | 0x123 : (uint64_t(2) << 40);
    QVERIFY(LoginKQNet(device));
    kqnet_testing::ClearCalls();
    m_panel->OnDefaultPage();
    Default* page = m_panel->DefaultPage();
    page->m_pChkRecord->setChecked(true);
    page->m_pChkSystem->setChecked(true);
    page->m_pChkAdvanced->setChecked(advanced);
    page->m_pChkNetWork->setChecked(network);
    // setChecked does not emit clicked, so the slot that shows or hides the radios is called by
    // hand.
    page->on_m_pChkNetWork_clicked(network);
    QCOMPARE(!page->m_pChkNetWork_2->isHidden(), kind4 && network);
    if (radio == 2) {
        page->m_pChkNetWork_2->setChecked(true);
    } else if (radio == 3) {
        page->m_pChkNetWork_3->setChecked(true);
    }
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(77));
    const auto sets = kqnet_testing::CallsTo("KQNetSetParam");
    QCOMPARE(sets.size(), std::size_t{1});
    KQNetSetRecord set{};
    QVERIFY(sets[0].As(set));
    QCOMPARE(set.nType, 521);
    // The defaults go as a block, never as records.
    QVERIFY(set.pRecords == nullptr);
    // Byte 0 holds the length 24; record (5) and system (9) are always ticked here, 6 and 7 come
    // from the row, and 10 is advanced. The whole-network row gives {24,0,0,0,0,1,1,0,0,1,0,...}.
    kqnet_testing::Bytes expected(24, 0);
    expected[0] = 24;
    expected[5] = 1;  // record
    expected[6] = uint8_t(byte6);
    expected[7] = uint8_t(byte7);
    expected[9] = 1;  // system
    expected[10] = advanced ? 1 : 0;
    QCOMPARE(sets[0].data.at("block"), expected);

    // The stand-in's refusal is a failure.
    kqnet_testing::SetResult("KQNetSetParam", 0);
    m_panel->OnSet();
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(78));
}

void PanelPagesTest::allBoxOnEdition34()
{
    QVERIFY(UseEdition(34, 1));
    QVERIFY(LoginKQNet(KQNetDevice()));
    kqnet_testing::ClearCalls();
    m_panel->OnDefaultPage();
    Default* page = m_panel->DefaultPage();
    // On edition 34 the all box shows; the other editions tested hide it.
    QVERIFY(!page->m_pChkAll->isHidden());
    QCOMPARE(page->m_pChkAll->text(), NumberedText(219));
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
        box->setChecked(false);
    }
    // "All" alone passes the check.
    page->m_pChkAll->setChecked(true);
    // Validate gives 79 with only the all box ticked and 82 with nothing ticked, as the end of
    // this case checks.
    QCOMPARE(page->Validate(), 79);
    // Its click ticks every group, hidden or not, and the whole network.
    page->m_pChkAll->setChecked(false);
    page->m_pChkAll->click();
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
        QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    }
    QVERIFY(page->m_pChkNetWork_3->isChecked());
    m_panel->OnSet();
    const auto sets = kqnet_testing::CallsTo("KQNetSetParam");
    QCOMPARE(sets.size(), std::size_t{1});
    const kqnet_testing::Bytes& block = sets[0].data.at("block");
    // Hidden intelligent and alarm boxes go into the block as ticked.
    QCOMPARE(kqnet_testing::Bytes(block.begin() + 4, block.begin() + 12),
             (kqnet_testing::Bytes{1, 1, 1, 1, 1, 1, 1, 1}));
    // A second click unticks it again, and every box with it.
    page->m_pChkAll->click();
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    }
    QCOMPARE(page->Validate(), 82);
}

void PanelPagesTest::actionsRefusedWhileTheDeviceIsBusy_data()
{
    QTest::addColumn<int>("page");  // 0 reboot, 1 password, 2 defaults
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("rangeSearch");  // listed by the address-range search, not the LAN one
    // The failure texts are 76 for the reboot and 78 for the others, each followed by ": " and
    // text 306.
    QTest::newRow("reboot") << 0 << 76 << false;
    QTest::newRow("password") << 1 << 78 << false;
    QTest::newRow("defaults") << 2 << 78 << false;
    QTest::newRow("reboot, range search") << 0 << 76 << true;
    QTest::newRow("defaults, range search") << 2 << 78 << true;
}

// One operation per device: while another operation holds a listed device at the panel's
// address, each panel action shows its failure with the busy text and sends nothing; once the
// device is free the action runs, and it gives the address back when it has returned.
void PanelPagesTest::actionsRefusedWhileTheDeviceIsBusy()
{
    QFETCH(int, page);
    QFETCH(int, failure);
    QFETCH(bool, rangeSearch);
    QVERIFY(UseEdition(0, 0));
    QVERIFY(LoginHttp(kDeviceIp));
    // The search listed the device; a batch operation holds it.
    DeviceInfo* listed = new DeviceInfo;
    // A search record for kDeviceIp, so the listed device's address matches the panel's session.
    const SearchDevRsp record = kq_test::RecordBuilder(kDeviceIp).Mac("02:00:00:00:00:41");
    listed->SetSearchInfo(&record, false);
    if (rangeSearch) {
        DeviceInfoMng::Instance()->SetExtranetDevices({listed});
    } else {
        DeviceInfoMng::Instance()->SetLanDevices({listed});
    }
    // Give later takes back this nonzero hold id.
    const uint64_t hold = DeviceHolds::Take(listed, OpUpgrade);
    QVERIFY(hold != 0);

    const QString password = QStringLiteral("N3w-pass-1");
    // Every page is primed, with a ticked system box and a matching password pair, so whichever
    // page is shown has an action that would send.
    m_panel->OnDefaultPage();
    m_panel->DefaultPage()->m_pChkSystem->setChecked(true);
    m_panel->OnUserPage();
    m_panel->UserPage()->NewPasswordEdit()->setText(password);
    m_panel->UserPage()->ConfirmPasswordEdit()->setText(password);
    // Pages are switched by the row's index, as in pageButtonsSwitchPages.
    const std::function<void()> show[] = {[&] { m_panel->OnRebootPage(); },
                                          [&] { m_panel->OnUserPage(); },
                                          [&] { m_panel->OnDefaultPage(); }};
    show[page]();
    m_sim.ClearLog();
    QSignalSpy sent(m_panel.get(), &DeviceConfig::SendNewPwd);
    // OnSet acts on whichever page is current, the reboot page included.
    m_panel->OnSet();
    // For the reboot row this expects NumberedText(76) + ": " + NumberedText(306).
    QCOMPARE(m_panel->InfoLabel()->text(), NumberedText(failure) + ": " + NumberedText(306));
    QVERIFY(Requests(m_sim).empty());
    QCOMPARE(sent.count(), 0);
    QCOMPARE(DeviceHolds::HolderOf(*listed), int(OpUpgrade));  // the holder's hold stands

    // The hold is given back, so the device is free for the panel's next try.
    DeviceHolds::Give(listed, hold);
    m_panel->OnSet();
    QVERIFY(!Requests(m_sim).empty());
    QVERIFY(m_panel->InfoLabel()->text() != NumberedText(failure) + ": " + NumberedText(306));
    // A holder of -1 means the action left no hold once it returned.
    QCOMPARE(DeviceHolds::HolderOf(*listed), -1);  // the panel gave the address back
}

// Generates main with a QApplication, since the cases create widgets.
QTEST_MAIN(PanelPagesTest)
#include "tst_PanelPages.moc"
