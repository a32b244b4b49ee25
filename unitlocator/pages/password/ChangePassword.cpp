/*
 * Runs the password page. The page pre-fills the login from the settings, checks the new password
 * in a fixed order of checks and shows only the first failure. If all checks pass, it sets the
 * login and the new password on every checked device and queues one change-password operation.
 */
#include "pages/password/ChangePassword.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "pages/frame/LoginEditFit.h"
#include "pages/frame/PageTexts.h"
#include "pages/password/ChangePasswordForm.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QLabel>
#include <QPushButton>

#include <limits>

namespace {

using pagetexts::FitsLoginEdits;
using pagetexts::HoldsControlCharacter;
using pagetexts::kCompletionEvent;
using pagetexts::kControlCharacterText;
using pagetexts::kEmptyLoginText;
using pagetexts::kEmptyNewPasswordText;
using pagetexts::kIdlePeriodMs;
using pagetexts::kLoginEditLimit;
using pagetexts::kLongerThanLoginEditsText;
using pagetexts::kPasswordText;
using pagetexts::kTitleText;
using pagetexts::kUserNameText;

constexpr int kModifyText = 59;
constexpr int kNewPasswordText = 73;
constexpr int kConfirmText = 74;
constexpr int kPasswordMismatchText = 227;
constexpr int kNotLatin1Text = 271;

// Any UTF-16 unit above 0xFF fails, and so does each half of a surrogate pair. For example, "é"
// (0xE9) passes and "€" (0x20AC) fails. An empty text passes.
bool IsLatin1(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

ChangePassword::ChangePassword(QWidget* parent)
    : BatchPage(parent, TablePassword, kCompletionEvent, kIdlePeriodMs)
{
    setObjectName("ChangePassword");
    m_pUi = new Ui_ChangePassword;
    m_pUi->setupUi(this);
    InitPage();
    connect(m_pUi->m_pBtnModify, &QPushButton::clicked, this, &ChangePassword::OnClickModify);
    RetranslateUi();
}

ChangePassword::~ChangePassword()
{
    StopDeviceHooks();
    delete m_pUi;
}

void ChangePassword::InitPage()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kLoginEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kLoginEditLimit);
    // The new password is checked as a whole when the action runs; the edits drop nothing, so
    // what the user sees is what would be sent.
    m_pUi->m_pEditNewPWD->SetLimit(std::numeric_limits<int>::max());
    m_pUi->m_pEditConfirmPWD->SetLimit(std::numeric_limits<int>::max());

    const BatchPageEdition edition = BatchPageEditionFor(settings->EditionId());
    InitTable(m_pUi->m_pDeviceTableView, edition.passwordWidths);
    SetActionWidgets({m_pUi->m_pBtnModify});
}

void ChangePassword::ApplyTexts()
{
    m_pUi->m_pBtnModify->setText(KQAppSetting::GetText(kModifyText));
    m_pUi->m_pLabelUserName->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabelPassword->setText(KQAppSetting::GetText(kPasswordText));
    m_pUi->m_pLabelNewPWD->setText(KQAppSetting::GetText(kNewPasswordText));
    m_pUi->m_pLabelConfirmPWD->setText(KQAppSetting::GetText(kConfirmText));
}

void ChangePassword::OnClickModify()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    // The devices are taken before the login and password are checked.
    const QList<DeviceInfo*> devices = TakeChecked(true, OpChangePassword);
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    const QString newPassword = m_pUi->m_pEditNewPWD->text();
    const QString confirm = m_pUi->m_pEditConfirmPWD->text();
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    // The mismatch is checked before the empty test. So new "" with confirm "x" warns of a
    // mismatch, while both empty warns of an empty new password.
    if (newPassword != confirm) {
        ShowWarning(kPasswordMismatchText, kTitleText);
        return;
    }
    if (newPassword.isEmpty()) {
        ShowWarning(kEmptyNewPasswordText, kTitleText);
        return;
    }
    if (!FitsLoginEdits(newPassword)) {
        ShowWarning(kLongerThanLoginEditsText, kTitleText);
        return;
    }
    // From here on confirm equals newPassword, so each check on the new password also covers
    // confirm.
    if (!IsLatin1(newPassword)) {
        ShowWarning(kNotLatin1Text, kTitleText);
        return;
    }
    if (HoldsControlCharacter(newPassword)) {
        ShowWarning(kControlCharacterText, kTitleText);
        return;
    }

    EnterBusy();
    for (DeviceInfo* device : devices) {
        // Both texts go to each device, and they are identical by this point.
        device->SetOperationInputs(LoginInputs{user, password},
                                   PasswordInputs{newPassword, confirm});
        PrepareDevice(device);
    }
    QueueAll(OpChangePassword);
    StartIdleTimer();
}
