#include "pages/login/InitPwdBox.h"

#include "access/SavePasswordRecord.h"
#include "base/settings/KQAppSetting.h"
#include "pages/frame/LoginEditFit.h"
#include "pages/frame/PageTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using pagetexts::FitsLoginEdits;
using pagetexts::HoldsControlCharacter;
using pagetexts::kControlCharacterText;
using pagetexts::kLongerThanLoginEditsText;
using pagetexts::kPasswordText;
using pagetexts::kUserNameText;

// Language texts.
constexpr int kOkText = 4;
constexpr int kConfirmText = 74;
constexpr int kInitPasswordMismatchText = 263;
constexpr int kInitPasswordTooLongText = 264;

}  // namespace

InitPwdBox::InitPwdBox(QWidget* parent) : BaseDialogFrame(parent)
{
    setObjectName("InitPwdBox");
    CreateWidgets();
    InitLayout();
    connect(m_pBtnOk, &QPushButton::clicked, this, &InitPwdBox::CheckInput);
    connect(this, &InitPwdBox::InputOk, this, &InitPwdBox::OnClickOk);
    m_pLabUser->setText(KQAppSetting::GetText(kUserNameText));
    m_pLabPwd->setText(KQAppSetting::GetText(kPasswordText));
    m_pLabConfirm->setText(KQAppSetting::GetText(kConfirmText));
    m_pBtnOk->setText(KQAppSetting::GetText(kOkText));
    m_pEdtUser->setText(QStringLiteral("admin"));
}

InitPwdBox::~InitPwdBox()
{
    m_newPassword.fill(QChar(0));
}

void InitPwdBox::CreateWidgets()
{
    m_pLabUser = new QLabel(this);
    m_pLabUser->setObjectName("m_pLabUser");
    m_pLabPwd = new QLabel(this);
    m_pLabPwd->setObjectName("m_pLabPwd");
    m_pLabConfirm = new QLabel(this);
    m_pLabConfirm->setObjectName("m_pLabConfirm");
    m_pEdtUser = new QLineEdit(this);
    m_pEdtUser->setObjectName("m_pEdtUser");
    // The fields take any length: a password that does not fit is refused by OK, never cut.
    m_pEdtPwd = new QLineEdit(this);
    m_pEdtPwd->setObjectName("m_pEdtPwd");
    m_pEdtPwd->setEchoMode(QLineEdit::Password);
    m_pEdtConfirm = new QLineEdit(this);
    m_pEdtConfirm->setObjectName("m_pEdtConfirm");
    m_pEdtConfirm->setEchoMode(QLineEdit::Password);
    m_pBtnOk = new QPushButton(this);
    m_pBtnOk->setObjectName("m_pBtnOk");
    m_pBtnOk->setMinimumSize(80, 25);
    // Its lines whole: the dialog grows to the refusal's height rather than squeezing the rows.
    m_pLabMessage = new MessageText(this);
    m_pLabMessage->setObjectName("m_pLabMessage");
    m_pLabMessage->setAlignment(Qt::AlignCenter);
    m_pLabMessage->hide();
}

QSize InitPwdBox::minimumSizeHint() const
{
    // The layout's minimum follows the fonts its texts are drawn in (a Chinese line is taller
    // than a Latin one) and the refusal shown; a fixed minimum would let the dialog squeeze them.
    return BaseDialogFrame::minimumSizeHint().expandedTo(QSize(280, 180));
}

void InitPwdBox::InitLayout()
{
    auto column = [](std::initializer_list<QWidget*> widgets) {
        auto* layout = new QVBoxLayout;
        layout->addStretch();
        for (QWidget* widget : widgets) {
            layout->addWidget(widget);
        }
        layout->addStretch();
        return layout;
    };
    auto* fields = new QHBoxLayout;
    fields->addSpacing(20);
    fields->addLayout(column({m_pLabUser, m_pLabPwd, m_pLabConfirm}));
    fields->addSpacing(10);
    fields->addLayout(column({m_pEdtUser, m_pEdtPwd, m_pEdtConfirm}));
    fields->addSpacing(20);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pBtnOk);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(10);
    layout->addLayout(fields);
    layout->addWidget(m_pLabMessage);
    layout->addSpacing(20);
    layout->addLayout(buttons);
    layout->addSpacing(10);
}

void InitPwdBox::ShowMessage(int text)
{
    m_pLabMessage->SetMessage(KQAppSetting::GetText(text));
    m_pLabMessage->show();
}

void InitPwdBox::CheckInput()
{
    const QString password = m_pEdtPwd->text();
    if (!password.isEmpty()) {
        // A typo would become a password nobody knows; a password cut to fit would too.
        if (password != m_pEdtConfirm->text()) {
            ShowMessage(kInitPasswordMismatchText);
            return;
        }
        // A pasted line end or tab, unseen in the field, that no login could type again.
        if (HoldsControlCharacter(password)) {
            ShowMessage(kControlCharacterText);
            return;
        }
        QByteArray utf8 = password.toUtf8();
        const bool fits = std::size_t(utf8.size()) <= kSavePasswordMaxBytes;
        utf8.fill('\0');
        if (!fits) {
            ShowMessage(kInitPasswordTooLongText);
            return;
        }
        // The login edits could not hold it: no login would ever use it again.
        if (!FitsLoginEdits(password)) {
            ShowMessage(kLongerThanLoginEditsText);
            return;
        }
    }
    m_newPassword = password;
    emit InputOk();
}

void InitPwdBox::OnClickOk()
{
    emit doneRequest(ResultAccepted, nullptr);
}
