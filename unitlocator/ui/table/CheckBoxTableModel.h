#pragma once

// The item model behind every device table: one row per device of DeviceInfoMng, the columns
// of the page's kind and the running edition, and the page's own check states, which live in
// the devices (one set per table kind). The model never owns the devices.

#include "core/device/DeviceTableKind.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class DeviceInfo;
class QSortFilterProxyModel;
class TableViewSortProxy;

class CheckBoxTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    CheckBoxTableModel(QObject* parent, DeviceTableKind kind, int checkColumn);
    ~CheckBoxTableModel() override;

    void InitHeaderLabels();

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Row checks, by an index of the sort proxy (an index of this model is taken as it is).
    int CheckState(const QModelIndex& index) const;
    void SetCheckState(const QModelIndex& index, int state);
    int HttpsCheckState(const QModelIndex& index) const;
    void SetHttpsCheckState(const QModelIndex& index, int state);
    // Rebuild the checked list from the visible rows and report the header's state at once.
    void RefreshHeadCheckState();
    void RefreshHttpsHeadCheckState();
    // The header box: sets every visible row, leaves hidden rows as they are.
    void SetAllCheckState(int state);
    void SetAllHttpsCheckState(int state);

    // Loads the rows; the devices keep their checks, and the header boxes report those of the
    // rows shown.
    void SetDevices(const QList<DeviceInfo*>& devices);
    void SetDeviceList(const QList<DeviceInfo*>& devices) { SetDevices(devices); }
    void Clear();
    // Reports both header boxes' states for the rows the sort proxy shows now. The model does so
    // by itself, on the next turn of the event loop, after every change of the rows the proxy
    // shows; this tells them at once.
    void UpdateVisibleRows();
    // Repaints a device's row after its status changed; `statusCell` is the index the device
    // keeps for this table. An index that is not a current cell of this model is ignored.
    void UpdateDeviceRow(const QModelIndex& statusCell, bool wholeRow);
    DeviceInfo* DeviceAt(const QModelIndex& index) const;
    // The proxy the view shows, made on first use.
    QSortFilterProxyModel* SortProxy();

    DeviceTableKind Kind() const { return m_kind; }
    int CheckColumn() const { return m_checkColumn; }
    int HoverRow() const { return m_hoverRow; }
    void SetHoverRow(int sourceRow) { m_hoverRow = sourceRow; }

    const QList<DeviceInfo*>& Devices() const { return m_rows; }
    // The checked rows the view shows, in the view's order.
    const QList<DeviceInfo*>& CheckedDevices() const;
    const QList<DeviceInfo*>& HttpsCheckedDevices() const { return m_httpsChecked; }
    // The rows the view shows, in the view's order (taken from the proxy on every call).
    const QList<DeviceInfo*>& VisibleDevices() const;
    const QVector<int>& LabelNumbers() const { return m_labelNumbers; }

    // The filter last applied by the search pages, which skip a repeated one.
    int FilterColumn() const { return m_filterColumn; }
    void SetFilterColumn(int column) { m_filterColumn = column; }
    QString FilterText() const { return m_filterText; }
    void SetFilterText(const QString& text) { m_filterText = text; }

signals:
    void dataChangeToheader(Qt::CheckState state);
    void dataChangeToHttpsHeader(Qt::CheckState state);

protected:
    void customEvent(QEvent* event) override;

private:
    // The cell of this model that an index of this model or of its proxy stands for.
    QModelIndex SourceIndex(const QModelIndex& index) const;
    DeviceInfo* DeviceOf(const QModelIndex& sourceIndex) const;
    // False when the edition's rule refuses the check (and the user was told).
    bool PassesNameGuard(DeviceInfo* device, int state);
    static Qt::CheckState HeadState(int checked, int visible);
    void RefreshVisible() const;
    // Rebuild a checked list from the visible rows as they stand and report its header box.
    void TellHead();
    void TellHttpsHead();
    void RefreshHeads();
    void RecountHeadsLater();
    void RepaintColumn(int column);

    int m_checkColumn;
    int m_edition = 0;
    int m_hoverRow = -1;
    DeviceTableKind m_kind;
    QStringList m_headerLabels;
    QVector<int> m_labelNumbers;
    QList<DeviceInfo*> m_rows;
    mutable QList<DeviceInfo*> m_checked;
    QList<DeviceInfo*> m_httpsChecked;
    mutable QList<DeviceInfo*> m_visible;
    TableViewSortProxy* m_sortProxy = nullptr;
    QString m_guardName;
    int m_guardCount = 0;
    QPointer<DeviceInfo> m_guardDevice;
    int m_filterColumn = 0;
    QString m_filterText;
    // The rows shown changed since the header boxes were last told.
    bool m_headsStale = false;
    // A recount event is on its way to the model.
    bool m_recountPosted = false;
};
