#include "pages/placeholder/PlaceholderPages.h"

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"

#include <QSlider>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(QWidget* parent) : QFrame(parent) {}

void PlaceholderPage::RefreshDeviceTable()
{
    ++m_refreshCount;
    m_devices = DeviceInfoMng::Instance()->LanDevices();
}

void PlaceholderPage::ClearDeviceTable()
{
    ++m_clearCount;
    m_addressesAtClear.clear();
    for (const DeviceInfo* device : qAsConst(m_devices)) {
        m_addressesAtClear << device->GetIP();
    }
    m_devices.clear();
}

OSDConfig::OSDConfig(QWidget* parent) : PlaceholderPage(parent)
{
    setObjectName("OSDConfig");
    auto* layout = new QVBoxLayout(this);
    auto makeSlider = [this, layout] {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(0, 100);
        layout->addWidget(slider);
        return slider;
    };
    m_SldX = makeSlider();
    m_SldY = makeSlider();
    m_SldDateX = makeSlider();
    m_SldDateY = makeSlider();
    layout->addStretch(1);
}
