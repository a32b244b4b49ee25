/*
 * Builds the batch password page's widgets in code. It puts a device table above a bottom bar,
 * then fills that bar from left to right with four labelled edits, a stretching spacer and the
 * modify button. TableOverBar creates the table and the bar and returns the bar's row layout,
 * which everything after it is added to.
 */
#include "pages/password/ChangePasswordForm.h"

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

void Ui_ChangePassword::setupUi(QFrame* page)
{
    page->resize(824, 384);
    // This call comes first because UpgradeFrameBottom, the parent of every widget below, and the
    // row layout they go into both come out of it.
    horizontalLayout = formkit::TableOverBar(page, verticalLayout, m_pDeviceTableView,
                                             UpgradeFrameBottom, "UpgradeFrameBottom");

    // Fixes what the four labelled edits share: the bar as parent, the row, a 30 by 25 size and
    // right, vertically centred labels. The bool chooses whether the edit is a password edit.
    auto pair = [this](const char* labelName, const char* editName, bool password, QLabel*& label,
                       LineEdit*& edit) {
        formkit::AddLabelledEdit(UpgradeFrameBottom, horizontalLayout, labelName, editName,
                                 password, QSize(30, 25), Qt::AlignRight | Qt::AlignVCenter, label,
                                 edit);
    };
    pair("m_pLabelUserName", "m_pEditUserName", false, m_pLabelUserName, m_pEditUserName);
    pair("m_pLabelPassword", "m_pEditPassword", true, m_pLabelPassword, m_pEditPassword);
    pair("m_pLabelNewPWD", "m_pEditNewPWD", true, m_pLabelNewPWD, m_pEditNewPWD);
    pair("m_pLabelConfirmPWD", "m_pEditConfirmPWD", true, m_pLabelConfirmPWD, m_pEditConfirmPWD);
    // The expanding spacer takes the row's free width, so the edits stay packed at the left and
    // the modify button sits at the right edge.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pBtnModify = Named(new QPushButton(UpgradeFrameBottom), "m_pBtnModify");
    m_pBtnModify->setMinimumSize(72, 25);
    horizontalLayout->addWidget(m_pBtnModify);
}
