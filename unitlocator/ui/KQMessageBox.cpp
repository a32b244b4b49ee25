#include "ui/KQMessageBox.h"

#include "base/edition/DialogEdition.h"
#include "base/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kOkText = 4;
constexpr int kCancelText = 5;

const char kStyledButtonBar[] = ".QWidget{background-color: #dfe4ea;border-bottom-left-radius:5px;"
                                "border-bottom-right-radius:5px;}";

}  // namespace

KQMessageBox::KQMessageBox(const QString& text, QWidget* parent, int buttonKind, int iconKind)
    : BaseDialogFrame(parent), m_text(text), m_buttonKind(buttonKind), m_iconKind(iconKind)
{
    InitUnitLocatorResources();
    InitUi();
    InitLayout();
    if (m_pBtnOk) {
        connect(m_pBtnOk, &QPushButton::clicked, this, &KQMessageBox::OnClickOk);
    }
    if (m_pBtnCancel) {
        connect(m_pBtnCancel, &QPushButton::clicked, this, &KQMessageBox::OnClickCancel);
    }
    RetranslateUi();
}

KQMessageBox::~KQMessageBox() = default;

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
    const DialogEdition edition = DialogEditionFor(KQAppSetting::Instance()->EditionId());

    m_pTextLabel = new QLabel(this);
    m_pTextLabel->setAlignment(edition.messageTextLeft ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                       : Qt::AlignCenter);
    m_pTextLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    const QString iconPath = IconPath(m_iconKind);
    if (!iconPath.isEmpty()) {
        m_pIconLabel = new QLabel(this);
        m_pIconLabel->setPixmap(QPixmap(iconPath));
    }

    if (m_buttonKind == OkButton || m_buttonKind == OkCancelButtons) {
        m_pButtonBar = new QWidget(this);
        m_pBtnOk = new QPushButton(m_pButtonBar);
        if (m_buttonKind == OkCancelButtons) {
            m_pBtnCancel = new QPushButton(m_pButtonBar);
            m_pButtonBar->setStyleSheet(QLatin1String(kStyledButtonBar));
        }
        for (QPushButton* button : {m_pBtnOk, m_pBtnCancel}) {
            if (!button) {
                continue;
            }
            button->setMinimumSize(80, 25);
            if (!edition.messageButtonName.isEmpty()) {
                button->setObjectName(edition.messageButtonName);
            }
            if (!edition.messageButtonStyle.isEmpty()) {
                button->setStyleSheet(edition.messageButtonStyle);
            }
        }
    }
    setMinimumSize(250, 120);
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

    if (!m_pButtonBar) {
        setLayout(messageRow);
        return;
    }

    auto* buttonRow = new QHBoxLayout(m_pButtonBar);
    buttonRow->setContentsMargins(9, 9, 9, 9);
    buttonRow->setSpacing(10);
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
}

void KQMessageBox::RetranslateUi()
{
    if (m_pBtnOk) {
        m_pBtnOk->setText(KQAppSetting::GetText(kOkText));
    }
    if (m_pBtnCancel) {
        m_pBtnCancel->setText(KQAppSetting::GetText(kCancelText));
    }
    m_pTextLabel->setText(m_text);
}

void KQMessageBox::OnClickOk()
{
    emit doneRequest(ResultAccepted, nullptr);
}

void KQMessageBox::OnClickCancel()
{
    emit doneRequest(ResultCancelled, nullptr);
}

void KQMessageBox::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == KQAppSetting::LanguageChangedEvent || type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}
