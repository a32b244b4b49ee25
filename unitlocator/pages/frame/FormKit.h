#pragma once

// The pieces the page forms share: the object-name helper, the forms' own edit limit, the
// device table over a bottom bar, and the labelled edit of a bar.

#include <QSize>
#include <QString>
#include <Qt>

class CheckBoxTableView;
class LineEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace formkit {

// The forms' own limit for their edits; the pages set the real ones.
constexpr int kFormEditLimit = 1000;

template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The device table over the bottom bar, both in a margin- and spacing-free vertical layout on
// the page; returns the bar's horizontal layout, named layoutName.
QHBoxLayout* TableOverBar(QFrame* page, QVBoxLayout*& vertical, CheckBoxTableView*& view,
                          QFrame*& bar, const char* barName,
                          const char* layoutName = "horizontalLayout");

// A label and its 80x25 edit on the bar, added to the bar's layout in that order. The label's
// maximum size is 120x25; the edit shows dots for a password.
void AddLabelledEdit(QWidget* bar, QHBoxLayout* layout, const char* labelName, const char* editName,
                     bool password, QSize labelMinimum, Qt::Alignment alignment, QLabel*& label,
                     LineEdit*& edit);

}  // namespace formkit
