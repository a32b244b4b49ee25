#pragma once

// The widgets of the spreadsheet export page: the device table over a bottom bar with an (empty)
// status label and the export button. Built in code; the object names are those the style sheet
// and the tests address.

class CheckBoxTableView;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

class Ui_ExportExcel
{
public:
    // Builds the widgets on the page and connects the page's on_<name>_<signal> slots by name.
    void setupUi(QFrame* exportExcel);

    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QLabel* m_lavelStatus = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QPushButton* m_pBtnExcel = nullptr;
};
