#pragma once

// The widgets of the device information page: the device table, a line, and a stack of two
// pages. Page 0 holds the search button, the network change (credentials, start address, media
// port, gateway, netmask) and the identity parameters (eight rows of label, edit and check box)
// with the set, defaults and PTZ default buttons; page 1 (one edition) the search button, its own
// credentials and the time-server switch. Built in code; the object names are those the style
// sheet and the tests address.

class CheckBoxTableView;
class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

class Ui_DeviceInfoFrame
{
public:
    static constexpr int kIdentityRows = 8;

    void setupUi(QFrame* page);

    QHBoxLayout* horizontalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* line = nullptr;
    QStackedWidget* m_pStackWidget = nullptr;

    // Page 0.
    QWidget* Page1 = nullptr;
    QPushButton* m_pBtnSearch = nullptr;
    QLabel* m_pLabelUser = nullptr;
    QLineEdit* m_pEditUser = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelStartIP = nullptr;
    QLineEdit* m_pEditStartIP = nullptr;
    QLabel* m_pLabelMediaPort = nullptr;
    QLineEdit* m_pEditMediaPort = nullptr;
    QLabel* m_pLabelGateway = nullptr;
    QLineEdit* m_pEditGateway = nullptr;
    QLabel* m_pLabelNetmask = nullptr;
    QLineEdit* m_pEditNetmask = nullptr;
    QPushButton* m_pBtnModify = nullptr;
    // Identity rows in order: key id, board id, main board name, product type, device type,
    // device name, function code, custom type.
    QLabel* m_pIdentityLabels[kIdentityRows] = {};
    QLineEdit* m_pEditKeyID = nullptr;
    QLineEdit* m_pEditBoardID = nullptr;
    QLineEdit* m_pEditMainBoardName = nullptr;
    QLineEdit* m_pEditProductType = nullptr;
    QLineEdit* m_pEditDeviceType = nullptr;
    QLineEdit* m_pEditDeviceName = nullptr;
    QLineEdit* m_pEditFunctionCode = nullptr;
    QLineEdit* m_pEditCustomType = nullptr;
    QCheckBox* m_pCheckKeyID = nullptr;
    QCheckBox* m_pCheckBoardID = nullptr;
    QCheckBox* m_pCheckMainBoardName = nullptr;
    QCheckBox* m_pCheckProductType = nullptr;
    QCheckBox* m_pCheckDeviceType = nullptr;
    QCheckBox* m_pCheckDeviceName = nullptr;
    QCheckBox* m_pCheckFunctionCode = nullptr;
    QCheckBox* m_pCheckCustomType = nullptr;
    QPushButton* m_pBtnSet = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnPTZDefault = nullptr;

    // Page 1.
    QWidget* page = nullptr;
    QPushButton* m_pBtnSearch_2 = nullptr;
    QLabel* m_pLabelUser_2 = nullptr;
    QLineEdit* m_pEditUser_2 = nullptr;
    QLabel* m_pLabelPassword_2 = nullptr;
    QLineEdit* m_pEditPassword_2 = nullptr;
    QPushButton* m_pBtnEnableNTP = nullptr;
};
