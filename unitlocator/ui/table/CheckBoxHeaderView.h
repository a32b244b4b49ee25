#pragma once

// The horizontal header of a device table: a tri-state check box in the check column's header
// that checks or unchecks every visible row, and in the search tables of the https editions a
// second one over the https column. A press acts only on a box that is drawn.

#include <QHeaderView>
#include <QRect>

class CheckBoxTableModel;

class CheckBoxHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit CheckBoxHeaderView(QWidget* parent = nullptr);
    ~CheckBoxHeaderView() override;

    int CheckSection() const { return m_checkSection; }
    void SetCheckSection(int section) { m_checkSection = section; }
    int HttpsSection() const { return m_httpsSection; }
    void SetHttpsSection(int section) { m_httpsSection = section; }
    int HeadCheckState() const { return m_headCheckState; }
    void SetHeadCheckState(int state) { m_headCheckState = state; }
    int HeadHttpsState() const { return m_headHttpsState; }
    void SetHeadHttpsState(int state) { m_headHttpsState = state; }
    void RepaintSection(int logicalSection) { updateSection(logicalSection); }

    // The box square of a logical section, in viewport coordinates.
    QRect CheckBoxRect(int logicalSection) const;
    // Whether the header draws a box in the section.
    bool HasCheckBox(int logicalSection) const;
    bool HasHttpsBox(int logicalSection) const;

signals:
    void updateHeadCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    const CheckBoxTableModel* TableModel() const;
    void PaintBoxSection(QPainter* painter, const QRect& rect, int logicalIndex, int state) const;
    static int Toggled(int state);

    int m_checkSection = 0;
    int m_headCheckState = 0;
    int m_httpsSection = 2;
    int m_headHttpsState = 0;
};
