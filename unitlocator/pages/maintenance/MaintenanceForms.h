/*
 * Declares one form class per maintenance page. Each form holds plain pointers that stay null
 * until its setupUi(page) runs, and then point at widgets created under that page. Only forward
 * declarations are used, so including this header pulls in no Qt widget headers. The field names
 * are the object names setupUi assigns, spelling included.
 */
#pragma once

// The widgets of the restore-defaults, initialise, reboot, rename and developer pages: each the
// device table over a control bar. Built in code; the object names are those the style sheet and
// the tests address.

class CheckBoxTableView;
class LineEdit;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Form of the restore-defaults page: login pair, a combo and the Recover button. Its bar is named
// frame and its layout horizontalLayout_3.
class Ui_RecoveryDevice
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QComboBox* m_pComType = nullptr;
    QPushButton* m_pBtnRecover = nullptr;
};

// Form of the initialise page: user, password and confirm edits, then the Initialize button.
class Ui_InitialDevice
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLableUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPwd = nullptr;
    LineEdit* m_pEditPwd = nullptr;
    QLabel* m_pLabelConfirmPwd = nullptr;
    LineEdit* m_pEditConfirmPwd = nullptr;
    QPushButton* m_pBtnInitialized = nullptr;
};

// Form of the reboot page. Its bar is m_pFrameCtrl, and it holds the login pair and the Reboot
// button.
class Ui_RebootDevice
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* m_pFrameCtrl = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUser = nullptr;
    LineEdit* m_pEditUser = nullptr;
    QLabel* m_pLablePwd = nullptr;
    LineEdit* m_pEditPwd = nullptr;
    QPushButton* m_pBtnReboot = nullptr;
};

// Form of the rename page: login pair, then two checkbox-and-edit pairs for the name and the type,
// then the Change button.
class Ui_ChangeDevice
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* m_pFrameCtrl = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLableUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLablePassWord = nullptr;
    LineEdit* m_pEditPassWord = nullptr;
    QCheckBox* m_pCheckDeviceName = nullptr;
    LineEdit* m_pEditDeviceName = nullptr;
    QCheckBox* m_pCheckDeviceType = nullptr;
    LineEdit* m_pEditDeviceType = nullptr;
    QPushButton* m_pBtnChange = nullptr;
};

// Form of the developer page: login pair, two combos each with its caption label, then the Query
// and Set buttons.
class Ui_DeveloperPage
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUsername = nullptr;
    LineEdit* m_pEditUsername = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelTelnet = nullptr;
    QComboBox* m_pComTelnet = nullptr;
    QLabel* m_pLabelLog = nullptr;
    QComboBox* m_pComLog = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnSet = nullptr;
};
