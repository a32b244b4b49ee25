/*
 * Runs the firmware page's actions over the devices checked in its table. Each click checks its
 * inputs, then claims the checked devices for one operation through the BatchPage helpers. It
 * stamps each device with the login edits, plus the firmware path for upgrade or the typed version
 * for match, and queues them all. Upgrade and query also start the idle timer, defaults waits for
 * the completion hook alone, and match never turns the page busy. The edition read from the
 * settings decides the table's widths and hidden columns, which version and default widgets show,
 * the filter column shift and the web link's scheme.
 */
#include "pages/upgrade/UpgradeFrame.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/ExportFileChooser.h"
#include "pages/frame/PageTexts.h"
#include "pages/upgrade/UpgradeFrameForm.h"
#include "ui/InputRules.h"
#include "ui/KQMessageBox.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableView.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using pagetexts::kCompletionEvent;
using pagetexts::kEmptyLoginText;
using pagetexts::kIdlePeriodMs;
using pagetexts::kLoginEditLimit;
using pagetexts::kPasswordText;
using pagetexts::kQueryText;
using pagetexts::kTitleText;
using pagetexts::kUserNameText;

constexpr int kVersionTitleText = 110;
constexpr int kFileText = 48;
constexpr int kOpenText = 49;
constexpr int kNoFileText = 50;
constexpr int kFilterText = 52;
constexpr int kFirmwareOpenCaptionText = 53;
constexpr int kUpgradeText = 11;
constexpr int kVersionText = 143;
constexpr int kMatchText = 144;
constexpr int kNoVersionText = 148;
constexpr int kDefaultText = 63;

// Looked up again on every call, so each caller sees the edition id the settings hold at that
// moment.
BatchPageEdition Edition()
{
    return BatchPageEditionFor(KQAppSetting::Instance()->EditionId());
}

}  // namespace

UpgradeFrame::UpgradeFrame(QWidget* parent)
    : BatchPage(parent, TableUpgrade, kCompletionEvent, kIdlePeriodMs)
{
    setObjectName("UpgradeFrame");
    // The form must exist before InitPage and the connects below, which all reach into its
    // widgets.
    m_pUi = new Ui_UpgradeFrame;
    m_pUi->setupUi(this);
    InitPage();
    connect(m_pUi->m_pBtnOpenFile, &QPushButton::clicked, this, &UpgradeFrame::OnClickOpenFile);
    connect(m_pUi->m_pBtnUpgrade, &QPushButton::clicked, this, &UpgradeFrame::OnClickUpgrade);
    connect(m_pUi->m_pBtnDefault, &QPushButton::clicked, this, &UpgradeFrame::OnClickDefault);
    RetranslateUi();
}

UpgradeFrame::~UpgradeFrame()
{
    // The hooks stop while the form's widgets still exist; the form is freed only afterwards.
    StopDeviceHooks();
    delete m_pUi;
}

void UpgradeFrame::InitPage()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kLoginEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kLoginEditLimit);

    const BatchPageEdition edition = Edition();
    InitTable(m_pUi->m_pDeviceTableView, edition.upgradeWidths, edition.upgradeHiddenColumns);
    // Hidden widgets still go into the action list below; only their visibility changes here.
    if (!edition.upgradeVersionTools) {
        m_pUi->m_pBtnQuery->hide();
        m_pUi->m_pBtnMatch->hide();
        m_pUi->m_pLabelVersion->hide();
        m_pUi->m_pEditVersion->hide();
    }
    if (!edition.upgradeDefaultButton) {
        m_pUi->m_pBtnDefault->hide();
    }
    // The credentials stay usable while the page is busy; no other action of the page may
    // replace the running batch's list.
    SetActionWidgets({m_pUi->m_pEditFilePath, m_pUi->m_pBtnOpenFile, m_pUi->m_pBtnUpgrade,
                      m_pUi->m_pBtnQuery, m_pUi->m_pBtnMatch, m_pUi->m_pBtnDefault});
}

void UpgradeFrame::ApplyTexts()
{
    m_pUi->m_pLabelFile->setText(KQAppSetting::GetText(kFileText));
    m_pUi->m_pBtnOpenFile->setText(KQAppSetting::GetText(kOpenText));
    m_pUi->m_pBtnUpgrade->setText(KQAppSetting::GetText(kUpgradeText));
    m_pUi->m_pLabelUserName->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabelPassword->setText(KQAppSetting::GetText(kPasswordText));
    m_pUi->m_pBtnQuery->setText(KQAppSetting::GetText(kQueryText));
    m_pUi->m_pLabelVersion->setText(KQAppSetting::GetText(kVersionText));
    m_pUi->m_pBtnMatch->setText(KQAppSetting::GetText(kMatchText));
    m_pUi->m_pBtnDefault->setText(KQAppSetting::GetText(kDefaultText));
}

int UpgradeFrame::MapFilterColumn(int column) const
{
    // With the shift on, column 2 becomes 3 and column 5 becomes 6, while columns 0 and 1 stay as
    // they are; with it off every column maps to itself.
    return Edition().upgradeFilterShiftAfterFirst && column > 1 ? column + 1 : column;
}

bool UpgradeFrame::WebLinkHttps() const
{
    return Edition().upgradeHttpsWebLink;
}

void UpgradeFrame::OnRowClicked(const QModelIndex&, DeviceInfo* device)
{
    // The clicked row's version lands in the edit that Match reads, so a row can serve as the
    // reference; a row without a device empties it.
    if (device) {
        m_pUi->m_pEditVersion->setText(device->DeviceVersionText());
    } else {
        m_pUi->m_pEditVersion->clear();
    }
}

void UpgradeFrame::OnClickOpenFile()
{
    // A cancelled dialog answers an empty path, which empties the edit.
    const QString filter = KQAppSetting::GetText(kFilterText) + QStringLiteral("(*.sw*  *.SW*)");
    // The filter shows the language text followed by a pattern for .sw files in either case.
    m_pUi->m_pEditFilePath->setText(
        ChooseOpenFile(KQAppSetting::GetText(kFirmwareOpenCaptionText), QString(), filter));
}

void UpgradeFrame::Prepare(DeviceInfo* device)
{
    // The credentials are read from the edits at the moment each device is prepared, not when the
    // page was built.
    device->SetOperationInputs(
        LoginInputs{m_pUi->m_pEditUserName->text(), m_pUi->m_pEditPassword->text()});
    PrepareDevice(device);
}

void UpgradeFrame::OnClickUpgrade()
{
    const QString path = m_pUi->m_pEditFilePath->text();
    const QFileInfo file(path);
    const InputVerdict verdict = CheckFirmwareFile(path, file.isFile(), file.size());
    // A path that is empty or not a regular file gets its own information box, so only an empty
    // file reaches the generic warning below.
    if (verdict.text == kNoFirmwareFileText) {
        ShowMessage(kNoFileText, kTitleText, KQMessageBox::OkCancelButtons,
                    KQMessageBox::InformationIcon, true);
        return;
    }
    if (!verdict.IsValid()) {
        // An empty file would cost every device a login and an upload that cannot work.
        ShowWarning(verdict.text, kTitleText);
        m_pUi->m_pEditFilePath->setFocus();
        return;
    }
    // The pending state is cleared before the checked rows are tested, so a refused click leaves
    // nothing queued from earlier.
    ClearPending();
    if (!RequireChecked(kTitleText, true)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpUpgrade);
    // The login is tested only after the devices have been taken; an empty user or password
    // returns before the page turns busy.
    if (m_pUi->m_pEditUserName->text().isEmpty() || m_pUi->m_pEditPassword->text().isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    // The page turns busy before any device is prepared or queued.
    EnterBusy();
    for (DeviceInfo* device : devices) {
        Prepare(device);
        // Every device of the batch gets the same firmware path.
        device->SetFirmwarePath(path);
    }
    QueueAll(OpUpgrade);
    // The idle timer starts only after everything is queued.
    StartIdleTimer();
}

void UpgradeFrame::OnClickDefault()
{
    ClearPending();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(false, OpRestoreDefault);
    EnterBusy();
    for (DeviceInfo* device : devices) {
        Prepare(device);
    }
    // The end comes only through the hook: no idle check.
    QueueAll(OpRestoreDefault);
}

// Match never turns the page busy and starts no idle timer; it only queues the comparison.
void UpgradeFrame::on_m_pBtnMatch_clicked()
{
    const QString version = m_pUi->m_pEditVersion->text();
    // An empty version is refused before any device is claimed.
    if (version.isEmpty()) {
        ShowWarning(kNoVersionText, kVersionTitleText);
        return;
    }
    ClearPending();
    if (!RequireChecked(kVersionTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(false, OpMatchVersion);
    for (DeviceInfo* device : devices) {
        Prepare(device);
        // Each device is given the typed version to compare its own with.
        device->SetEnteredVersion(version);
    }
    QueueAll(OpMatchVersion);
}

void UpgradeFrame::on_m_pBtnQuery_clicked()
{
    // Query clears the lists rather than only the pending state, as the other actions do.
    ClearLists();
    if (!RequireChecked(kVersionTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpQueryVersion);
    EnterBusy();
    for (DeviceInfo* device : devices) {
        Prepare(device);
    }
    QueueAll(OpQueryVersion);
    StartIdleTimer();
}
