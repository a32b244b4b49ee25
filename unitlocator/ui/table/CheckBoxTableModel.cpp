#include "ui/table/CheckBoxTableModel.h"

#include "base/edition/TableEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "ui/BaseDialog.h"
#include "ui/KQMessageBox.h"
#include "ui/table/DeviceColumns.h"
#include "ui/table/TableLook.h"
#include "ui/table/TableViewSortProxy.h"

#include <QBrush>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace {

constexpr Qt::ItemFlags kCheckableFlags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                                          Qt::ItemIsDropEnabled | Qt::ItemIsUserCheckable |
                                          Qt::ItemIsEnabled;
constexpr Qt::ItemFlags kPlainFlags = kCheckableFlags & ~Qt::ItemFlags(Qt::ItemIsUserCheckable);

// The parameter import and export page of this edition takes devices of one name at a time.
constexpr int kNameGuardMessage = 125;
constexpr int kNameGuardTitle = 6;

// Posted to the model when the rows shown changed: the changes until it arrives need one recount.
const QEvent::Type kRecountHeadsEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

CheckBoxTableModel::CheckBoxTableModel(QObject* parent, DeviceTableKind kind, int checkColumn)
    : QAbstractTableModel(parent), m_checkColumn(checkColumn), m_kind(kind)
{
    InitHeaderLabels();
}

CheckBoxTableModel::~CheckBoxTableModel()
{
    KQAppSetting::Instance()->RemoveListener(this);
}

void CheckBoxTableModel::InitHeaderLabels()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->AddListener(this);
    m_edition = settings->EditionId();
    m_labelNumbers = DeviceColumnLabels(m_kind, m_edition);
    m_headerLabels.clear();
    for (int number : m_labelNumbers) {
        m_headerLabels.append(KQAppSetting::GetText(number));
    }
}

QModelIndex CheckBoxTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent) || parent.isValid()) {
        return QModelIndex();
    }
    DeviceInfo* device = m_rows.at(row);
    const QModelIndex cell = createIndex(row, column, device);
    // The last cell of a shown row is where the page finds the device's status later on.
    if (device != nullptr && column + 1 == columnCount()) {
        device->SetStatusCell(m_kind, cell);
    }
    return cell;
}

int CheckBoxTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: cells have no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int CheckBoxTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_headerLabels.size();
}

QVariant CheckBoxTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this) {
        return QVariant();
    }
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (row >= m_rows.size() || column >= m_labelNumbers.size()) {
            return QVariant();
        }
        return DeviceCellValue(m_labelNumbers.at(column), m_rows.at(row), row, m_edition);
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        if (row == m_hoverRow) {
            return QBrush(HoverRowColor(m_edition));
        }
        return QVariant();
    case Qt::ForegroundRole:
        if (column == kAddressColumn) {
            return QBrush(LinkColor(m_edition));
        }
        return QVariant();
    default: return QVariant();
    }
}

QVariant CheckBoxTableModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role == Qt::DisplayRole && section >= 0 && section < m_headerLabels.size()) {
        return m_headerLabels.at(section);
    }
    return QVariant();
}

Qt::ItemFlags CheckBoxTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Column 2 may carry the https box; whether one is drawn is the delegate's business.
    const int column = index.column();
    return (column == m_checkColumn || column == kHttpsColumn) ? kCheckableFlags : kPlainFlags;
}

void CheckBoxTableModel::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == kRecountHeadsEvent) {
        m_recountPosted = false;
        if (m_headsStale) {
            RefreshHeads();
        }
    } else if (type == KQAppSetting::LanguageChangedEvent ||
               type == KQAppSetting::ProtocolChangedEvent) {
        // The labels decide the column count, so they change inside the reset.
        beginResetModel();
        InitHeaderLabels();
        endResetModel();
    }
}

QModelIndex CheckBoxTableModel::SourceIndex(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return QModelIndex();
    }
    QModelIndex source;
    if (index.model() == this) {
        source = index;
    } else if (m_sortProxy != nullptr && index.model() == m_sortProxy &&
               m_sortProxy->checkIndex(index, CheckIndexOption::IndexIsValid)) {
        source = m_sortProxy->mapToSource(index);
    }
    if (!source.isValid() || source.row() >= m_rows.size()) {
        return QModelIndex();
    }
    return source;
}

DeviceInfo* CheckBoxTableModel::DeviceOf(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() >= m_rows.size()) {
        return nullptr;
    }
    return m_rows.at(sourceIndex.row());
}

int CheckBoxTableModel::CheckState(const QModelIndex& index) const
{
    const DeviceInfo* device = DeviceOf(SourceIndex(index));
    return device != nullptr ? device->CheckState(m_kind) : 0;
}

void CheckBoxTableModel::SetCheckState(const QModelIndex& index, int state)
{
    DeviceInfo* device = DeviceOf(SourceIndex(index));
    if (device == nullptr || !PassesNameGuard(device, state)) {
        return;
    }
    device->SetCheckState(m_kind, state);
}

bool CheckBoxTableModel::PassesNameGuard(DeviceInfo* device, int state)
{
    if (!TableEditionFor(m_edition).importExportNameGuard || m_kind != TableImportExport) {
        return true;
    }
    // The count is not a count of checked devices: any uncheck lowers it, and the next check
    // after it reached 0 makes its device the new first one.
    if (m_guardCount != 0 && m_guardDevice != nullptr &&
        m_guardDevice->CheckState(TableImportExport) != 0) {
        if (state == Qt::Checked && m_guardCount >= 1 && m_guardName != device->GetDeviceName()) {
            auto* message =
                new KQMessageBox(KQAppSetting::GetText(kNameGuardMessage), nullptr,
                                 KQMessageBox::OkCancelButtons, KQMessageBox::InformationIcon);
            BaseDialog dialog(message, KQAppSetting::GetText(kNameGuardTitle), nullptr);
            dialog.exec();
            return false;
        }
        if (state == Qt::Unchecked) {
            --m_guardCount;
        }
        return true;
    }
    m_guardCount = 1;
    m_guardDevice = device;
    m_guardName = device->GetDeviceName();
    return true;
}

int CheckBoxTableModel::HttpsCheckState(const QModelIndex& index) const
{
    if (!KindHasHttpsState(m_kind)) {
        return 0;
    }
    const DeviceInfo* device = DeviceOf(SourceIndex(index));
    return device != nullptr ? device->HttpsCheckState() : 0;
}

void CheckBoxTableModel::SetHttpsCheckState(const QModelIndex& index, int state)
{
    if (!KindHasHttpsState(m_kind)) {
        return;
    }
    DeviceInfo* device = DeviceOf(SourceIndex(index));
    if (device != nullptr) {
        device->SetHttpsCheckState(state);
    }
}

Qt::CheckState CheckBoxTableModel::HeadState(int checked, int visible)
{
    if (checked == 0) {
        return Qt::Unchecked;
    }
    return checked == visible ? Qt::Checked : Qt::PartiallyChecked;
}

void CheckBoxTableModel::RefreshHeadCheckState()
{
    RefreshVisible();
    TellHead();
}

void CheckBoxTableModel::RefreshHttpsHeadCheckState()
{
    RefreshVisible();
    TellHttpsHead();
}

void CheckBoxTableModel::TellHead()
{
    m_checked.clear();
    if (m_visible.isEmpty()) {
        emit dataChangeToheader(Qt::Unchecked);
        return;
    }
    for (DeviceInfo* device : qAsConst(m_visible)) {
        if (device != nullptr && device->CheckState(m_kind) == Qt::Checked) {
            m_checked.append(device);
        }
    }
    emit dataChangeToheader(HeadState(m_checked.size(), m_visible.size()));
}

void CheckBoxTableModel::TellHttpsHead()
{
    m_httpsChecked.clear();
    if (!KindHasHttpsState(m_kind) || m_visible.isEmpty()) {
        emit dataChangeToHttpsHeader(Qt::Unchecked);
        return;
    }
    for (DeviceInfo* device : qAsConst(m_visible)) {
        if (device != nullptr && device->HttpsCheckState() == Qt::Checked) {
            m_httpsChecked.append(device);
        }
    }
    emit dataChangeToHttpsHeader(HeadState(m_httpsChecked.size(), m_visible.size()));
}

void CheckBoxTableModel::SetAllCheckState(int state)
{
    m_checked.clear();
    RefreshVisible();
    for (DeviceInfo* device : qAsConst(m_visible)) {
        if (device != nullptr) {
            device->SetCheckState(m_kind, state);
            if (state == Qt::Checked) {
                m_checked.append(device);
            }
        }
    }
    RepaintColumn(m_checkColumn);
}

void CheckBoxTableModel::SetAllHttpsCheckState(int state)
{
    m_httpsChecked.clear();
    RefreshVisible();
    const bool stored = KindHasHttpsState(m_kind);
    for (DeviceInfo* device : qAsConst(m_visible)) {
        if (device == nullptr) {
            continue;
        }
        if (stored) {
            device->SetHttpsCheckState(state);
        }
        if (state == Qt::Checked) {
            m_httpsChecked.append(device);
        }
    }
    RepaintColumn(kHttpsColumn);
}

void CheckBoxTableModel::RepaintColumn(int column)
{
    // The boxes changed in place: the view keeps its current row and selection.
    if (m_rows.isEmpty() || column < 0 || column >= columnCount()) {
        return;
    }
    emit dataChanged(index(0, column), index(m_rows.size() - 1, column));
}

void CheckBoxTableModel::SetDevices(const QList<DeviceInfo*>& devices)
{
    beginResetModel();
    m_rows = devices;
    KQAppSetting::Instance()->AddListener(this);
    if (m_kind == TableStream || m_kind == TableOsd) {
        // These pages set parameters of one channel: single-channel devices only.
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                    [](const DeviceInfo* d) {
                                        return d == nullptr || d->GetChannelCount() != 1;
                                    }),
                     m_rows.end());
    } else if (m_kind == TableInitial) {
        // Only devices still waiting for their first login can be initialised.
        m_rows.erase(
            std::remove_if(m_rows.begin(), m_rows.end(),
                           [](const DeviceInfo* d) { return d == nullptr || d->IsActivated(); }),
            m_rows.end());
    }
    endResetModel();
    // The devices keep their checks across a reload: the header boxes show those of the rows
    // shown now.
    RefreshHeads();
}

void CheckBoxTableModel::Clear()
{
    m_guardName.clear();
    m_guardCount = 0;
    m_guardDevice = nullptr;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    // Both header boxes clear; the lists name no device any more (they may be deleted next).
    RefreshHeads();
}

void CheckBoxTableModel::UpdateVisibleRows()
{
    RefreshHeads();
}

void CheckBoxTableModel::RefreshHeads()
{
    m_headsStale = false;
    RefreshVisible();
    TellHead();
    TellHttpsHead();
}

void CheckBoxTableModel::RecountHeadsLater()
{
    // A search's reload, a filter that hides thousands of rows or status changes that move rows
    // one by one all end in one recount of every row shown, on the next turn of the event loop.
    m_headsStale = true;
    if (!m_recountPosted) {
        m_recountPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kRecountHeadsEvent));
    }
}

void CheckBoxTableModel::RefreshVisible() const
{
    // The rows the user sees, in the order the view shows them; without a proxy (no view) every
    // row is shown in the model's order.
    m_visible.clear();
    if (m_sortProxy == nullptr) {
        m_visible = m_rows;
        return;
    }
    const int shown = m_sortProxy->rowCount();
    m_visible.reserve(shown);
    for (int row = 0; row < shown; ++row) {
        const QModelIndex source = m_sortProxy->mapToSource(m_sortProxy->index(row, 0));
        if (source.isValid() && source.row() < m_rows.size()) {
            m_visible.append(m_rows.at(source.row()));
        }
    }
}

const QList<DeviceInfo*>& CheckBoxTableModel::CheckedDevices() const
{
    // The checked rows among those the user sees, in the view's order as it stands now (the
    // user may have sorted or filtered since the last click).
    RefreshVisible();
    m_checked.clear();
    for (DeviceInfo* device : qAsConst(m_visible)) {
        if (device != nullptr && device->CheckState(m_kind) == Qt::Checked) {
            m_checked.append(device);
        }
    }
    return m_checked;
}

const QList<DeviceInfo*>& CheckBoxTableModel::VisibleDevices() const
{
    RefreshVisible();
    return m_visible;
}

void CheckBoxTableModel::UpdateDeviceRow(const QModelIndex& statusCell, bool wholeRow)
{
    // The page hands back the index the device kept; after a reload it may belong to an older
    // layout of this table or to another table. Only a current cell of this model is used, at
    // the row where its device stands now. The proxy re-sorts and re-filters on the change by
    // itself, and the view keeps its current row and selection.
    const int lastColumn = columnCount() - 1;
    if (!statusCell.isValid() || statusCell.model() != this || lastColumn < 0) {
        return;
    }
    auto* device = static_cast<DeviceInfo*>(statusCell.internalPointer());
    if (device == nullptr) {
        return;
    }
    const int row = (statusCell.row() < m_rows.size() && m_rows.at(statusCell.row()) == device)
                        ? statusCell.row()
                        : m_rows.indexOf(device);
    if (row < 0) {
        return;
    }
    const QModelIndex last = index(row, lastColumn);
    emit dataChanged(wholeRow ? index(row, 0) : last, last);
}

DeviceInfo* CheckBoxTableModel::DeviceAt(const QModelIndex& index) const
{
    return DeviceOf(SourceIndex(index));
}

QSortFilterProxyModel* CheckBoxTableModel::SortProxy()
{
    if (m_sortProxy == nullptr) {
        // The proxy lives beside the model; without a parent the model keeps it.
        m_sortProxy = new TableViewSortProxy(parent() != nullptr ? parent() : this);
        m_sortProxy->setSourceModel(this);
        m_sortProxy->setDynamicSortFilter(true);
        // A header box tells the rows shown, so every change of them (a filter's text or column,
        // a reload, a status that a filter looks at) is recounted here, not by each page.
        connect(m_sortProxy, &QAbstractItemModel::rowsInserted, this,
                &CheckBoxTableModel::RecountHeadsLater);
        connect(m_sortProxy, &QAbstractItemModel::rowsRemoved, this,
                &CheckBoxTableModel::RecountHeadsLater);
        connect(m_sortProxy, &QAbstractItemModel::modelReset, this,
                &CheckBoxTableModel::RecountHeadsLater);
        connect(
            m_sortProxy, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                // A sort moves rows without showing or hiding one.
                if (hint != QAbstractItemModel::VerticalSortHint) {
                    RecountHeadsLater();
                }
            });
    }
    return m_sortProxy;
}
