#pragma once

// The three pages of the one-device configuration panel. Each holds the login page's session,
// which the login page hands it before every login; the session is not owned.

#include <QWidget>

class KQDevice;
class QEvent;
class QLabel;
class QLineEdit;

// Base of the panel's pages: the session they work on.
class ConfigPage : public QWidget
{
    Q_OBJECT

public:
    explicit ConfigPage(QWidget* parent);

    void SetDevice(KQDevice* device) { m_pDevice = device; }
    KQDevice* Device() const { return m_pDevice; }

private:
    KQDevice* m_pDevice = nullptr;
};

// Reboots the logged-in device.
class Reboot : public ConfigPage
{
    Q_OBJECT

public:
    explicit Reboot(QWidget* parent);
};

// Changes the password of the logged-in user: the new password and its confirmation.
class User : public ConfigPage
{
    Q_OBJECT

public:
    explicit User(QWidget* parent);

    // Empties the new-password and confirm-password fields.
    void ClearPasswords();

    QLineEdit* NewPasswordEdit() const { return m_pEdtNewPwd; }
    QLineEdit* ConfirmPasswordEdit() const { return m_pEdtConfirmPwd; }

protected:
    void customEvent(QEvent* event) override;

private:
    void RetranslateUi();

    QLabel* m_pLabNewPwd = nullptr;
    QLineEdit* m_pEdtNewPwd = nullptr;
    QLabel* m_pLabConfirmPwd = nullptr;
    QLineEdit* m_pEdtConfirmPwd = nullptr;
};

// Restores chosen groups of the device's parameters to their defaults.
class Default : public ConfigPage
{
    Q_OBJECT

public:
    explicit Default(QWidget* parent);
};
