/*
 * Runs the restore-defaults batch. The constructor fills the login edits from the app settings and
 * sets up the table and the single action button. A recover click takes the checked devices,
 * checks the login and picks the group set with ResetKind. It then gets the flags from a modal
 * DefaultSelection, or fills them itself for fixed-group editions, and writes each device's reset
 * inputs before queuing them all. The flags are copied into ResetInputs positionally, in the order
 * the media or http member takes rather than the chooser's enum order.
 */
#include "pages/recovery/RecoveryDevice.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "pages/frame/PageTexts.h"
#include "pages/maintenance/LoginInputs.h"
#include "pages/maintenance/MaintenanceForms.h"
#include "pages/recovery/DefaultSelection.h"
#include "ui/InputRules.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

using pagetexts::kIdlePeriodMs;
using pagetexts::kLoginEditLimit;
using pagetexts::kTitleText;

constexpr int kRecoveryDoneEvent = RecoveryWorkDoneEventType;

using M = DefaultSelection;

}  // namespace

RecoveryDevice::RecoveryDevice(QWidget* parent)
    : BatchPage(parent, TableRecovery, kRecoveryDoneEvent, kIdlePeriodMs)
{
    m_pUi = new Ui_RecoveryDevice;
    m_pUi->setupUi(this);
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kLoginEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kLoginEditLimit);
    InitTable(m_pUi->m_pDeviceTableView, BatchPageEditionFor(settings->EditionId()).recoveryWidths);
    SetActionWidgets({m_pUi->m_pBtnRecover});
    connect(m_pUi->m_pBtnRecover, &QPushButton::clicked, this, &RecoveryDevice::OnClickRecovery);
    RetranslateUi();
}

RecoveryDevice::~RecoveryDevice()
{
    StopDeviceHooks();
    delete m_pUi;
}

void RecoveryDevice::ApplyTexts()
{
    m_pUi->m_pBtnRecover->setText(KQAppSetting::GetText(197));
    m_pUi->m_pLabelUserName->setText(KQAppSetting::GetText(12));
    m_pUi->m_pLabelPassword->setText(KQAppSetting::GetText(13));
    // The type combo is kept for the style sheet only; the reset kind never comes from it.
    QComboBox* type = m_pUi->m_pComType;
    // The combo is refilled with the same two untranslated items on every retranslation and left
    // disabled and hidden, so its index always stays 0.
    type->clear();
    type->addItems({QStringLiteral("Media"), QStringLiteral("Http")});
    type->setCurrentIndex(0);
    type->setEditable(false);
    type->setEnabled(false);
    type->setVisible(false);
}

int RecoveryDevice::ResetKind()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    // The HTTP set is used when the protocol setting is 0 or the edition forces it. For example,
    // protocol 1 on an edition without resetAlwaysHttpGroups gives MediaGroups.
    const bool http = settings->DeviceProtocol() == 0 ||
                      BatchPageEditionFor(settings->EditionId()).resetAlwaysHttpGroups;
    return http ? DefaultSelection::HttpGroups : DefaultSelection::MediaGroups;
}

void RecoveryDevice::OnClickRecovery()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpRecovery);
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    const int kind = ResetKind();
    // Every return from here up to EnterBusy leaves every device's reset inputs untouched and
    // queues nothing.
    const InputVerdict login = CheckResetLogin(user, password);
    if (!login.IsValid()) {
        ShowWarning(login.text, kTitleText);
        return;
    }

    const KQAppSetting* settings = KQAppSetting::Instance();
    const BatchPageEdition edition = BatchPageEditionFor(settings->EditionId());
    M::MediaFlags media{};
    M::HttpFlags http{};
    if (kind == M::HttpGroups) {
        // The dialog lives on the stack: exec blocks until it closes, and the flags are copied out
        // before it is destroyed at the end of the branch.
        DefaultSelection chooser(this, M::HttpGroups);
        chooser.exec();
        if (!chooser.IsConfirmed()) {
            return;
        }
        http = chooser.Http();
        // The except-network choice alone names no group.
        if (!ChoiceNamesGroup(http, M::HttpExceptNetwork)) {
            return;
        }
    } else if (edition.resetFixedAllGroups) {
        // All media flags are set except MediaExceptNetwork, so MediaAllNetwork and MediaPairing
        // are on. This is a full reset, and no chooser is shown.
        media.fill(true);
        media[M::MediaExceptNetwork] = false;
    } else {
        DefaultSelection chooser(this, M::MediaGroups);
        chooser.exec();
        if (!chooser.IsConfirmed()) {
            return;
        }
        media = chooser.Media();
        if (!ChoiceNamesGroup(media)) {
            return;
        }
    }

    EnterBusy();
    // This applies only on the HTTP path. An edition with resetHttpGroupsToMediaItems under
    // protocol 1 shows HTTP groups but sends media items. Under protocol 0 the HTTP items go out
    // unchanged.
    const bool httpToMedia = kind == M::HttpGroups && edition.resetHttpGroupsToMediaItems &&
                             settings->DeviceProtocol() != 0;
    for (DeviceInfo* device : devices) {
        StoreLoginOnly(device, user, password);
        // Only the chosen road's groups change (see DeviceInfo::SetResetInputs).
        ResetInputs reset = device->ResetChoice();
        if (kind == M::MediaGroups) {
            const M::MediaFlags& m = media;
            reset.kind = ResetInputs::MediaGroups;
            // The eleven values follow MediaFlag's order one to one, so reordering the enum or the
            // member's fields must be mirrored here.
            reset.media = {m[M::MediaDisplay],     m[M::MediaRecord],        m[M::MediaAdvanced],
                           m[M::MediaIntelligent], m[M::MediaNetwork],       m[M::MediaDevice],
                           m[M::MediaSystem],      m[M::MediaExceptNetwork], m[M::MediaPairing],
                           m[M::MediaAlarm],       m[M::MediaAllNetwork]};
        } else if (httpToMedia) {
            // The HTTP choice in the media order; these devices take pairing with any reset.
            const M::HttpFlags& h = http;
            reset.kind = ResetInputs::MediaGroups;
            // Channel fills the Display slot, Event the Advanced slot and AI the Intelligent slot.
            // The other slots keep their HTTP namesakes.
            reset.media = {h[M::HttpChannel], h[M::HttpRecord],        h[M::HttpEvent],
                           h[M::HttpAi],      h[M::HttpNetwork],       h[M::HttpDevice],
                           h[M::HttpSystem],  h[M::HttpExceptNetwork], true,
                           h[M::HttpAlarm],   h[M::HttpAllNetwork]};
        } else {
            const M::HttpFlags& h = http;
            reset.kind = ResetInputs::HttpGroups;
            // Nine values are passed, in the http member's order starting with AI. HttpAllNetwork
            // is not passed on this road.
            reset.http = {h[M::HttpAi],     h[M::HttpAlarm],   h[M::HttpChannel],
                          h[M::HttpDevice], h[M::HttpNetwork], h[M::HttpRecord],
                          h[M::HttpSystem], h[M::HttpEvent],   h[M::HttpExceptNetwork]};
        }
        device->SetResetInputs(reset);
        PrepareDevice(device);
    }
    // Queuing happens only once every device has its inputs; the idle timer starts after that.
    QueueAll(OpRecovery);
    StartIdleTimer();
}
