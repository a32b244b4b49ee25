/*
 * Implements four batch pages on BatchPage: initialise, reboot, rename and developer mode. Each
 * constructor builds its form, fills the login edits and sets their limits, then sets up the table
 * with the edition's column widths, lists the widgets the batch disables, connects the buttons and
 * applies the texts. Each click runs in the same order: clear the lists, require a checked row,
 * take the checked devices, and check the inputs, each failed check warning and returning. Only
 * then does it enter the busy state, store the inputs on every device, prepare it, queue the whole
 * batch and start the idle timer. Each destructor stops the device hooks before deleting its form.
 */
#include "pages/maintenance/MaintenancePages.h"

#include "base/edition/BatchPageEdition.h"
#include "base/edition/RoadEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "pages/frame/LoginEditFit.h"
#include "pages/frame/PageTexts.h"
#include "pages/maintenance/LoginInputs.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <limits>

namespace {

using pagetexts::FitsLoginEdits;
using pagetexts::HoldsControlCharacter;
using pagetexts::kControlCharacterText;
using pagetexts::kEmptyLoginText;
using pagetexts::kIdlePeriodMs;
using pagetexts::kLoginEditLimit;
using pagetexts::kLongerThanLoginEditsText;
using pagetexts::kTitleText;

// Passed to BatchPage as the reboot page's work-done event type, alongside the named types the
// other pages use.
constexpr int kRebootWorkDoneEvent = 1012;
// Text numbers, looked up through Text and ShowWarning like the literal numbers in ApplyTexts.
constexpr int kInitialTitleText = 202;
constexpr int kFirstPasswordMismatchText = 223;
constexpr int kNewProtocolOnlyText = 261;
constexpr int kFirstPasswordTooLongText = 300;
constexpr int kFirstPasswordNotLatin1Text = 301;
constexpr int kRenameTooLongText = 302;
constexpr int kRenameNotLatin1Text = 303;
constexpr int kNoRenameBoxText = 234;
// With this limit the edits keep everything typed, so the click-time checks see the whole text.
constexpr int kNoLimit = std::numeric_limits<int>::max();

// Looked up again on each call from the current edition id.
BatchPageEdition Edition()
{
    return BatchPageEditionFor(KQAppSetting::Instance()->EditionId());
}

// Fills the login pair with the configured defaults and gives both edits the same limit.
void SetLogin(LineEdit* user, LineEdit* password, int limit)
{
    user->setText(KQAppSetting::Instance()->DefaultUser());
    password->setText(KQAppSetting::Instance()->DefaultPassword());
    user->SetLimit(limit);
    password->SetLimit(limit);
}

QString Text(int n)
{
    return KQAppSetting::GetText(n);
}

}  // namespace

// ---- InitialDevice ----

InitialDevice::InitialDevice(QWidget* parent)
    : BatchPage(parent, TableInitial, InitialWorkDoneEventType, kIdlePeriodMs)
{
    m_pUi = new Ui_InitialDevice;
    m_pUi->setupUi(this);
    // The first password is the user's own choice, never the edition's publicly known default:
    // both password edits start empty, so no single click can activate a device with it.
    m_pUi->m_pEditUserName->setText(KQAppSetting::Instance()->DefaultUser());
    // The user edit is left unlimited too, so an overlong entry reaches the checks below whole
    // instead of being cut short by the edit.
    for (LineEdit* edit : {m_pUi->m_pEditUserName, m_pUi->m_pEditPwd, m_pUi->m_pEditConfirmPwd}) {
        edit->SetLimit(kNoLimit);
    }
    InitTable(m_pUi->m_pDeviceTableView, Edition().initialWidths);
    SetActionWidgets({m_pUi->m_pBtnInitialized, m_pUi->m_pEditPwd, m_pUi->m_pEditConfirmPwd});
    connect(m_pUi->m_pBtnInitialized, &QPushButton::clicked, this,
            &InitialDevice::OnClickInitialized);
    // Runs last, once every widget it labels exists.
    RetranslateUi();
}

InitialDevice::~InitialDevice()
{
    // The hooks are stopped first, while the form's widgets still exist.
    StopDeviceHooks();
    delete m_pUi;
}

void InitialDevice::ApplyTexts()
{
    m_pUi->m_pBtnInitialized->setText(Text(200));
    m_pUi->m_pLableUserName->setText(Text(12));
    m_pUi->m_pLabelPwd->setText(Text(73));
    m_pUi->m_pLabelConfirmPwd->setText(Text(74));
}

void InitialDevice::SetControlsEnabled(bool enabled)
{
    // The whole page, its table included, rests while it works.
    setEnabled(enabled);
    BatchPage::SetControlsEnabled(enabled);
}

void InitialDevice::OnClickInitialized()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpInitialize);
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPwd->text();
    const QString confirm = m_pUi->m_pEditConfirmPwd->text();
    // Which warning is shown depends on the pair. Password "a" with an empty confirm gives the
    // mismatch text; both passwords empty are equal and give the empty-login text; an empty user
    // with matching passwords also gives the empty-login text.
    if (user.isEmpty() || password.isEmpty() || confirm.isEmpty() || password != confirm) {
        ShowWarning(password != confirm ? kFirstPasswordMismatchText : kEmptyLoginText,
                    kInitialTitleText);
        return;
    }
    // Initialising is refused unless the device protocol setting is 0.
    if (KQAppSetting::Instance()->DeviceProtocol() != 0) {
        ShowWarning(kNewProtocolOnlyText, kTitleText);
        return;
    }
    // The device would keep another password than the one typed: refuse instead.
    if (password.size() > kMaxFirstPasswordLength) {
        ShowWarning(kFirstPasswordTooLongText, kInitialTitleText);
        return;
    }
    // Nor a password no login edit could take again.
    if (!FitsLoginEdits(password)) {
        ShowWarning(kLongerThanLoginEditsText, kInitialTitleText);
        return;
    }
    // Each character must fit one byte: "é" (U+00E9) passes, while "€" (U+20AC) is above 0xFF and
    // is refused.
    if (!IsLatin1Text(password)) {
        ShowWarning(kFirstPasswordNotLatin1Text, kInitialTitleText);
        return;
    }
    // Nor one holding a pasted line end or tab: no key types it into a login edit.
    if (HoldsControlCharacter(password)) {
        ShowWarning(kControlCharacterText, kInitialTitleText);
        return;
    }

    EnterBusy();
    for (DeviceInfo* device : devices) {
        // The same typed password is stored as the login password and twice in the password
        // inputs, which already passed the match check.
        device->SetOperationInputs(LoginInputs{user, password}, PasswordInputs{password, password});
        PrepareDevice(device);
    }
    // Only reached when every check passed, so a warning never leaves the page busy.
    QueueAll(OpInitialize);
    StartIdleTimer();
}

// ---- RebootDevice ----

RebootDevice::RebootDevice(QWidget* parent)
    : BatchPage(parent, TableReboot, kRebootWorkDoneEvent, kIdlePeriodMs)
{
    m_pUi = new Ui_RebootDevice;
    m_pUi->setupUi(this);
    SetLogin(m_pUi->m_pEditUser, m_pUi->m_pEditPwd, kLoginEditLimit);
    InitTable(m_pUi->m_pDeviceTableView, Edition().rebootWidths);
    SetActionWidgets({m_pUi->m_pBtnReboot});
    connect(m_pUi->m_pBtnReboot, &QPushButton::clicked, this, &RebootDevice::OnClickReboot);
    RetranslateUi();
}

RebootDevice::~RebootDevice()
{
    StopDeviceHooks();
    delete m_pUi;
}

void RebootDevice::ApplyTexts()
{
    m_pUi->m_pBtnReboot->setText(Text(61));
    m_pUi->m_pLabelUser->setText(Text(12));
    m_pUi->m_pLablePwd->setText(Text(13));
}

void RebootDevice::OnClickReboot()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpReboot);
    const QString user = m_pUi->m_pEditUser->text();
    const QString password = m_pUi->m_pEditPwd->text();
    // Reboot checks only that the login pair is not empty; the edits' limit already bounds their
    // length.
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    EnterBusy();
    for (DeviceInfo* device : devices) {
        StoreLoginOnly(device, user, password);
        PrepareDevice(device);
    }
    QueueAll(OpReboot);
    StartIdleTimer();
}

// ---- ChangeDevice ----

ChangeDevice::ChangeDevice(QWidget* parent)
    : BatchPage(parent, TableRename, RenameWorkDoneEventType, kIdlePeriodMs)
{
    m_pUi = new Ui_ChangeDevice;
    m_pUi->setupUi(this);
    SetLogin(m_pUi->m_pEditUserName, m_pUi->m_pEditPassWord, kLoginEditLimit);
    // The texts are checked as a whole when the action runs; the edits drop nothing.
    m_pUi->m_pEditDeviceName->SetLimit(kNoLimit);
    m_pUi->m_pEditDeviceType->SetLimit(kNoLimit);
    InitTable(m_pUi->m_pDeviceTableView, Edition().renameWidths);
    SetActionWidgets({m_pUi->m_pBtnChange, m_pUi->m_pEditUserName, m_pUi->m_pEditPassWord,
                      m_pUi->m_pEditDeviceName, m_pUi->m_pEditDeviceType, m_pUi->m_pCheckDeviceName,
                      m_pUi->m_pCheckDeviceType});
    connect(m_pUi->m_pBtnChange, &QPushButton::clicked, this, &ChangeDevice::OnClickChange);
    RetranslateUi();
}

ChangeDevice::~ChangeDevice()
{
    StopDeviceHooks();
    delete m_pUi;
}

void ChangeDevice::ApplyTexts()
{
    m_pUi->m_pBtnChange->setText(Text(228));
    m_pUi->m_pLableUserName->setText(Text(12));
    m_pUi->m_pLablePassWord->setText(Text(13));
    m_pUi->m_pCheckDeviceName->setText(Text(60));
    m_pUi->m_pCheckDeviceType->setText(Text(35));
}

void ChangeDevice::OnClickChange()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpChangeDevice);
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassWord->text();
    const bool nameOn = m_pUi->m_pCheckDeviceName->isChecked();
    const bool typeOn = m_pUi->m_pCheckDeviceType->isChecked();
    // An unticked field is not sent, whatever its edit holds.
    const QString name = nameOn ? m_pUi->m_pEditDeviceName->text() : QString();
    const QString type = typeOn ? m_pUi->m_pEditDeviceType->text() : QString();
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    // At least one box must be ticked, even though an unticked field's edit may hold text.
    if (!nameOn && !typeOn) {
        ShowWarning(kNoRenameBoxText, kTitleText);
        return;
    }
    if (!IsLatin1Text(name) || !IsLatin1Text(type)) {
        ShowWarning(kRenameNotLatin1Text, kTitleText);
        return;
    }
    const KQAppSetting* settings = KQAppSetting::Instance();
    // The length limit applies only when the edition does not rename over JSON and the protocol
    // setting is not 0. For example, with renamesOverJson false and protocol 1, a name longer than
    // kMaxBlockTextLength is refused.
    const bool blockRoad =
        !RoadEditionFor(settings->EditionId()).renamesOverJson && settings->DeviceProtocol() != 0;
    if (blockRoad && (name.size() > kMaxBlockTextLength || type.size() > kMaxBlockTextLength)) {
        ShowWarning(kRenameTooLongText, kTitleText);
        return;
    }

    EnterBusy();
    for (DeviceInfo* device : devices) {
        // Stores the login pair with both texts; an unticked text goes in as an empty string.
        device->SetDeviceNameTexts(user, password, name, type);
        PrepareDevice(device);
    }
    QueueAll(OpChangeDevice);
    StartIdleTimer();
}

// ---- DeveloperPage ----

DeveloperPage::DeveloperPage(QWidget* parent)
    : BatchPage(parent, TableDeveloper, DeveloperWorkDoneEventType, kIdlePeriodMs)
{
    m_pUi = new Ui_DeveloperPage;
    m_pUi->setupUi(this);
    SetLogin(m_pUi->m_pEditUsername, m_pUi->m_pEditPassword, kLoginEditLimit);
    InitTable(m_pUi->m_pDeviceTableView, Edition().developerWidths);
    SetActionWidgets({m_pUi->m_pBtnQuery, m_pUi->m_pBtnSet, m_pUi->m_pComLog, m_pUi->m_pComTelnet});
    connect(m_pUi->m_pBtnQuery, &QPushButton::clicked, this, &DeveloperPage::OnClickQuery);
    connect(m_pUi->m_pBtnSet, &QPushButton::clicked, this, &DeveloperPage::OnClickSet);
    RetranslateUi();
}

DeveloperPage::~DeveloperPage()
{
    StopDeviceHooks();
    delete m_pUi;
}

void DeveloperPage::ApplyTexts()
{
    m_pUi->m_pBtnQuery->setText(Text(139));
    m_pUi->m_pBtnSet->setText(Text(64));
    m_pUi->m_pLabelTelnet->setText(Text(243));
    m_pUi->m_pLabelLog->setText(Text(242));
    m_pUi->m_pLabelUsername->setText(Text(12));
    m_pUi->m_pLabelPassword->setText(Text(13));
    // Rebuilt on each text change: clearing and re-adding the two items resets both combos to
    // index 1, dropping any earlier choice.
    for (QComboBox* combo : {m_pUi->m_pComTelnet, m_pUi->m_pComLog}) {
        combo->clear();
        combo->addItems({Text(240), Text(241)});
        combo->setCurrentIndex(1);
    }
}

void DeveloperPage::SetControlsEnabled(bool enabled)
{
    BatchPage::SetControlsEnabled(enabled);
    // A failed login reaches no hook of this page: the rows of the batch are redrawn as it
    // ends, so that every device shows its outcome.
    if (enabled && Model()) {
        // Each device of the batch just ended gets its status cell redrawn.
        for (DeviceInfo* device : WorkDevices()) {
            Model()->UpdateDeviceRow(device->StatusCell(TableDeveloper), false);
        }
    }
}

void DeveloperPage::OnClickSet()
{
    Run(OpSetDeveloperMode);
}

void DeveloperPage::OnClickQuery()
{
    Run(OpQueryDeveloperMode);
}

// Shared by Query and Set; only the operation number differs, and it is both recorded on the taken
// devices and queued.
void DeveloperPage::Run(int operation)
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, operation);
    const QString user = m_pUi->m_pEditUsername->text();
    const QString password = m_pUi->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    EnterBusy();
    for (DeviceInfo* device : devices) {
        StoreLoginOnly(device, user, password);
        PrepareDevice(device);
    }
    QueueAll(operation);
    StartIdleTimer();
}
