#pragma once

// The widgets of the firmware page: the device table over a bottom bar with the firmware file,
// the credentials, the reference version and the four action buttons. Built in code; the object
// names are those the style sheet and the tests address.

class CheckBoxTableView;
class LineEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class Ui_UpgradeFrame
{
public:
    // Builds the form and connects the page's on_<name>_clicked slots by name.
    void setupUi(QFrame* page);
    // The form's own placeholder texts; the page replaces them with language texts.
    void retranslateUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelFile = nullptr;
    QLineEdit* m_pEditFilePath = nullptr;
    QPushButton* m_pBtnOpenFile = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelVersion = nullptr;
    LineEdit* m_pEditVersion = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnMatch = nullptr;
    QPushButton* m_pBtnUpgrade = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
};
