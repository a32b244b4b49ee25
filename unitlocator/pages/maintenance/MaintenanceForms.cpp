/*
 * Builds the five maintenance forms from small helpers. Each setupUi first calls Frame, which
 * names and sizes the page and passes the form's table, vertical-layout and bar fields by
 * reference to formkit::TableOverBar. It then fills the returned bar layout with labels, edits,
 * combos, spacers and buttons. The order of the calls is the order on screen, left to right. The
 * strings given for each widget become its object name, which the style sheet and the tests look
 * up.
 */
#include "pages/maintenance/MaintenanceForms.h"

#include "pages/frame/FormKit.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <limits>

using formkit::kFormEditLimit;
using formkit::Named;

namespace {

// The table over the control bar; returns the bar's layout.
QHBoxLayout* Frame(QFrame* page, const char* pageName, CheckBoxTableView*& view,
                   QVBoxLayout*& vertical, QFrame*& bar, const char* barName, bool styled,
                   const char* layoutName)
{
    // Each page gets a default size of 824×384 here; a caller that wants another size must resize
    // after this call, as the developer form does.
    page->setObjectName(QString::fromLatin1(pageName));
    page->resize(824, 384);
    // The view, vertical and bar references are the form's own fields, so the pointers set through
    // this call land directly in the form.
    QHBoxLayout* layout = formkit::TableOverBar(page, vertical, view, bar, barName, layoutName);
    // The bar is either a raised styled panel (reboot, rename and developer forms) or frameless
    // (restore-defaults and initialise forms).
    if (styled) {
        bar->setFrameShape(QFrame::StyledPanel);
        bar->setFrameShadow(QFrame::Raised);
    } else {
        bar->setFrameShape(QFrame::NoFrame);
        bar->setFrameShadow(QFrame::Plain);
    }
    return layout;
}

// Label bounds come from the caller. Most use kSmall to kWide (20–120 wide); the initialise form
// passes wider minimums.
QLabel* Label(QFrame* bar, QHBoxLayout* layout, const char* name, QSize minimum, QSize maximum)
{
    auto* label = Named(new QLabel(bar), name);
    label->setMinimumSize(minimum);
    label->setMaximumSize(maximum);
    layout->addWidget(label);
    return label;
}

LineEdit* Edit(QFrame* bar, QHBoxLayout* layout, const char* name, bool password)
{
    // Every edit is built with kFormEditLimit and fixed at 80×25. The pages may change the limit
    // afterwards through SetLimit.
    auto* edit = Named(new LineEdit(bar, kFormEditLimit), name);
    edit->setFixedSize(80, 25);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    layout->addWidget(edit);
    return edit;
}

// Action buttons are fixed at 72×25; the reboot button is the one exception and builds its own.
QPushButton* Button(QFrame* bar, QHBoxLayout* layout, const char* name)
{
    auto* button = Named(new QPushButton(bar), name);
    button->setFixedSize(72, 25);
    layout->addWidget(button);
    return button;
}

// Expanding horizontally, so when a bar holds two spacers they split the spare width between them.
void Spacer(QHBoxLayout* layout)
{
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

// Height 25 matches the edits and buttons, so a bar's widgets line up in one row.
const QSize kSmall(20, 25);
const QSize kWide(120, 25);

}  // namespace

// Unstyled bar. Its layout goes in horizontalLayout_3, and the combo sits between the spacer and
// the Recover button.
void Ui_RecoveryDevice::setupUi(QFrame* page)
{
    QHBoxLayout* h = Frame(page, "RecoveryDevice", m_pDeviceTableView, verticalLayout, frame,
                           "frame", false, "horizontalLayout_3");
    horizontalLayout_3 = h;
    m_pLabelUserName = Label(frame, h, "m_pLabelUserName", kSmall, kWide);
    m_pEditUserName = Edit(frame, h, "m_pEditUserName", false);
    m_pLabelPassword = Label(frame, h, "m_pLabelPassword", kSmall, kWide);
    m_pEditPassword = Edit(frame, h, "m_pEditPassword", true);
    Spacer(h);
    m_pComType = Named(new QComboBox(frame), "m_pComType");
    m_pComType->setFixedSize(82, 25);
    h->addWidget(m_pComType);
    m_pBtnRecover = Button(frame, h, "m_pBtnRecover");
}

// The confirm label gets 100–150 width, wider than the other two labels' 60–120.
void Ui_InitialDevice::setupUi(QFrame* page)
{
    QHBoxLayout* h = Frame(page, "InitialDevice", m_pDeviceTableView, verticalLayout, frame,
                           "frame", false, "horizontalLayout");
    horizontalLayout = h;
    m_pLableUserName = Label(frame, h, "m_pLableUserName", QSize(60, 25), kWide);
    m_pEditUserName = Edit(frame, h, "m_pEditUserName", false);
    m_pLabelPwd = Label(frame, h, "m_pLabelPwd", QSize(60, 25), kWide);
    m_pEditPwd = Edit(frame, h, "m_pEditPwd", true);
    m_pLabelConfirmPwd = Label(frame, h, "m_pLabelConfirmPwd", QSize(100, 25), QSize(150, 25));
    m_pEditConfirmPwd = Edit(frame, h, "m_pEditConfirmPwd", true);
    Spacer(h);
    m_pBtnInitialized = Button(frame, h, "m_pBtnInitialized");
}

// Unlike Button, the reboot button may grow from 72 to 160 wide instead of being fixed at 72.
void Ui_RebootDevice::setupUi(QFrame* page)
{
    QHBoxLayout* h = Frame(page, "RebootDevice", m_pDeviceTableView, verticalLayout, m_pFrameCtrl,
                           "m_pFrameCtrl", true, "horizontalLayout");
    horizontalLayout = h;
    m_pLabelUser = Label(m_pFrameCtrl, h, "m_pLabelUser", kSmall, kWide);
    m_pEditUser = Edit(m_pFrameCtrl, h, "m_pEditUser", false);
    m_pLablePwd = Label(m_pFrameCtrl, h, "m_pLablePwd", kSmall, kWide);
    m_pEditPwd = Edit(m_pFrameCtrl, h, "m_pEditPwd", true);
    Spacer(h);
    m_pBtnReboot = Named(new QPushButton(m_pFrameCtrl), "m_pBtnReboot");
    m_pBtnReboot->setMinimumSize(72, 25);
    m_pBtnReboot->setMaximumSize(160, 25);
    h->addWidget(m_pBtnReboot);
}

// Each checkbox is followed by the edit it governs: name box, name edit, type box, type edit.
void Ui_ChangeDevice::setupUi(QFrame* page)
{
    QHBoxLayout* h = Frame(page, "ChangeDevice", m_pDeviceTableView, verticalLayout, m_pFrameCtrl,
                           "m_pFrameCtrl", true, "horizontalLayout");
    horizontalLayout = h;
    m_pLableUserName = Label(m_pFrameCtrl, h, "m_pLableUserName", kSmall, kWide);
    m_pEditUserName = Edit(m_pFrameCtrl, h, "m_pEditUserName", false);
    m_pLablePassWord = Label(m_pFrameCtrl, h, "m_pLablePassWord", kSmall, kWide);
    m_pEditPassWord = Edit(m_pFrameCtrl, h, "m_pEditPassWord", true);
    m_pCheckDeviceName = Named(new QCheckBox(m_pFrameCtrl), "m_pCheckDeviceName");
    m_pCheckDeviceName->setMinimumSize(kSmall);
    m_pCheckDeviceName->setMaximumSize(kWide);
    h->addWidget(m_pCheckDeviceName);
    m_pEditDeviceName = Edit(m_pFrameCtrl, h, "m_pEditDeviceName", false);
    m_pCheckDeviceType = Named(new QCheckBox(m_pFrameCtrl), "m_pCheckDeviceType");
    m_pCheckDeviceType->setMinimumSize(kSmall);
    m_pCheckDeviceType->setMaximumSize(kWide);
    h->addWidget(m_pCheckDeviceType);
    m_pEditDeviceType = Edit(m_pFrameCtrl, h, "m_pEditDeviceType", false);
    Spacer(h);
    m_pBtnChange = Button(m_pFrameCtrl, h, "m_pBtnChange");
}

void Ui_DeveloperPage::setupUi(QFrame* page)
{
    QHBoxLayout* h = Frame(page, "DeveloperPage", m_pDeviceTableView, verticalLayout, frame,
                           "frame", true, "horizontalLayout");
    // Must come after Frame, which resized the page to 824×384; this larger size wins only because
    // it is set second.
    page->resize(1135, 404);
    horizontalLayout = h;
    m_pLabelUsername = Label(frame, h, "m_pLabelUsername", kSmall, kWide);
    m_pEditUsername = Edit(frame, h, "m_pEditUsername", false);
    m_pLabelPassword = Label(frame, h, "m_pLabelPassword", kSmall, kWide);
    m_pEditPassword = Edit(frame, h, "m_pEditPassword", true);
    // The first spacer separates the login pair from the two combos, and the second pushes the
    // Query and Set buttons to the right end.
    Spacer(h);
    m_pLabelTelnet = Label(frame, h, "m_pLabelTelnet", kSmall, kWide);
    m_pLabelTelnet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_pComTelnet = Named(new QComboBox(frame), "m_pComTelnet");
    m_pComTelnet->setFixedSize(80, 25);
    h->addWidget(m_pComTelnet);
    m_pLabelLog = Label(frame, h, "m_pLabelLog", kSmall, kWide);
    m_pComLog = Named(new QComboBox(frame), "m_pComLog");
    m_pComLog->setFixedSize(80, 25);
    h->addWidget(m_pComLog);
    Spacer(h);
    m_pBtnQuery = Button(frame, h, "m_pBtnQuery");
    m_pBtnSet = Button(frame, h, "m_pBtnSet");
}
