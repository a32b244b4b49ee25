#pragma once

// The widgets of the parameter import and export page: the device table over a bottom bar with
// the user, the password, a note shown while an import file is checked, and the export and
// import buttons. Built in code; the object names are
// those the style sheet and the tests address.

class CheckBoxTableView;
class LineEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class Ui_ImportExportFrame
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
    QLabel* m_pLabelChecking = nullptr;  // shown while an import file is checked
    QPushButton* m_pBtnExport = nullptr;
    QPushButton* m_pBtnImport = nullptr;
};
