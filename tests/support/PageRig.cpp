#include "tests/support/PageRig.h"

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/pool/WorkThreadPool.h"
#include "core/settings/KQAppSetting.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "ui/BaseDialog.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kq_test {

std::unique_ptr<ModalAnswer> AnswerBox(SeenBox& seen, int buttonText)
{
    return std::make_unique<ModalAnswer>([&seen, buttonText](QWidget* dialog) {
        seen.shown = true;
        if (auto* frame = qobject_cast<BaseDialog*>(dialog)) {
            seen.title = frame->Title();
        }
        seen.styleSheet = dialog->styleSheet();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                seen.texts << label->text();
            }
        }
        QPushButton* chosen = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(dialog)) {
                continue;
            }
            ++seen.buttons;
            if (button->text() == QStringLiteral("T%1").arg(buttonText)) {
                chosen = button;
            }
        }
        if (chosen) {
            chosen->click();
        } else {
            dialog->close();
        }
    });
}

PageRig::PageRig(int edition) : m_settings(edition)
{
    WorkThreadPool::Instance();
    kqnet_testing::Reset();
    DeviceInfoMng::Instance()->ClearLanDevices();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 500);
    m_toolBar = new ToolBarFrame(m_window.get());
}

PageRig::~PageRig()
{
    m_window.reset();
    DeviceInfoMng::Instance()->ClearLanDevices();
    kqnet_testing::Reset();
}

bool PageRig::UseProtocol(int protocol)
{
    KQAppSetting* settings = KQAppSetting::Instance();
    const int index = settings->ProtocolList().indexOf(protocol);
    if (index < 0) {
        return false;
    }
    settings->ChangeProtocol(index);
    return settings->DeviceProtocol() == protocol;
}

bool PageRig::ToolBarEnabled() const
{
    return m_toolBar->FilterEdit()->isEnabled();
}

QList<DeviceInfo*> PageRig::ListKQNetDevices(const std::vector<std::string>& ips,
                                             const std::string& password)
{
    std::vector<SearchDevRsp> records;
    for (const std::string& ip : ips) {
        const kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(ip, password);
        kqnet_testing::AddDevice(device);
        records.push_back(device.search);
    }
    return ListDevices(records);
}

QList<DeviceInfo*> PageRig::ListDevices(const std::vector<SearchDevRsp>& records)
{
    QList<DeviceInfo*> devices = DeviceInfoMng::Instance()->LanDevices();
    QList<DeviceInfo*> added;
    for (const SearchDevRsp& record : records) {
        auto* device = new DeviceInfo;
        device->SetSearchInfo(&record, false);
        added << device;
    }
    devices << added;
    DeviceInfoMng::Instance()->SetLanDevices(devices);
    return added;
}

void PageRig::Check(CheckBoxTableModel* model, const QList<DeviceInfo*>& devices)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, model->CheckColumn());
        DeviceInfo* device = model->DeviceAt(cell);
        model->SetCheckState(cell, devices.contains(device) ? Qt::Checked : Qt::Unchecked);
    }
    model->RefreshHeadCheckState();
}

}  // namespace kq_test
