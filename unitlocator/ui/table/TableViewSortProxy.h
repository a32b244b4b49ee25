#pragma once

// Sorts a device table by the clicked column and filters it by the pages' column and pattern.
// Addresses sort as numbers, so that 192.168.1.9 comes before 192.168.1.10.

#include <QSortFilterProxyModel>

class TableViewSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TableViewSortProxy(QObject* parent = nullptr);
    ~TableViewSortProxy() override;

    // The order of two display values of one column; a strict weak order over any mix of
    // values, so that sorting never depends on which pairs the sort happens to compare.
    static bool LessDisplayValue(const QVariant& left, const QVariant& right);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
