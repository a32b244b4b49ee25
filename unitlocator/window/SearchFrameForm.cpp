/*
 * Builds the LAN search page's widgets in code, in place of a designer file, and stores each one
 * in the Ui_SearchFrame member of the same name. A few small helpers give every widget its object
 * name and its common sizes. setupUi stacks three things in the frame's vertical layout: a stack
 * holding the two table pages, a note label that starts hidden, and the bottom panel. The labels
 * and edits inside the two group boxes are only parented to their box here and are put into no
 * layout, so their arrangement is left to the page.
 */
#include "window/SearchFrameForm.h"

#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The form's own limit; the page sets the real one.
constexpr int kFormEditLimit = 1000;

// Sets the object name and returns the same widget, so a widget can be created, named and assigned
// in one expression.
template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = Named(new QLabel(parent), name);
    label->setAlignment(alignment);
    return label;
}

// Fixes both width and height, so the edit keeps its size when the panel is resized; the height is
// always 25.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int width)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setFixedSize(width, 25);
    return edit;
}

// Only a minimum size, so a longer translated caption can still widen the button.
QPushButton* MakeButton(QWidget* parent, const char* name)
{
    auto* button = Named(new QPushButton(parent), name);
    button->setMinimumSize(72, 25);
    return button;
}

}  // namespace

// Must run before any member is used, since every pointer stays null until this call sets it.
void Ui_SearchFrame::setupUi(QFrame* searchFrame)
{
    searchFrame->resize(826, 448);
    searchFrame->setFrameShape(QFrame::StyledPanel);
    searchFrame->setFrameShadow(QFrame::Raised);

    m_pHBoxLayout = Named(new QVBoxLayout(searchFrame), "m_pHBoxLayout");
    m_pHBoxLayout->setContentsMargins(0, 0, 0, 0);

    stackedWidget = Named(new QStackedWidget(searchFrame), "stackedWidget");
    // Created without a parent; addWidget on the stack reparents the page, and Qt then deletes it
    // with the stack.
    page = Named(new QWidget(), "page");
    horizontalLayout = Named(new QHBoxLayout(page), "horizontalLayout");
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_pNormalView = Named(new CheckBoxTableView(page), "m_pNormalView");
    horizontalLayout->addWidget(m_pNormalView);
    stackedWidget->addWidget(page);

    page_2 = Named(new QWidget(), "page_2");
    horizontalLayout_2 = Named(new QHBoxLayout(page_2), "horizontalLayout_2");
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    m_pOnvifView = Named(new CheckBoxTableView(page_2), "m_pOnvifView");
    horizontalLayout_2->addWidget(m_pOnvifView);
    stackedWidget->addWidget(page_2);
    m_pHBoxLayout->addWidget(stackedWidget);

    // Sits between the stack and the bottom panel. Because it starts hidden, the layout gives it
    // no space until it is shown.
    m_pLabelIncomplete = MakeLabel(searchFrame, "m_pLabelIncomplete");
    // Plain text, so whatever the note holds is shown literally and never read as rich text.
    m_pLabelIncomplete->setTextFormat(Qt::PlainText);
    m_pLabelIncomplete->setWordWrap(true);
    m_pLabelIncomplete->setContentsMargins(6, 2, 6, 2);
    m_pLabelIncomplete->hide();
    m_pHBoxLayout->addWidget(m_pLabelIncomplete);

    SearchFrameBottom = Named(new QFrame(searchFrame), "SearchFrameBottom");
    horizontalLayout_3 = Named(new QHBoxLayout(SearchFrameBottom), "horizontalLayout_3");

    m_pGroupUserInfo = Named(new QGroupBox(SearchFrameBottom), "m_pGroupUserInfo");
    m_pLabelUserName =
        MakeLabel(m_pGroupUserInfo, "m_pLabelUserName", Qt::AlignRight | Qt::AlignVCenter);
    // A LineEdit rather than a plain QLineEdit, built with the form's limit, which the page
    // replaces.
    m_pEditUserName = Named(new LineEdit(m_pGroupUserInfo, kFormEditLimit), "m_pEditUserName");
    m_pEditUserName->setFixedSize(60, 25);
    m_pLabelPassword =
        MakeLabel(m_pGroupUserInfo, "m_pLabelPassword", Qt::AlignRight | Qt::AlignVCenter);
    m_pEditPassword = Named(new LineEdit(m_pGroupUserInfo, kFormEditLimit), "m_pEditPassword");
    m_pEditPassword->setFixedSize(60, 25);
    m_pEditPassword->setEchoMode(QLineEdit::Password);

    m_pGroupDevInfo = Named(new QGroupBox(SearchFrameBottom), "m_pGroupDevInfo");
    m_pLableIP = MakeLabel(m_pGroupDevInfo, "m_pLableIP", Qt::AlignCenter);
    m_pEditIP = MakeEdit(m_pGroupDevInfo, "m_pEditIP", 100);
    m_pLabelMediaPort = MakeLabel(m_pGroupDevInfo, "m_pLabelMediaPort");
    m_pEditPort = MakeEdit(m_pGroupDevInfo, "m_pEditPort", 80);
    m_pLabelWebPort = MakeLabel(m_pGroupDevInfo, "m_pLabelWebPort");
    // Unlike the edits from MakeEdit, this one may be 50 to 60 pixels wide, as is the mode combo
    // box.
    m_pEditWebPort = Named(new QLineEdit(m_pGroupDevInfo), "m_pEditWebPort");
    m_pEditWebPort->setMinimumSize(50, 25);
    m_pEditWebPort->setMaximumSize(60, 25);
    m_pLabelGateway = MakeLabel(m_pGroupDevInfo, "m_pLabelGateway");
    m_pEditGateway = MakeEdit(m_pGroupDevInfo, "m_pEditGateway", 100);
    m_pLabelNetMask = MakeLabel(m_pGroupDevInfo, "m_pLabelNetMask");
    m_pEditNetMask = MakeEdit(m_pGroupDevInfo, "m_pEditNetMask", 80);
    m_pLabelNetWorkMode = MakeLabel(m_pGroupDevInfo, "m_pLabelNetWorkMode");
    m_pComNetMode = Named(new QComboBox(m_pGroupDevInfo), "m_pComNetMode");
    m_pComNetMode->setMinimumSize(50, 25);
    m_pComNetMode->setMaximumSize(60, 25);
    m_pLabelDNS1 = MakeLabel(m_pGroupDevInfo, "m_pLabelDNS1");
    m_pEditDNS1 = MakeEdit(m_pGroupDevInfo, "m_pEditDNS1", 70);
    m_pLabelDNS2 = MakeLabel(m_pGroupDevInfo, "m_pLabelDNS2");
    m_pEditDNS2 = MakeEdit(m_pGroupDevInfo, "m_pEditDNS2", 70);

    horizontalLayout_3->addWidget(m_pGroupUserInfo);
    horizontalLayout_3->addWidget(m_pGroupDevInfo);
    horizontalLayout_3->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Item indexes here are 0 for the user group, 1 for the device group and 2 for the spacer.
    // Only the spacer stretches, so the groups stay on the left and the button columns are pushed
    // to the right edge.
    horizontalLayout_3->setStretch(2, 1);
    // Created without a parent; addLayout below makes horizontalLayout_3 its owner.
    verticalLayout_2 = Named(new QVBoxLayout(), "verticalLayout_2");
    m_pBtnActivate = MakeButton(SearchFrameBottom, "m_pBtnActivate");
    verticalLayout_2->addWidget(m_pBtnActivate);
    horizontalLayout_3->addLayout(verticalLayout_2);
    verticalLayout = Named(new QVBoxLayout(), "verticalLayout");
    m_pBtnQuery = MakeButton(SearchFrameBottom, "m_pBtnQuery");
    m_pBtnModify = MakeButton(SearchFrameBottom, "m_pBtnModify");
    verticalLayout->addWidget(m_pBtnQuery);
    verticalLayout->addWidget(m_pBtnModify);
    horizontalLayout_3->addLayout(verticalLayout);

    m_pHBoxLayout->addWidget(SearchFrameBottom);
    // Starts on stack index 0, the normal table, and not on the ONVIF table.
    stackedWidget->setCurrentIndex(0);
}
