#pragma once

// The widgets of the LAN search page: the two device tables on an inner stack and the bottom
// panel for network changes. Built in code; the object names are those the style sheet and the
// tests address.

class CheckBoxTableView;
class LineEdit;
class QComboBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

class Ui_SearchFrame
{
public:
    void setupUi(QFrame* searchFrame);

    QVBoxLayout* m_pHBoxLayout = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    CheckBoxTableView* m_pNormalView = nullptr;
    QWidget* page_2 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    CheckBoxTableView* m_pOnvifView = nullptr;
    // Under the tables, shown after a search that dropped replies.
    QLabel* m_pLabelIncomplete = nullptr;

    QFrame* SearchFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QGroupBox* m_pGroupUserInfo = nullptr;
    QGroupBox* m_pGroupDevInfo = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QPushButton* m_pBtnActivate = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnModify = nullptr;

    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLableIP = nullptr;
    QLineEdit* m_pEditIP = nullptr;
    QLabel* m_pLabelMediaPort = nullptr;
    QLineEdit* m_pEditPort = nullptr;
    QLabel* m_pLabelWebPort = nullptr;
    QLineEdit* m_pEditWebPort = nullptr;
    QLabel* m_pLabelGateway = nullptr;
    QLineEdit* m_pEditGateway = nullptr;
    QLabel* m_pLabelNetMask = nullptr;
    QLineEdit* m_pEditNetMask = nullptr;
    QLabel* m_pLabelNetWorkMode = nullptr;
    QComboBox* m_pComNetMode = nullptr;
    QLabel* m_pLabelDNS1 = nullptr;
    QLineEdit* m_pEditDNS1 = nullptr;
    QLabel* m_pLabelDNS2 = nullptr;
    QLineEdit* m_pEditDNS2 = nullptr;
};
