/*
 * Builds the firmware page's widgets in code. A margin-free vertical layout puts the device table
 * above a bottom frame. That frame's horizontal layout holds the file, login and version fields,
 * then a stretching spacer, then the four action buttons. Small helpers give each widget its
 * object name and size rules. setupUi ends by setting placeholder texts and connecting slots named
 * on_<object>_clicked by object name, which is how the page's Match and Query slots get wired.
 */
#include "pages/upgrade/UpgradeFrameForm.h"

#include "pages/frame/FormKit.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

using formkit::kFormEditLimit;
using formkit::Named;

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, QSize minimum, QSize maximum)
{
    // Right alignment keeps each label's text against the edit that follows it.
    auto* label = Named(new QLabel(parent), name);
    label->setMinimumSize(minimum);
    label->setMaximumSize(maximum);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

LineEdit* MakeEdit(QWidget* parent, const char* name)
{
    // Every edit has the same fixed 80 by 25 size and the form's length limit.
    auto* edit = Named(new LineEdit(parent, kFormEditLimit), name);
    edit->setFixedSize(80, 25);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int minimumWidth)
{
    // Only the width varies between buttons; the height stays 25, like the edits and labels.
    auto* button = Named(new QPushButton(parent), name);
    button->setMinimumSize(minimumWidth, 25);
    return button;
}

}  // namespace

void Ui_UpgradeFrame::setupUi(QFrame* page)
{
    // A name the page has already set is kept; the page's constructor sets one before calling
    // this.
    if (page->objectName().isEmpty()) {
        page->setObjectName(QStringLiteral("UpgradeFrame"));
    }
    page->resize(1135, 404);
    page->setFrameShape(QFrame::StyledPanel);
    page->setFrameShadow(QFrame::Raised);
    verticalLayout = Named(new QVBoxLayout(page), "verticalLayout");
    // No margins, so the table and the bottom bar fill the page's frame edge to edge.
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = Named(new CheckBoxTableView(page), "m_pDeviceTableView");
    verticalLayout->addWidget(m_pDeviceTableView);

    UpgradeFrameBottom = Named(new QFrame(page), "UpgradeFrameBottom");
    verticalLayout->addWidget(UpgradeFrameBottom);
    horizontalLayout = Named(new QHBoxLayout(UpgradeFrameBottom), "horizontalLayout");
    QWidget* bar = UpgradeFrameBottom;

    m_pLabelFile = Named(new QLabel(bar), "m_pLabelFile");
    m_pLabelFile->setMinimumHeight(25);
    m_pEditFilePath = Named(new QLineEdit(bar), "m_pEditFilePath");
    m_pEditFilePath->setMinimumSize(250, 25);
    m_pBtnOpenFile = MakeButton(bar, "m_pBtnOpenFile", 72);
    m_pLabelUserName = MakeLabel(bar, "m_pLabelUserName", QSize(60, 25), QSize(120, 25));
    m_pEditUserName = MakeEdit(bar, "m_pEditUserName");
    m_pLabelPassword = MakeLabel(bar, "m_pLabelPassword", QSize(60, 25), QSize(120, 25));
    m_pEditPassword = MakeEdit(bar, "m_pEditPassword");
    // The password edit hides its text; the user name edit does not.
    m_pEditPassword->setEchoMode(QLineEdit::Password);
    m_pLabelVersion = MakeLabel(bar, "m_pLabelVersion", QSize(40, 25), QSize(80, 25));
    m_pEditVersion = MakeEdit(bar, "m_pEditVersion");
    m_pBtnDefault = MakeButton(bar, "m_pBtnDefault", 70);
    m_pBtnMatch = MakeButton(bar, "m_pBtnMatch", 72);
    m_pBtnUpgrade = MakeButton(bar, "m_pBtnUpgrade", 72);
    m_pBtnQuery = MakeButton(bar, "m_pBtnQuery", 72);

    // The casts give the initializer list one element type; this order is the left-to-right order
    // of the bar.
    for (QWidget* widget :
         {static_cast<QWidget*>(m_pLabelFile), static_cast<QWidget*>(m_pEditFilePath),
          static_cast<QWidget*>(m_pBtnOpenFile), static_cast<QWidget*>(m_pLabelUserName),
          static_cast<QWidget*>(m_pEditUserName), static_cast<QWidget*>(m_pLabelPassword),
          static_cast<QWidget*>(m_pEditPassword), static_cast<QWidget*>(m_pLabelVersion),
          static_cast<QWidget*>(m_pEditVersion)}) {
        horizontalLayout->addWidget(widget);
    }
    // The expanding spacer pushes the four buttons to the bar's right edge.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (QPushButton* button : {m_pBtnDefault, m_pBtnMatch, m_pBtnUpgrade, m_pBtnQuery}) {
        horizontalLayout->addWidget(button);
    }

    retranslateUi(page);
    // This must come after every object name is set, since slots are matched to children by those
    // names.
    QMetaObject::connectSlotsByName(page);
}

void Ui_UpgradeFrame::retranslateUi(QFrame* page)
{
    page->setWindowTitle(QStringLiteral("Frame"));
    m_pLabelFile->setText(QStringLiteral("File"));
    m_pEditFilePath->setText(QString());
    m_pBtnOpenFile->setText(QStringLiteral("Open"));
    m_pLabelUserName->setText(QStringLiteral("UserName"));
    m_pLabelPassword->setText(QStringLiteral("Password"));
    m_pLabelVersion->setText(QStringLiteral("Version"));
    m_pEditVersion->setText(QString());
    m_pBtnDefault->setText(QStringLiteral("Default"));
    m_pBtnMatch->setText(QStringLiteral("Match"));
    m_pBtnUpgrade->setText(QStringLiteral("Upgrade"));
    m_pBtnQuery->setText(QStringLiteral("Query"));
}
