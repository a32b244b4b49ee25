/*
 * Draws the header's check boxes and turns a left press on one into a new state, which the header
 * keeps and sends to the model through a signal. paintSection and mousePressEvent ask HasCheckBox
 * first and HasHttpsBox second, so drawing and clicking agree. A press is tested against
 * CheckBoxRect, the same square PaintBoxSection draws at the section's left. The states stay here
 * until a setter or a click changes them.
 */
#include "ui/table/CheckBoxHeaderView.h"

#include "base/settings/KQAppSetting.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/DeviceColumns.h"

#include <QAbstractProxyModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

// The box's offset from a section's left and top, and its side, in pixels. CheckBoxRect and
// PaintBoxSection share them so that a press lands where the box is drawn.
constexpr int kBoxLeft = 3;
constexpr int kBoxTop = 6;
constexpr int kBoxSize = 12;

}  // namespace

CheckBoxHeaderView::CheckBoxHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

CheckBoxHeaderView::~CheckBoxHeaderView() = default;

// Looks through one proxy level to the device table. It is null when the shown model is neither,
// and that turns the https box off.
const CheckBoxTableModel* CheckBoxHeaderView::TableModel() const
{
    const QAbstractItemModel* shown = model();
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(shown)) {
        shown = proxy->sourceModel();
    }
    return qobject_cast<const CheckBoxTableModel*>(shown);
}

QRect CheckBoxHeaderView::CheckBoxRect(int logicalSection) const
{
    // With a section starting at viewport x 100, the box covers x 103 to 114 and y 6 to 17,
    // whatever the header's height.
    return QRect(sectionViewportPosition(logicalSection) + kBoxLeft, kBoxTop, kBoxSize, kBoxSize);
}

bool CheckBoxHeaderView::HasCheckBox(int logicalSection) const
{
    return m_checkSection >= 0 && logicalSection == m_checkSection && logicalSection < count();
}

// The section must be set, exist and differ from the check section. Both the table's kind and the
// running edition must also carry https states, so a set section alone draws nothing.
bool CheckBoxHeaderView::HasHttpsBox(int logicalSection) const
{
    if (m_httpsSection < 0 || logicalSection != m_httpsSection || logicalSection >= count() ||
        logicalSection == m_checkSection) {
        return false;
    }
    const CheckBoxTableModel* table = TableModel();
    return table != nullptr && KindHasHttpsState(table->Kind()) &&
           EditionHasHttpsColumn(KQAppSetting::Instance()->EditionId());
}

// Checked (2) goes to unchecked (0), and unchecked (0) or partly checked (1) go to checked (2), so
// a click on a mixed box checks every row.
int CheckBoxHeaderView::Toggled(int state)
{
    // A partly checked box becomes checked.
    return state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
}

void CheckBoxHeaderView::mousePressEvent(QMouseEvent* event)
{
    const int section = logicalIndexAt(event->pos());
    // Only a left press inside a drawn box is taken. Any other press, even one elsewhere in a box
    // section, goes to the base for selecting, sorting or resizing.
    if (section >= 0 && event->button() == Qt::LeftButton &&
        CheckBoxRect(section).contains(event->pos())) {
        if (HasCheckBox(section)) {
            m_headCheckState = Toggled(m_headCheckState);
            // The new state is stored and the section queued for repaint before the model hears of
            // it.
            updateSection(section);
            emit updateHeadCheckStateToModel(Qt::CheckState(m_headCheckState));
            return;  // neither selects nor sorts
        }
        if (HasHttpsBox(section)) {
            m_headHttpsState = Toggled(m_headHttpsState);
            updateSection(section);
            emit updateHeadHttpsCheckStateToModel(Qt::CheckState(m_headHttpsState));
            return;
        }
    }
    QHeaderView::mousePressEvent(event);
}

void CheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // Sections without a box keep the base look.
    if (HasCheckBox(logicalIndex)) {
        PaintBoxSection(painter, rect, logicalIndex, m_headCheckState);
    } else if (HasHttpsBox(logicalIndex)) {
        PaintBoxSection(painter, rect, logicalIndex, m_headHttpsState);
    } else {
        QHeaderView::paintSection(painter, rect, logicalIndex);
    }
}

void CheckBoxHeaderView::PaintBoxSection(QPainter* painter, const QRect& rect, int logicalIndex,
                                         int state) const
{
    const QRect box(rect.left() + kBoxLeft, rect.top() + kBoxTop, kBoxSize, kBoxSize);
    painter->save();
    // The base draws the section's background and label right of the box. Save and restore keep
    // the base's painter changes out of the box drawn next.
    QHeaderView::paintSection(
        painter, QRect(box.right() + 1, rect.top(), rect.width() - kBoxSize, rect.height()),
        logicalIndex);
    painter->restore();

    QStyleOptionButton option;
    option.rect = box;
    option.state = QStyle::State_Enabled;
    // Any state other than 1 or 2 draws as unchecked.
    switch (state) {
    case Qt::Checked: option.state |= QStyle::State_On; break;
    case Qt::PartiallyChecked: option.state |= QStyle::State_NoChange; break;
    default: option.state |= QStyle::State_Off; break;
    }
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, this);
}
