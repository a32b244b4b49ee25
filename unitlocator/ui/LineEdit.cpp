#include "ui/LineEdit.h"

LineEdit::LineEdit(QWidget* parent, int limit)
    : QLineEdit(parent)
    , m_limit(limit)
{
    connect(this, &QLineEdit::textEdited, this, &LineEdit::doTextChanged);
}

void LineEdit::doTextChanged()
{
    if (m_trimming) {
        return;
    }
    // Whatever the edit inserted sits just before the cursor: drop characters from there until
    // the text fits. A typed character goes away again; a pasted text is cut to what fits.
    m_trimming = true;
    while (text().toLatin1().size() > m_limit && cursorPosition() > 0) {
        cursorBackward(false);
        del();
    }
    m_trimming = false;
}
