#pragma once

// Four small batch pages of the main window's stack:
// - InitialDevice (page 11) sets the first password of devices never set up; while it works
//   the whole page is disabled. A first password goes out exactly as typed or not at all.
// - RebootDevice (page 12) restarts the checked devices.
// - ChangeDevice (page 13) renames them and changes their type text; only what a ticked box
//   names is sent, and a text the device's field cannot hold as typed is refused.
// - DeveloperPage (page 14) reads the devices' developer switches (the set only completes:
//   there is no request that changes them).

#include "pages/frame/BatchPage.h"

class Ui_ChangeDevice;
class Ui_DeveloperPage;
class Ui_InitialDevice;
class Ui_RebootDevice;

class InitialDevice : public BatchPage
{
    Q_OBJECT

public:
    // The longest first password the password block carries.
    static constexpr int kMaxFirstPasswordLength = 127;

    explicit InitialDevice(QWidget* parent);
    ~InitialDevice() override;

    Ui_InitialDevice* Form() const { return m_pUi; }
    void SetControlsEnabled(bool enabled) override;

public slots:
    void OnClickInitialized();

protected:
    void ApplyTexts() override;

private:
    Ui_InitialDevice* m_pUi = nullptr;
};

class RebootDevice : public BatchPage
{
    Q_OBJECT

public:
    explicit RebootDevice(QWidget* parent);
    ~RebootDevice() override;

    Ui_RebootDevice* Form() const { return m_pUi; }

public slots:
    void OnClickReboot();

protected:
    void ApplyTexts() override;

private:
    Ui_RebootDevice* m_pUi = nullptr;
};

class ChangeDevice : public BatchPage
{
    Q_OBJECT

public:
    // The longest name or type the network SDK's rename block holds.
    static constexpr int kMaxBlockTextLength = 31;

    explicit ChangeDevice(QWidget* parent);
    ~ChangeDevice() override;

    Ui_ChangeDevice* Form() const { return m_pUi; }

public slots:
    void OnClickChange();

protected:
    void ApplyTexts() override;

private:
    Ui_ChangeDevice* m_pUi = nullptr;
};

class DeveloperPage : public BatchPage
{
    Q_OBJECT

public:
    explicit DeveloperPage(QWidget* parent);
    ~DeveloperPage() override;

    Ui_DeveloperPage* Form() const { return m_pUi; }
    void SetControlsEnabled(bool enabled) override;

public slots:
    void OnClickSet();
    void OnClickQuery();

protected:
    void ApplyTexts() override;

private:
    void Run(int operation);

    Ui_DeveloperPage* m_pUi = nullptr;
};
