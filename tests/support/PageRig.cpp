/*
 * Sets up a window with a tool bar over a cleared device list and simulated network, lists devices
 * from search records, checks rows and answers message boxes by button text. SimDevices describes
 * a numbered range of simulated HTTP devices and their records; the tick helpers poll a busy
 * BatchPage to idle, bounded by count.
 */
#include "tests/support/PageRig.h"

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/frame/BatchPage.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "ui/BaseDialog.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kq_test {

// The answer records the title (for a BaseDialog), style sheet, non-empty label texts and visible
// button count, then clicks the button whose text is "T<buttonText>", the numbered text of the
// language fixture; with no such button it closes the dialog. `seen` must outlive the answer.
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
            // With several matches, the last one found is clicked.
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
    // The window and its children are destroyed before the device list and simulated network are
    // cleared.
    m_window.reset();
    DeviceInfoMng::Instance()->ClearLanDevices();
    kqnet_testing::Reset();
}

bool PageRig::UseProtocol(int protocol)
{
    KQAppSetting* settings = KQAppSetting::Instance();
    // The protocol is looked up as a position in the list; an unknown protocol changes nothing and
    // returns false.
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
    // Each address becomes a simulated device with the password, and its search record is listed
    // as well.
    for (const std::string& ip : ips) {
        const kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(ip, password);
        kqnet_testing::AddDevice(device);
        records.push_back(device.search);
    }
    return ListDevices(records);
}

QList<DeviceInfo*> PageRig::ListDevices(const std::vector<SearchDevRsp>& records)
{
    // Devices already listed are kept; the new ones are appended, and only they are returned.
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
        // Every row is set, so a row whose device is not in `devices` is unchecked.
        model->SetCheckState(cell, devices.contains(device) ? Qt::Checked : Qt::Unchecked);
    }
    model->RefreshHeadCheckState();
}

SimDevices::SimDevices(std::string idPrefix, std::string ipBase, std::string macBase, int count,
                       FillHttp fill)
    : m_idPrefix(std::move(idPrefix)), m_ipBase(std::move(ipBase)), m_macBase(std::move(macBase)),
      m_count(count), m_fill(fill)
{
}

Json::Value SimDevices::Config() const
{
    Json::Value config;
    // One "http" protocol, and for each i a device with id, address and HTTP user "admin", which
    // the fill callback may amend.
    config["protocols"].append("http");
    for (int i = 0; i < m_count; ++i) {
        Json::Value device;
        device["id"] = Id(i);
        device["address"] = Ip(i);
        device["http"]["user"] = "admin";
        if (m_fill) {
            m_fill(i, device["http"]);
        }
        config["devices"].append(device);
    }
    return config;
}

DeviceSimulator& SimDevices::Simulator() const
{
    return DeviceSimulator::Shared(Config());
}

Json::Value SimDevices::State(int i) const
{
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = Id(i);
    return Simulator().Call(command)["state"];
}

RecordBuilder SimDevices::Record(int i) const
{
    // The MAC is the base with i appended in decimal, so base "AA:" and i 7 give "AA:7".
    return RecordBuilder(Ip(i)).Mac(m_macBase + std::to_string(i)).MediaPort(9000).WebPort(80);
}

std::vector<SearchDevRsp> SimDevices::Records(int count) const
{
    std::vector<SearchDevRsp> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(Record(i));
    }
    return records;
}

bool InWork(const QList<DeviceInfo*>& devices)
{
    for (DeviceInfo* device : devices) {
        // A device counts as in work while it has work left or stays connected.
        if (device->WorkCount() > 0 || device->IsConnected()) {
            return true;
        }
    }
    return false;
}

bool TickUntilIdle(BatchPage* page)
{
    // The loop stops once the page is idle or after 3000 ticks, about 30 s of waits.
    for (int i = 0; i < 3000 && page->IsBusy(); ++i) {
        page->CheckWorkDeviceList();
        if (page->IsBusy()) {
            // The page learns of finished devices only on its tick: poll it, bounded by count.
            QTest::qWait(10);
        }
    }
    // The tick can end the batch before the page has had the completion its last report posted
    // (work ends after the report); delivered later, that completion would end the next batch.
    QCoreApplication::sendPostedEvents(page);
    return !page->IsBusy();
}

bool IdleAtFirstTickAfterLogout(BatchPage* page, const QList<DeviceInfo*>& devices)
{
    for (int i = 0; i < 3000 && InWork(devices); ++i) {
        // Logouts run on the pool with no signal to wait on: poll, bounded by count.
        QTest::qWait(10);
    }
    // False when logouts did not finish or the page was already idle; only a page still busy then
    // idle after exactly one tick passes.
    if (InWork(devices) || !page->IsBusy()) {
        return false;
    }
    page->CheckWorkDeviceList();
    return !page->IsBusy();
}

QStringList RowTexts(BatchPage* page, DeviceInfo* device)
{
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        // Rows are walked in the view's model and matched through the page model's DeviceAt; an
        // empty list means the device has no row.
        if (page->Model()->DeviceAt(shown->index(row, 0)) == device) {
            QStringList texts;
            for (int column = 0; column < shown->columnCount(); ++column) {
                texts << shown->index(row, column).data().toString();
            }
            return texts;
        }
    }
    return {};
}

}  // namespace kq_test
