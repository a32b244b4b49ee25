/*
 * Builds a message box from a wrapped text (MessageText), an optional icon and an optional bar
 * with OK, or OK and Cancel. The constructor's order matters: InitUi creates only the widgets the
 * icon and button kinds ask for, InitLayout arranges them and bounds the width by the screen, the
 * buttons that exist are connected, and RetranslateUi fills in the captions and the message. A
 * click emits doneRequest with ResultAccepted or ResultCancelled. Language and protocol change
 * events run RetranslateUi again, so the captions follow the current setting.
 */
#include "ui/KQMessageBox.h"

#include "base/edition/DialogEdition.h"
#include "base/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"
#include "ui/MessageText.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Text ids passed to KQAppSetting::GetText for the button captions in RetranslateUi.
constexpr int kOkText = 4;
constexpr int kCancelText = 5;

// The smallest box, whatever its text.
constexpr int kSmallestWidth = 250;
constexpr int kSmallestHeight = 120;

// Room left at each side of the screen, for the dialog's frame around the box and beyond.
constexpr int kScreenEdgeRoom = 8;

// Colours the bar's background and rounds its bottom corners. InitUi applies it only when both OK
// and Cancel are shown.
const char kStyledButtonBar[] = ".QWidget{background-color: #dfe4ea;border-bottom-left-radius:5px;"
                                "border-bottom-right-radius:5px;}";

}  // namespace

KQMessageBox::KQMessageBox(const QString& text, QWidget* parent, int buttonKind, int iconKind)
    : BaseDialogFrame(parent), m_text(text), m_buttonKind(buttonKind), m_iconKind(iconKind)
{
    // Runs before InitUi, which loads the icon pixmap from a ":/" resource path.
    InitUnitLocatorResources();
    InitUi();
    InitLayout();
    // The buttons exist only for OkButton and OkCancelButtons, so either pointer may still be null
    // here.
    if (m_pBtnOk) {
        connect(m_pBtnOk, &QPushButton::clicked, this, &KQMessageBox::OnClickOk);
    }
    if (m_pBtnCancel) {
        connect(m_pBtnCancel, &QPushButton::clicked, this, &KQMessageBox::OnClickCancel);
    }
    // Runs after InitLayout, so the SetMessage inside it fits the text to the width bound that
    // BoundWidth has just set.
    RetranslateUi();
}

KQMessageBox::~KQMessageBox() = default;

// Any value other than the three named kinds, NoIcon included, gives an empty path, and InitUi
// then creates no icon label.
QString KQMessageBox::IconPath(int iconKind)
{
    switch (iconKind) {
    case InformationIcon: return QStringLiteral(":/icons/Resource/information.png");
    case AboutIcon: return QStringLiteral(":/icons/Resource/about-logo.png");
    case WarningIcon: return QStringLiteral(":/icons/Resource/warning.png");
    default: return QString();
    }
}

void KQMessageBox::InitUi()
{
    // The edition decides the text alignment and the object name and style sheet given to the
    // buttons.
    const DialogEdition edition = DialogEditionFor(KQAppSetting::Instance()->EditionId());

    m_pTextLabel = new MessageText(this);
    m_pTextLabel->setAlignment(edition.messageTextLeft ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                       : Qt::AlignCenter);
    // Wrapped text: its height follows its width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    m_pTextLabel->setSizePolicy(policy);

    const QString iconPath = IconPath(m_iconKind);
    if (!iconPath.isEmpty()) {
        m_pIconLabel = new QLabel(this);
        m_pIconLabel->setPixmap(QPixmap(iconPath));
    }

    // For NoButtons, or any other value, no bar is made and both button pointers stay null.
    if (m_buttonKind == OkButton || m_buttonKind == OkCancelButtons) {
        m_pButtonBar = new QWidget(this);
        m_pBtnOk = new QPushButton(m_pButtonBar);
        if (m_buttonKind == OkCancelButtons) {
            m_pBtnCancel = new QPushButton(m_pButtonBar);
            m_pButtonBar->setStyleSheet(QLatin1String(kStyledButtonBar));
        }
        // Cancel is null for OkButton and is skipped, so both kinds get the same minimum size,
        // name and style.
        for (QPushButton* button : {m_pBtnOk, m_pBtnCancel}) {
            if (!button) {
                continue;
            }
            button->setMinimumSize(80, 25);
            // An empty name or style leaves the button's defaults in place.
            if (!edition.messageButtonName.isEmpty()) {
                button->setObjectName(edition.messageButtonName);
            }
            if (!edition.messageButtonStyle.isEmpty()) {
                button->setStyleSheet(edition.messageButtonStyle);
            }
        }
    }
}

// expandedTo keeps the larger value of each dimension: a base hint of 200 x 300 becomes 250 x 300.
QSize KQMessageBox::minimumSizeHint() const
{
    // At least 250 x 120, and what its text needs to be read whole (MessageText).
    return BaseDialogFrame::minimumSizeHint().expandedTo(QSize(kSmallestWidth, kSmallestHeight));
}

void KQMessageBox::InitLayout()
{
    const DialogEdition edition = DialogEditionFor(KQAppSetting::Instance()->EditionId());

    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(9, 9, 9, 9);
    messageRow->setSpacing(edition.messageIconSpacing);
    if (m_pIconLabel) {
        messageRow->addWidget(m_pIconLabel);
    }
    messageRow->addWidget(m_pTextLabel);

    // The width the text cannot use: with margins 9 + 9, a 32-pixel icon and a spacing of 6,
    // besideRow is 38 and the total is 56.
    const int rowMargins =
        messageRow->contentsMargins().left() + messageRow->contentsMargins().right();
    const int besideRow =
        m_pIconLabel ? m_pIconLabel->sizeHint().width() + messageRow->spacing() : 0;

    // Without buttons the message row becomes the box's layout directly, with no column around it.
    if (!m_pButtonBar) {
        setLayout(messageRow);
        BoundWidth(rowMargins + besideRow);
        return;
    }

    auto* buttonRow = new QHBoxLayout(m_pButtonBar);
    buttonRow->setContentsMargins(9, 9, 9, 9);
    buttonRow->setSpacing(10);
    // The stretch pushes the buttons to the right-hand end of the bar.
    buttonRow->addStretch();
    buttonRow->addWidget(m_pBtnOk);
    if (m_pBtnCancel) {
        buttonRow->addWidget(m_pBtnCancel);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 1, 1);
    column->setSpacing(0);
    column->addLayout(messageRow);
    column->addWidget(m_pButtonBar);
    // The column's 1-pixel side margins add 2, so the example above bounds the text by 58 pixels
    // less than the box.
    BoundWidth(rowMargins + besideRow + column->contentsMargins().left() +
               column->contentsMargins().right());
}

// Uses the parent's screen, or the primary screen when there is no parent; with no screen at all
// nothing is bounded. With an available width of 1920 the box gets at most 1904, and the text 1904
// minus besideText.
void KQMessageBox::BoundWidth(int besideText)
{
    const QWidget* owner = parentWidget();
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const int boxWidth = screen->availableGeometry().width() - 2 * kScreenEdgeRoom;
    setMaximumWidth(boxWidth);
    m_pTextLabel->SetWidthBound(boxWidth - besideText);
}

// Called from the constructor and from customEvent, so it reads every text afresh each time.
void KQMessageBox::RetranslateUi()
{
    if (m_pBtnOk) {
        m_pBtnOk->setText(KQAppSetting::GetText(kOkText));
    }
    if (m_pBtnCancel) {
        m_pBtnCancel->setText(KQAppSetting::GetText(kCancelText));
    }
    m_pTextLabel->SetMessage(m_text);
}

void KQMessageBox::OnClickOk()
{
    emit doneRequest(ResultAccepted, nullptr);
}

void KQMessageBox::OnClickCancel()
{
    emit doneRequest(ResultCancelled, nullptr);
}

// Only the two change events are handled; every other custom event is dropped here without
// reaching the base class.
void KQMessageBox::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == KQAppSetting::LanguageChangedEvent || type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}
