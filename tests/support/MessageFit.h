#pragma once

// Whether a shown message dialog can be read whole, measured on its widgets: the dialog lies
// within its screen's available area, every label with text lies within the dialog, and the text
// each label shows, laid out as the label lays it out (its font, alignment and word wrap), fits
// the label's contents: no line wider, no more lines than its height holds. A label does not
// take a text such as a file name "<b>x</b>.txt" for markup. Every Chinese character is drawn
// in a font that has it: measured in replacement boxes, a Chinese text would prove nothing.

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace kq_test {

// The faults found, as sentences; empty when the dialog is read whole.
QStringList MessageFitFaults(const QWidget* dialog);

// The faults of one label shown in `within` (a dialog, or the page that holds it): it lies
// within it, its Chinese characters have a font and its text fits its contents, as above.
QStringList LabelFitFaults(const QLabel* label, const QWidget* within);

// The label of `dialog` whose message is the longest text, or null.
QLabel* MessageLabel(const QWidget* dialog);

// The lines `label` shows its text in, wrapped as the label wraps it.
QStringList ShownLines(const QLabel* label);

// A file name of `length` characters with no place a line may break.
QString OneWordFileName(int length);

}  // namespace kq_test
