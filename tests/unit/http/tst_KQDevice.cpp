// The login bar's device session against the SDK wrapper stand-in (which logs in to the simulated
// device) and the network SDK stand-in.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "core/device/KQDevice.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/http/HttpSimFixture.h"
#include "tests/unit/http/LoginTestSupport.h"
#include "ui/BaseDialog.h"
#include "ui/EmptyInputBox.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <memory>

using namespace http_test;

namespace {

constexpr const char* kNetIp = "10.1.1.20";

// The login bar's part: receives the forwarded states.
class StateReceiver : public QObject
{
public:
    std::vector<int> states;
    std::vector<QThread*> threads;

protected:
    // Only connect events are kept, each with its code and the thread that delivered it.
    void customEvent(QEvent* event) override
    {
        if (int(event->type()) == ConnectEventType) {
            states.push_back(static_cast<QConnectEvent*>(event)->Code());
            threads.push_back(QThread::currentThread());
        }
    }
};

// Delivers posted events on this thread until the receiver holds count states. It returns false if
// timeoutMs passes first.
bool WaitForStates(const StateReceiver& receiver, std::size_t count, int timeoutMs = 15000)
{
    return kq_test::WaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents();
            return receiver.states.size() >= count;
        },
        std::chrono::milliseconds(timeoutMs));
}

// Delivers what was posted so far, for a short while, to show that nothing more comes.
void Settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::sendPostedEvents();
        // The point: a quiet spell in which a stray event would arrive.
        QThread::msleep(5);
    }
}

}  // namespace

class KQDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sdkRoadLoginStoresLoginData();
    void sdkRoadWrongPasswordForwardsRefusal();
    void loginReplyReading();
    void closeReplyLogsOut();
    void incompleteInputShowsEmptyInputBox_data();
    void incompleteInputShowsEmptyInputBox();
    void kqnetRoadConnectsAndReadsDeviceInformation();
    void kqnetCallbackCodes();
    void loginThatCannotStartEndsRefused_data();
    void loginThatCannotStartEndsRefused();

private:
    void UseEdition(int edition);

    std::unique_ptr<kq_test::EditionSettings> m_settings;
};

// Replaces the edition settings. The edition decides whether Login goes through the SDK wrapper or
// the network SDK.
void KQDeviceTest::UseEdition(int edition)
{
    m_settings = std::make_unique<kq_test::EditionSettings>(edition);
    QVERIFY(m_settings->IsValid());
}

void KQDeviceTest::init()
{
    // As the program does at start.
    SetEmptyInputNotice(&ShowEmptyInputBox);
    UseEdition(0);
    kqnet_testing::Reset();
    kqsdkwrapper_testing::ClearCalls();
    QVERIFY(Simulator().IsRunning());
    ResetSimulator();
}

// Late events are delivered first. Then no wrapper device and no network handle may remain, so
// every test must log out or end refused.
void KQDeviceTest::cleanup()
{
    Settle(20);
    QCOMPARE(kqsdkwrapper_testing::LiveDeviceCount(), 0);
    QCOMPARE(kqnet_testing::OpenHandleCount(), 0);
    m_settings.reset();
}

void KQDeviceTest::sdkRoadLoginStoresLoginData()
{
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    session.Login(QString::fromLatin1(kDeviceIp), 80, QStringLiteral("admin"),
                  QString::fromLatin1(kPassword));
    // Login returns with state 100. The 101 arrives later as an event, delivered on the test
    // thread.
    QCOMPARE(session.State(), 100);
    QVERIFY(WaitForStates(receiver, 1));
    QCOMPARE(receiver.states, std::vector<int>{101});
    QCOMPARE(receiver.threads[0], QThread::currentThread());
    QCOMPARE(session.State(), 101);

    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = "dev";
    bool sessionFound = false;
    const Json::Value answer = Simulator().Call(command);
    // The cookie and token the session holds must match a session open on the simulated device.
    for (const Json::Value& open : answer["state"]["sessions"]) {
        if (open["cookie"].asString() == session.Cookie()) {
            sessionFound = open["token"].asString() == session.Token();
        }
    }
    QVERIFY(sessionFound);
    QCOMPARE(session.IsHttps(), false);
    QCOMPARE(session.Port(), 80);
    QCOMPARE(session.DeviceType(), int64_t(7));
    QCOMPARE(session.Protocol(), 0);
    QCOMPARE(session.Address(), QString::fromLatin1(kDeviceIp));

    const std::string cookie = session.Cookie();
    // Logout sets state 3 and clears the address, user, password, port and handle.
    session.Logout();
    QCOMPARE(session.State(), 3);
    QVERIFY(session.Address().isEmpty());
    QVERIFY(session.User().isEmpty());
    QVERIFY(session.Password().isEmpty());
    QCOMPARE(session.Port(), 0);
    QVERIFY(session.SdkDeviceHandle() == nullptr);
    // The login data stay until the next successful login.
    QCOMPARE(session.Cookie(), cookie);
}

void KQDeviceTest::sdkRoadWrongPasswordForwardsRefusal()
{
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    session.Login(QString::fromLatin1(kDeviceIp), 80, QStringLiteral("admin"),
                  QStringLiteral("wrong"));
    QVERIFY(WaitForStates(receiver, 1));
    // The wrong password is forwarded as 105, and no cookie is stored.
    QCOMPARE(receiver.states, std::vector<int>{105});
    QCOMPARE(session.State(), 105);
    QVERIFY(session.Cookie().empty());
    session.Logout();
}

void KQDeviceTest::loginReplyReading()
{
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    // The reply is fed straight to ParseLoginReply, with no login. It must forward 101 and store
    // the cookie, token, HTTPS flag and port.
    session.ParseLoginReply(
        "{\"status\":\"success\",\"info\":{\"cookie\":\"c\",\"token\":\"t\",\"isHttps\":true,\"port\":443}}");
    QVERIFY(WaitForStates(receiver, 1));
    QCOMPARE(receiver.states, std::vector<int>{101});
    QCOMPARE(session.Cookie(), std::string("c"));
    QCOMPARE(session.Token(), std::string("t"));
    QCOMPARE(session.IsHttps(), true);
    QCOMPARE(session.Port(), 443);

    // Not JSON, not an object, or a status of the wrong type: nothing changes.
    for (const char* reply :
         {"<html>", "[\"status\",\"close\"]", "{\"status\":3}", "{\"status\":\"later\"}"}) {
        // Each of these replies must forward nothing and leave the state and login data from the
        // first reply in place.
        session.ParseLoginReply(reply);
        Settle(30);
        QCOMPARE(receiver.states.size(), std::size_t(1));
        QCOMPARE(session.State(), 101);
        QCOMPARE(session.Cookie(), std::string("c"));
        QCOMPARE(session.Port(), 443);
    }

    // The reply callback needs a session with a wrapper device.
    KQDevice::OnLoginReply("{\"status\":\"close\"}", &session);
    KQDevice::OnLoginReply(nullptr, &session);
    KQDevice::OnLoginReply("{\"status\":\"close\"}", nullptr);
    Settle(30);
    QCOMPARE(receiver.states.size(), std::size_t(1));
}

void KQDeviceTest::closeReplyLogsOut()
{
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    session.Login(QString::fromLatin1(kDeviceIp), 80, QStringLiteral("admin"),
                  QString::fromLatin1(kPassword));
    QVERIFY(WaitForStates(receiver, 1));
    // A "close" reply after a login forwards 3 and clears the address and the handle.
    session.ParseLoginReply("{\"status\":\"close\"}");
    QVERIFY(WaitForStates(receiver, 2));
    QCOMPARE(receiver.states.back(), 3);
    QVERIFY(session.Address().isEmpty());
    QVERIFY(session.SdkDeviceHandle() == nullptr);
}

void KQDeviceTest::incompleteInputShowsEmptyInputBox_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QString ip = QString::fromLatin1(kDeviceIp);
    // Ports 0 and 65536 are rejected like an empty password, user or address.
    QTest::newRow("port 0") << ip << 0 << "admin"
                            << "pw";
    QTest::newRow("port 65536") << ip << 65536 << "admin"
                                << "pw";
    QTest::newRow("empty password") << ip << 80 << "admin"
                                    << "";
    QTest::newRow("empty user") << ip << 80 << ""
                                << "pw";
    QTest::newRow("empty address") << "" << 80 << "admin"
                                   << "pw";
}

void KQDeviceTest::incompleteInputShowsEmptyInputBox()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    QString title;
    QStringList texts;
    // The modal is answered from inside Login by clicking the button labelled NumberedText(4). Its
    // title and label texts are kept for the checks below.
    kq_test::ModalAnswer answer([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<BaseDialog*>(modal)) {
            title = dialog->Title();
        }
        for (QLabel* label : modal->findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text() == kq_test::NumberedText(4)) {
                button->click();
            }
        }
    });
    session.Login(address, port, user, password);
    QVERIFY(answer.Answered());
    QCOMPARE(title, kq_test::NumberedText(110));
    QVERIFY(texts.contains(QStringLiteral("Empty input")));
    Settle(30);
    // Incomplete input forwards nothing, leaves state 3 and makes no wrapper call.
    QVERIFY(receiver.states.empty());
    QCOMPARE(session.State(), 3);
    QVERIFY(kqsdkwrapper_testing::Calls().empty());
}

void KQDeviceTest::kqnetRoadConnectsAndReadsDeviceInformation()
{
    UseEdition(20);  // network SDK road only, connection kind 7
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(kNetIp, kPassword);
    // Unusual values for the device type and reset kind show that the info block is copied byte
    // for byte.
    device.info.ullDeviceType = 0x0000012345678ABCull;
    device.info.chResetKind = '4';
    kqnet_testing::AddDevice(device);

    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    session.Login(QString::fromLatin1(kNetIp), 9000, QStringLiteral("admin"),
                  QString::fromLatin1(kPassword));
    QVERIFY(session.ConnectionHandle() != nullptr);
    QVERIFY(WaitForStates(receiver, 1));
    QCOMPARE(receiver.states, std::vector<int>{101});
    QCOMPARE(session.Protocol(), 1);

    KQNetDeviceInfo info;
    std::memcpy(&info, session.DeviceInfoBlock().data(), sizeof info);
    QCOMPARE(info.ullDeviceType, device.info.ullDeviceType);
    QCOMPARE(info.chResetKind, '4');

    const auto starts = kqnet_testing::CallsTo("KQNetConnectionStartEx");
    QCOMPARE(starts.size(), std::size_t(1));
    KQNetConnectRecord record{};
    // The recorded start must carry connection kind 7, port 9000, the session as user pointer and
    // no alarm callback.
    QVERIFY(starts[0].As(record));
    QCOMPARE(int(record.byKind), 7);
    QCOMPARE(record.nPort, 9000);
    QCOMPARE(record.pUser, static_cast<void*>(&session));
    QVERIFY(record.pfnAlarm == nullptr);
    QCOMPARE(starts[0].Text("user"), std::string("admin"));

    // On this road a wrong password is forwarded as 104, not 105.
    session.Login(QString::fromLatin1(kNetIp), 9000, QStringLiteral("admin"),
                  QStringLiteral("wrong"));
    QVERIFY(WaitForStates(receiver, 2));
    QCOMPARE(receiver.states.back(), 104);
    session.Logout();
    QVERIFY(session.ConnectionHandle() == nullptr);
}

void KQDeviceTest::kqnetCallbackCodes()
{
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    // The codes in this list forward nothing. Each code in the next list is forwarded and becomes
    // the session's state, while the same code with a null session forwards nothing.
    for (int code : {0, 1, 3, 100, 102, 110, 113, 125, 157}) {
        KQDevice::OnConnectStatus(code, &session);
    }
    for (int code : {2, 103, 106, 109, 112, 156}) {
        KQDevice::OnConnectStatus(code, &session);
        KQDevice::OnConnectStatus(code, nullptr);
        QVERIFY(WaitForStates(receiver, receiver.states.size() + 1));
        QCOMPARE(receiver.states.back(), code);
        QCOMPARE(session.State(), code);
    }
    Settle(30);
    // Only the six forwarded codes arrive, in order, so the null-session calls added none.
    QCOMPARE(receiver.states, (std::vector<int>{2, 103, 106, 109, 112, 156}));
}

void KQDeviceTest::loginThatCannotStartEndsRefused_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("address");
    // Edition 0 logs in through the SDK wrapper, edition 20 through the network SDK.
    for (int edition : {0, 20}) {
        const QByteArray road = edition == 0 ? "wrapper" : "network SDK";
        const QString device = QString::fromLatin1(edition == 0 ? kDeviceIp : kNetIp);
        // Each address here is one the SDK's start refuses: an octet of 300, a path after the
        // address, or a port after it. Each is tried on both roads.
        QTest::newRow(road + ", number out of range") << edition << QStringLiteral("198.18.1.300");
        QTest::newRow(road + ", path after the address") << edition << device + "/API/Web/Login";
        QTest::newRow(road + ", port after the address") << edition << device + ":80";
    }
}

void KQDeviceTest::loginThatCannotStartEndsRefused()
{
    QFETCH(int, edition);
    QFETCH(QString, address);
    UseEdition(edition);
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kNetIp, kPassword));
    StateReceiver receiver;
    KQDevice session;
    session.SetReceiver(&receiver);
    session.Login(address, 9000, QStringLiteral("admin"), QString::fromLatin1(kPassword));
    // Refused at once: the state before any event, the receiver with the next delivery.
    QCOMPARE(session.State(), int(KQDevice::StateRefused));
    QVERIFY(WaitForStates(receiver, 1));
    QCOMPARE(receiver.states, std::vector<int>{105});
    Settle(30);
    QCOMPARE(receiver.states.size(), std::size_t(1));
    QCOMPARE(session.State(), int(KQDevice::StateRefused));

    // Nothing reached a device: the SDK refused the start and nothing was left running.
    QVERIFY(HttpLog().empty());
    QVERIFY(session.ConnectionHandle() == nullptr);
    QCOMPARE(kqnet_testing::OpenHandleCount(), 0);
    QCOMPARE(kqsdkwrapper_testing::RunningLoginCount(), 0);
    if (edition == 0) {
        // The wrapper road still creates a device and calls the login before it is refused. The
        // network road makes one start call and nothing else.
        QCOMPARE(kqsdkwrapper_testing::Calls(),
                 (std::vector<std::string>{"kq_create_device", "kq_device_login_ex"}));
    } else {
        QCOMPARE(kqnet_testing::Calls().size(), std::size_t(1));
        QCOMPARE(kqnet_testing::CallsTo("KQNetConnectionStartEx").size(), std::size_t(1));
    }
}

// QTEST_MAIN supplies main and the Qt application object. The moc include supplies the code that
// Q_OBJECT needs.
QTEST_MAIN(KQDeviceTest)
#include "tst_KQDevice.moc"
