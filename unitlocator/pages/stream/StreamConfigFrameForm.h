#pragma once

// The widgets of the stream page: the device table over a bottom bar with the login, the stream
// chooser and the three actions. Built in code; the object names are those the style sheet and
// the tests address.

class CheckBoxTableView;
class LineEdit;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class Ui_StreamConfigFrame
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* StreamConfigFrameButton = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QComboBox* m_pStreamComBox = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnSet = nullptr;
    QPushButton* m_pBtnSetTime = nullptr;
};
