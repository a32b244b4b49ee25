/*
 * Wires the device table view to its check-box header and to the CheckBoxTableModel behind a sort
 * proxy. A click on a header box goes to the model through updateHeadCheckStateToModel or
 * updateHeadHttpsCheckStateToModel, which set every visible row and re-emit the state. The model's
 * dataChangeToheader and dataChangeToHttpsHeader come back through the ToDelgate slots, which
 * repaint the header box only when its state differs. Mouse moves, wheel turns and leaving the
 * widget track the hovered row as a source row, kept both here and in the model. TableModel finds
 * the model through whichever proxy is set, so the model-side calls do nothing until SetCheckModel
 * or SetHttpsCheckModel has set one.
 */
#include "ui/table/CheckBoxTableView.h"

#include "base/edition/TableEdition.h"
#include "base/settings/KQAppSetting.h"
#include "ui/table/CheckBoxHeaderView.h"
#include "ui/table/CheckBoxTableDelegate.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/TableLook.h"

#include <QAbstractProxyModel>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QWheelEvent>

namespace {

// Fixed pixel height of the horizontal header, applied in InitHeader.
constexpr int kHeaderHeight = 30;

}  // namespace

CheckBoxTableView::CheckBoxTableView(QWidget* parent) : QTableView(parent)
{
    // The header has to exist before any model is set, because SetHttpsCheckModel sets its check
    // and https sections.
    InitHeader();
}

CheckBoxTableView::~CheckBoxTableView() = default;

void CheckBoxTableView::InitHeader()
{
    m_hoverRow = -1;
    m_header = new CheckBoxHeaderView(this);
    setHorizontalHeader(m_header);
    // A header box click reaches the model through this view, which finds the model under the
    // proxy.
    connect(m_header, &CheckBoxHeaderView::updateHeadCheckStateToModel, this,
            &CheckBoxTableView::updateHeadCheckStateToModel);
    // Every section click sorts, a click on a check-box section included, in the order the
    // header's indicator shows at that moment.
    connect(m_header, &QHeaderView::sectionClicked, this, &CheckBoxTableView::sortByColumnRes);
    connect(m_header, &CheckBoxHeaderView::updateHeadHttpsCheckStateToModel, this,
            &CheckBoxTableView::updateHeadHttpsCheckStateToModel);

    verticalHeader()->hide();
    m_header->show();
    m_header->setFixedHeight(kHeaderHeight);
    m_header->setDefaultAlignment(Qt::AlignCenter);
    m_header->setSortIndicatorShown(true);
    m_header->setSectionsClickable(true);
    // The running edition is read once here, so a header that is already built keeps its stretch
    // setting.
    const TableEdition edition = TableEditionFor(KQAppSetting::Instance()->EditionId());
    m_header->setStretchLastSection(edition.lastColumnStretches);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setAlternatingRowColors(true);
    // Mouse tracking delivers mouseMoveEvent without a pressed button, which the hover row and the
    // hand cursor need.
    setMouseTracking(true);
}

CheckBoxTableModel* CheckBoxTableView::TableModel() const
{
    // Unwraps one proxy layer; the result is null when no model is set or when the model under the
    // proxy is not a CheckBoxTableModel.
    QAbstractItemModel* shown = model();
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(shown)) {
        shown = proxy->sourceModel();
    }
    return qobject_cast<CheckBoxTableModel*>(shown);
}

void CheckBoxTableView::SetCheckModel(QSortFilterProxyModel* proxy, int checkColumn)
{
    // -1 means no https column: the header draws no https box and the model's https header signal
    // is not connected.
    SetHttpsCheckModel(proxy, checkColumn, -1);
}

void CheckBoxTableView::SetHttpsCheckModel(QSortFilterProxyModel* proxy, int checkColumn,
                                           int httpsColumn)
{
    m_header->SetCheckSection(checkColumn);
    // The header draws an https box only over a column whose cells carry https boxes.
    m_header->SetHttpsSection(httpsColumn);
    setModel(proxy);
    // The delegate gets the same two columns as the header, so the rows and the header draw boxes
    // over the same sections.
    setItemDelegate(new CheckBoxTableDelegate(checkColumn, httpsColumn, this));
    if (CheckBoxTableModel* table = TableModel()) {
        // Qt::UniqueConnection keeps a repeated call with the same model from delivering each
        // state twice.
        connect(table, &CheckBoxTableModel::dataChangeToheader, this,
                &CheckBoxTableView::updateHeadCheckStateToDelgate, Qt::UniqueConnection);
        if (httpsColumn >= 0) {
            connect(table, &CheckBoxTableModel::dataChangeToHttpsHeader, this,
                    &CheckBoxTableView::updateHeadHttpsCheckStateToDelgate, Qt::UniqueConnection);
        }
    }
}

int CheckBoxTableView::HeadCheckState() const
{
    return m_header != nullptr ? m_header->HeadCheckState() : 0;
}

void CheckBoxTableView::updateHeadCheckStateToDelgate(Qt::CheckState state)
{
    // Repaint only on a real change, so repeated reports of the same state leave the header alone.
    if (state != m_header->HeadCheckState()) {
        m_header->SetHeadCheckState(state);
        m_header->RepaintSection(m_header->CheckSection());
    }
}

void CheckBoxTableView::updateHeadCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* table = TableModel()) {
        // Sets only the visible rows; rows the proxy hides keep their checks. headCheckChanged is
        // emitted even when no model is found.
        table->SetAllCheckState(state);
    }
    emit headCheckChanged(state);
}

void CheckBoxTableView::updateHeadHttpsCheckStateToDelgate(Qt::CheckState state)
{
    if (state != m_header->HeadHttpsState()) {
        m_header->SetHeadHttpsState(state);
        m_header->RepaintSection(m_header->HttpsSection());
    }
}

void CheckBoxTableView::updateHeadHttpsCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* table = TableModel()) {
        table->SetAllHttpsCheckState(state);
    }
    emit headHttpsCheckChanged(state);
}

void CheckBoxTableView::sortByColumnRes(int column)
{
    // The header flips its indicator on a repeated click and starts ascending elsewhere.
    sortByColumn(column, m_header->sortIndicatorOrder());
}

QModelIndex CheckBoxTableView::SourceIndexAt(const QPoint& position) const
{
    // indexAt gives a proxy index; mapping it gives the source row that the model and
    // RepaintSourceRow use, so with a descending sort the top visible row can be source row 9.
    const QModelIndex shown = indexAt(position);
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model())) {
        return proxy->mapToSource(shown);
    }
    return shown;
}

void CheckBoxTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex source = SourceIndexAt(event->pos());
    // The hand cursor appears only over a valid cell of kAddressColumn; anywhere else, including
    // empty space below the rows, the arrow is shown.
    setCursor(source.isValid() && source.column() == kAddressColumn ? Qt::PointingHandCursor
                                                                    : Qt::ArrowCursor);
    SetHoverRow(source.isValid() ? source.row() : -1);
    QTableView::mouseMoveEvent(event);
}

void CheckBoxTableView::wheelEvent(QWheelEvent* event)
{
    // The rows move under a resting pointer.
    const QModelIndex source = SourceIndexAt(event->position().toPoint());
    SetHoverRow(source.isValid() ? source.row() : -1);
    QTableView::wheelEvent(event);
}

void CheckBoxTableView::leaveEvent(QEvent* event)
{
    // -1 is the no-row value both here and in the model.
    SetHoverRow(-1);
    QTableView::leaveEvent(event);
}

void CheckBoxTableView::SetHoverRow(int sourceRow)
{
    // Moves within one row change nothing, so they repaint nothing.
    if (sourceRow == m_hoverRow) {
        return;
    }
    if (CheckBoxTableModel* table = TableModel()) {
        table->SetHoverRow(sourceRow);
    }
    // The previous row is repainted to drop its highlight and the new one to draw it;
    // RepaintSourceRow skips -1 on either side.
    const int previous = m_hoverRow;
    m_hoverRow = sourceRow;
    RepaintSourceRow(previous);
    RepaintSourceRow(sourceRow);
}

void CheckBoxTableView::RepaintSourceRow(int sourceRow)
{
    QAbstractItemModel* shown = model();
    if (sourceRow < 0 || shown == nullptr) {
        return;
    }
    int row = sourceRow;
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(shown)) {
        QAbstractItemModel* source = proxy->sourceModel();
        // The bound check keeps source->index from being asked for a row that no longer exists,
        // e.g. hover row 5 after the model was cleared.
        if (source == nullptr || sourceRow >= source->rowCount()) {
            return;
        }
        // mapFromSource gives an invalid index, row -1, for a row the proxy filters out, which the
        // next check stops.
        row = proxy->mapFromSource(source->index(sourceRow, 0)).row();
    }
    if (row < 0) {
        return;
    }
    // Every column is updated so that the whole row is redrawn.
    for (int column = 0; column < shown->columnCount(); ++column) {
        update(shown->index(row, column));
    }
}
