// The login roads of a device: the ONVIF library's connection, the network SDK's connection
// and the SDK wrapper's JSON login, the first-login check, the logout, and the road callbacks
// that turn every answer into a QConnectEvent posted to the device.

#include "access/HttpClient.h"
#include "access/Ipv4.h"
#include "access/JsonReply.h"
#include "access/KQNetConnection.h"
#include "access/RecordText.h"
#include "access/SdkLogin.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "core/device/KQDevice.h"
#include "onvif/KQOnvifs.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstring>
#include <mutex>

namespace {

// Event codes this file posts to the device. 3, 101, 103 and 105 are also in the list that
// IsPostedConnectCode lets through, so the SDK login road reports with codes that the connection
// callbacks use too.
constexpr int kLoginSucceeded = 101;
constexpr int kLoginDataMissing = 103;
constexpr int kLoginRefused = 105;
constexpr int kConnectionClosed = 3;
// OnAlarm compares only the low 16 bits of the alarm code with this value, so 0x10071 matches
// (0x10071 & 0xFFFF = 0x71 = 113).
constexpr int kAlarmCode = 113;

// Codes of the connection callbacks that reach the device; the rest are only printed.
bool IsPostedConnectCode(int code)
{
    // Any code not listed here, for example 1, 5, 110 or 113, is only printed by OnConnectStatus
    // and never reaches the device.
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 101:
    case 103:
    case 104:
    case 105:
    case 106:
    case 107:
    case 108:
    case 109:
    case 112:
    case 125: return true;
    default: return false;
    }
}

bool IsDottedAddress(const std::string& text)
{
    uint8_t parts[4];
    // Only a result of 1 counts as a dotted address. The four parsed bytes are thrown away.
    return ParseIPv4(text.c_str(), parts) == 1;
}

}  // namespace

// ---- Road events ----

void DeviceInfo::HoldRoadEvents()
{
    // While starting is set, PostRoadEvent queues events instead of posting them. The start call
    // can fire callbacks before it returns, so holding them lets the caller store the handle and
    // set the connected flag before any event reaches the device.
    std::lock_guard<std::mutex> lock(m_roadEvents.lock);
    m_roadEvents.starting = true;
}

void DeviceInfo::ReleaseRoadEvents()
{
    std::lock_guard<std::mutex> lock(m_roadEvents.lock);
    m_roadEvents.starting = false;
    // Held events are posted in arrival order, each with the operation captured when it arrived.
    // clearConnection is applied only after the caller's SetConnected(true), so a close reported
    // during the start is not undone by it. The lock is held throughout, so no new event can
    // overtake the queued ones.
    for (const RoadEventGate::Held& event : m_roadEvents.held) {
        PostDeviceEvent(this, new QConnectEvent(event.code, event.operation));
        if (event.clearConnection) {
            SetConnected(false);
        }
    }
    m_roadEvents.held.clear();
}

void DeviceInfo::PostRoadEvent(int code, bool clearConnection)
{
    // The operation is taken now: the road that calls back belongs to the operation that
    // started it, whenever the event is delivered.
    const unsigned operation = m_roadOperation.load();
    // The flag check and the post happen under the same lock as HoldRoadEvents and
    // ReleaseRoadEvents, so an event can never fall between the release's drain and the flag being
    // cleared.
    std::lock_guard<std::mutex> lock(m_roadEvents.lock);
    if (m_roadEvents.starting) {
        m_roadEvents.held.push_back({code, operation, clearConnection});
        return;
    }
    // The event is posted first and the connected flag is cleared after, the same order
    // ReleaseRoadEvents uses.
    PostDeviceEvent(this, new QConnectEvent(code, operation));
    if (clearConnection) {
        SetConnected(false);
    }
}

void DeviceInfo::PostStartResult(int code)
{
    // Bypasses the hold gate and posts at once, with the current operation. It is used for
    // outcomes decided here rather than reported by a road callback.
    PostDeviceEvent(this, new QConnectEvent(code, m_roadOperation.load()));
}

// ---- Login ----

bool DeviceInfo::ConnectDevice()
{
    // The roads are tried in a fixed order: ONVIF when m_onvif is set, then the network SDK road,
    // and otherwise the SDK wrapper's JSON login. The param records take c_str() pointers into
    // these locals, so the strings must stay alive across the start calls.
    const std::string ip = GetIP().toUtf8().toStdString();
    const std::string user = m_login.user.toUtf8().toStdString();
    const std::string password = m_login.password.toUtf8().toStdString();
    const KQAppSetting* settings = KQAppSetting::Instance();
    const int editionId = settings->EditionId();
    // The address came from the network: only a dotted IPv4 address goes to a road.
    const bool addressOk = IsDottedAddress(ip);

    if (m_onvif) {
        qDebug() << "===onvif connect device:" << ip.c_str() << m_record.nWebPort << user.c_str();
        // An address that is not a dotted IPv4 address returns false without posting any event.
        if (!addressOk) {
            return false;
        }
        kq_onvifs::connect_param param;
        // Zeroing leaves every field not set below at zero or null.
        std::memset(&param, 0, sizeof param);
        param.host = ip.c_str();
        param.port = m_record.nWebPort;
        param.user = user.c_str();
        param.password = password.c_str();
        param.user_data = this;
        param.on_status = &DeviceInfo::OnConnectStatus;
        HoldRoadEvents();
        kq_onvifs::device_handle* handle = KQOnvifConnectionStart(&param);
        // On a null handle nothing is stored and the connected flag is not touched. Any events
        // held during the attempt are still released below.
        const bool started = handle != nullptr;
        if (started) {
            // The handle, its operation and the flag together, so that an earlier operation's
            // logout neither takes this road nor clears its flag.
            std::lock_guard<std::mutex> lock(m_roadHandlesLock);
            m_hOnvif = handle;
            m_onvifOperation = m_roadOperation.load();
            SetConnected(true);
        }
        ReleaseRoadEvents();
        return started;
    }

    // This road connects on the media port, not the web port, and registers both the alarm
    // callback and the status callback.
    if (IsKQNetRoad(editionId, settings->DeviceProtocol())) {
        if (!addressOk) {
            return false;
        }
        KQNetConnectRecord record;
        std::memset(&record, 0, sizeof record);
        record.pszAddress = ip.c_str();
        record.nPort = m_record.nMediaPort;
        record.pszUser = user.c_str();
        record.pszPassword = password.c_str();
        record.pUser = this;
        record.pfnAlarm = &DeviceInfo::OnAlarm;
        record.pfnStatus = &DeviceInfo::OnConnectStatus;
        record.byKind = KQNetConnectionKind(editionId);
        HoldRoadEvents();
        const KQNetHandle handle = KQNetConnectionStartEx(&record);
        const bool started = handle != nullptr;
        if (started) {
            std::lock_guard<std::mutex> lock(m_roadHandlesLock);
            m_hConnection = handle;
            m_connectionOperation = m_roadOperation.load();
            SetConnected(true);
        }
        ReleaseRoadEvents();
        return started;
    }

    // The SDK wrapper's JSON login.
    const int port = m_record.nWebPort;
    // Unlike the other roads, bad input does not return false. It posts 103 at once and returns
    // true, so the caller treats the start as made and learns the outcome from the event. For
    // example, a port of 0 or 70000 posts 103.
    if (user.empty() || password.empty() || !addressOk || port < 1 || port > 65535) {
        PostStartResult(kLoginDataMissing);
        return true;
    }
    kq_device_handle sdkDevice = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_roadHandlesLock);
        // The SDK device is created once, under the handle lock, and reused by later logins.
        if (m_hSdkDevice == nullptr) {
            m_hSdkDevice = kq_create_device();
        }
        // Kept across logins: the login made with it now owns it, so that only this
        // operation's logout destroys it.
        m_sdkDeviceOperation = m_roadOperation.load();
        sdkDevice = m_hSdkDevice;
    }
    // InWork must be set before the login. ParseSdkLoginReply reports a Closed reply only while
    // the status is still InWork.
    SetStatus(StatusInWork);
    const std::string document = MakeSdkLoginDocument(ip, user, password, port, editionId);
    kq_login_info info;
    std::memset(&info, 0, sizeof info);
    info.device = sdkDevice;
    info.login_json = document.c_str();
    info.on_reply = &DeviceInfo::OnSdkLoginReply;
    info.on_notify = &NoOpLoginCallback;
    info.user = this;
    HoldRoadEvents();
    // A return of 0 means the login was started. Its outcome arrives later through
    // OnSdkLoginReply. This road stores no handle; it only sets the connected flag, under the
    // handle lock.
    const bool started = kq_device_login_ex(&info) == 0;
    if (started) {
        std::lock_guard<std::mutex> lock(m_roadHandlesLock);
        SetConnected(true);
    }
    ReleaseRoadEvents();
    return started;
}

bool DeviceInfo::CheckFirstLogin()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    if (IsKQNetRoad(settings->EditionId(), settings->DeviceProtocol())) {
        // On the network SDK road the answer comes from the found-device record, without any
        // request. Nonzero means a first login: 101 is posted and the result is true.
        if (m_record.byIsFirstLogin != 0) {
            SetStatus(StatusAwaitingFirstPassword);
            PostStartResult(kLoginSucceeded);
            return true;
        }
        SetStatus(StatusApiError);
        return false;
    }

    const QString ip = GetIP();
    // The address is checked before any request is built from it.
    if (!IsDottedAddress(ip.toStdString())) {
        SetStatus(StatusRequestFailed);
        return false;
    }
    HttpClient client;
    // Empty cookie and token: the request carries no login data.
    client.SetCookie(std::string());
    client.SetToken(std::string());
    client.SetHttps(m_https);
    client.SetHost(ip.toLatin1().toStdString());
    // The JSON body text directly follows the path in the same string, giving "<scheme><ip>:<web
    // port>/API/Login/Range{"version":"1.0"}".
    const std::string request = std::string(m_https ? "https://" : "http://") + ip.toStdString() +
                                ":" + std::to_string(m_record.nWebPort) + "/API/Login/Range" +
                                "{\"version\":\"1.0\"}";
    if (!client.PostJson(request)) {
        SetStatus(StatusRequestFailed);
        return false;
    }
    Json::Value reply;
    // Only a reply that parses as an object and whose data.first_login_flag reads true counts as a
    // first login. Anything else sets ApiError.
    if (!ParseJsonObject(client.LastResponse(), reply) ||
        !JsonBool(JsonMember(reply, "data"), "first_login_flag")) {
        SetStatus(StatusApiError);
        return false;
    }
    SetStatus(StatusAwaitingFirstPassword);
    // Same outcome as the first-login case on the network SDK road: status awaiting the first
    // password, and 101 posted at once.
    PostStartResult(kLoginSucceeded);
    return true;
}

// ---- Road callbacks ----

void KQ_CALL DeviceInfo::OnConnectStatus(int code, void* user)
{
    qDebug() << "conn===" << code;
    // Shared by the ONVIF road and the network SDK road. user is the DeviceInfo passed in the
    // start record. These events never clear the connected flag.
    if (user != nullptr && IsPostedConnectCode(code)) {
        static_cast<DeviceInfo*>(user)->PostRoadEvent(code, false);
    }
}

void KQ_CALL DeviceInfo::OnAlarm(int code, const void*, int, void* user)
{
    qDebug() << "alarm===" << code;
    if (user != nullptr && (code & 0xFFFF) == kAlarmCode) {
        static_cast<DeviceInfo*>(user)->PostRoadEvent(kAlarmCode, false);
    }
}

void KQ_CALL DeviceInfo::OnSdkLoginReply(const char* reply, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    // A reply is dropped when the device has no SDK handle.
    if (reply == nullptr || device == nullptr || device->SdkDeviceHandle() == nullptr) {
        return;
    }
    device->ParseSdkLoginReply(reply);
}

void DeviceInfo::ParseSdkLoginReply(const char* reply)
{
    const SdkLoginReply parsed = ReadSdkLoginReply(reply);
    switch (parsed.status) {
    // A reply that cannot be read counts as a closed connection and clears the connected flag.
    case SdkLoginReply::Unreadable: PostRoadEvent(kConnectionClosed, true); break;
    case SdkLoginReply::Success:
        // The login data are in place before the event that makes the device use them.
        m_httpCookie = parsed.cookie;
        m_httpToken = parsed.token;
        m_https = parsed.https;
        // The HTTPS port is kept only when the reply says HTTPS; otherwise it is 0. The port
        // stored below is truncated to 16 bits.
        m_httpsPort = parsed.https ? parsed.port : 0;
        m_newHttpPort = uint16_t(parsed.port);
        // The device type is read from the SDK handle, or 0 when there is none.
        if (const kq_device_handle sdkDevice = SdkDeviceHandle()) {
            m_deviceType = kq_get_device_type(sdkDevice);
        } else {
            m_deviceType = 0;
        }
        PostRoadEvent(kLoginSucceeded, false);
        break;
    case SdkLoginReply::Refused: PostRoadEvent(kLoginRefused, true); break;
    case SdkLoginReply::Closed:
        // A close is reported only while the login is still in work. A close after the status has
        // moved on posts nothing.
        if (Status() == StatusInWork) {
            PostRoadEvent(kConnectionClosed, true);
        }
        break;
    // Other replies post nothing, so the login stays pending.
    case SdkLoginReply::Other: break;
    }
}
