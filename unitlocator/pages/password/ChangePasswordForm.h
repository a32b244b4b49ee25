#pragma once

// The widgets of the batch password page: the device table over a bottom bar with the user,
// the password, the new password and its confirmation, and the modify button. Built in code; the
// object names are those the style sheet and the tests address.

class CheckBoxTableView;
class LineEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class Ui_ChangePassword
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelNewPWD = nullptr;
    LineEdit* m_pEditNewPWD = nullptr;
    QLabel* m_pLabelConfirmPWD = nullptr;
    LineEdit* m_pEditConfirmPWD = nullptr;
    QPushButton* m_pBtnModify = nullptr;
};
