// The panel's reboot page: one button that asks the panel to reboot the logged-in device, and the
// reboot itself on both roads. Unlike the batch reboot, the session stays logged in.

#include "access/DeviceCommands.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceRoad.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/frame/PageTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

using pagetexts::kReady;

constexpr int kRebootText = 61;

void KQ_CALL IgnoreNotify(int, int, const void*, void*) {}

}  // namespace

void Reboot::BuildForm()
{
    resize(400, 300);
    auto* column = new QVBoxLayout(this);
    column->setObjectName("verticalLayout");
    const QMargins margins = column->contentsMargins();
    column->setContentsMargins(20, 20, margins.right(), margins.bottom());
    auto* row = new QHBoxLayout;
    row->setObjectName("horizontalLayout");
    // Bears the same object name as the panel's page button; the style sheet addresses both.
    m_pBtnReboot = new QPushButton(this);
    m_pBtnReboot->setObjectName("m_pBtnReboot");
    m_pBtnReboot->setMinimumSize(100, 25);
    row->addWidget(m_pBtnReboot);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(row);
    column->addItem(new QSpacerItem(20, 235, QSizePolicy::Minimum, QSizePolicy::Expanding));
    RetranslateUi();
    connect(m_pBtnReboot, &QPushButton::clicked, this, &Reboot::OnClickReboot);
}

void Reboot::RetranslateUi()
{
    KQAppSetting::Instance()->AddListener(this);
    m_pBtnReboot->setText(KQAppSetting::GetText(kRebootText));
}

void Reboot::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == KQAppSetting::LanguageChangedEvent || type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}

void Reboot::OnClickReboot()
{
    emit onReboot();
}

int Reboot::Validate() const
{
    return kReady;
}

bool Reboot::ApplyReboot()
{
    KQDevice* device = Device();
    if (device == nullptr) {
        return false;
    }
    if (IsKQNetRoad()) {
        KQNetRemoteCommandRecord record{};
        record.nCommand = KQNET_REMOTE_REBOOT;
        record.pUser = this;
        record.pfnNotify = &IgnoreNotify;
        return KQNetRemoteTest(device->ConnectionHandle(), &record) != 0;
    }
    return SendReboot(EndpointOf(*device), device->Password()) == RebootOutcome::Rebooting;
}
