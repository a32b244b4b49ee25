#include "ui/MessageText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Characters of an average width in a line, as QLabel's own size hint takes for wrapped text.
constexpr int kReadingWidthChars = 80;
constexpr QChar kEllipsis(0x2026);
constexpr QChar kWordJoiner(0x2060);

}  // namespace

MessageText::MessageText(QWidget* parent) : QLabel(parent)
{
    // A file name such as "<b>.txt" is shown as it is.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // No indent of its own beside a frame: the lines are as wide as LineWidth says.
    setIndent(0);
}

void MessageText::SetMessage(const QString& message)
{
    m_message = message;
    Fit();
}

void MessageText::SetWidthBound(int width)
{
    setMaximumWidth(width);
    Fit();
}

qreal MessageText::LineWidth() const
{
    const int reading = fontMetrics().averageCharWidth() * kReadingWidthChars;
    const QMargins margins = contentsMargins();
    return std::min(reading, maximumWidth()) - 2 * margin() - margins.left() - margins.right();
}

void MessageText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange ||
        type == QEvent::ContentsRectChange) {
        Fit();
    }
}

void MessageText::Fit()
{
    // The text is wrapped where a line may break; a run between two such places that is wider
    // than a line would run past the label's edge. Its trailing blanks hang at the line's end.
    const QFontMetricsF metrics(font());
    const qreal width = std::max<qreal>(LineWidth(), 1);
    QString shown;
    qreal widestRun = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, m_message);
    int start = 0;
    while (start < m_message.size()) {
        int end = breaks.toNextBoundary();
        if (end <= start) {
            end = m_message.size();
        }
        int kept = end;
        while (kept > start && m_message.at(kept - 1).isSpace()) {
            --kept;
        }
        QString run = m_message.mid(start, kept - start);
        if (metrics.horizontalAdvance(run) > width) {
            // A line may break after the ellipsis: a word joiner keeps the shortened run whole.
            run = metrics.elidedText(run, Qt::ElideMiddle, width);
            run.replace(kEllipsis, QString(kEllipsis) + kWordJoiner);
        }
        widestRun = std::max(widestRun, metrics.horizontalAdvance(run));
        shown += run;
        shown += m_message.midRef(kept, end - kept);
        start = end;
    }
    const QMargins margins = contentsMargins();
    const int widest = int(std::ceil(widestRun)) + 2 * margin() + margins.left() + margins.right();
    const bool widestChanged = widest != m_widestRun;
    m_widestRun = widest;
    if (shown != text()) {
        setText(shown);
    } else if (widestChanged) {
        updateGeometry();
    }
}

QSize MessageText::sizeHint() const
{
    // QLabel's own hint may wrap a short message narrower than its reading width, which would
    // break its widest run anywhere: the hint is never narrower than that run.
    QSize hint = QLabel::sizeHint();
    if (hint.width() < m_widestRun) {
        hint = QSize(m_widestRun, heightForWidth(m_widestRun));
    }
    return hint;
}
