#include "pages/frame/BatchPage.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DeviceTasks.h"
#include "pages/frame/PageTexts.h"
#include "ui/BaseDialog.h"
#include "ui/DeviceWebPage.h"
#include "ui/KQMessageBox.h"
#include "ui/RowRefreshEvent.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "ui/table/DeviceColumns.h"

#include <QCoreApplication>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

using pagetexts::kBorderedDialogStyle;
using pagetexts::kNothingCheckedText;

QList<DeviceInfo*> Alive(const QList<QPointer<DeviceInfo>>& devices)
{
    QList<DeviceInfo*> alive;
    for (const QPointer<DeviceInfo>& device : devices) {
        if (device) {
            alive << device.data();
        }
    }
    return alive;
}

QList<QPointer<DeviceInfo>> Guarded(const QList<DeviceInfo*>& devices)
{
    QList<QPointer<DeviceInfo>> guarded;
    for (DeviceInfo* device : devices) {
        guarded << QPointer<DeviceInfo>(device);
    }
    return guarded;
}

}  // namespace

BatchPage::BatchPage(QWidget* parent, DeviceTableKind kind, int completionEvent, int idlePeriodMs)
    : QFrame(parent), m_kind(kind), m_completionEvent(completionEvent), m_idlePeriod(idlePeriodMs)
{
    if (idlePeriodMs > 0) {
        m_pIdleTimer = new QTimer(this);
        connect(m_pIdleTimer, &QTimer::timeout, this, &BatchPage::CheckWorkDeviceList);
    }
    connect(DeviceHolds::Notifier(), &DeviceHolds::Released, this, &BatchPage::OnHoldsReleased);
}

BatchPage::~BatchPage()
{
    // Hooks running on workers end before the page goes; none starts on it afterwards.
    StopDeviceHooks();
    KQAppSetting::Instance()->RemoveListener(this);
    // Devices still waiting for their turn are free again: nothing will queue them.
    for (const WaitingTurn& turn : qAsConst(m_waitingTurns)) {
        if (turn.device) {
            DeviceHolds::Give(turn.device, turn.hold);
            turn.device->SetStatus(StatusFailed);
        }
    }
    // Devices outlive the page: a report that comes later must not reach it.
    QList<DeviceInfo*> devices = DeviceInfoMng::Instance()->LanDevices();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices << Alive(m_workDevices) << Alive(m_pendingDevices);
    }
    for (DeviceInfo* device : qAsConst(devices)) {
        if (device->Observer(m_kind) == this) {
            device->SetObserver(m_kind, nullptr);
        }
    }
}

void BatchPage::InitTable(CheckBoxTableView* view, const Widths& widths, const QList<int>& hidden)
{
    m_pView = view;
    m_pModel = new CheckBoxTableModel(view, m_kind, 0);
    view->SetCheckModel(m_pModel->SortProxy(), 0);
    for (const auto& width : widths) {
        view->setColumnWidth(width.first, width.second);
    }
    for (int column : hidden) {
        view->hideColumn(column);
    }
    connect(view, &QAbstractItemView::clicked, this, &BatchPage::onClickTableView);
}

// ---- Main window and search page ----

void BatchPage::SetFilterColumn(int column)
{
    if (!m_pModel) {
        return;
    }
    QSortFilterProxyModel* proxy = m_pModel->SortProxy();
    if (!proxy) {
        return;
    }
    int modelColumn = MapFilterColumn(column);
    // The tool bar names what it filters: the column that shows that item on this table.
    const int item = m_pToolBar ? m_pToolBar->FilterItemText() : -1;
    if (item >= 0) {
        modelColumn = FilterColumnForItem(m_kind, KQAppSetting::Instance()->EditionId(), item);
    }
    m_pModel->SetFilterColumn(modelColumn);
    proxy->setFilterKeyColumn(modelColumn);
}

void BatchPage::SetFilterText(const QString& text)
{
    if (!m_pModel) {
        return;
    }
    QSortFilterProxyModel* proxy = m_pModel->SortProxy();
    if (!proxy) {
        return;
    }
    m_pModel->SetFilterText(text);
    proxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
}

void BatchPage::RefreshDeviceTable()
{
    if (!m_pModel) {
        return;
    }
    m_pModel->Clear();
    DeviceInfoMng::Instance()->ResetStatus();
    m_pModel->SetDevices(DeviceInfoMng::Instance()->LanDevices());
}

void BatchPage::ClearDeviceTable()
{
    if (m_pModel) {
        m_pModel->Clear();
    }
}

// ---- Busy switch and hook ----

void BatchPage::SetControlsEnabled(bool enabled)
{
    m_controlsDisabled = !enabled;
    UpdateToolBarHold();
}

bool BatchPage::HoldsToolBar() const
{
    return m_controlsDisabled || !m_queuedHolds.isEmpty();
}

void BatchPage::UpdateToolBarHold()
{
    // A page's batch is over for the program only when its devices are: an operation that
    // reports finished before its handler has run still holds its device.
    m_queuedHolds.erase(
        std::remove_if(m_queuedHolds.begin(), m_queuedHolds.end(),
                       [](uint64_t serial) { return !DeviceHolds::IsHeld(serial); }),
        m_queuedHolds.end());
    const bool holds = HoldsToolBar();
    // The action widgets follow the same holders: a second action (an export while imports
    // run) waits until the devices of the first are given back.
    EnableActions(!holds);
    // Released notices come for every device: without a tool bar only a change is broadcast.
    if (m_pToolBar || holds != m_broadcastHolds) {
        ToolBarFrame::HoldOrBroadcast(m_pToolBar, this, holds);
    }
    m_broadcastHolds = holds;
}

void BatchPage::EnableActions(bool enabled)
{
    for (QWidget* widget : qAsConst(m_actionWidgets)) {
        widget->setEnabled(enabled);
    }
}

void BatchPage::EnterBusy()
{
    m_busy = true;
    SetControlsEnabled(false);
}

void BatchPage::LeaveBusy()
{
    m_busy = false;
    SetControlsEnabled(true);
}

void BatchPage::OnDeviceFinished(DeviceInfo* device, bool finished)
{
    bool emptied = false;
    if (finished) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the report that takes the last device out ends the batch: a report for a device
        // that is not (or no longer) listed must not free the tool bar during another page's
        // batch.
        const bool removed = m_pendingDevices.removeOne(QPointer<DeviceInfo>(device));
        // Devices deleted by a new search never report; they no longer hold the batch open.
        m_pendingDevices.removeAll(QPointer<DeviceInfo>());
        emptied = removed && m_pendingDevices.isEmpty();
    }
    if (QThread::currentThread() == thread()) {
        RedrawRow(device);
    } else {
        QCoreApplication::postEvent(this, new RowRefreshEvent(device, true));
    }
    if (emptied) {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(m_completionEvent)));
    }
}

void BatchPage::RedrawRow(DeviceInfo* device)
{
    // The row is found here rather than through the status cell the device keeps: the model
    // records that cell when a view asks for the row's last cell, which a view never does while
    // that column is hidden (the upgrade page's version columns follow the status). The whole row
    // is redrawn, since the status column need not be the last one.
    if (!m_pModel || !device) {
        return;
    }
    const int row = m_pModel->Devices().indexOf(device);
    if (row >= 0) {
        m_pModel->UpdateDeviceRow(m_pModel->index(row, m_pModel->columnCount() - 1), true);
    }
}

void BatchPage::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == m_completionEvent) {
        // A completion that arrives while idle belongs to no batch of this page.
        if (m_busy) {
            LeaveBusy();
        }
    } else if (type == RowRefreshEvent::kType) {
        auto* refresh = static_cast<RowRefreshEvent*>(event);
        if (refresh->m_device) {
            RedrawRow(refresh->m_device);
        }
    } else if (type == KQAppSetting::LanguageChangedEvent ||
               type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}

void BatchPage::CheckWorkDeviceList()
{
    bool inWork = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QPointer<DeviceInfo>& device : qAsConst(m_workDevices)) {
            // A queued task counts: its device has not logged in yet, but its inputs are taken.
            if (device && (device->WorkCount() > 0 || device->IsConnected())) {
                inWork = true;
                break;
            }
        }
    }
    if (inWork) {
        return;
    }
    if (m_pIdleTimer) {
        m_pIdleTimer->stop();
    }
    if (m_busy) {
        LeaveBusy();
    }
}

void BatchPage::RetranslateUi()
{
    KQAppSetting::Instance()->AddListener(this);
    ApplyTexts();
}

// ---- Table clicks ----

void BatchPage::onClickTableView(const QModelIndex& index)
{
    DeviceInfo* device = m_pModel ? m_pModel->DeviceAt(index) : nullptr;
    OnRowClicked(index, device);
    if (index.column() != 1 || !device) {
        return;
    }
    const bool https = WebLinkHttps();
    OpenDeviceWebPage(device->GetIP(), https ? 443 : device->SearchInfo().nWebPort, https);
}

void BatchPage::OnRowClicked(const QModelIndex&, DeviceInfo*) {}

// ---- Steps of an action ----

QList<DeviceInfo*> BatchPage::WorkDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Alive(m_workDevices);
}

QList<DeviceInfo*> BatchPage::PendingDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Alive(m_pendingDevices);
}

void BatchPage::ClearLists()
{
    m_refused.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingDevices.clear();
    m_workDevices.clear();
}

void BatchPage::ClearPending()
{
    m_refused.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingDevices.clear();
}

bool BatchPage::RequireChecked(int titleText, bool bordered)
{
    if (m_pView && m_pView->HeadCheckState() != 0) {
        return true;
    }
    ShowMessage(kNothingCheckedText, titleText, KQMessageBox::OkButton, KQMessageBox::WarningIcon,
                bordered);
    return false;
}

QList<DeviceInfo*> BatchPage::TakeChecked(bool withWork)
{
    return TakeChecked(withWork, -1);
}

QList<DeviceInfo*> BatchPage::TakeChecked(bool withWork, int operation)
{
    return TakeDevices(m_pModel ? m_pModel->CheckedDevices() : QList<DeviceInfo*>(), withWork,
                       operation);
}

QList<DeviceInfo*> BatchPage::TakeDevices(const QList<DeviceInfo*>& devices, bool withWork,
                                          int operation)
{
    // Refused before the page stores its inputs: nothing of what a running operation reads
    // changes, and no status of it is replaced.
    QList<DeviceInfo*> admitted;
    m_refused.clear();
    for (DeviceInfo* device : devices) {
        const int refusal = operation < 0 ? -1 : TaskRefusal(operation, *device);
        if (refusal == -1) {
            admitted << device;
        } else {
            m_refused << qMakePair(QPointer<DeviceInfo>(device), refusal);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingDevices = Guarded(devices);
    if (withWork) {
        m_workDevices = Guarded(admitted);
    }
    return admitted;
}

void BatchPage::PrepareDevice(DeviceInfo* device)
{
    device->SetStatus(StatusInWork);
    if (!device->Observer(m_kind)) {
        device->SetObserver(m_kind, this);
    }
    RedrawRow(device);
}

void BatchPage::QueueAll(int operation)
{
    QueueInTurns(operation, std::numeric_limits<int>::max(), StatusInWork);
}

void BatchPage::QueueInTurns(int operation, int atOnce, int waitingStatus)
{
    const QList<QPair<QPointer<DeviceInfo>, int>> refusedFirst = m_refused;
    m_refused.clear();
    for (const auto& refusal : refusedFirst) {
        if (refusal.first) {
            ShowRefusal(refusal.first, refusal.second);
            OnDeviceFinished(refusal.first, true);
        }
    }
    m_waitingTurns.clear();
    m_turnsInWork.clear();
    m_turnOperation = operation;
    m_turnsAtOnce = std::max(atOnce, 1);
    const QList<DeviceInfo*> devices = PendingDevices();
    QList<DeviceInfo*> refused;
    for (DeviceInfo* device : devices) {
        if (m_turnsInWork.size() < m_turnsAtOnce) {
            if (QueueDeviceTask(operation, device)) {
                // Read at once: the hold is this record's until the operation gives it back.
                const uint64_t hold = DeviceHolds::SerialOf(*device);
                m_queuedHolds << hold;
                m_turnsInWork << hold;
            } else {
                refused << device;
            }
            continue;
        }
        const uint64_t hold = HoldDeviceTask(operation, device);
        if (hold == 0) {
            refused << device;
            continue;
        }
        m_queuedHolds << hold;
        m_waitingTurns << WaitingTurn{device, hold};
        device->SetStatus(waitingStatus);
        RedrawRow(device);
    }
    UpdateToolBarHold();
    for (DeviceInfo* device : qAsConst(refused)) {
        MarkRefused(device, StatusFailed);
        OnDeviceFinished(device, true);
    }
}

void BatchPage::OnHoldsReleased()
{
    QueueNextTurns();
    UpdateToolBarHold();
}

void BatchPage::QueueNextTurns()
{
    if (m_queueingTurns) {
        return;
    }
    m_queueingTurns = true;
    m_turnsInWork.erase(
        std::remove_if(m_turnsInWork.begin(), m_turnsInWork.end(),
                       [](uint64_t serial) { return !DeviceHolds::IsHeld(serial); }),
        m_turnsInWork.end());
    QList<DeviceInfo*> refused;
    while (!m_waitingTurns.isEmpty() && m_turnsInWork.size() < m_turnsAtOnce) {
        const WaitingTurn turn = m_waitingTurns.takeFirst();
        DeviceInfo* device = turn.device.data();
        if (!device) {
            continue;  // a new search dropped it, and its hold with it
        }
        PrepareDevice(device);
        if (QueueHeldDeviceTask(m_turnOperation, device, turn.hold)) {
            m_turnsInWork << turn.hold;
        } else {
            refused << device;
        }
    }
    m_queueingTurns = false;
    for (DeviceInfo* device : qAsConst(refused)) {
        MarkRefused(device, StatusFailed);
        OnDeviceFinished(device, true);
    }
}

void BatchPage::EndWaitingTurns(int status)
{
    const QList<WaitingTurn> waiting = m_waitingTurns;
    m_waitingTurns.clear();
    for (const WaitingTurn& turn : waiting) {
        if (turn.device) {
            DeviceHolds::Give(turn.device, turn.hold);
            turn.device->SetStatus(status);
            OnDeviceFinished(turn.device, true);
        }
    }
    UpdateToolBarHold();
}

void BatchPage::StartIdleTimer()
{
    if (m_pIdleTimer) {
        m_pIdleTimer->start(m_idlePeriod);
    }
}

void BatchPage::ShowMessage(int text, int titleText, int buttons, int icon, bool bordered)
{
    ShowMessageText(KQAppSetting::GetText(text), titleText, buttons, icon, bordered);
}

void BatchPage::ShowMessageText(const QString& text, int titleText, int buttons, int icon,
                                bool bordered)
{
    auto* box = new KQMessageBox(text, nullptr, buttons, icon);
    BaseDialog dialog(box, KQAppSetting::GetText(titleText), this);
    if (bordered) {
        dialog.setStyleSheet(QString::fromLatin1(kBorderedDialogStyle));
    }
    dialog.exec();
}

void BatchPage::ShowWarning(int text, int titleText)
{
    ShowMessage(text, titleText, KQMessageBox::OkButton, KQMessageBox::WarningIcon);
}

void BatchPage::ShowWarning(const QString& text, int titleText)
{
    ShowMessageText(text, titleText, KQMessageBox::OkButton, KQMessageBox::WarningIcon, false);
}
