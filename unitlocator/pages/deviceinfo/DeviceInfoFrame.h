#pragma once

// The device information page, page 3 of the main window: gives a range of checked devices
// consecutive addresses with one media port, gateway and netmask, writes identity parameters
// into them, restores their factory or PTZ defaults, switches their time-server synchronisation
// on, and starts a new LAN search of its own. What it sends is what the user typed: an address
// that is not one, a range that would run past the last address or an identity text longer than
// its field is refused before anything is queued.

#include "pages/frame/BatchPage.h"

class Ui_DeviceInfoFrame;
class QLineEdit;

class DeviceInfoFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit DeviceInfoFrame(QWidget* parent);
    ~DeviceInfoFrame() override;

    Ui_DeviceInfoFrame* Form() const { return m_pUi; }

    // Leaves busy mode, then reloads the table (a search that this page started has ended).
    void RefreshDeviceTable() override;
    // The busy switch leaves the tool bar alone: a search stays possible.
    void SetControlsEnabled(bool enabled) override;

public slots:
    void on_m_pBtnSearch_clicked();
    void on_m_pBtnSearch_2_clicked();
    void on_m_pBtnModify_clicked();
    void on_m_pBtnSet_clicked();
    void on_m_pBtnDefault_clicked();
    void on_m_pBtnPTZDefault_clicked();
    void on_m_pBtnEnableNTP_clicked();

protected:
    void ApplyTexts() override;
    // The page's widgets: on while its busy switch is on and nothing it queued is held.
    void EnableActions(bool enabled) override;
    void OnRowClicked(const QModelIndex& index, DeviceInfo* device) override;

private:
    void InitPage();
    // An action that stores nothing but the credentials in the checked devices and queues its
    // operation for each. False when nothing is checked.
    bool RunOnChecked(int operation, QLineEdit* user, QLineEdit* password);
    // A refusal that names the edit's field, with the focus on the edit.
    void RefuseTooLong(int row, QLineEdit* edit);
    void Refuse(int text, QWidget* focus, bool bordered = false);

    Ui_DeviceInfoFrame* m_pUi = nullptr;
    // The page's own busy switch (a search of its own, an action being queued).
    bool m_controlsOn = true;
};
