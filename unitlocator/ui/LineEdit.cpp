#include "ui/LineEdit.h"

LineEdit::LineEdit(QWidget* parent, int limit) : QLineEdit(parent), m_limit(limit)
{
    // textEdited comes before textChanged, so the length kept here is the one before the edit.
    // It is read from the field itself: the textChanged that closes an edit we trimmed still
    // carries the untrimmed text.
    connect(this, &QLineEdit::textEdited, this, &LineEdit::doTextChanged);
    connect(this, &QLineEdit::textChanged, this, [this]() { m_lengthBefore = TextLength(text()); });
}

void LineEdit::doTextChanged()
{
    if (m_trimming) {
        return;
    }
    // Whatever the edit inserted sits just before the cursor: drop characters from there until
    // the text fits. A typed character goes away again; a pasted text is cut to what fits.
    // Text that was there before the edit is never removed.
    const int length = TextLength(text());
    int excess = qMin(length - m_limit, length - m_lengthBefore);
    m_trimming = true;
    while (excess > 0 && cursorPosition() > 0) {
        cursorBackward(false);
        del();
        --excess;
    }
    m_trimming = false;
}
