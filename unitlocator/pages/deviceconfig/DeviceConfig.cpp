/*
 * Builds the configuration panel and runs the chosen page's action on the logged-in session. The
 * page buttons sit on the left; the stack of reboot, password and defaults pages sits on the
 * right, with the information label and the Set button below it. Each page button switches the
 * stack and m_pageIndex (0 reboot, 1 password, 2 defaults), and OnSet uses that index to pick the
 * page's Validate and action. An action runs only after DeviceHolds hands out the device's
 * address, and the address is given back afterwards. OnLoginResult and showEvent enable or disable
 * every widget except the label according to the session state.
 */
#include "pages/deviceconfig/DeviceConfig.h"

#include "base/edition/RoadEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DeviceRoad.h"
#include "core/device/DeviceStatusText.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/frame/PageTexts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using pagetexts::kReady;
using pagetexts::kSetText;

// Language texts.
constexpr int kLoggedInText = 15;
constexpr int kLoginFailedText = 16;
constexpr int kState104Text = 18;
constexpr int kRebootPageText = 61;
constexpr int kUserPageText = 62;
constexpr int kDefaultPageText = 63;
constexpr int kWorkingText = 19;
constexpr int kRebootedText = 75;
constexpr int kRebootFailedText = 76;
constexpr int kAppliedText = 77;
constexpr int kFailedText = 78;
constexpr int kSettingFirstPasswordText = 156;
constexpr int kForcedCloseText = 189;

// The listed devices at the panel's address, whichever search listed them: any of them busy
// with an operation keeps the panel's actions off the device.
QList<DeviceInfo*> ListedDevicesAt(const QString& address)
{
    // Both the LAN and the extranet lists are scanned, and the address text must match exactly. A
    // device found in both lists is returned twice.
    const DeviceInfoMng* listed = DeviceInfoMng::Instance();
    QList<DeviceInfo*> found;
    for (DeviceInfo* device : listed->LanDevices() + listed->ExtranetDevices()) {
        if (device->GetIP() == address) {
            found << device;
        }
    }
    return found;
}

// Session states the panel tells apart besides the session's own.
constexpr int kState104 = 104;
constexpr int kForcedCloseState = 112;

}  // namespace

DeviceConfig::DeviceConfig(QWidget* parent) : QWidget(parent)
{
    InitUi();
    InitPages();
    RetranslateUi();
    connect(m_pBtnReboot, &QPushButton::clicked, this, &DeviceConfig::OnRebootPage);
    connect(m_pBtnModifyUser, &QPushButton::clicked, this, &DeviceConfig::OnUserPage);
    connect(m_pBtnDefault, &QPushButton::clicked, this, &DeviceConfig::OnDefaultPage);
    connect(m_pBtnSet, &QPushButton::clicked, this, &DeviceConfig::OnSet);
    // The reboot page's own button reaches the same OnSet path as Set, so validation and the
    // address hold apply to a reboot too.
    connect(m_pReboot, &Reboot::onReboot, this, &DeviceConfig::OnSet);
}

DeviceConfig::~DeviceConfig() = default;

void DeviceConfig::InitUi()
{
    setObjectName("DeviceConfig");
    resize(570, 370);
    setMinimumSize(570, 370);
    auto* columns = new QHBoxLayout(this);
    columns->setObjectName("horizontalLayout_3");
    columns->setContentsMargins(0, 0, 0, 0);

    auto* left = new QVBoxLayout;
    left->setObjectName("verticalLayout_2");
    auto* group = new QButtonGroup(this);
    group->setObjectName("buttonGroup");
    // Every page button is checkable and auto-exclusive within one group, so exactly one stays
    // checked. The order of the calls sets their top-to-bottom order.
    auto makeButton = [this, left, group](const char* name) {
        auto* button = new QPushButton(this);
        button->setObjectName(name);
        button->setMinimumSize(100, 25);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        group->addButton(button);
        left->addWidget(button);
        return button;
    };
    m_pBtnReboot = makeButton("m_pBtnReboot");
    m_pBtnModifyUser = makeButton("m_pBtnModifyUser");
    m_pBtnDefault = makeButton("m_pBtnDefault");
    // The expanding spacer keeps the page buttons at the top.
    left->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    columns->addLayout(left);

    auto* line = new QFrame(this);
    line->setObjectName("line");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    columns->addWidget(line);

    auto* right = new QVBoxLayout;
    right->setObjectName("verticalLayout");
    m_pStack = new QStackedWidget(this);
    m_pStack->setObjectName("stackedWidget");
    right->addWidget(m_pStack);
    auto* line2 = new QFrame(this);
    line2->setObjectName("line_2");
    line2->setFrameShape(QFrame::HLine);
    line2->setFrameShadow(QFrame::Sunken);
    right->addWidget(line2);
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName("horizontalLayout");
    m_pLabInfo = new QLabel(this);
    m_pLabInfo->setObjectName("m_pLabInfo");
    m_pLabInfo->setMinimumHeight(25);
    bottom->addWidget(m_pLabInfo);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnSet = new QPushButton(this);
    m_pBtnSet->setObjectName("m_pBtnSet");
    m_pBtnSet->setMinimumSize(80, 25);
    bottom->addWidget(m_pBtnSet);
    right->addLayout(bottom);
    columns->addLayout(right);
}

void DeviceConfig::InitPages()
{
    // This replaces the names given in InitUi, so all three buttons end up with the same object
    // name.
    for (QPushButton* button : {m_pBtnReboot, m_pBtnModifyUser, m_pBtnDefault}) {
        button->setObjectName("ConfigButton");
    }
    m_pDefault = new Default(this);
    m_pReboot = new Reboot(this);
    m_pUser = new User(this);
    // Default is created first, but the stack order is reboot, password, defaults. That matches
    // the indexes 0, 1 and 2 that ShowPage and OnSet use.
    m_pStack->addWidget(m_pReboot);
    m_pStack->addWidget(m_pUser);
    m_pStack->addWidget(m_pDefault);
    // The panel starts on the reboot page with its button checked. Index 0 hides Set.
    m_pBtnReboot->setChecked(true);
    ShowPage(m_pReboot, 0);
}

void DeviceConfig::RetranslateUi()
{
    KQAppSetting::Instance()->AddListener(this);
    // Every retranslation clears the label, so a language change drops the message it was showing.
    m_pLabInfo->clear();
    m_pBtnDefault->setText(KQAppSetting::GetText(kDefaultPageText));
    m_pBtnModifyUser->setText(KQAppSetting::GetText(kUserPageText));
    m_pBtnReboot->setText(KQAppSetting::GetText(kRebootPageText));
    m_pBtnSet->setText(KQAppSetting::GetText(kSetText));
}

void DeviceConfig::SetDevice(KQDevice* device)
{
    // The panel and all three pages share the same pointer; none of them owns the session.
    m_pDevice = device;
    m_pReboot->SetDevice(device);
    m_pUser->SetDevice(device);
    m_pDefault->SetDevice(device);
}

QWidget* DeviceConfig::CurrentPage() const
{
    return m_pStack->currentWidget();
}

void DeviceConfig::ShowPage(QWidget* page, int index)
{
    // Callers pass matching pairs such as (m_pUser, 1). Otherwise OnSet would run the action of a
    // page that is not shown.
    m_pStack->setCurrentWidget(page);
    m_pageIndex = index;
    // The reboot page has a button of its own.
    m_pBtnSet->setVisible(index != 0);
}

void DeviceConfig::ShowText(int text)
{
    m_pLabInfo->setText(KQAppSetting::GetText(text));
}

void DeviceConfig::OnSet()
{
    int check = kReady;
    switch (m_pageIndex) {
    // For example, on the password page with a differing confirmation, Validate returns 227. That
    // text is shown and nothing is sent.
    case 0: check = m_pReboot->Validate(); break;
    case 1: check = m_pUser->Validate(); break;
    case 2: check = m_pDefault->Validate(); break;
    // An unknown index returns without any text.
    default: return;
    }
    if (check != kReady) {
        ShowText(check);
        return;
    }
    // The requests below block the GUI thread: the text is painted before they start.
    ShowText(kWorkingText);
    // repaint paints at once, because the blocking requests below keep the event loop from
    // running.
    m_pLabInfo->repaint();
    // Without a session the working text stays and nothing is sent.
    if (m_pDevice == nullptr) {
        return;
    }
    // One operation per device: while another operation holds a listed device at this address
    // the action sends nothing, and while it runs it holds the address.
    const QString address = m_pDevice->Address();
    // When the address is refused nothing has been taken, so there is nothing to give back.
    if (!DeviceHolds::TakeAddress(address, ListedDevicesAt(address))) {
        // The reboot page shows its own failure text and the other pages the general one, followed
        // by the busy text, e.g. "<failed>: <busy>".
        const int failure = m_pageIndex == 0 ? kRebootFailedText : kFailedText;
        // The failure, then its reason.
        m_pLabInfo->setText(KQAppSetting::GetText(failure) + QStringLiteral(": ") +
                            KQAppSetting::GetText(DeviceStatusTextNumber(StatusBusyOther)));
        return;
    }
    switch (m_pageIndex) {
    // Each action's result text replaces the working text.
    case 0: ShowText(m_pReboot->ApplyReboot() ? kRebootedText : kRebootFailedText); break;
    case 1: ShowText(ChangePassword()); break;
    case 2: ShowText(m_pDefault->RestoreDefaults() ? kAppliedText : kFailedText); break;
    default: break;
    }
    // Reached after every branch of the switch, so the address is released whether the action
    // succeeded or failed.
    DeviceHolds::GiveAddress(address);
}

int DeviceConfig::ChangePassword()
{
    // The steps are chained: device rules, then the account query, then the change. Each runs only
    // while the previous one returned kReady, and the first other code stops the chain.
    int check = m_pUser->CheckPasswordRules();
    if (check == kReady) {
        check = m_pUser->QueryUserRange();
    }
    bool changed = false;
    if (check == kReady) {
        changed = m_pUser->ChangeUserPassword();
        if (changed) {
            // The password is kept before the signal, so LastNewPassword already holds it when the
            // login page reacts.
            m_lastNewPassword = m_pUser->GetNewPassword();
            emit SendNewPwd(QString(m_lastNewPassword));
        }
    }
    // The editions that check the device's rules show the broken one.
    if (check != kReady &&
        RoadEditionFor(KQAppSetting::Instance()->EditionId()).checksPasswordRules) {
        return check;
    }
    return changed ? kAppliedText : kFailedText;
}

void DeviceConfig::OnRebootPage()
{
    ShowPage(m_pReboot, 0);
}

void DeviceConfig::OnUserPage()
{
    ShowPage(m_pUser, 1);
}

void DeviceConfig::OnDefaultPage()
{
    ShowPage(m_pDefault, 2);
}

void DeviceConfig::OnLoginResult()
{
    int text = kLoginFailedText;
    // -1 stands for no session and falls through to the login-failed text.
    const int state = m_pDevice ? m_pDevice->State() : -1;
    if (state == KQDevice::StateLoggedIn) {
        // The reset range is queried only off the KQNet road, and before UpdateItems, so the boxes
        // follow the groups the device offered.
        if (!IsKQNetRoad()) {
            m_pDefault->QueryResetRange();
        }
        SetPanelEnabled(true);
        m_pDefault->UpdateItems();
        text = kLoggedInText;
    } else {
        SetPanelEnabled(false);
        // Any state not listed here keeps the login-failed text.
        if (state == kState104) {
            text = kState104Text;
        } else if (state == KQDevice::StateSettingFirstPassword) {
            text = kSettingFirstPasswordText;
        } else if (state == kForcedCloseState) {
            // Emitted before the label text is set.
            emit ForceCloseDevice();
            text = kForcedCloseText;
        }
    }
    m_pLabInfo->setText(KQAppSetting::GetText(text));
}

void DeviceConfig::OnLoginWaiting()
{
    ShowText(kWorkingText);
}

void DeviceConfig::ClearInfoLabel()
{
    m_pLabInfo->clear();
}

void DeviceConfig::ResetInfoLabel()
{
    m_pLabInfo->setText(QString());
}

void DeviceConfig::DisablePanel()
{
    SetPanelEnabled(false);
}

void DeviceConfig::SetPanelEnabled(bool enabled)
{
    // The information label says why the panel is disabled ("Login failed", "Working..."), so
    // it stays out of what is disabled: every other widget of the panel (the page buttons, the
    // pages in their stack, the Set button).
    m_panelEnabled = enabled;
    // Only direct children are walked: the page buttons, the two lines, the stack and Set. The
    // pages were moved into the stack by addWidget, so they follow the stack's enabled state.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != m_pLabInfo) {
            child->setEnabled(enabled);
        }
    }
}

void DeviceConfig::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == KQAppSetting::LanguageChangedEvent) {
        RetranslateUi();
    } else if (type == KQAppSetting::ProtocolChangedEvent) {
        // A protocol change also disables the panel until a later login result or show enables it
        // again.
        RetranslateUi();
        SetPanelEnabled(false);
    }
}

void DeviceConfig::showEvent(QShowEvent* event)
{
    // The session state is read again on every show. If it is not logged in, the panel returns to
    // the reboot page and checks that page's button, so the button and the stack agree.
    if (m_pDevice && m_pDevice->State() == KQDevice::StateLoggedIn) {
        SetPanelEnabled(true);
    } else {
        SetPanelEnabled(false);
        m_pBtnReboot->setChecked(true);
        ShowPage(m_pReboot, 0);
    }
    QWidget::showEvent(event);
}
