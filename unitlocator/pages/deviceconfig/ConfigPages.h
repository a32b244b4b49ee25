#pragma once

// The three pages of the one-device configuration panel. Each holds the login page's session,
// which the login page hands it before every login; the session is not owned.

#include "access/DeviceCommands.h"
#include "platform/KqCall.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class KQDevice;
class QCheckBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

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

    // 79: the page needs no input.
    int Validate() const;
    // Reboots the device by the settings' road; true when the device accepted.
    bool ApplyReboot();
    QPushButton* RebootButton() const { return m_pBtnReboot; }

signals:
    void onReboot();

public slots:
    void OnClickReboot();

protected:
    void customEvent(QEvent* event) override;

private:
    void BuildForm();
    void RetranslateUi();

    QPushButton* m_pBtnReboot = nullptr;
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

    // 79 when the new password can go out exactly as typed on the road the change takes; else
    // the text that refuses it, in this order: 227 the confirmation differs, 251 both are empty,
    // 257 a character that is not Latin-1 or a control character, 252 more bytes than its field
    // holds, 270 more characters than the login edits hold. Nothing is changed.
    int Validate() const;
    // The device's password rules (only where the edition asks for them): 79 or the rule's code.
    int CheckPasswordRules();
    // Which switches of the account the device describes as bool: 79, or 202 when the query
    // failed. Both flags are cleared first.
    int QueryUserRange();
    // Changes the password; true when the device took it. The session is then logged out and
    // the new password kept.
    bool ChangeUserPassword();
    QString GetNewPassword() const { return m_newPassword; }
    const UserRangeFlags& RangeFlags() const { return m_rangeFlags; }

    // Header and record callbacks of the network SDK's user query (user: the page).
    static void KQ_CALL OnParamHeader(const void* data, void* user);
    static void KQ_CALL OnUserRecord(const void* data, void* user);

    static constexpr std::size_t kParamHeaderBytes = 48;
    static constexpr std::size_t kRecordBytes = 272;

protected:
    void customEvent(QEvent* event) override;

private:
    void RetranslateUi();
    bool ChangeOverKQNet();
    bool ChangeOverHttp();

    QString m_newPassword;
    UserRangeFlags m_rangeFlags;
    std::array<uint8_t, kParamHeaderBytes> m_header{};
    std::vector<std::array<uint8_t, kRecordBytes>> m_records;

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
    ~Default() override;

    // 79 when a group (or, on edition 34, "all") is ticked, else 82.
    int Validate() const;
    // Asks the device which groups it can reset (HTTP JSON road only); true when the reply was
    // read, and the offered groups are then replaced.
    bool QueryResetRange();
    // Labels, shows and hides the boxes for the logged-in device.
    void UpdateItems();
    // Shows exactly the offered groups (HTTP JSON road).
    void SyncAllBox();
    // Restores the ticked groups; true when the device accepted.
    bool RestoreDefaults();

    // The groups the device offered last, in the order of the reset-range members.
    const std::array<bool, kResetRangeGroupCount>& OfferedGroups() const { return m_offered; }

    // The boxes in the order channel/display, record, event/advanced, ai/intelligent, alarm,
    // network, device, system.
    QCheckBox* m_pChkDisplay = nullptr;
    QCheckBox* m_pChkRecord = nullptr;
    QCheckBox* m_pChkAdvanced = nullptr;
    QCheckBox* m_pChkIntel = nullptr;
    QCheckBox* m_pChkAlarm = nullptr;
    QCheckBox* m_pChkNetWork = nullptr;
    QRadioButton* m_pChkNetWork_2 = nullptr;
    QRadioButton* m_pChkNetWork_3 = nullptr;
    QCheckBox* m_pChkDevice = nullptr;
    QCheckBox* m_pChkSystem = nullptr;
    QCheckBox* m_pChkAll = nullptr;

public slots:
    void on_m_pChkNetWork_clicked(bool checked);
    void OnCherck();

protected:
    void customEvent(QEvent* event) override;

private:
    void BuildForm();
    void RetranslateUi();
    void ApplyTextSet(bool setB);
    bool IsNetworkKind4() const;
    bool Offered(std::size_t group) const;
    bool RestoreOverKQNet();
    bool RestoreOverHttp();

    std::array<bool, kResetRangeGroupCount> m_offered{};
};
