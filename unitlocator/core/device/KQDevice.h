#pragma once

// The login bar's session with one device. It logs in through the network SDK's connection or
// through the SDK wrapper's JSON login, turns every SDK answer into a QConnectEvent posted to
// itself, and forwards the resulting state to its receiver on the GUI thread. A login left
// unanswered for as long as a device operation's login may wait ends as closed: the session
// stops what it started and forwards that state; an answer that comes later is dropped. The
// configuration panel then reads the address, port, credentials, cookie, token, HTTPS flag and
// device information from it, on the GUI thread.
//
// The SDK callbacks run on SDK threads and only write the state and the login results and post
// an event; the stop and logout calls of both SDKs return only when no callback of the session
// can run any more.

#include "platform/KqCall.h"
#include "sdk/kqnet/KQNet.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class KQDevice : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t kDeviceInfoSize = KQNET_DEVICE_INFO_SIZE;
    using DeviceInformation = std::array<uint8_t, kDeviceInfoSize>;

    // Session states; the network SDK's other status codes are carried as they come.
    enum State : int {
        StateClosed = 3,
        StateLoginSent = 100,
        StateLoggedIn = 101,
        StateRefused = 105,
        StateSettingFirstPassword = 125,
    };

    explicit KQDevice(QObject* parent = nullptr);
    ~KQDevice() override;

    // Ends any session, then logs in by the road the settings choose. GUI thread. A login the
    // SDK does not start (no connection handle, or the wrapper refuses the login) ends at once as
    // refused (105), as a refused login reply does.
    void Login(const QString& address, int port, const QString& user, const QString& password);
    // True from a started login until its answer, or its deadline, has been handled.
    bool AwaitsAnswer() const { return m_answerDeadline.isActive(); }
    // Ends the session: stops the connection, logs out and destroys the wrapper's device.
    void Logout();

    // Where state changes are forwarded (a QConnectEvent carrying the state).
    void SetReceiver(QObject* receiver) { m_receiver = receiver; }
    QObject* Receiver() const { return m_receiver; }

    QString Address() const { return m_address; }
    int Port() const { return m_port.load(); }
    QString User() const { return m_user; }
    QString Password() const { return m_password; }
    int State() const { return m_state.load(); }
    // The login bar sets 125 while it sets a first password.
    void SetState(int state) { m_state.store(state); }
    const DeviceInformation& DeviceInfoBlock() const { return m_deviceInfo; }
    // Device type of a wrapper login (the first 8 bytes of the device information).
    int64_t DeviceType() const;
    const std::string& Cookie() const { return m_cookie; }
    const std::string& Token() const { return m_token; }
    bool IsHttps() const { return m_https; }
    int Protocol() const { return m_protocol; }
    KQNetHandle ConnectionHandle() const { return m_hConnection; }
    kq_device_handle SdkDeviceHandle() const { return m_hSdkDevice; }

    // Status callback of the network SDK's connection.
    static void KQ_CALL OnConnectStatus(int code, void* user);
    // Reply callback of the SDK wrapper's login.
    static void KQ_CALL OnLoginReply(const char* reply, void* user);
    // Applies a login reply: success stores the login data and posts 101, a refusal 105, a
    // close 3; anything else changes nothing.
    void ParseLoginReply(const char* reply);

protected:
    void customEvent(QEvent* event) override;

private:
    void LoginByKQNet(const std::string& address, const std::string& user,
                      const std::string& password, int editionId);
    void LoginBySdkWrapper(const std::string& address, const std::string& user,
                           const std::string& password, int editionId);
    void ShowEmptyInput();
    void PostState(int code);
    void AwaitAnswer();
    void OnAnswerDeadline();
    void FetchDeviceInformation();

    QString m_address;
    std::atomic<int> m_port{0};
    QString m_user;
    QString m_password;
    std::atomic<int> m_state{StateClosed};
    DeviceInformation m_deviceInfo{};
    KQNetHandle m_hConnection = nullptr;
    QObject* m_receiver = nullptr;
    kq_device_handle m_hSdkDevice = nullptr;
    std::string m_cookie;
    std::string m_token;
    bool m_https = false;
    int m_protocol = 0;
    // The road of the open session: the network SDK's or the wrapper's.
    bool m_kqnetRoad = false;
    QTimer m_answerDeadline;
};

// How a session tells the user that a login was asked for with an empty address, user or
// password, or a port out of range: the UI installs its message box at start. Without one
// nothing is shown (the login is refused all the same). Install it before any login runs.
using EmptyInputNotice = void (*)();
void SetEmptyInputNotice(EmptyInputNotice notice);

// Second callback of the wrapper's login; the program has nothing to do with it.
void KQ_CALL NoOpLoginCallback(int code, const char* text, void* user);
