#include "tests/support/MessageFit.h"

#include <QChar>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

namespace kq_test {

namespace {

QString Describe(const QRect& r)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Han characters and the CJK punctuation and full-width forms that Chinese text sets with them.
bool IsChinese(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

// The first Chinese character of `text` that neither `font` nor a fallback font of the system
// has; 0 when there is none. Such a character is drawn as a replacement box, and a fit measured
// in boxes says nothing of the one a user with a Chinese font sees.
char32_t ChineseWithoutFont(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    for (const char32_t c : text.toUcs4()) {
        if (IsChinese(c) && !metrics.inFontUcs4(c)) {
            return c;
        }
    }
    return 0;
}

}  // namespace

QStringList MessageFitFaults(const QWidget* dialog)
{
    QStringList faults;
    const QScreen* screen = dialog->screen();
    if (screen == nullptr) {
        return {QStringLiteral("the dialog is on no screen")};
    }
    const QRect available = screen->availableGeometry();
    if (!available.contains(dialog->frameGeometry())) {
        faults << QStringLiteral("the dialog (%1) runs past the screen's available area (%2)")
                      .arg(Describe(dialog->frameGeometry()), Describe(available));
    }
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            faults << LabelFitFaults(label, dialog);
        }
    }
    return faults;
}

QStringList LabelFitFaults(const QLabel* label, const QWidget* within)
{
    QStringList faults;
    const QString name = QStringLiteral("the label \"%1\"").arg(label->text().left(40));
    if (const char32_t missing = ChineseWithoutFont(label->text(), label->font())) {
        faults << QStringLiteral("%1 is drawn in no font that has \"%2\" (U+%3): install the "
                                 "Chinese font fonts-noto-cjk (scripts/install-deps.sh)")
                      .arg(name, QString::fromUcs4(&missing, 1),
                           QString::number(uint(missing), 16).toUpper());
    }
    if (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())) {
        faults << QStringLiteral("%1 shows its text as markup").arg(name);
    }
    const QRect inside(label->mapTo(within, QPoint(0, 0)), label->size());
    if (!within->rect().contains(inside)) {
        faults << QStringLiteral("%1 (%2) runs past the dialog (%3)")
                      .arg(name, Describe(inside), Describe(within->rect()));
    }
    // Where QLabel draws its text: its contents less its margin.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
    if (needed.width() > room.width() || needed.height() > room.height()) {
        faults << QStringLiteral("%1 needs %2x%3 for its text but has %4x%5")
                      .arg(name)
                      .arg(needed.width())
                      .arg(needed.height())
                      .arg(room.width())
                      .arg(room.height());
    }
    return faults;
}

QLabel* MessageLabel(const QWidget* dialog)
{
    QLabel* longest = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (longest == nullptr || label->text().size() > longest->text().size()) {
            longest = label;
        }
    }
    return longest;
}

QStringList ShownLines(const QLabel* label)
{
    // A plain-text label draws through QPainter::drawText, which breaks a line at a word's
    // boundary where it can and anywhere in a word longer than the line.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    QString text = label->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                         : QTextOption::ManualWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QString OneWordFileName(int length)
{
    const QString word = QStringLiteral("ParkingLotNorthEntranceCamera");
    return word.repeated(length / word.size() + 1).left(length - 4) + QStringLiteral(".txt");
}

}  // namespace kq_test
