#pragma once

// The restore-defaults page, page 10 of the main window: restores the factory defaults of the
// parameter groups the user chooses, on every checked device. Which groups are offered (the
// media set of the network SDK or the HTTP set of the JSON interface) follows from the edition
// and the device protocol; the chooser hands its flags to the devices in the orders their
// setters take.

#include "pages/frame/BatchPage.h"

class Ui_RecoveryDevice;

class RecoveryDevice : public BatchPage
{
    Q_OBJECT

public:
    explicit RecoveryDevice(QWidget* parent);
    ~RecoveryDevice() override;

    Ui_RecoveryDevice* Form() const { return m_pUi; }
    // The chooser's set for the present edition and protocol (DefaultSelection::Kind).
    static int ResetKind();

public slots:
    void OnClickRecovery();

protected:
    void ApplyTexts() override;

private:
    Ui_RecoveryDevice* m_pUi = nullptr;
};
