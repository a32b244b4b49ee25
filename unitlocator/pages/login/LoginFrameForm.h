/*
 * Builds the login page's widget tree in code. setupUi creates every child with the frame as its
 * Qt parent, so the children are deleted with the frame, and it keeps plain pointers to them in
 * the public fields. The three static helpers give the separator lines, labels and edits one look.
 * setupUi sets no label or button texts, and each call makes a fresh set of children, so it is
 * meant to run once per frame.
 */
#pragma once

// The login page's form: the address, port, user and password fields with the Login button in
// one row, and the one-device configuration panel below.

#include "pages/deviceconfig/DeviceConfig.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Holds no ownership: every field points at a child of the frame passed to setupUi and stays null
// until that call.
class Ui_LoginFrame
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* line = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabIP = nullptr;
    QLineEdit* m_pEdtIP = nullptr;
    QLabel* m_pLabPort = nullptr;
    QLineEdit* m_pEdtPort = nullptr;
    QLabel* m_pLabUser = nullptr;
    QLineEdit* m_pEdtUsr = nullptr;
    QLabel* m_pLabPwd = nullptr;
    QLineEdit* m_pEdtPwd = nullptr;
    QPushButton* m_pBtnLogin = nullptr;
    QFrame* line_2 = nullptr;
    // The one-device configuration panel under the login row.
    DeviceConfig* widget = nullptr;

    void setupUi(QFrame* frame)
    {
        frame->setObjectName("LoginFrame");
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        verticalLayout = new QVBoxLayout(frame);
        verticalLayout->setObjectName("verticalLayout");

        line = MakeLine(frame, "line");
        verticalLayout->addWidget(line);

        // Created without a parent; addLayout below puts it under the vertical layout, which then
        // owns it.
        horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName("horizontalLayout");
        m_pLabIP = MakeLabel(frame, "m_pLabIP");
        m_pEdtIP = MakeEdit(frame, "m_pEdtIP");
        m_pLabPort = MakeLabel(frame, "m_pLabPort");
        m_pEdtPort = MakeEdit(frame, "m_pEdtPort");
        m_pLabUser = MakeLabel(frame, "m_pLabUser");
        m_pEdtUsr = MakeEdit(frame, "m_pEdtUsr");
        m_pLabPwd = MakeLabel(frame, "m_pLabPwd");
        m_pEdtPwd = MakeEdit(frame, "m_pEdtPwd");
        m_pEdtPwd->setEchoMode(QLineEdit::Password);
        // The list's order is the left-to-right order of the row: address label and edit, then
        // port, user and password.
        for (QWidget* widget :
             {static_cast<QWidget*>(m_pLabIP), static_cast<QWidget*>(m_pEdtIP),
              static_cast<QWidget*>(m_pLabPort), static_cast<QWidget*>(m_pEdtPort),
              static_cast<QWidget*>(m_pLabUser), static_cast<QWidget*>(m_pEdtUsr),
              static_cast<QWidget*>(m_pLabPwd), static_cast<QWidget*>(m_pEdtPwd)}) {
            horizontalLayout->addWidget(widget);
        }
        // The expanding spacer takes the spare width, so the fixed-size edits stay at the left and
        // the Login button sits at the right end.
        horizontalLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_pBtnLogin = new QPushButton(frame);
        m_pBtnLogin->setObjectName("m_pBtnLogin");
        m_pBtnLogin->setMinimumSize(80, 25);
        horizontalLayout->addWidget(m_pBtnLogin);
        verticalLayout->addLayout(horizontalLayout);

        line_2 = MakeLine(frame, "line_2");
        verticalLayout->addWidget(line_2);

        widget = new DeviceConfig(frame);
        widget->setObjectName("widget");
        // Stretch 1 gives the panel all the spare height; the lines and the login row keep their
        // natural height.
        verticalLayout->addWidget(widget, 1);

        // Ties each frame slot named on_<objectName>_<signal> to that signal, so it must come
        // after all the setObjectName calls. The frame's on_m_pBtnLogin_clicked is only linked
        // because the button is named "m_pBtnLogin"; renaming either one silently breaks the link.
        QMetaObject::connectSlotsByName(frame);
    }

private:
    // A horizontal, sunken frame used as a separator above and below the login row.
    static QFrame* MakeLine(QFrame* frame, const char* name)
    {
        auto* line = new QFrame(frame);
        line->setObjectName(name);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    static QLabel* MakeLabel(QFrame* frame, const char* name)
    {
        auto* label = new QLabel(frame);
        label->setObjectName(name);
        // The labels are right-aligned so each caption sits next to the edit that follows it.
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    }
    // Fixed at 100×25 so the edits never stretch with the window; the spacer absorbs the extra
    // width.
    static QLineEdit* MakeEdit(QFrame* frame, const char* name)
    {
        auto* edit = new QLineEdit(frame);
        edit->setObjectName(name);
        edit->setFixedSize(100, 25);
        return edit;
    }
};
