#pragma once

// The device table of every page: shows a CheckBoxTableModel through its sort proxy, with the
// check-box header, the check-box row delegate, a highlighted row under the mouse pointer and
// a pointing hand over the address column. A click on a header section sorts by it.

#include <QTableView>

class CheckBoxHeaderView;
class CheckBoxTableModel;
class QSortFilterProxyModel;

class CheckBoxTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CheckBoxTableView(QWidget* parent = nullptr);
    ~CheckBoxTableView() override;

    void SetCheckModel(QSortFilterProxyModel* proxy, int checkColumn);
    void SetHttpsCheckModel(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn);
    // The header box's state, which the pages ask before an action; 0 without a header.
    int HeadCheckState() const;
    void SetHoverRow(int sourceRow);
    int HoverRow() const { return m_hoverRow; }
    CheckBoxHeaderView* CheckHeader() const { return m_header; }

signals:
    void headCheckChanged(Qt::CheckState state);
    void headHttpsCheckChanged(Qt::CheckState state);

public slots:
    void updateHeadCheckStateToModel(Qt::CheckState state);
    void updateHeadCheckStateToDelgate(Qt::CheckState state);
    void sortByColumnRes(int column);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToDelgate(Qt::CheckState state);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void InitHeader();
    CheckBoxTableModel* TableModel() const;
    QModelIndex SourceIndexAt(const QPoint& position) const;
    void RepaintSourceRow(int sourceRow);

    CheckBoxHeaderView* m_header = nullptr;
    int m_hoverRow = -1;
};
