#include "pages/importexport/ImportExportFrameForm.h"

#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The form's own limit; the page sets the real one.
constexpr int kFormEditLimit = 1000;

template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

void Ui_ImportExportFrame::setupUi(QFrame* page)
{
    page->resize(824, 384);
    verticalLayout = Named(new QVBoxLayout(page), "verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    m_pDeviceTableView = Named(new CheckBoxTableView(page), "m_pDeviceTableView");
    verticalLayout->addWidget(m_pDeviceTableView);

    UpgradeFrameBottom = Named(new QFrame(page), "UpgradeFrameBottom");
    verticalLayout->addWidget(UpgradeFrameBottom);
    horizontalLayout = Named(new QHBoxLayout(UpgradeFrameBottom), "horizontalLayout");

    auto pair = [this](const char* labelName, const char* editName, bool password,
                       Qt::Alignment alignment, QLabel*& label, LineEdit*& edit) {
        label = Named(new QLabel(UpgradeFrameBottom), labelName);
        label->setMinimumSize(20, 25);
        label->setMaximumSize(120, 25);
        label->setAlignment(alignment | Qt::AlignVCenter);
        edit = Named(new LineEdit(UpgradeFrameBottom, kFormEditLimit), editName);
        edit->setFixedSize(80, 25);
        if (password) {
            edit->setEchoMode(QLineEdit::Password);
        }
        horizontalLayout->addWidget(label);
        horizontalLayout->addWidget(edit);
    };
    pair("m_pLabelUserName", "m_pEditUserName", false, Qt::AlignRight, m_pLabelUserName,
         m_pEditUserName);
    pair("m_pLabelPassword", "m_pEditPassword", true, Qt::AlignLeft, m_pLabelPassword,
         m_pEditPassword);
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pBtnExport = Named(new QPushButton(UpgradeFrameBottom), "m_pBtnExport");
    m_pBtnImport = Named(new QPushButton(UpgradeFrameBottom), "m_pBtnImport");
    for (QPushButton* button : {m_pBtnExport, m_pBtnImport}) {
        button->setMinimumSize(72, 25);
        horizontalLayout->addWidget(button);
    }
}
