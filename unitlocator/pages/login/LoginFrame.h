#pragma once

// The login page: the user logs in to one device from its top row and then configures it in the
// one-device panel below. The page owns the session with the device and forwards every session
// result to the panel. For devices that may still wait for their first password it asks them
// with a plain HTTP query, whose answer is bounded in size and time (FirstLoginAnswer.h); a
// device that does gets its first password from a dialog, set through the network SDK's
// save-password operation. A forced close reported by the panel locks the Login button for 30
// seconds.
//
// Everything runs on the GUI thread but the save-password status callback, which only sets the
// login-blocked flag and posts an event.

#include "core/device/KQDevice.h"
#include "platform/KqCall.h"
#include "sdk/kqnet/KQNet.h"

#include <QFrame>
#include <QString>

#include <memory>

class DeviceConfig;
class DeviceInfo;
class QEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QShowEvent;
class QTimer;
class SavePasswordRequest;
class Ui_LoginFrame;
class User;

class LoginFrame : public QFrame
{
    Q_OBJECT

public:
    // How long a forced close keeps the Login button disabled.
    static constexpr int kLoginLockMs = 30000;

    explicit LoginFrame(QWidget* parent);
    ~LoginFrame() override;

    // Fills the address and port of a device chosen on the search page. Another address than the
    // last one ends the session and disables the panel.
    void SetDevice(DeviceInfo* device);
    void SetUserPassword(const QString& user, const QString& password);

    // Status callback of the save-password operation (on an SDK thread).
    static void KQ_CALL OnSavePasswordStatus(int code, void* user);

    // The process-wide login-blocked flag: set at start and while a device waits for its first
    // password; while set, a Login click of the editions that wait for the probe does not log in
    // on the network SDK's road.
    static bool IsLoginBlocked();
    static void SetLoginBlocked(bool blocked);

    Ui_LoginFrame* Form() const { return m_pUi; }
    DeviceConfig* Panel() const;
    KQDevice& Session() { return m_device; }
    QTimer* LockTimer() const { return m_pLockTimer; }
    void SetLockInterval(int ms) { m_lockMs = ms; }
    QNetworkAccessManager* ProbeManager() const { return m_pProbeManager; }
    KQNetHandle SavePasswordHandle() const { return m_hSavePassword; }

signals:
    void IsLoginFrame();

public slots:
    void on_m_pBtnLogin_clicked();
    void ReceiveNewPwd(QString password);
    void FirstLoginDevice();
    void reply_cgi(QNetworkReply* reply);
    void ClearUserPassword();
    void StartTimer();
    void StopTimer();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RetranslateUi();
    // The session reports to this page; the panel and its pages work on it.
    void WireSession();
    bool OnKQNetRoad() const;
    void AskFirstPassword();
    void StartSavePassword(const QString& password);
    void StopSavePassword();

    User* m_pUserPage = nullptr;
    Ui_LoginFrame* m_pUi = nullptr;
    KQDevice m_device;
    KQNetHandle m_hSavePassword = nullptr;
    // What the running save-password operation was started with.
    std::unique_ptr<SavePasswordRequest> m_savePassword;
    QString m_rememberedAddress;
    QTimer* m_pLockTimer = nullptr;
    int m_lockMs = kLoginLockMs;
    QNetworkAccessManager* m_pProbeManager = nullptr;
};
