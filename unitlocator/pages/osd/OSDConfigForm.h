#pragma once

// The widgets of the OSD page: the device table over a bottom bar with the login group, the OSD
// group (channel name, the channel name's and the date's positions as edits with sliders) and the
// two actions. The page places the group boxes' widgets into its row or grid layouts. Built in
// code; the object names are those the style sheet and the tests address.

class CheckBoxTableView;
class LineEdit;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

class Ui_OSDConfig
{
public:
    void setupUi(QFrame* page);

    QVBoxLayout* verticalLayout_3 = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* OSDConfigFrameButton = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* m_pGroupUserInfo = nullptr;
    QGroupBox* m_pGroupOSDInfo = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnSet = nullptr;

    QLabel* m_pLabUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;

    QLabel* m_pLabChnName = nullptr;
    QLineEdit* m_pEditChnName = nullptr;
    QLabel* m_pLabX = nullptr;
    QLabel* m_pLabY = nullptr;
    QLabel* m_pLabDateX = nullptr;
    QLabel* m_pLabdateY = nullptr;
    LineEdit* m_pEditXvalue = nullptr;
    LineEdit* m_pEditYValue = nullptr;
    LineEdit* m_pEditDateXvalue = nullptr;
    LineEdit* m_pEditdateYValue = nullptr;
    QSlider* m_SldX = nullptr;
    QSlider* m_SldY = nullptr;
    QSlider* m_SldDateX = nullptr;
    QSlider* m_SldDateY = nullptr;
};
