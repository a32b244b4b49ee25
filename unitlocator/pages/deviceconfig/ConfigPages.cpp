/*
 * Builds the pages of the device configuration panel. The shared base stores the session pointer
 * the pages act on. The reboot and defaults pages build their forms in BuildForm. The password
 * page lays out two masked, fixed-size edits with their labels in a form, next to an expanding
 * spacer. Its label texts come from KQAppSetting and are read again on language and protocol
 * events.
 */
#include "pages/deviceconfig/ConfigPages.h"

#include "base/settings/KQAppSetting.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

namespace {

// Text numbers passed to KQAppSetting::GetText for the two labels.
constexpr int kNewPasswordText = 73;
constexpr int kConfirmPasswordText = 74;

}  // namespace

ConfigPage::ConfigPage(QWidget* parent) : QWidget(parent) {}

Reboot::Reboot(QWidget* parent) : ConfigPage(parent)
{
    setObjectName("Reboot");
    BuildForm();
}

User::User(QWidget* parent) : ConfigPage(parent)
{
    setObjectName("User");
    auto* row = new QHBoxLayout(this);
    row->setObjectName("horizontalLayout");
    // Only the left margin is set, to 20; the other three keep the layout's own values.
    row->setContentsMargins(20, row->contentsMargins().top(), row->contentsMargins().right(),
                            row->contentsMargins().bottom());
    auto* form = new QFormLayout;
    form->setObjectName("formLayout");
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(15);

    m_pLabNewPwd = new QLabel(this);
    m_pLabNewPwd->setObjectName("m_pLabNewPwd");
    m_pEdtNewPwd = new QLineEdit(this);
    m_pEdtNewPwd->setObjectName("m_pEdtNewPwd");
    m_pEdtNewPwd->setFixedSize(100, 25);
    // Both edits mask their input.
    m_pEdtNewPwd->setEchoMode(QLineEdit::Password);
    m_pLabConfirmPwd = new QLabel(this);
    m_pLabConfirmPwd->setObjectName("m_pLabConfirmPwd");
    m_pEdtConfirmPwd = new QLineEdit(this);
    m_pEdtConfirmPwd->setObjectName("m_pEdtConfirmPwd");
    m_pEdtConfirmPwd->setFixedSize(100, 25);
    m_pEdtConfirmPwd->setEchoMode(QLineEdit::Password);
    form->addRow(m_pLabNewPwd, m_pEdtNewPwd);
    form->addRow(m_pLabConfirmPwd, m_pEdtConfirmPwd);

    row->addLayout(form);
    row->addItem(new QSpacerItem(167, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Called here so the labels have text before any language event arrives.
    RetranslateUi();
}

void User::ClearPasswords()
{
    m_pEdtNewPwd->clear();
    m_pEdtConfirmPwd->clear();
}

void User::RetranslateUi()
{
    // Runs on every retranslation, so AddListener is called again each time.
    KQAppSetting::Instance()->AddListener(this);
    m_pLabNewPwd->setText(KQAppSetting::GetText(kNewPasswordText));
    m_pLabConfirmPwd->setText(KQAppSetting::GetText(kConfirmPasswordText));
}

void User::customEvent(QEvent* event)
{
    const int type = event->type();
    // Any other custom event is ignored.
    if (type == KQAppSetting::LanguageChangedEvent || type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}

Default::Default(QWidget* parent) : ConfigPage(parent)
{
    setObjectName("Default");
    BuildForm();
}
