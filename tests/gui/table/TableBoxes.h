#pragma once

// Where a device table draws its check boxes, for tests that click them as a user does: the
// row's check box (or its https box) in a cell, and the header's box over a section.

#include "ui/table/CheckBoxHeaderView.h"
#include "ui/table/CheckBoxTableDelegate.h"
#include "ui/table/CheckBoxTableView.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

namespace table_test {

// Reaches the delegate's option filling, to find where it draws a cell's box.
class BoxProbeDelegate : public CheckBoxTableDelegate
{
public:
    using CheckBoxTableDelegate::CheckBoxTableDelegate;
    void Fill(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }
};

// The centre of the box the delegate draws in a cell of the view's model, in viewport
// coordinates. checkColumn and httpsColumn as the view was set up with.
inline QPoint CellBoxCentre(const CheckBoxTableView* view, const QModelIndex& cell, int checkColumn,
                            int httpsColumn)
{
    BoxProbeDelegate probe(checkColumn, httpsColumn);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.widget = view;
    option.rect = view->visualRect(cell);
    probe.Fill(&option, cell);
    return view->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view)
        .center();
}

// Clicks the box of a cell (scrolled into sight first).
inline void ClickCellBox(CheckBoxTableView* view, const QModelIndex& cell, int checkColumn,
                         int httpsColumn)
{
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      CellBoxCentre(view, cell, checkColumn, httpsColumn));
}

// Clicks the header's box over a section.
inline void ClickHeaderBox(CheckBoxTableView* view, int section)
{
    CheckBoxHeaderView* header = view->CheckHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      header->CheckBoxRect(section).center());
}

}  // namespace table_test
