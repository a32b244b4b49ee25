#pragma once

#include <QLineEdit>

// A text field that refuses input beyond a length limit, counted in Latin-1 bytes (one per
// character). Text set by the program is not cut; only what the user types or pastes.
class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    LineEdit(QWidget* parent, int limit);

    // The length of `text` as the limit counts it.
    static int TextLength(const QString& text) { return text.toLatin1().size(); }

    int Limit() const { return m_limit; }
    void SetLimit(int limit) { m_limit = limit; }

public slots:
    void doTextChanged();

private:
    int m_limit;
    int m_lengthBefore = 0;  // Latin-1 length before the current edit
    bool m_trimming = false;
};
