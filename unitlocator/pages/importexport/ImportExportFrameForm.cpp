/*
 * Builds the import and export page in code: the device table sits over a bottom bar, and the bar
 * is filled left to right with the user and password pairs, a stretch, the hidden checking note
 * and the two buttons. Each widget gets the object name that style sheets and tests find it by.
 */
#include "pages/importexport/ImportExportFrameForm.h"

#include "pages/frame/FormKit.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

using formkit::Named;

void Ui_ImportExportFrame::setupUi(QFrame* page)
{
    page->resize(824, 384);
    // TableOverBar fills verticalLayout, the table view and the bottom frame through its reference
    // arguments and returns the bar's row layout, which every later widget goes into.
    horizontalLayout = formkit::TableOverBar(page, verticalLayout, m_pDeviceTableView,
                                             UpgradeFrameBottom, "UpgradeFrameBottom");

    // Both label and edit pairs share a 20 by 25 size and vertical centring; only the alignment
    // and whether the edit hides its text differ.
    auto pair = [this](const char* labelName, const char* editName, bool password,
                       Qt::Alignment alignment, QLabel*& label, LineEdit*& edit) {
        formkit::AddLabelledEdit(UpgradeFrameBottom, horizontalLayout, labelName, editName,
                                 password, QSize(20, 25), alignment | Qt::AlignVCenter, label,
                                 edit);
    };
    pair("m_pLabelUserName", "m_pEditUserName", false, Qt::AlignRight, m_pLabelUserName,
         m_pEditUserName);
    pair("m_pLabelPassword", "m_pEditPassword", true, Qt::AlignLeft, m_pLabelPassword,
         m_pEditPassword);
    // The expanding spacer pushes the checking note and both buttons to the bar's right edge.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pLabelChecking = Named(new QLabel(UpgradeFrameBottom), "m_pLabelChecking");
    m_pLabelChecking->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pLabelChecking->hide();
    horizontalLayout->addWidget(m_pLabelChecking);

    m_pBtnExport = Named(new QPushButton(UpgradeFrameBottom), "m_pBtnExport");
    m_pBtnImport = Named(new QPushButton(UpgradeFrameBottom), "m_pBtnImport");
    // Both buttons get the same 72 by 25 floor and go into the bar with export before import.
    for (QPushButton* button : {m_pBtnExport, m_pBtnImport}) {
        button->setMinimumSize(72, 25);
        horizontalLayout->addWidget(button);
    }
}
