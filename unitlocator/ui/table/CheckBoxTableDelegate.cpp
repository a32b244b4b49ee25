/*
 * Draws a device table's check indicators from the states the table model keeps per device, and
 * toggles them on a left press inside the indicator. BoxAt decides for each cell whether it has a
 * row box, an https box or none. initStyleOption and editorEvent both ask it, so drawing and
 * clicking agree. A toggle goes through the model's setters, the model then recounts the matching
 * header box, and the view repaints the cell. Address cells get an underlined font instead.
 */
#include "ui/table/CheckBoxTableDelegate.h"

#include "base/settings/KQAppSetting.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/DeviceColumns.h"
#include "ui/table/TableLook.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QMouseEvent>

// Looks through one proxy level. It is null when the index is invalid or its model is neither the
// device table nor a proxy over it.
CheckBoxTableModel* TableModelOf(const QModelIndex& index)
{
    const QAbstractItemModel* model = index.model();
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        model = proxy->sourceModel();
    }
    // The delegate changes check states through the model; the model is never const itself.
    return const_cast<CheckBoxTableModel*>(qobject_cast<const CheckBoxTableModel*>(model));
}

CheckBoxTableDelegate::CheckBoxTableDelegate(int checkColumn, int httpsColumn, QObject* parent)
    : QStyledItemDelegate(parent), m_checkColumn(checkColumn), m_httpsColumn(httpsColumn)
{
}

CheckBoxTableDelegate::~CheckBoxTableDelegate() = default;

CheckBoxTableDelegate::BoxKind CheckBoxTableDelegate::BoxAt(const QModelIndex& index) const
{
    // A negative check column turns every box off, the https one included.
    if (m_checkColumn < 0 || !index.isValid()) {
        return NoBox;
    }
    const int column = index.column();
    if (column == m_checkColumn) {
        return RowCheckBox;
    }
    // The https box needs its column, an edition with an https column and a table kind that keeps
    // https states, all at once.
    if (m_httpsColumn >= 0 && column == m_httpsColumn &&
        EditionHasHttpsColumn(KQAppSetting::Instance()->EditionId())) {
        const CheckBoxTableModel* table = TableModelOf(index);
        if (table != nullptr && KindHasHttpsState(table->Kind())) {
            return HttpsBox;
        }
    }
    return NoBox;
}

void CheckBoxTableDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const
{
    const BoxKind box = BoxAt(index);
    if (box != NoBox) {
        const CheckBoxTableModel* table = TableModelOf(index);
        // With no device table behind the index, the box draws unchecked (0).
        const int state = table == nullptr     ? 0
                          : box == RowCheckBox ? table->CheckState(index)
                                               : table->HttpsCheckState(index);
        option->index = index;
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->checkState = Qt::CheckState(state);
    } else if (index.column() == kAddressColumn) {
        option->index = index;
        option->font.setUnderline(true);
    }
    // The model answers neither a check state nor a font, so the base keeps what was set here.
    QStyledItemDelegate::initStyleOption(option, index);
}

bool CheckBoxTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // Only a single press toggles. The double-click event of a quick second click falls through
    // and toggles nothing.
    if (event->type() != QEvent::MouseButtonPress || model == nullptr) {
        return false;
    }
    const BoxKind box = BoxAt(index);
    if (box == NoBox) {
        return false;
    }
    const auto* press = static_cast<QMouseEvent*>(event);
    // The model marks the check column and column 2 checkable. A box in any other column is never
    // toggled.
    if (!(model->flags(index) & Qt::ItemIsUserCheckable) || press->button() != Qt::LeftButton) {
        return false;
    }
    // The indicator rectangle comes from the style with the same options used for drawing. The
    // press is therefore tested against the box as drawn, not against the whole cell.
    QStyleOptionViewItem boxOption(option);
    initStyleOption(&boxOption, index);
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    const QRect indicator =
        style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &boxOption, option.widget);
    if (!indicator.contains(press->pos())) {
        return false;
    }
    CheckBoxTableModel* table = TableModelOf(index);
    if (table == nullptr) {
        return false;
    }
    if (box == RowCheckBox) {
        // Checked goes to 0 and anything else to 2, the same rule as the header's. The model may
        // refuse a check through its name guard, but the header is recounted from the devices
        // either way.
        table->SetCheckState(index, table->CheckState(index) == Qt::Checked ? 0 : 2);
        table->RefreshHeadCheckState();
    } else {
        table->SetHttpsCheckState(index, table->HttpsCheckState(index) == Qt::Checked ? 0 : 2);
        table->RefreshHttpsHeadCheckState();
    }
    // The check lives in the device, not in a model role, so no dataChanged repaints the box.
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget))) {
        view->update(index);
    }
    // True tells the view that the press was used.
    return true;
}
