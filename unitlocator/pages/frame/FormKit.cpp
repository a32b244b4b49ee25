/*
 * Builds the pieces the page forms share: a device table stacked over a bottom bar, and a label
 * with its edit placed on such a bar. Each widget and layout is named through Named and parented
 * to the page or the bar, so Qt deletes them with it; callers receive what was made through the
 * reference parameters.
 */
#include "pages/frame/FormKit.h"

#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace formkit {

QHBoxLayout* TableOverBar(QFrame* page, QVBoxLayout*& vertical, CheckBoxTableView*& view,
                          QFrame*& bar, const char* barName, const char* layoutName)
{
    // With no margins and no spacing, the table and the bar meet each other and the page's edges.
    vertical = Named(new QVBoxLayout(page), "verticalLayout");
    vertical->setContentsMargins(0, 0, 0, 0);
    vertical->setSpacing(0);
    view = Named(new CheckBoxTableView(page), "m_pDeviceTableView");
    vertical->addWidget(view);
    bar = Named(new QFrame(page), barName);
    vertical->addWidget(bar);
    return Named(new QHBoxLayout(bar), layoutName);
}

void AddLabelledEdit(QWidget* bar, QHBoxLayout* layout, const char* labelName, const char* editName,
                     bool password, QSize labelMinimum, Qt::Alignment alignment, QLabel*& label,
                     LineEdit*& edit)
{
    label = Named(new QLabel(bar), labelName);
    label->setMinimumSize(labelMinimum);
    label->setMaximumSize(120, 25);
    label->setAlignment(alignment);
    // The edit starts at the forms' own limit; the page sets the real one later.
    edit = Named(new LineEdit(bar, kFormEditLimit), editName);
    edit->setFixedSize(80, 25);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    layout->addWidget(label);
    layout->addWidget(edit);
}

}  // namespace formkit
