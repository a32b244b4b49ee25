/*
 * Builds the device information frame in code: the device table, a vertical line and a two-page
 * stack sit side by side in one margin-free row. Small helpers in the anonymous namespace give
 * buttons, labels, edits and separator lines their shared sizes, so every page is put together
 * from the same pieces. Page 0 stacks, top to bottom: a search button, the network grid, a modify
 * button, the identity grid and three action buttons. Page 1 holds a second search button, its own
 * credentials and one more button. setupUi must run once per frame before any of the widget fields
 * are read.
 */
#include "pages/deviceinfo/DeviceInfoFrameForm.h"

#include "pages/frame/FormKit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

using formkit::Named;

namespace {

// A sunken horizontal rule. It separates the sections of page 0 and sits under page 1's search
// button.
QFrame* HorizontalLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Every page button goes through here, so all of them are at least 100 by 25. The buttons that
// stand alone on right-aligned rows therefore share that minimum size.
QPushButton* Button(QWidget* parent, const char* name)
{
    auto* button = Named(new QPushButton(parent), name);
    button->setMinimumSize(100, 25);
    return button;
}

// The button on a row of its own, at the right.
void AddRightAligned(QVBoxLayout* layout, QPushButton* button)
{
    auto* row = new QHBoxLayout;
    // The expanding spacer takes all free width, which pushes the button to the right edge at its
    // own size.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(button);
    layout->addLayout(row);
}

// Gives both pages' credential labels and page 0's network labels the same 60 by 25 minimum.
QLabel* NetworkLabel(QWidget* parent, const char* name)
{
    auto* label = Named(new QLabel(parent), name);
    label->setMinimumSize(60, 25);
    return label;
}

// With `password` true the edit hides what is typed. Only the two password edits pass true.
QLineEdit* NetworkEdit(QWidget* parent, const char* name, bool password = false)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setMinimumSize(100, 25);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

}  // namespace

void Ui_DeviceInfoFrame::setupUi(QFrame* frame)
{
    frame->resize(834, 584);
    frame->setFrameShape(QFrame::StyledPanel);
    horizontalLayout = Named(new QHBoxLayout(frame), "horizontalLayout");
    // Zero margins let the table and the stack reach the frame's edges.
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = Named(new CheckBoxTableView(frame), "m_pDeviceTableView");
    horizontalLayout->addWidget(m_pDeviceTableView);
    line = Named(new QFrame(frame), "line");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    horizontalLayout->addWidget(line);
    // The stack numbers its pages in the order they are added. Page1 goes in first and is index 0;
    // `page` is index 1.
    m_pStackWidget = Named(new QStackedWidget(frame), "m_pStackWidget");
    horizontalLayout->addWidget(m_pStackWidget);

    // ---- Page 0 ----
    Page1 = Named(new QWidget, "Page1");
    // The column layout is installed on Page1, and each later addition lands below the previous
    // one.
    auto* column = new QVBoxLayout(Page1);
    m_pBtnSearch = Button(Page1, "m_pBtnSearch");
    AddRightAligned(column, m_pBtnSearch);
    column->addWidget(HorizontalLine(Page1));

    auto* network = new QGridLayout;
    m_pLabelUser = NetworkLabel(Page1, "m_pLabelUser");
    m_pEditUser = NetworkEdit(Page1, "m_pEditUser");
    m_pLabelPassword = NetworkLabel(Page1, "m_pLabelPassword");
    m_pEditPassword = NetworkEdit(Page1, "m_pEditPassword", true);
    m_pLabelStartIP = NetworkLabel(Page1, "m_pLabelStartIP");
    m_pEditStartIP = NetworkEdit(Page1, "m_pEditStartIP");
    m_pLabelMediaPort = NetworkLabel(Page1, "m_pLabelMediaPort");
    m_pEditMediaPort = NetworkEdit(Page1, "m_pEditMediaPort");
    m_pLabelGateway = NetworkLabel(Page1, "m_pLabelGateway");
    m_pEditGateway = NetworkEdit(Page1, "m_pEditGateway");
    m_pLabelNetmask = NetworkLabel(Page1, "m_pLabelNetmask");
    m_pEditNetmask = NetworkEdit(Page1, "m_pEditNetmask");
    // The grid position comes from each cell's place in this table: row r, pair p puts the label
    // in column 2p and the edit in column 2p+1. For example, the media port (row 1, pair 1) lands
    // in columns 2 and 3.
    const struct
    {
        QLabel* label;
        QLineEdit* edit;
    } cells[3][2] = {{{m_pLabelUser, m_pEditUser}, {m_pLabelPassword, m_pEditPassword}},
                     {{m_pLabelStartIP, m_pEditStartIP}, {m_pLabelMediaPort, m_pEditMediaPort}},
                     {{m_pLabelGateway, m_pEditGateway}, {m_pLabelNetmask, m_pEditNetmask}}};
    for (int row = 0; row < 3; ++row) {
        for (int pair = 0; pair < 2; ++pair) {
            network->addWidget(cells[row][pair].label, row, pair * 2);
            network->addWidget(cells[row][pair].edit, row, pair * 2 + 1);
        }
    }
    column->addLayout(network);
    m_pBtnModify = Button(Page1, "m_pBtnModify");
    AddRightAligned(column, m_pBtnModify);
    column->addWidget(HorizontalLine(Page1));

    // The names, edits and checks arrays are matched by index. Row 0's "KeyID" yields the object
    // names m_pLabelKeyID, m_pEditKeyID and m_pCheckKeyID and fills m_pEditKeyID and
    // m_pCheckKeyID. Reordering one array without the others gives widgets names that do not match
    // their fields.
    const char* const names[kIdentityRows] = {"KeyID",        "BoardID",    "MainBoardName",
                                              "ProductType",  "DeviceType", "DeviceName",
                                              "FunctionCode", "CustomType"};
    // These are addresses of the member fields, so the loop below stores each new edit in its
    // named field.
    QLineEdit** edits[kIdentityRows] = {
        &m_pEditKeyID,      &m_pEditBoardID,    &m_pEditMainBoardName, &m_pEditProductType,
        &m_pEditDeviceType, &m_pEditDeviceName, &m_pEditFunctionCode,  &m_pEditCustomType};
    QCheckBox** checks[kIdentityRows] = {
        &m_pCheckKeyID,      &m_pCheckBoardID,    &m_pCheckMainBoardName, &m_pCheckProductType,
        &m_pCheckDeviceType, &m_pCheckDeviceName, &m_pCheckFunctionCode,  &m_pCheckCustomType};
    auto* identity = new QGridLayout;
    for (int row = 0; row < kIdentityRows; ++row) {
        const QString name = QString::fromLatin1(names[row]);
        // The identity labels have no named fields; they are reached only through this array.
        m_pIdentityLabels[row] = new QLabel(Page1);
        m_pIdentityLabels[row]->setObjectName(QStringLiteral("m_pLabel") + name);
        *edits[row] = new QLineEdit(Page1);
        (*edits[row])->setObjectName(QStringLiteral("m_pEdit") + name);
        *checks[row] = new QCheckBox(Page1);
        (*checks[row])->setObjectName(QStringLiteral("m_pCheck") + name);
        // Each identity row takes grid columns 0, 1 and 2: label, edit, check box.
        identity->addWidget(m_pIdentityLabels[row], row, 0);
        identity->addWidget(*edits[row], row, 1);
        identity->addWidget(*checks[row], row, 2);
    }
    column->addLayout(identity);
    column->addWidget(HorizontalLine(Page1));
    m_pBtnSet = Button(Page1, "m_pBtnSet");
    m_pBtnDefault = Button(Page1, "m_pBtnDefault");
    m_pBtnPTZDefault = Button(Page1, "m_pBtnPTZDefault");
    // Each of the three buttons gets a right-aligned row of its own, in this order.
    for (QPushButton* button : {m_pBtnSet, m_pBtnDefault, m_pBtnPTZDefault}) {
        AddRightAligned(column, button);
    }
    // The stretch takes any leftover height, so the rows stay packed at the top.
    column->addStretch();
    // Page1 was created without a parent; adding it to the stack reparents it, and the stack then
    // owns it.
    m_pStackWidget->addWidget(Page1);

    // ---- Page 1 ----
    page = Named(new QWidget, "page");
    // Page 1 is laid out like page 0's top: a search button, then a rule under it.
    auto* column2 = new QVBoxLayout(page);
    m_pBtnSearch_2 = Button(page, "m_pBtnSearch_2");
    AddRightAligned(column2, m_pBtnSearch_2);
    column2->addWidget(HorizontalLine(page));
    // The credentials form a two-by-two grid: user on row 0 and password on row 1, each as label
    // then edit.
    auto* login = new QGridLayout;
    m_pLabelUser_2 = NetworkLabel(page, "m_pLabelUser_2");
    m_pEditUser_2 = NetworkEdit(page, "m_pEditUser_2");
    m_pLabelPassword_2 = NetworkLabel(page, "m_pLabelPassword_2");
    m_pEditPassword_2 = NetworkEdit(page, "m_pEditPassword_2", true);
    login->addWidget(m_pLabelUser_2, 0, 0);
    login->addWidget(m_pEditUser_2, 0, 1);
    login->addWidget(m_pLabelPassword_2, 1, 0);
    login->addWidget(m_pEditPassword_2, 1, 1);
    column2->addLayout(login);
    m_pBtnEnableNTP = Button(page, "m_pBtnEnableNTP");
    AddRightAligned(column2, m_pBtnEnableNTP);
    column2->addStretch();
    // This is the stack's second page, index 1.
    m_pStackWidget->addWidget(page);
}
