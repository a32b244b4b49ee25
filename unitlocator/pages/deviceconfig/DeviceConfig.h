#pragma once

// The one-device configuration panel below the login bar. It works on the device that the login
// page's session has logged in: the login page hands the panel and its pages the session before
// every login and reports every session result through OnLoginResult, which enables the panel
// only for a logged-in session and shows the outcome in the information label. The label is no
// part of what a disabled panel disables: it tells why.

#include <QString>
#include <QWidget>

class Default;
class KQDevice;
class QEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class Reboot;
class User;

class DeviceConfig : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceConfig(QWidget* parent);
    ~DeviceConfig() override;

    // The session the panel and its pages work on (not owned; null until the first login).
    void SetDevice(KQDevice* device);
    KQDevice* Device() const { return m_pDevice; }
    Reboot* RebootPage() const { return m_pReboot; }
    User* UserPage() const { return m_pUser; }
    Default* DefaultPage() const { return m_pDefault; }
    QLabel* InfoLabel() const { return m_pLabInfo; }
    QPushButton* SetButton() const { return m_pBtnSet; }
    int PageIndex() const { return m_pageIndex; }
    // The password of the last successful change.
    QString LastNewPassword() const { return m_lastNewPassword; }
    QWidget* CurrentPage() const;

    // Reads the session's state: a logged-in session enables the panel, every other state
    // disables it; the information label shows the outcome. State 112 also asks the login page
    // to lock its Login button (ForceCloseDevice).
    void OnLoginResult();
    // A login has been sent and waits for its answer: the information label says so.
    void OnLoginWaiting();
    void ClearInfoLabel();
    void ResetInfoLabel();
    void DisablePanel();
    // Enables or disables the panel's actions: every widget of it but the information label.
    void SetPanelEnabled(bool enabled);
    bool IsPanelEnabled() const { return m_panelEnabled; }

signals:
    // The password page changed the device's password: the login page logs in with it again.
    void SendNewPwd(QString password);
    // The device closed the session on its side.
    void ForceCloseDevice();

public slots:
    void OnRebootPage();
    void OnUserPage();
    void OnDefaultPage();
    // Validates the current page and runs its action on the logged-in device.
    void OnSet();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void InitUi();
    void InitPages();
    void RetranslateUi();
    void ShowPage(QWidget* page, int index);
    void ShowText(int text);
    int ChangePassword();

    KQDevice* m_pDevice = nullptr;
    int m_pageIndex = 0;
    Default* m_pDefault = nullptr;
    User* m_pUser = nullptr;
    Reboot* m_pReboot = nullptr;

    QPushButton* m_pBtnReboot = nullptr;
    QPushButton* m_pBtnModifyUser = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QStackedWidget* m_pStack = nullptr;
    QLabel* m_pLabInfo = nullptr;
    QPushButton* m_pBtnSet = nullptr;
    QString m_lastNewPassword;
    bool m_panelEnabled = true;
};
