/*
 * Runs one device login on either SDK road and turns every answer into a QConnectEvent posted to
 * the session. Login first ends any old session. It then stores state 100, starts the SDK call and
 * arms a single-shot deadline. SDK callbacks only store a state and post. customEvent stops the
 * deadline, reads the device information on the network road's 101, and forwards the stored state
 * to the receiver. A login still at 100 when the deadline fires is logged out and forwarded as
 * closed.
 */
#include "core/device/KQDevice.h"

#include "access/KQNetConnection.h"
#include "access/SdkLogin.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceRoad.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// Atomic, so a login reads the notice without a lock. Null shows nothing.
std::atomic<EmptyInputNotice> g_emptyInputNotice{nullptr};

// Connection codes of the network SDK that reach the session's receiver besides 101.
bool IsForwardedConnectCode(int code)
{
    // OnConnectStatus drops every other code except 101: the stored state stays as it was and
    // nothing is posted.
    return code == 2 || (code >= 103 && code <= 109) || code == 112 || code == 156;
}

}  // namespace

void SetEmptyInputNotice(EmptyInputNotice notice)
{
    g_emptyInputNotice.store(notice);
}

void KQ_CALL NoOpLoginCallback(int, const char*, void*) {}

KQDevice::KQDevice(QObject* parent) : QObject(parent)
{
    // Single-shot: one started login gets one deadline, and AwaitsAnswer reports whether it is
    // still running.
    m_answerDeadline.setSingleShot(true);
    connect(&m_answerDeadline, &QTimer::timeout, this, &KQDevice::OnAnswerDeadline);
}

KQDevice::~KQDevice()
{
    // Logout returns only once no SDK callback can run, so none reaches the destroyed session.
    Logout();
}

int64_t KQDevice::DeviceType() const
{
    int64_t type = 0;
    // Reads the 8 bytes that ParseLoginReply copied in. memcpy avoids a misaligned read from the
    // byte array.
    std::memcpy(&type, m_deviceInfo.data(), sizeof type);
    return type;
}

void KQDevice::Login(const QString& address, int port, const QString& user, const QString& password)
{
    // Logout clears the old credentials and sets the state to 3 before the new values are stored.
    Logout();

    m_address = address;
    m_port.store(port);
    m_user = user;
    m_password = password;
    const KQAppSetting* settings = KQAppSetting::Instance();
    const int editionId = settings->EditionId();
    m_protocol = settings->DeviceProtocol();
    const std::string addressUtf8 = address.toUtf8().toStdString();
    const std::string userUtf8 = user.toUtf8().toStdString();
    const std::string passwordUtf8 = password.toUtf8().toStdString();

    // Only the wrapper road checks its inputs. An empty field, or a port such as 0 or 70000, shows
    // the notice and sends nothing; the state stays 3 from Logout and nothing is forwarded.
    if (IsKQNetRoad(editionId, m_protocol)) {
        LoginByKQNet(addressUtf8, userUtf8, passwordUtf8, editionId);
    } else if (!address.isEmpty() && !user.isEmpty() && !password.isEmpty() && port >= 1 &&
               port <= 65535) {
        LoginBySdkWrapper(addressUtf8, userUtf8, passwordUtf8, editionId);
    } else {
        ShowEmptyInput();
    }
}

void KQDevice::LoginByKQNet(const std::string& address, const std::string& user,
                            const std::string& password, int editionId)
{
    KQNetConnectRecord record;
    std::memset(&record, 0, sizeof record);
    record.pszAddress = address.c_str();
    record.nPort = m_port.load();
    record.pszUser = user.c_str();
    record.pszPassword = password.c_str();
    record.pUser = this;
    record.pfnStatus = &KQDevice::OnConnectStatus;
    record.byKind = KQNetConnectionKind(editionId);
    // customEvent reads this flag to fetch device information only on this road.
    m_kqnetRoad = true;
    // Before the start: its callback may store the answer before the start returns.
    m_state.store(StateLoginSent);
    m_hConnection = KQNetConnectionStartEx(&record);
    if (m_hConnection == nullptr) {
        // No connection will ever call back: the login ends here, refused.
        PostState(StateRefused);
        return;
    }
    AwaitAnswer();
}

void KQDevice::LoginBySdkWrapper(const std::string& address, const std::string& user,
                                 const std::string& password, int editionId)
{
    // Logout at the start of Login has cleared the handle, so each wrapper login creates a fresh
    // device.
    if (m_hSdkDevice == nullptr) {
        m_hSdkDevice = kq_create_device();
    }
    m_kqnetRoad = false;
    m_state.store(StateLoginSent);
    const std::string document =
        MakeSdkLoginDocument(address, user, password, m_port.load(), editionId);
    kq_login_info info;
    std::memset(&info, 0, sizeof info);
    info.device = m_hSdkDevice;
    info.login_json = document.c_str();
    info.on_reply = &KQDevice::OnLoginReply;
    info.on_notify = &NoOpLoginCallback;
    info.user = this;
    if (kq_device_login_ex(&info) != 0) {
        // The wrapper took no login (it refuses the document, e.g. an address it cannot reach
        // by), so no reply will come: the login ends here, refused.
        PostState(StateRefused);
        return;
    }
    AwaitAnswer();
}

void KQDevice::AwaitAnswer()
{
    // QTimer takes an int of milliseconds, so the deadline is capped; for example, 3000000000
    // becomes 2147483647.
    const unsigned long deadline = DevicePipeline::LoginAnswerDeadline();
    m_answerDeadline.start(int(std::min<unsigned long>(deadline, INT32_MAX)));
}

void KQDevice::OnAnswerDeadline()
{
    // A callback has stored its answer: the event it posted is on its way.
    if (m_state.load() != StateLoginSent) {
        return;
    }
    qDebug() << "no login answer within the deadline; the login ends failed";
    // Returns once no callback of the login can run any more; what they posted before is stale.
    Logout();
    QCoreApplication::removePostedEvents(this, ConnectEventType);
    if (m_receiver != nullptr) {
        // This posts the 3 that Logout stored, as the login's end.
        QCoreApplication::postEvent(m_receiver, new QConnectEvent(m_state.load()));
    }
}

void KQDevice::ShowEmptyInput()
{
    if (const EmptyInputNotice notice = g_emptyInputNotice.load()) {
        notice();
    }
}

void KQDevice::Logout()
{
    // Stopping the deadline first makes AwaitsAnswer false at once.
    m_answerDeadline.stop();
    if (m_hConnection != nullptr) {
        // The stop takes the handle's address. The handle is cleared here whatever the call leaves
        // in it.
        KQNetConnectionStop(&m_hConnection);
        m_hConnection = nullptr;
    }
    if (m_hSdkDevice != nullptr) {
        // The wrapper's device is logged out before it is destroyed.
        kq_device_logout(m_hSdkDevice);
        kq_destroy_device(m_hSdkDevice);
        m_hSdkDevice = nullptr;
    }
    m_state.store(StateClosed);
    m_address.clear();
    m_user.clear();
    m_password.clear();
    m_port.store(0);
}

void KQ_CALL KQDevice::OnConnectStatus(int code, void* user)
{
    // For example, 105 is stored and posted, while 110 is dropped.
    if (code != StateLoggedIn && !IsForwardedConnectCode(code)) {
        return;
    }
    auto* session = static_cast<KQDevice*>(user);
    if (session == nullptr) {
        return;
    }
    // The device information is read on the GUI thread when this event arrives: the callback
    // may run before the start call has handed the connection handle back to the session.
    session->m_state.store(code);
    // Posted to the session, not the receiver: customEvent stops the deadline before forwarding.
    QCoreApplication::postEvent(session, new QConnectEvent(code));
}

void KQ_CALL KQDevice::OnLoginReply(const char* reply, void* user)
{
    auto* session = static_cast<KQDevice*>(user);
    // With no reply or no wrapper device, nothing changes and the deadline still ends the login.
    if (reply == nullptr || session == nullptr || session->m_hSdkDevice == nullptr) {
        return;
    }
    session->ParseLoginReply(reply);
}

void KQDevice::ParseLoginReply(const char* reply)
{
    const SdkLoginReply parsed = ReadSdkLoginReply(reply);
    switch (parsed.status) {
    case SdkLoginReply::Success: {
        m_cookie = parsed.cookie;
        m_token = parsed.token;
        m_https = parsed.https;
        m_port.store(parsed.port);
        // Stored as the first 8 bytes of the information block, where DeviceType reads it.
        const int64_t type = m_hSdkDevice != nullptr ? kq_get_device_type(m_hSdkDevice) : 0;
        std::memcpy(m_deviceInfo.data(), &type, sizeof type);
        PostState(StateLoggedIn);
        break;
    }
    case SdkLoginReply::Refused: PostState(StateRefused); break;
    case SdkLoginReply::Closed: PostState(StateClosed); break;
    case SdkLoginReply::Unreadable:
    // These leave the state at 100, so the deadline decides.
    case SdkLoginReply::Other: break;
    }
}

void KQDevice::PostState(int code)
{
    m_state.store(code);
    // The state is stored before the post, because customEvent forwards the stored state rather
    // than the event's code.
    QCoreApplication::postEvent(this, new QConnectEvent(code));
}

void KQDevice::FetchDeviceInformation()
{
    // Zeroed first, so a failed read leaves zeros rather than the last session's bytes.
    m_deviceInfo.fill(0);
    if (m_hConnection != nullptr) {
        KQNetGetDevInfo(m_hConnection, m_deviceInfo.data(), int(m_deviceInfo.size()));
    }
}

void KQDevice::customEvent(QEvent* event)
{
    if (int(event->type()) != ConnectEventType) {
        return;
    }
    m_answerDeadline.stop();
    const auto* connect = static_cast<QConnectEvent*>(event);
    // On the wrapper road, ParseLoginReply has already filled the block.
    if (connect->Code() == StateLoggedIn && m_kqnetRoad) {
        FetchDeviceInformation();
    }
    // The newest stored state is forwarded, even if a later callback overwrote this event's code.
    const int state = m_state.load();
    if (m_receiver != nullptr) {
        QCoreApplication::postEvent(m_receiver, new QConnectEvent(state));
    }
    if (state == StateClosed) {
        // A closed answer tears down what the login started.
        Logout();
    }
}
