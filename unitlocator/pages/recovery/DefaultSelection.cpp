/*
 * Shows a modal chooser of which parameter groups to reset, in one of two sets picked by the kind
 * given at construction: the media set or the HTTP set. Construction builds the form, enables only
 * the chosen set, styles it for editions that want dark buttons, sets the texts and wires the
 * clicks. The two network radios belong to both sets and follow whichever network box is active.
 * Confirm copies the active set's ticks into m_media or m_http and sets m_confirmed, while cancel
 * clears it. Both close through accept(), so callers tell them apart by m_confirmed, not by the
 * dialog result.
 */
#include "pages/recovery/DefaultSelection.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "pages/recovery/DefaultSelectionForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Both buttons get this same object name, so one style sheet rule can address the pair.
constexpr const char* kDarkButtonName = "QPushButtonDefault";
// The dark dialog's texts (hint, group boxes, radios) are drawn light, or they would not read.
constexpr const char* kDarkDialogStyle = "background-color:#161A1A;color:#FFFFFF;";
constexpr const char* kDarkButtonStyle = "background-color:#66141E";

// Showing and enabling go together, so a widget is either fully usable or gone, never visible but
// inert.
void Switch(QWidget* widget, bool on)
{
    widget->setEnabled(on);
    widget->setVisible(on);
}

}  // namespace

DefaultSelection::DefaultSelection(QWidget* parent, int kind)
    : QDialog(parent), m_pUi(new Ui_DefaultSelection), m_kind(kind)
{
    // The form has to exist before InitDialog and RetranslateUi, which dereference its widgets.
    m_pUi->setupUi(this);
    InitDialog();
    RetranslateUi();
    connect(m_pUi->m_cNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickNetwork);
    connect(m_pUi->m_cHttpNetwork, &QCheckBox::clicked, this,
            &DefaultSelection::OnClickHttpNetwork);
    connect(m_pUi->m_rExceptNetwork, &QRadioButton::clicked, this,
            &DefaultSelection::OnClickExcept);
    connect(m_pUi->m_rAll, &QRadioButton::clicked, this, &DefaultSelection::OnClickAll);
    connect(m_pUi->m_bConfirm, &QPushButton::clicked, this, &DefaultSelection::OnClickConfirm);
    connect(m_pUi->m_bCancel, &QPushButton::clicked, this, &DefaultSelection::OnClickCancel);
    connect(m_pUi->m_cAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickMediaSelectAll);
    connect(m_pUi->m_cHttpAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpSelectAll);
}

DefaultSelection::~DefaultSelection()
{
    delete m_pUi;
}

void DefaultSelection::InitDialog()
{
    m_pUi->horizontalLayout->setAlignment(Qt::AlignCenter);
    // Only HttpGroups picks the HTTP set; any other kind gets the media set. The radios are in
    // both lists, so the second call leaves them enabled, and the network handler then hides them
    // unless its box is ticked.
    if (m_kind == HttpGroups) {
        SetMediaGroupsEnabled(false);
        SetHttpGroupsEnabled(true);
        OnClickHttpNetwork();
    } else {
        SetHttpGroupsEnabled(false);
        SetMediaGroupsEnabled(true);
        OnClickNetwork();
    }
    // Removes the title-bar help button that dialogs carry by default.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (BatchPageEditionFor(KQAppSetting::Instance()->EditionId()).chooserDarkButtons) {
        m_pUi->m_bConfirm->setObjectName(QString::fromLatin1(kDarkButtonName));
        m_pUi->m_bCancel->setObjectName(QString::fromLatin1(kDarkButtonName));
        // The dialog's sheet cascades to its children, which is what makes the hint and the boxes
        // light. The buttons then get a background of their own.
        setStyleSheet(QString::fromLatin1(kDarkDialogStyle));
        m_pUi->m_bConfirm->setStyleSheet(QString::fromLatin1(kDarkButtonStyle));
        m_pUi->m_bCancel->setStyleSheet(QString::fromLatin1(kDarkButtonStyle));
    }
}

void DefaultSelection::RetranslateUi()
{
    const auto text = [](int n) { return KQAppSetting::GetText(n); };
    Ui_DefaultSelection* ui = m_pUi;
    // Several of these numbers (67, 68, 70, 71, 72, 87, 194, 195, 219) are also used by the
    // defaults page, so changing one of those texts changes both places.
    setWindowTitle(text(221));
    ui->m_lTip->setText(text(220));
    ui->m_cAll->setText(text(235));
    ui->m_cAdvanced->setText(text(209));
    ui->m_cAlarm->setText(text(214));
    ui->m_cDevice->setText(text(211));
    ui->m_cDisplay->setText(text(207));
    ui->m_cIntelligent->setText(text(210));
    ui->m_cNetwork->setText(text(215));
    ui->m_cPairing->setText(text(213));
    ui->m_cRecord->setText(text(208));
    ui->m_cSystem->setText(text(212));
    ui->m_rExceptNetwork->setText(text(218));
    ui->m_rAll->setText(text(219));
    ui->m_bConfirm->setText(text(216));
    ui->m_bCancel->setText(text(217));
    ui->m_cHttpAll->setText(text(87));
    ui->m_cHttpChannel->setText(text(236));
    ui->m_cHttpRecord->setText(text(71));
    ui->m_cHttpEvent->setText(text(194));
    ui->m_cHttpAlarm->setText(text(67));
    ui->m_cHttpAI->setText(text(195));
    ui->m_cHttpNetwork->setText(text(70));
    ui->m_cHttpDevice->setText(text(68));
    ui->m_cHttpSystem->setText(text(72));
}

void DefaultSelection::SetMediaGroupsEnabled(bool enabled)
{
    Ui_DefaultSelection* ui = m_pUi;
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->m_cAll), static_cast<QWidget*>(ui->m_cAdvanced),
          static_cast<QWidget*>(ui->m_cAlarm), static_cast<QWidget*>(ui->m_cDevice),
          static_cast<QWidget*>(ui->m_cDisplay), static_cast<QWidget*>(ui->m_cIntelligent),
          static_cast<QWidget*>(ui->m_cNetwork), static_cast<QWidget*>(ui->m_cPairing),
          static_cast<QWidget*>(ui->m_cRecord), static_cast<QWidget*>(ui->m_cSystem),
          static_cast<QWidget*>(ui->m_rExceptNetwork), static_cast<QWidget*>(ui->m_rAll)}) {
        Switch(widget, enabled);
    }
}

void DefaultSelection::SetHttpGroupsEnabled(bool enabled)
{
    Ui_DefaultSelection* ui = m_pUi;
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->m_cHttpAll), static_cast<QWidget*>(ui->m_cHttpChannel),
          static_cast<QWidget*>(ui->m_cHttpRecord), static_cast<QWidget*>(ui->m_cHttpEvent),
          static_cast<QWidget*>(ui->m_cHttpAlarm), static_cast<QWidget*>(ui->m_cHttpAI),
          static_cast<QWidget*>(ui->m_cHttpNetwork), static_cast<QWidget*>(ui->m_cHttpDevice),
          static_cast<QWidget*>(ui->m_cHttpSystem), static_cast<QWidget*>(ui->m_rExceptNetwork),
          static_cast<QWidget*>(ui->m_rAll)}) {
        Switch(widget, enabled);
    }
}

// Whichever way the box went, both radios end unchecked, so every click on the network box resets
// the radio choice. For example, if except was picked and the box is unticked, the radios are
// cleared and hidden. Ticking it again shows them with neither picked.
void DefaultSelection::FollowNetworkBox(bool networkChecked)
{
    QRadioButton* radios[] = {m_pUi->m_rExceptNetwork, m_pUi->m_rAll};
    if (networkChecked) {
        for (QRadioButton* radio : radios) {
            Switch(radio, true);
        }
    }
    // An exclusive pair keeps one chosen; to choose none, both are released first.
    for (QRadioButton* radio : radios) {
        radio->setAutoExclusive(false);
    }
    for (QRadioButton* radio : radios) {
        radio->setChecked(false);
    }
    for (QRadioButton* radio : radios) {
        radio->setAutoExclusive(true);
    }
    if (!networkChecked) {
        for (QRadioButton* radio : radios) {
            radio->setVisible(false);
            radio->setEnabled(false);
        }
    }
}

void DefaultSelection::OnClickNetwork()
{
    FollowNetworkBox(m_pUi->m_cNetwork->isChecked());
}

void DefaultSelection::OnClickHttpNetwork()
{
    FollowNetworkBox(m_pUi->m_cHttpNetwork->isChecked());
}

// These two handlers make picking one radio drop the other, so the pair stays either/or.
void DefaultSelection::OnClickAll()
{
    m_pUi->m_rExceptNetwork->setChecked(false);
}

void DefaultSelection::OnClickExcept()
{
    m_pUi->m_rAll->setChecked(false);
}

// The nine media boxes, pairing included, take the "all" state. The radios then follow the network
// box, so ticking "all" shows them with neither chosen, and unticking it hides them.
void DefaultSelection::OnClickMediaSelectAll()
{
    Ui_DefaultSelection* ui = m_pUi;
    const bool on = ui->m_cAll->isChecked();
    for (QCheckBox* box :
         {ui->m_cAdvanced, ui->m_cAlarm, ui->m_cDevice, ui->m_cDisplay, ui->m_cIntelligent,
          ui->m_cNetwork, ui->m_cPairing, ui->m_cRecord, ui->m_cSystem}) {
        box->setChecked(on);
    }
    // Select-all uses setChecked, which does not emit clicked, so the network handler is called
    // here directly.
    OnClickNetwork();
}

void DefaultSelection::OnClickHttpSelectAll()
{
    Ui_DefaultSelection* ui = m_pUi;
    const bool on = ui->m_cHttpAll->isChecked();
    for (QCheckBox* box :
         {ui->m_cHttpAI, ui->m_cHttpAlarm, ui->m_cHttpEvent, ui->m_cHttpDevice, ui->m_cHttpRecord,
          ui->m_cHttpSystem, ui->m_cHttpChannel, ui->m_cHttpNetwork}) {
        box->setChecked(on);
    }
    OnClickHttpNetwork();
}

// Only the active set's array is written. The other keeps whatever it held before.
void DefaultSelection::OnClickConfirm()
{
    m_confirmed = true;
    Ui_DefaultSelection* ui = m_pUi;
    if (m_kind == HttpGroups) {
        m_http[HttpChannel] = ui->m_cHttpChannel->isChecked();
        m_http[HttpRecord] = ui->m_cHttpRecord->isChecked();
        m_http[HttpAlarm] = ui->m_cHttpAlarm->isChecked();
        m_http[HttpNetwork] = ui->m_cHttpNetwork->isChecked();
        m_http[HttpDevice] = ui->m_cHttpDevice->isChecked();
        m_http[HttpSystem] = ui->m_cHttpSystem->isChecked();
        m_http[HttpAi] = ui->m_cHttpAI->isChecked();
        m_http[HttpEvent] = ui->m_cHttpEvent->isChecked();
        // A radio counts only while the network group is chosen; at most one of the two.
        const bool network = ui->m_cHttpNetwork->isChecked();
        m_http[HttpAllNetwork] = network && ui->m_rAll->isChecked();
        m_http[HttpExceptNetwork] =
            !m_http[HttpAllNetwork] && network && ui->m_rExceptNetwork->isChecked();
    } else {
        m_media[MediaDisplay] = ui->m_cDisplay->isChecked();
        m_media[MediaRecord] = ui->m_cRecord->isChecked();
        m_media[MediaAdvanced] = ui->m_cAdvanced->isChecked();
        m_media[MediaIntelligent] = ui->m_cIntelligent->isChecked();
        m_media[MediaNetwork] = ui->m_cNetwork->isChecked();
        m_media[MediaDevice] = ui->m_cDevice->isChecked();
        m_media[MediaSystem] = ui->m_cSystem->isChecked();
        // The radios are copied as they stand, without the network-box check. FollowNetworkBox
        // clears them every time the network box changes, so they can only be set while it is
        // ticked.
        m_media[MediaExceptNetwork] = ui->m_rExceptNetwork->isChecked();
        m_media[MediaPairing] = ui->m_cPairing->isChecked();
        m_media[MediaAlarm] = ui->m_cAlarm->isChecked();
        m_media[MediaAllNetwork] = ui->m_rAll->isChecked();
    }
    accept();
}

void DefaultSelection::OnClickCancel()
{
    // m_media and m_http keep their earlier values, so a cancelled dialog changes nothing the
    // caller reads.
    m_confirmed = false;
    accept();
}
