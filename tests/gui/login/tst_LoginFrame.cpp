// The login page against the network SDK's stand-in and simulated devices in the test's network
// namespace: its form per edition, the order of a Login click, the first-login query with its
// bounds against hosts that answer without end, by drops or never, and the first password it
// leads to, the login lock, the session's results in the panel, and what a new device, a
// language change or a protocol change do to the session.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DevicePipeline.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/login/FirstLoginAnswer.h"
#include "pages/login/InitPwdBox.h"
#include "pages/login/LoginFrame.h"
#include "pages/login/LoginFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/HostileHttpPeer.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ProxyTrap.h"
#include "tests/support/RecordBuilder.h"
#include "ui/BaseDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using kq_test::HostileHttpPeer;
using kq_test::ModalAnswer;
using kq_test::NumberedText;

namespace {

// Simulated devices on the namespace's loopback; their HTTP interface listens on port 80, where
// the first-login query goes.
const char kNewDevice[] = "127.0.0.21";       // waits for its first password
const char kSetUpDevice[] = "127.0.0.22";     // set up
const char kNoFlagDevice[] = "127.0.0.23";    // new, but its reply names no flag
const char kEndFlagDevice[] = "127.0.0.24";   // new, its reply ends before the value
const char kWordFlagDevice[] = "127.0.0.25";  // new, its flag is a word
const char kSlowDevice[] = "127.0.0.26";      // set up, answers a login only after a while
const char kNoHttpDevice[] = "127.0.0.30";    // the network SDK's stand-in only
// Set up, on an address the test gives the namespace's loopback interface: Qt sends nothing to
// a loopback address through a proxy, so only a device elsewhere shows whether it would.
const char kProxiedDevice[] = "198.18.7.22";
// A host of the test's own peers, answering the first-login question on port 80 as it is told.
const char kHostileHost[] = "127.0.0.41";

// The first-login answer of a device that waits for its first password, as devices send it.
const char kNewDeviceAnswer[] = "FirstLoginFlag=1\r\n";

// How long the slow device keeps a login waiting.
constexpr double kSlowLoginSeconds = 3.0;

Json::Value SimDevice(const char* id, const char* address, bool firstLogin, const char* reply)
{
    Json::Value device;
    device["id"] = id;
    device["address"] = address;
    device["http"]["first_login"] = firstLogin;
    device["http"]["first_login_reply"] = reply;
    return device;
}

Json::Value SimConfig()
{
    Json::Value config;
    config["protocols"].append("http");
    config["devices"].append(SimDevice("new", kNewDevice, true, "flag"));
    config["devices"].append(SimDevice("setup", kSetUpDevice, false, "flag"));
    config["devices"].append(SimDevice("noflag", kNoFlagDevice, true, "missing"));
    config["devices"].append(SimDevice("endflag", kEndFlagDevice, true, "end"));
    config["devices"].append(SimDevice("wordflag", kWordFlagDevice, true, "nondigit"));
    config["devices"].append(SimDevice("proxied", kProxiedDevice, false, "flag"));
    Json::Value slow = SimDevice("slow", kSlowDevice, false, "flag");
    slow["faults"]["http_delay"] = kSlowLoginSeconds;
    slow["faults"]["http_paths"].append("/API/Web/Login");
    config["devices"].append(slow);
    return config;
}

// The first-login queries the simulated devices received, by device id.
QStringList ProbedDevices(kq_test::DeviceSimulator& sim)
{
    QStringList devices;
    for (const Json::Value& entry : sim.LogOf("http")) {
        if (entry["target"].asString() == "/new-cgi-bin/mediaport.cgi" &&
            entry["method"].asString() == "GET") {
            devices << QString::fromStdString(entry["device"].asString());
        }
    }
    return devices;
}

std::unique_ptr<DeviceInfo> MakeDevice(const char* address, int mediaPort, int webPort)
{
    auto device = std::make_unique<DeviceInfo>();
    const SearchDevRsp record =
        kq_test::RecordBuilder(address).MediaPort(mediaPort).WebPort(webPort);
    device->SetSearchInfo(&record, false);
    return device;
}

// A shown login page on one device, its fields filled as a double click on the device's row
// fills them, with the user name and the password typed in (none when `password` is null).
struct PageOnDevice
{
    explicit PageOnDevice(const char* address, const char* password = nullptr, int webPort = 80)
    {
        frame.show();
        device = MakeDevice(address, 9000, webPort);
        frame.SetDevice(device.get());
        if (password != nullptr) {
            frame.SetUserPassword("admin", password);
        }
    }

    // Clicks Login; true once the session is logged in.
    bool LogIn()
    {
        QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
        return QTest::qWaitFor(
            [this] { return frame.Session().State() == int(KQDevice::StateLoggedIn); });
    }

    LoginFrame frame{nullptr};
    std::unique_ptr<DeviceInfo> device;
};

// What is wrong with the panel as the user sees it: its actions (every widget of it but the
// information label) should be enabled or not, and the label is drawn enabled either way, as it
// tells why the actions are not.
QStringList PanelFaults(const DeviceConfig* panel, bool actionsEnabled)
{
    QStringList faults;
    const QLabel* info = panel->InfoLabel();
    if (!info->isEnabled() || info->palette().currentColorGroup() == QPalette::Disabled) {
        faults << QStringLiteral("the information label is drawn disabled");
    }
    if (panel->IsPanelEnabled() != actionsEnabled) {
        faults << QStringLiteral("the panel says its actions are %1")
                      .arg(actionsEnabled ? "disabled" : "enabled");
    }
    for (const QWidget* child :
         panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != info && child->isEnabled() != actionsEnabled) {
            faults << QStringLiteral("%1 \"%2\" is %3")
                          .arg(QLatin1String(child->metaObject()->className()), child->objectName(),
                               child->isEnabled() ? "enabled" : "disabled");
        }
    }
    return faults;
}

void AddKQNetDevice(const char* address, bool firstLogin)
{
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(address, "secret");
    device.search.byIsFirstLogin = firstLogin ? 1 : 0;
    kqnet_testing::AddDevice(device);
}

// Delivers the session's state to the page as the session does after an SDK answer.
void ReportState(LoginFrame& frame, int state)
{
    frame.Session().SetState(state);
    QCoreApplication::postEvent(&frame, new QConnectEvent(state));
    QCoreApplication::processEvents();
}

// Lets the lock timer expire now.
void FireLockTimer(LoginFrame& frame)
{
    QVERIFY(QMetaObject::invokeMethod(frame.LockTimer(), "timeout", Qt::DirectConnection));
}

}  // namespace

class LoginFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formByEdition_data();
    void formByEdition();
    void loginClickLogsInThenProbesThenClearsPasswords();
    void newDeviceGetsItsFirstPassword();
    void cancelledFirstPasswordSetsNothing();
    void savePasswordOperationIsStoppedBeforeTheNextAndWithThePage();
    void probeReadsAsSetUp_data();
    void probeReadsAsSetUp();
    void invalidAddressSendsNoProbe();
    void probeTakesNoProxy_data();
    void probeTakesNoProxy();
    void hostileAnswerEndsAtTheQuestionsBounds_data();
    void hostileAnswerEndsAtTheQuestionsBounds();
    void answerPastTheSizeLimitReadsAsSetUp();
    void loginWaitsForProbeOnEdition38();
    void saveStatusCallback_data();
    void saveStatusCallback();
    void forcedCloseLocksLoginUntilTimerFires();
    void loginResultTextByState_data();
    void loginResultTextByState();
    void loginThatCannotStartShowsTheFailure_data();
    void loginThatCannotStartShowsTheFailure();
    void setDeviceKeepsOrEndsSession();
    void newLoginWithdrawsThePanelUntilItEnds_data();
    void newLoginWithdrawsThePanelUntilItEnds();
    void unansweredLoginEndsAtTheDeadline_data();
    void unansweredLoginEndsAtTheDeadline();
    void languageAndProtocolChanges();
    void newPasswordFromPanelLogsInAgain();
    void showingOtherFieldsResetsTheInfoLabel();

private:
    bool UseEdition(int edition, int protocol);

    kq_test::DeviceSimulator m_sim;
    std::unique_ptr<kq_test::EditionSettings> m_settings;
};

bool LoginFrameTest::UseEdition(int edition, int protocol)
{
    m_settings.reset();
    m_settings = std::make_unique<kq_test::EditionSettings>(edition);
    if (!m_settings->IsValid()) {
        return false;
    }
    KQAppSetting* settings = KQAppSetting::Instance();
    const int index = settings->ProtocolList().indexOf(protocol);
    if (index < 0) {
        return false;
    }
    settings->ChangeProtocol(index);
    QCoreApplication::processEvents();
    return settings->DeviceProtocol() == protocol;
}

void LoginFrameTest::initTestCase()
{
    QVERIFY2(kq_test::InOwnNetNamespace(), "needs a network namespace of its own");
    const std::string addAddress =
        std::string("ip addr add ") + kProxiedDevice + "/32 dev lo >/dev/null 2>&1";
    QVERIFY2(std::system(addAddress.c_str()) == 0, "needs root in the namespace");
    QVERIFY2(m_sim.Start(SimConfig()), m_sim.Error().c_str());
}

void LoginFrameTest::init()
{
    kqnet_testing::Reset();
    m_sim.ClearLog();
    // As at program start.
    LoginFrame::SetLoginBlocked(true);
}

void LoginFrameTest::cleanup()
{
    kqnet_testing::SetCallObserver(nullptr);
}

void LoginFrameTest::formByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("portText");
    QTest::addColumn<bool>("portShown");
    QTest::addColumn<QString>("userText");
    QTest::addColumn<bool>("bold");

    QTest::newRow("0 on the HTTP road") << 0 << 0 << 42 << true << NumberedText(12) << false;
    QTest::newRow("0 on the SDK road") << 0 << 1 << 33 << true << NumberedText(12) << false;
    QTest::newRow("31 hides the port") << 31 << 1 << 33 << false << NumberedText(12) << false;
    QTest::newRow("40 bold with User Name")
        << 40 << 1 << 33 << true << QStringLiteral("User Name") << true;
    QTest::newRow("43 always the HTTP road") << 43 << 0 << 42 << true << NumberedText(12) << false;
}

void LoginFrameTest::formByEdition()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, portText);
    QFETCH(bool, portShown);
    QFETCH(QString, userText);
    QFETCH(bool, bold);
    QVERIFY(UseEdition(edition, protocol));

    LoginFrame frame(nullptr);
    frame.show();
    QCOMPARE(frame.objectName(), QStringLiteral("LoginFrame"));
    QCOMPARE(frame.frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame.frameShadow(), QFrame::Raised);
    for (const char* name : {"line", "line_2"}) {
        auto* line = frame.findChild<QFrame*>(name);
        QVERIFY2(line != nullptr, name);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    QVERIFY(qobject_cast<DeviceConfig*>(frame.findChild<QWidget*>("widget")) != nullptr);

    struct Label
    {
        const char* name;
        QString text;
        bool shown;
    };
    const Label labels[] = {
        {"m_pLabIP", NumberedText(32), true},
        {"m_pLabPort", NumberedText(portText), portShown},
        {"m_pLabUser", userText, true},
        {"m_pLabPwd", NumberedText(13), true},
    };
    for (const Label& expected : labels) {
        auto* label = frame.findChild<QLabel*>(expected.name);
        QVERIFY2(label != nullptr, expected.name);
        QCOMPARE(label->text(), expected.text);
        QCOMPARE(label->isVisible(), expected.shown);
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(label->styleSheet().contains("bold"), bold);
    }
    for (const char* name : {"m_pEdtIP", "m_pEdtPort", "m_pEdtUsr", "m_pEdtPwd"}) {
        auto* edit = frame.findChild<QLineEdit*>(name);
        QVERIFY2(edit != nullptr, name);
        QCOMPARE(edit->size(), QSize(100, 25));
        QCOMPARE(edit->isVisible(), std::strcmp(name, "m_pEdtPort") != 0 || portShown);
        QCOMPARE(edit->echoMode(),
                 std::strcmp(name, "m_pEdtPwd") == 0 ? QLineEdit::Password : QLineEdit::Normal);
    }
    auto* login = frame.findChild<QPushButton*>("m_pBtnLogin");
    QVERIFY(login != nullptr);
    QCOMPARE(login->text(), NumberedText(84));
    QVERIFY(login->width() >= 80 && login->height() >= 25);
    QCOMPARE(login->styleSheet().contains("bold"), bold);
    // One row: the fields and the button share the address field's line.
    QCOMPARE(login->geometry().center().y(), frame.Form()->m_pEdtIP->geometry().center().y());
}

void LoginFrameTest::loginClickLogsInThenProbesThenClearsPasswords()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kSetUpDevice, false);
    PageOnDevice page(kSetUpDevice, "secret");
    LoginFrame& frame = page.frame;
    User* userPage = frame.Panel()->UserPage();
    userPage->NewPasswordEdit()->setText("typed-new");
    userPage->ConfirmPasswordEdit()->setText("typed-new");

    QStringList order;
    kqnet_testing::SetCallObserver([&order](const kqnet_testing::CallRecord& call) {
        if (call.function == "KQNetConnectionStartEx") {
            order << "login";
        }
    });
    // The query's reply object is made as a child of the page's network manager.
    class ChildWatch : public QObject
    {
    public:
        explicit ChildWatch(QStringList* order) : m_order(order) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded && !m_order->contains("probe")) {
                *m_order << "probe";
            }
            return false;
        }
        QStringList* m_order;
    } watch(&order);
    frame.ProbeManager()->installEventFilter(&watch);
    connect(userPage->NewPasswordEdit(), &QLineEdit::textChanged, this,
            [&order](const QString& text) {
                if (text.isEmpty()) {
                    order << "clear";
                }
            });

    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    kqnet_testing::SetCallObserver(nullptr);
    QCOMPARE(order, QStringList({"login", "probe", "clear"}));
    QVERIFY(userPage->ConfirmPasswordEdit()->text().isEmpty());

    const auto starts = kqnet_testing::CallsTo("KQNetConnectionStartEx");
    QCOMPARE(starts.size(), std::size_t{1});
    QCOMPARE(starts[0].Text("address"), std::string(kSetUpDevice));
    // The panel and its pages work on the page's session.
    QCOMPARE(frame.Panel()->Device(), &frame.Session());
    QCOMPARE(userPage->Device(), &frame.Session());
    QCOMPARE(frame.Session().Receiver(), static_cast<QObject*>(&frame));
    // The login's answer reaches the panel; the query reached the device.
    QTRY_COMPARE(frame.Session().State(), int(KQDevice::StateLoggedIn));
    QTRY_COMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(15));
    QVERIFY(frame.Panel()->IsPanelEnabled());
    QTRY_COMPARE(ProbedDevices(m_sim), QStringList({"setup"}));
}

void LoginFrameTest::newDeviceGetsItsFirstPassword()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNewDevice, true);
    PageOnDevice page(kNewDevice, "old");
    LoginFrame& frame = page.frame;
    LoginFrame::SetLoginBlocked(false);

    const QString password = QStringLiteral("Fr\u00e4sh-1st");
    QString title;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = modal->findChild<InitPwdBox*>();
        auto* dialog = qobject_cast<BaseDialog*>(modal);
        if (box == nullptr || dialog == nullptr) {
            return;
        }
        title = dialog->Title();
        box->PasswordEdit()->setText(password);
        box->ConfirmEdit()->setText(password);
        QTest::mouseClick(box->OkButton(), Qt::LeftButton);
    });
    emit frame.IsLoginFrame();
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(title, NumberedText(154));
    QTRY_COMPARE(kqnet_testing::CallsTo("KQNetStartSavePasword").size(), std::size_t{1});

    const kqnet_testing::CallRecord start = kqnet_testing::CallsTo("KQNetStartSavePasword")[0];
    QCOMPARE(start.Text("address"), std::string(kNewDevice));
    QCOMPARE(start.args, std::vector<intptr_t>({9000}));
    const kqnet_testing::Bytes& bytes = start.data.at("passwordBlock");
    KQNetPasswordBlock block{};
    QCOMPARE(bytes.size(), sizeof block);
    std::memcpy(&block, bytes.data(), sizeof block);
    const QByteArray utf8 = password.toUtf8();
    QCOMPARE(block.nLength, int32_t(sizeof block));
    QCOMPARE(QByteArray(block.szPassword, int(strnlen(block.szPassword, sizeof block.szPassword))),
             utf8);
    KQNetSavePasswordRecord record{};
    QVERIFY(start.As(record));
    QCOMPARE(record.pUser, static_cast<void*>(&frame));

    QCOMPARE(frame.Session().State(), int(KQDevice::StateSettingFirstPassword));
    QCOMPARE(frame.Form()->m_pEdtPwd->text(), password);
    QVERIFY(!LoginFrame::IsLoginBlocked());
    QVERIFY(frame.SavePasswordHandle() != nullptr);
    // The stand-in reports the operation done: the panel shows the first-password state.
    QTRY_COMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(156));
    QVERIFY(!frame.Panel()->IsPanelEnabled());
    QCOMPARE(kqnet_testing::FindDevice(kNewDevice)->password, utf8.toStdString());
}

void LoginFrameTest::cancelledFirstPasswordSetsNothing()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNewDevice, true);
    PageOnDevice page(kNewDevice, "old");
    LoginFrame& frame = page.frame;
    LoginFrame::SetLoginBlocked(false);

    // Closed by the title bar; OK on an empty password; OK on a password with a pasted line end
    // (refused, as no login could type it), then closed: none sets anything.
    enum Way { Close, OkOnEmpty, OkOnLineEnd };
    for (const Way way : {Close, OkOnEmpty, OkOnLineEnd}) {
        QString refusal;
        ModalAnswer answer([way, &refusal](QWidget* modal) {
            auto* box = modal->findChild<InitPwdBox*>();
            if (way == OkOnEmpty && box != nullptr) {
                QTest::mouseClick(box->OkButton(), Qt::LeftButton);
                return;
            }
            const QString typed =
                way == OkOnLineEnd ? QStringLiteral("Abcdefgh765432\n") : QStringLiteral("typed");
            box->PasswordEdit()->setText(typed);
            box->ConfirmEdit()->setText(typed);
            if (way == OkOnLineEnd) {
                QTest::mouseClick(box->OkButton(), Qt::LeftButton);
                if (box->MessageLabel()->isVisible()) {
                    refusal = box->MessageLabel()->text();
                }
            }
            if (modal->isVisible()) {
                kq_test::ClickChild(modal, "closebutton");
            }
        });
        emit frame.IsLoginFrame();
        QTRY_VERIFY(answer.Answered());
        QCOMPARE(refusal, way == OkOnLineEnd ? NumberedText(257) : QString());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCoreApplication::processEvents();
        QVERIFY(LoginFrame::IsLoginBlocked());
        QCOMPARE(frame.Form()->m_pEdtPwd->text(), QStringLiteral("old"));
        QVERIFY(kqnet_testing::CallsTo("KQNetStartSavePasword").empty());
        QCOMPARE(frame.Session().State(), int(KQDevice::StateClosed));
    }
}

void LoginFrameTest::savePasswordOperationIsStoppedBeforeTheNextAndWithThePage()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNewDevice, true);
    // The operations' reports wait: the page goes while its last operation still owes one.
    kqnet_testing::HoldConnectCallbacks();
    auto frame = std::make_unique<LoginFrame>(nullptr);
    frame->show();
    const auto device = MakeDevice(kNewDevice, 9000, 80);
    frame->SetDevice(device.get());
    LoginFrame::SetLoginBlocked(false);

    std::vector<intptr_t> handles;
    for (const char* password : {"first-try", "second-try"}) {
        ModalAnswer answer([password](QWidget* modal) {
            auto* box = modal->findChild<InitPwdBox*>();
            box->PasswordEdit()->setText(password);
            box->ConfirmEdit()->setText(password);
            QTest::mouseClick(box->OkButton(), Qt::LeftButton);
        });
        emit frame->IsLoginFrame();
        QTRY_COMPARE(kqnet_testing::CallsTo("KQNetStartSavePasword").size(), handles.size() + 1);
        QVERIFY(answer.Answered());
        handles.push_back(kqnet_testing::CallsTo("KQNetStartSavePasword").back().result);
        QVERIFY(handles.back() != 0);
    }
    // The second start stopped the first operation before it began.
    auto stops = kqnet_testing::CallsTo("KQNetStopSavePasword");
    QCOMPARE(stops.size(), std::size_t{1});
    QCOMPARE(stops[0].args, std::vector<intptr_t>({handles[0]}));
    QVERIFY(stops[0].sequence < kqnet_testing::CallsTo("KQNetStartSavePasword")[1].sequence);

    // The page goes: its operation is stopped and never reports to it.
    frame.reset();
    stops = kqnet_testing::CallsTo("KQNetStopSavePasword");
    QCOMPARE(stops.size(), std::size_t{2});
    QCOMPARE(stops[1].args, std::vector<intptr_t>({handles[1]}));
    QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 0);
    QCOMPARE(kqnet_testing::OpenHandleCount(), 0);
    QCoreApplication::processEvents();
}

void LoginFrameTest::probeReadsAsSetUp_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("deviceId");
    QTest::newRow("flag 0") << kSetUpDevice << "setup";
    QTest::newRow("flag missing") << kNoFlagDevice << "noflag";
    QTest::newRow("body ends before the value") << kEndFlagDevice << "endflag";
    QTest::newRow("value not a digit") << kWordFlagDevice << "wordflag";
}

void LoginFrameTest::probeReadsAsSetUp()
{
    QFETCH(QString, address);
    QFETCH(QString, deviceId);
    QVERIFY(UseEdition(0, 1));
    PageOnDevice page(address.toLatin1().constData(), "pw");
    LoginFrame& frame = page.frame;

    ModalAnswer answer([](QWidget* modal) { kq_test::ClickChild(modal, "closebutton"); });
    emit frame.IsLoginFrame();
    QTRY_VERIFY(!LoginFrame::IsLoginBlocked());
    QCOMPARE(ProbedDevices(m_sim), QStringList({deviceId}));
    QVERIFY(!answer.Answered());
    QVERIFY(kqnet_testing::CallsTo("KQNetStartSavePasword").empty());
}

void LoginFrameTest::invalidAddressSendsNoProbe()
{
    QVERIFY(UseEdition(0, 1));
    LoginFrame frame(nullptr);
    frame.Form()->m_pEdtPort->setText("9000");
    for (const char* address : {"127.0.0.022", "127.0.0.22:80", "localhost", "127.0.0.22/x"}) {
        frame.Form()->m_pEdtIP->setText(address);
        emit frame.IsLoginFrame();
    }
    // An empty port sends nothing either.
    frame.Form()->m_pEdtIP->setText(kNewDevice);
    frame.Form()->m_pEdtPort->clear();
    emit frame.IsLoginFrame();
    // A valid query last: once it is answered, every earlier one would have been sent.
    frame.Form()->m_pEdtIP->setText(kSetUpDevice);
    frame.Form()->m_pEdtPort->setText("9000");
    emit frame.IsLoginFrame();
    QTRY_VERIFY(!LoginFrame::IsLoginBlocked());
    QCOMPARE(ProbedDevices(m_sim), QStringList({"setup"}));
}

void LoginFrameTest::probeTakesNoProxy_data()
{
    QTest::addColumn<bool>("applicationProxy");
    QTest::newRow("Qt's application proxy") << true;
    QTest::newRow("the system's proxy, from the environment") << false;
}

// The first-login query goes straight to the device, whatever proxy Qt or the environment name.
void LoginFrameTest::probeTakesNoProxy()
{
    QFETCH(bool, applicationProxy);
    QVERIFY(UseEdition(0, 1));
    kq_test::ProxyTrap trap;
    QVERIFY(!trap.Url().empty());
    for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        trap.NameIn(variable);
    }
    const auto restore = qScopeGuard([] {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    });
    if (applicationProxy) {
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", quint16(trap.Port())));
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    PageOnDevice page(kProxiedDevice, "pw");
    emit page.frame.IsLoginFrame();
    QTRY_VERIFY(!LoginFrame::IsLoginBlocked());
    QCOMPARE(ProbedDevices(m_sim), QStringList({"proxied"}));
    QCOMPARE(trap.Connections(), 0);
}

void LoginFrameTest::hostileAnswerEndsAtTheQuestionsBounds_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<int>("totalMs");
    // A total longer than the test waits: only the size limit can end the question.
    QTest::newRow("a body without end") << int(HostileHttpPeer::Answer::Endless) << 0 << 600000;
    QTest::newRow("a byte a second") << int(HostileHttpPeer::Answer::Drip) << 1000 << 2000;
    // The flag is whole long before the total: what arrived of a cut answer is not read.
    QTest::newRow("a byte every 50 ms") << int(HostileHttpPeer::Answer::Drip) << 50 << 2000;
    QTest::newRow("no answer") << int(HostileHttpPeer::Answer::Silent) << 0 << 2000;
}

// The first-login question ends at its own bounds whatever the host sends or withholds: a new
// device's flag repeated without end is cut off at the size limit, a drip or silence at the
// total. A cut answer reads as a device set up: no first-password dialog, and the edition that
// holds a Login click back until the answer logs in to an honest device at once.
void LoginFrameTest::hostileAnswerEndsAtTheQuestionsBounds()
{
    QFETCH(int, answer);
    QFETCH(int, dripMs);
    QFETCH(int, totalMs);
    QVERIFY(UseEdition(38, 1));
    FirstLoginAnswer::SetDefaultTotal(std::chrono::milliseconds(totalMs));
    const auto restore = qScopeGuard([] { FirstLoginAnswer::ResetDefaultTotal(); });
    HostileHttpPeer peer(kHostileHost, 80, HostileHttpPeer::Answer(answer), kNewDeviceAnswer,
                         std::chrono::milliseconds(dripMs));
    QVERIFY(peer.IsListening());
    AddKQNetDevice(kSetUpDevice, false);
    PageOnDevice page(kHostileHost, "secret");
    LoginFrame& frame = page.frame;
    ModalAnswer dialog([](QWidget* modal) { kq_test::ClickChild(modal, "closebutton"); });

    emit frame.IsLoginFrame();
    QTRY_COMPARE(peer.Requests(), 1);
    // The page ends the question: the host never does.
    QTRY_COMPARE_WITH_TIMEOUT(peer.ClosedByClient(), 1, std::min(totalMs, 10000) + 5000);
    QTRY_VERIFY(!LoginFrame::IsLoginBlocked());
    QCoreApplication::processEvents();
    QVERIFY(!dialog.Answered());
    QVERIFY(kqnet_testing::CallsTo("KQNetStartSavePasword").empty());

    const auto honest = MakeDevice(kSetUpDevice, 9000, 80);
    frame.SetDevice(honest.get());
    QVERIFY(page.LogIn());
    QCOMPARE(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), std::size_t{1});
    QTRY_COMPARE(ProbedDevices(m_sim), QStringList({"setup"}));
    QCOMPARE(peer.Requests(), 1);
}

// An answer of the size limit is read whole; one byte more is cut off and nothing of it is read,
// though it starts with a new device's flag.
void LoginFrameTest::answerPastTheSizeLimitReadsAsSetUp()
{
    QVERIFY(UseEdition(0, 1));
    const std::string flag(kNewDeviceAnswer);
    const std::size_t limit = std::size_t(FirstLoginAnswer::kMaxBytes);
    const std::string atLimit = std::string(limit - flag.size(), ' ') + flag;
    const std::string pastLimit = flag + std::string(limit + 1 - 2 * flag.size(), ' ') + flag;
    for (const std::string& body : {atLimit, pastLimit}) {
        const bool whole = body.size() <= limit;
        LoginFrame::SetLoginBlocked(true);
        HostileHttpPeer peer(kHostileHost, 80, HostileHttpPeer::Answer::Fixed, body);
        QVERIFY(peer.IsListening());
        PageOnDevice page(kHostileHost, "pw");
        ModalAnswer dialog([](QWidget* modal) { kq_test::ClickChild(modal, "closebutton"); });
        emit page.frame.IsLoginFrame();
        QTRY_COMPARE(peer.ClosedByClient(), 1);
        if (whole) {
            QTRY_VERIFY(dialog.Answered());
            QVERIFY(LoginFrame::IsLoginBlocked());
        } else {
            QTRY_VERIFY(!LoginFrame::IsLoginBlocked());
            QCoreApplication::processEvents();
            QVERIFY(!dialog.Answered());
        }
    }
}

void LoginFrameTest::loginWaitsForProbeOnEdition38()
{
    QVERIFY(UseEdition(38, 1));
    AddKQNetDevice(kSetUpDevice, false);
    PageOnDevice page(kSetUpDevice, "secret");
    LoginFrame& frame = page.frame;

    // Before any query has answered, a click only queries.
    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    QVERIFY(kqnet_testing::CallsTo("KQNetConnectionStartEx").empty());
    QTRY_VERIFY(!LoginFrame::IsLoginBlocked());
    QCOMPARE(ProbedDevices(m_sim), QStringList({"setup"}));
    QVERIFY(kqnet_testing::CallsTo("KQNetConnectionStartEx").empty());

    // The query said the device is set up: the next click logs in.
    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    QCOMPARE(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), std::size_t{1});
    QTRY_COMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(15));

    // On the HTTP road the flag does not hold a click back: the wrapper's login is sent.
    QVERIFY(UseEdition(38, 0));
    LoginFrame::SetLoginBlocked(true);
    LoginFrame httpFrame(nullptr);
    httpFrame.Form()->m_pEdtIP->setText(kSetUpDevice);
    httpFrame.Form()->m_pEdtPort->setText("80");
    httpFrame.SetUserPassword("admin", "admin");
    QTest::mouseClick(httpFrame.Form()->m_pBtnLogin, Qt::LeftButton);
    QCOMPARE(httpFrame.Session().State(), int(KQDevice::StateLoginSent));
    QTRY_COMPARE(httpFrame.Session().State(), int(KQDevice::StateLoggedIn));
}

void LoginFrameTest::saveStatusCallback_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("2 refused") << 2 << true << true;
    QTest::newRow("101 done") << 101 << true << false;
    QTest::newRow("103") << 103 << true << false;
    QTest::newRow("109") << 109 << true << false;
    QTest::newRow("125") << 125 << true << false;
    QTest::newRow("3 ignored") << 3 << false << false;
    QTest::newRow("102 ignored") << 102 << false << false;
    QTest::newRow("110 ignored") << 110 << false << false;
    QTest::newRow("112 ignored") << 112 << false << false;
}

void LoginFrameTest::saveStatusCallback()
{
    QFETCH(int, code);
    QFETCH(bool, forwarded);
    QFETCH(bool, blocks);
    QVERIFY(UseEdition(0, 1));
    LoginFrame frame(nullptr);
    frame.Panel()->ResetInfoLabel();
    LoginFrame::SetLoginBlocked(false);

    // On an SDK thread, as the operation reports.
    std::thread sdk([&frame, code] { LoginFrame::OnSavePasswordStatus(code, &frame); });
    sdk.join();
    QCOMPARE(LoginFrame::IsLoginBlocked(), blocks);
    QCoreApplication::sendPostedEvents(&frame);
    // The panel reads the session's state (closed): text 16.
    QCOMPARE(frame.Panel()->InfoLabel()->text(), forwarded ? NumberedText(16) : QString());

    // Without a user value nothing is posted.
    frame.Panel()->ResetInfoLabel();
    std::thread orphan([code] { LoginFrame::OnSavePasswordStatus(code, nullptr); });
    orphan.join();
    QCoreApplication::sendPostedEvents(&frame);
    QCOMPARE(frame.Panel()->InfoLabel()->text(), QString());
}

void LoginFrameTest::forcedCloseLocksLoginUntilTimerFires()
{
    QVERIFY(UseEdition(0, 1));
    QVERIFY(m_settings->WriteLanguage("CHS.xml", kq_test::PrefixedLanguageXml("Z")));
    LoginFrame frame(nullptr);
    frame.show();
    QSignalSpy forced(frame.Panel(), &DeviceConfig::ForceCloseDevice);
    QPushButton* login = frame.Form()->m_pBtnLogin;

    ReportState(frame, 112);
    QCOMPARE(forced.count(), 1);
    QCOMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(189));
    QVERIFY(!login->isEnabled());
    QVERIFY(frame.LockTimer()->isActive());
    QCOMPARE(frame.LockTimer()->interval(), LoginFrame::kLoginLockMs);
    QCOMPARE(LoginFrame::kLoginLockMs, 30000);

    // A language change in between retranslates and keeps the lock.
    KQAppSetting::Instance()->ChangeLanguage(1);
    QTRY_COMPARE(login->text(), QStringLiteral("Z84"));
    QVERIFY(!login->isEnabled());
    QVERIFY(frame.LockTimer()->isActive());

    FireLockTimer(frame);
    QVERIFY(login->isEnabled());
    QVERIFY(!frame.LockTimer()->isActive());
    QCOMPARE(frame.Panel()->InfoLabel()->text(), QString());
    KQAppSetting::Instance()->ChangeLanguage(0);
    QCoreApplication::processEvents();
}

void LoginFrameTest::loginResultTextByState_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("forcedCloses");
    QTest::newRow("101 logged in") << true << 101 << 15 << true << 0;
    QTest::newRow("104") << true << 104 << 18 << false << 0;
    QTest::newRow("125 first password") << true << 125 << 156 << false << 0;
    QTest::newRow("112 forced close") << true << 112 << 189 << false << 1;
    QTest::newRow("105 refused") << true << 105 << 16 << false << 0;
    QTest::newRow("3 closed") << true << 3 << 16 << false << 0;
    QTest::newRow("2 failed") << true << 2 << 16 << false << 0;
    QTest::newRow("no session") << false << 101 << 16 << false << 0;
}

void LoginFrameTest::loginResultTextByState()
{
    QFETCH(bool, session);
    QFETCH(int, state);
    QFETCH(int, text);
    QFETCH(bool, enabled);
    QFETCH(int, forcedCloses);
    QVERIFY(UseEdition(0, 1));
    LoginFrame frame(nullptr);
    frame.show();
    QCOMPARE(frame.Panel()->Device(), &frame.Session());
    if (!session) {
        frame.Panel()->SetDevice(nullptr);
    }
    QSignalSpy forced(frame.Panel(), &DeviceConfig::ForceCloseDevice);
    frame.Panel()->SetPanelEnabled(!enabled);
    kqnet_testing::ClearCalls();
    m_sim.ClearLog();

    ReportState(frame, state);
    QCOMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(text));
    // On the network SDK's road no result asks the device anything (the HTTP JSON road's reset
    // range query is in the panel's own tests).
    QVERIFY(kqnet_testing::Calls().empty());
    QVERIFY(m_sim.LogOf("http").empty());
    const QStringList faults = PanelFaults(frame.Panel(), enabled);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QCOMPARE(forced.count(), forcedCloses);
    QCOMPARE(frame.Form()->m_pBtnLogin->isEnabled(), forcedCloses == 0);
}

void LoginFrameTest::loginThatCannotStartShowsTheFailure_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("address");
    QTest::newRow("network SDK") << 0 << 1 << QStringLiteral("198.18.1.300");
    QTest::newRow("SDK wrapper") << 43 << 0 << QString(kSetUpDevice) + "/new-cgi-bin";
}

void LoginFrameTest::loginThatCannotStartShowsTheFailure()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(QString, address);
    QVERIFY(UseEdition(edition, protocol));
    AddKQNetDevice(kSetUpDevice, false);
    LoginFrame frame(nullptr);
    frame.show();
    frame.Form()->m_pEdtIP->setText(address);
    frame.Form()->m_pEdtPort->setText(protocol == 1 ? "9000" : "80");
    frame.SetUserPassword("admin", "secret");

    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    // As any refused login: "login failed" and a disabled panel.
    QTRY_COMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(16));
    QCOMPARE(frame.Session().State(), int(KQDevice::StateRefused));
    QVERIFY(!frame.Panel()->IsPanelEnabled());
    QVERIFY(frame.Form()->m_pBtnLogin->isEnabled());
    // Nothing went to any device, the first-login query included.
    QVERIFY(m_sim.Log().empty());
    QCOMPARE(kqnet_testing::OpenHandleCount(), 0);
}

void LoginFrameTest::setDeviceKeepsOrEndsSession()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNoHttpDevice, false);
    PageOnDevice page(kNoHttpDevice, "secret", 8080);
    LoginFrame& frame = page.frame;
    const std::unique_ptr<DeviceInfo>& first = page.device;
    // The network SDK's road takes the media port.
    QCOMPARE(frame.Form()->m_pEdtPort->text(), QStringLiteral("9000"));
    QVERIFY(page.LogIn());
    QTRY_VERIFY(frame.Panel()->IsPanelEnabled());

    // The same address again (another record of it) keeps the session.
    const auto again = MakeDevice(kNoHttpDevice, 9000, 8080);
    frame.SetDevice(again.get());
    QCOMPARE(frame.Session().State(), int(KQDevice::StateLoggedIn));
    QCOMPARE(frame.Session().Address(), QString(kNoHttpDevice));
    QVERIFY(frame.Panel()->IsPanelEnabled());
    QVERIFY(kqnet_testing::CallsTo("KQNetConnectionStop").empty());

    // Another address ends it and disables the panel.
    const auto other = MakeDevice(kSetUpDevice, 9100, 80);
    frame.SetDevice(other.get());
    QCOMPARE(frame.Form()->m_pEdtIP->text(), QString(kSetUpDevice));
    QCOMPARE(frame.Form()->m_pEdtPort->text(), QStringLiteral("9100"));
    QCOMPARE(frame.Session().State(), int(KQDevice::StateClosed));
    QVERIFY(frame.Session().Address().isEmpty());
    QVERIFY(!frame.Panel()->IsPanelEnabled());
    QCOMPARE(kqnet_testing::CallsTo("KQNetConnectionStop").size(), std::size_t{1});

    // On the HTTP road the port field takes the web port.
    QVERIFY(UseEdition(0, 0));
    LoginFrame httpFrame(nullptr);
    httpFrame.SetDevice(first.get());
    QCOMPARE(httpFrame.Form()->m_pEdtPort->text(), QStringLiteral("8080"));
}

void LoginFrameTest::newLoginWithdrawsThePanelUntilItEnds_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("HTTP road, a device slow to answer") << 0;
    QTest::newRow("network SDK road, its answer held") << 1;
}

// Logged in to one device, the user types another address and presses Login. Until that login
// ends the panel shows only that it waits and takes no action: the first device's "logged in"
// beside the new address would send the panel's requests to a device that has no session.
void LoginFrameTest::newLoginWithdrawsThePanelUntilItEnds()
{
    QFETCH(int, protocol);
    const bool kqnetRoad = protocol == 1;
    QVERIFY(UseEdition(0, protocol));
    const char* first = kqnetRoad ? kNoHttpDevice : kSetUpDevice;
    const char* second = kqnetRoad ? kSetUpDevice : kSlowDevice;
    if (kqnetRoad) {
        AddKQNetDevice(first, false);
        AddKQNetDevice(second, false);
    }
    PageOnDevice page(first, kqnetRoad ? "secret" : "admin");
    LoginFrame& frame = page.frame;
    DeviceConfig* panel = frame.Panel();
    QVERIFY(page.LogIn());
    QTRY_COMPARE(panel->InfoLabel()->text(), NumberedText(15));
    QVERIFY(panel->IsPanelEnabled());

    if (kqnetRoad) {
        kqnet_testing::HoldConnectCallbacks();
    }
    kqnet_testing::ClearCalls();
    m_sim.ClearLog();
    frame.Form()->m_pEdtIP->setText(second);
    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    // The new login has reached its device, which holds its answer: the simulator logs the
    // request as it arrives, the stand-in records the call.
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (kqnetRoad) {
                return !kqnet_testing::CallsTo("KQNetConnectionStartEx").empty();
            }
            for (const Json::Value& entry : m_sim.LogOf("http")) {
                if (entry["device"].asString() == "slow") {
                    return true;
                }
            }
            return false;
        },
        5000));
    QPushButton* reboot = panel->RebootPage()->RebootButton();
    // The panel says that it waits, readably, and takes no action.
    QCOMPARE(panel->InfoLabel()->text(), NumberedText(19));
    const QStringList faults = PanelFaults(panel, false);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QVERIFY(!reboot->isEnabled());
    QTest::mouseClick(reboot, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(panel->InfoLabel()->text(), NumberedText(19));
    QVERIFY(!panel->IsPanelEnabled());
    QVERIFY(frame.Session().State() != int(KQDevice::StateLoggedIn));

    if (kqnetRoad) {
        QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel->InfoLabel()->text(), NumberedText(15), 15000);
    QVERIFY(panel->IsPanelEnabled());
    QCOMPARE(frame.Session().Address(), QString(second));
    // The reboot clicks of the wait reached no device.
    QVERIFY(kqnet_testing::CallsTo("KQNetRemoteTest").empty());
    for (const Json::Value& entry : m_sim.LogOf("http")) {
        QVERIFY(entry["target"].asString() != "/API/Maintenance/DeviceReboot/Set");
    }
}

void LoginFrameTest::unansweredLoginEndsAtTheDeadline_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK road, its answer held") << 1;
    QTest::newRow("HTTP road, a device slow to answer") << 0;
}

// A login whose answer does not come within the deadline a device operation's login has ends
// as a failed login: the session stops what it started (on the GUI thread, not in a callback),
// the panel says so, and the page logs in again as before. The answer that comes later changes
// nothing.
void LoginFrameTest::unansweredLoginEndsAtTheDeadline()
{
    QFETCH(int, protocol);
    const bool kqnetRoad = protocol == 1;
    QVERIFY(UseEdition(0, protocol));
    constexpr unsigned long kShortDeadlineMs = 300;
    DevicePipeline::SetAnswerDeadlines(kShortDeadlineMs, DevicePipeline::kUpgradeAnswerMs);
    const auto restore = qScopeGuard([] {
        DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                           DevicePipeline::kUpgradeAnswerMs);
    });
    const char* address = kqnetRoad ? kNoHttpDevice : kSlowDevice;
    if (kqnetRoad) {
        AddKQNetDevice(address, false);
        kqnet_testing::HoldConnectCallbacks();
    }
    PageOnDevice page(address, kqnetRoad ? "secret" : "admin");
    LoginFrame& frame = page.frame;
    DeviceConfig* panel = frame.Panel();
    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    QCOMPARE(panel->InfoLabel()->text(), NumberedText(19));
    QVERIFY(frame.Session().AwaitsAnswer());

    QTRY_COMPARE_WITH_TIMEOUT(panel->InfoLabel()->text(), NumberedText(16), 10000);
    QVERIFY(!frame.Session().AwaitsAnswer());
    QCOMPARE(frame.Session().State(), int(KQDevice::StateClosed));
    QVERIFY(!panel->IsPanelEnabled());
    QVERIFY(frame.Form()->m_pBtnLogin->isEnabled());
    if (kqnetRoad) {
        const auto starts = kqnet_testing::CallsTo("KQNetConnectionStartEx");
        const auto stops = kqnet_testing::CallsTo("KQNetConnectionStop");
        QCOMPARE(starts.size(), std::size_t{1});
        QCOMPARE(stops.size(), std::size_t{1});
        QCOMPARE(stops[0].args, std::vector<intptr_t>{starts[0].result});
        QCOMPARE(stops[0].thread, std::this_thread::get_id());
        // The held answer belongs to a stopped connection: it never comes.
        QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 0);
        QCOMPARE(kqnet_testing::OpenHandleCount(), 0);
    } else {
        // The slow device answers kSlowLoginSeconds after the request, long after the
        // deadline; its answer leaves no trace to wait for, so the test waits that long.
        QTest::qWait(int(kSlowLoginSeconds * 1000) + 500);
    }
    QCoreApplication::processEvents();
    QCOMPARE(panel->InfoLabel()->text(), NumberedText(16));
    QCOMPARE(frame.Session().State(), int(KQDevice::StateClosed));
    QVERIFY(!panel->IsPanelEnabled());

    // The page logs in again; an answer in time stops the deadline, which then ends nothing.
    if (!kqnetRoad) {
        frame.Form()->m_pEdtIP->setText(kSetUpDevice);
    }
    kqnet_testing::ClearCalls();
    QVERIFY(page.LogIn());
    QTRY_COMPARE(panel->InfoLabel()->text(), NumberedText(15));
    QVERIFY(panel->IsPanelEnabled());
    QVERIFY(!frame.Session().AwaitsAnswer());
    // Past the deadline: an answered login is not ended by it. A wait, not a condition: the
    // deadline that must end nothing leaves no trace.
    QTest::qWait(int(kShortDeadlineMs) * 2);
    QCOMPARE(frame.Session().State(), int(KQDevice::StateLoggedIn));
    QCOMPARE(panel->InfoLabel()->text(), NumberedText(15));
    QVERIFY(kqnet_testing::CallsTo("KQNetConnectionStop").empty());

    if (kqnetRoad) {
        // Another device chosen while a login waits ends that login with the session: the
        // panel no longer says that it waits.
        kqnet_testing::HoldConnectCallbacks();
        QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
        QCOMPARE(panel->InfoLabel()->text(), NumberedText(19));
        const auto other = MakeDevice(kSetUpDevice, 9000, 80);
        frame.SetDevice(other.get());
        QVERIFY(panel->InfoLabel()->text().isEmpty());
        QVERIFY(!frame.Session().AwaitsAnswer());
        QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 0);
        QCOMPARE(kqnet_testing::OpenHandleCount(), 0);
    }
}

void LoginFrameTest::languageAndProtocolChanges()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNoHttpDevice, false);
    PageOnDevice page(kNoHttpDevice, "secret");
    LoginFrame& frame = page.frame;
    QVERIFY(page.LogIn());
    QCOMPARE(frame.Form()->m_pLabPort->text(), NumberedText(33));

    // A language change keeps the session.
    KQAppSetting::Instance()->ChangeLanguage(0);
    QCoreApplication::processEvents();
    QCOMPARE(frame.Session().State(), int(KQDevice::StateLoggedIn));

    // A protocol change retranslates (the port label follows the road) and logs out.
    KQAppSetting::Instance()->ChangeProtocol(0);
    QTRY_COMPARE(frame.Form()->m_pLabPort->text(), NumberedText(42));
    QCOMPARE(frame.Session().State(), int(KQDevice::StateClosed));
    QVERIFY(frame.Session().Address().isEmpty());
    QVERIFY(!frame.Panel()->IsPanelEnabled());
}

void LoginFrameTest::newPasswordFromPanelLogsInAgain()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNoHttpDevice, false);
    PageOnDevice page(kNoHttpDevice, "old-secret");
    LoginFrame& frame = page.frame;

    emit frame.Panel()->SendNewPwd(QStringLiteral("secret"));
    QCOMPARE(frame.Form()->m_pEdtPwd->text(), QStringLiteral("secret"));
    const auto starts = kqnet_testing::CallsTo("KQNetConnectionStartEx");
    QCOMPARE(starts.size(), std::size_t{1});
    QCOMPARE(starts[0].Text("address"), std::string(kNoHttpDevice));
    QTRY_COMPARE(frame.Session().State(), int(KQDevice::StateLoggedIn));
    QCOMPARE(frame.Session().Password(), QStringLiteral("secret"));
}

void LoginFrameTest::showingOtherFieldsResetsTheInfoLabel()
{
    QVERIFY(UseEdition(0, 1));
    AddKQNetDevice(kNoHttpDevice, false);
    PageOnDevice page(kNoHttpDevice, "secret");
    LoginFrame& frame = page.frame;
    QTest::mouseClick(frame.Form()->m_pBtnLogin, Qt::LeftButton);
    QTRY_COMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(15));

    // Shown again with the fields of the session: the result stays.
    frame.hide();
    frame.show();
    QCOMPARE(frame.Panel()->InfoLabel()->text(), NumberedText(15));

    // Any field that differs from the session clears it.
    struct Change
    {
        QLineEdit* edit;
        QString text;
    };
    const Change changes[] = {{frame.Form()->m_pEdtIP, "127.0.0.31"},
                              {frame.Form()->m_pEdtPort, "9001"},
                              {frame.Form()->m_pEdtUsr, "operator"},
                              {frame.Form()->m_pEdtPwd, "other"}};
    for (const Change& change : changes) {
        const QString kept = change.edit->text();
        frame.hide();
        frame.Panel()->InfoLabel()->setText(NumberedText(15));
        change.edit->setText(change.text);
        frame.show();
        QVERIFY2(frame.Panel()->InfoLabel()->text().isEmpty(),
                 qPrintable(change.edit->objectName()));
        change.edit->setText(kept);
    }
}

QTEST_MAIN(LoginFrameTest)
#include "tst_LoginFrame.moc"
