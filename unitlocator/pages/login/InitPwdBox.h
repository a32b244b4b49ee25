#pragma once

// The content of the dialog that asks for the first password of a device that has never been
// set up. OK accepts the password when it agrees with its confirmation, holds no control
// character, fits the 255 bytes of UTF-8 that the device takes and the characters the login
// edits hold; otherwise the dialog says why and stays open. An empty password is accepted as it
// is: the caller then sets nothing.

#include "ui/BaseDialogFrame.h"
#include "ui/MessageText.h"

#include <QSize>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class InitPwdBox : public BaseDialogFrame
{
    Q_OBJECT

public:
    explicit InitPwdBox(QWidget* parent);
    ~InitPwdBox() override;

    // At least 280 x 180, and as large as its texts need.
    QSize minimumSizeHint() const override;

    // The password accepted by OK; empty until then.
    QString GetPassword() const { return m_newPassword; }

    QLineEdit* UserEdit() const { return m_pEdtUser; }
    QLineEdit* PasswordEdit() const { return m_pEdtPwd; }
    QLineEdit* ConfirmEdit() const { return m_pEdtConfirm; }
    QPushButton* OkButton() const { return m_pBtnOk; }
    // Why the last OK was refused; hidden while nothing was refused.
    QLabel* MessageLabel() const { return m_pLabMessage; }

signals:
    void InputOk();

public slots:
    void OnClickOk();
    void CheckInput();

private:
    void CreateWidgets();
    void InitLayout();
    void ShowMessage(int text);

    QLabel* m_pLabUser = nullptr;
    QLabel* m_pLabPwd = nullptr;
    QLabel* m_pLabConfirm = nullptr;
    QLineEdit* m_pEdtUser = nullptr;
    QLineEdit* m_pEdtPwd = nullptr;
    QLineEdit* m_pEdtConfirm = nullptr;
    QPushButton* m_pBtnOk = nullptr;
    MessageText* m_pLabMessage = nullptr;
    QString m_newPassword;
};
