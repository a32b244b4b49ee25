#pragma once

// Draws a device table's row check boxes (and the https boxes of the search tables in the
// https editions), toggles them on a press inside the box, and underlines the address column.

#include <QStyledItemDelegate>

class CheckBoxTableModel;

class CheckBoxTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    CheckBoxTableDelegate(int checkColumn, int httpsColumn, QObject* parent = nullptr);
    ~CheckBoxTableDelegate() override;

    int CheckColumn() const { return m_checkColumn; }
    int HttpsColumn() const { return m_httpsColumn; }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    enum BoxKind { NoBox, RowCheckBox, HttpsBox };
    BoxKind BoxAt(const QModelIndex& index) const;

    int m_checkColumn;
    int m_httpsColumn;
};

// The device table behind an index of the table's sort proxy (or of the table model itself).
CheckBoxTableModel* TableModelOf(const QModelIndex& index);
