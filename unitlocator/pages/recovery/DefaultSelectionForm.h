#pragma once

// The widgets of the restore-defaults group chooser, at fixed places: the hint, the HTTP group
// boxes, the media group boxes, the two network radios and the confirm and cancel buttons. Built
// in code; the object names are those the style sheet and the tests address.

class QCheckBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;

class Ui_DefaultSelection
{
public:
    void setupUi(QDialog* dialog);

    QLabel* m_lTip = nullptr;

    QWidget* verticalLayoutWidget_3 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QCheckBox* m_cHttpAll = nullptr;
    QCheckBox* m_cHttpChannel = nullptr;
    QCheckBox* m_cHttpRecord = nullptr;
    QCheckBox* m_cHttpEvent = nullptr;
    QCheckBox* m_cHttpAlarm = nullptr;
    QCheckBox* m_cHttpAI = nullptr;
    QCheckBox* m_cHttpNetwork = nullptr;
    QCheckBox* m_cHttpDevice = nullptr;
    QCheckBox* m_cHttpSystem = nullptr;

    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QCheckBox* m_cAll = nullptr;
    QCheckBox* m_cAdvanced = nullptr;
    QCheckBox* m_cAlarm = nullptr;
    QCheckBox* m_cDevice = nullptr;
    QCheckBox* m_cDisplay = nullptr;
    QCheckBox* m_cIntelligent = nullptr;
    QCheckBox* m_cNetwork = nullptr;
    QCheckBox* m_cPairing = nullptr;
    QCheckBox* m_cRecord = nullptr;
    QCheckBox* m_cSystem = nullptr;

    QWidget* verticalLayoutWidget_2 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QRadioButton* m_rExceptNetwork = nullptr;
    QRadioButton* m_rAll = nullptr;

    QWidget* horizontalLayoutWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* m_bConfirm = nullptr;
    QPushButton* m_bCancel = nullptr;
};
