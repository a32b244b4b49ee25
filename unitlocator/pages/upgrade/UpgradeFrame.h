#pragma once

// The firmware page, page 1 of the main window: upgrades the checked devices from one firmware
// file and, as the edition offers them, restores their defaults, reads their firmware versions
// and compares those with a version the user types. Upgrade, defaults and query make the page
// busy; the match never does.

#include "pages/frame/BatchPage.h"

class Ui_UpgradeFrame;

class UpgradeFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit UpgradeFrame(QWidget* parent);
    ~UpgradeFrame() override;

    Ui_UpgradeFrame* Form() const { return m_pUi; }

public slots:
    void OnClickOpenFile();
    void OnClickUpgrade();
    void OnClickDefault();
    void on_m_pBtnQuery_clicked();
    void on_m_pBtnMatch_clicked();

protected:
    void ApplyTexts() override;
    int MapFilterColumn(int column) const override;
    bool WebLinkHttps() const override;
    void OnRowClicked(const QModelIndex& index, DeviceInfo* device) override;

private:
    void InitPage();
    // Status 4, observer slot, the credentials of the edits, the status cell redrawn.
    void Prepare(DeviceInfo* device);

    Ui_UpgradeFrame* m_pUi = nullptr;
};
