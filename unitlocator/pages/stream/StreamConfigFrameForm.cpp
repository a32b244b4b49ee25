/*
 * Lays out the stream page. formkit::TableOverBar sets the device table, the vertical layout and
 * the bar widget StreamConfigFrameButton, and returns the bar's horizontal layout. setupUi then
 * fills that layout left to right: the user and password labels with their edits, the stream
 * combo, and the query, set and set-time buttons. No label, button or combo item gets text here;
 * StreamConfigFrame's ApplyTexts supplies them.
 */
#include "pages/stream/StreamConfigFrameForm.h"

#include "pages/frame/FormKit.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

using formkit::kFormEditLimit;
using formkit::Named;

void Ui_StreamConfigFrame::setupUi(QFrame* page)
{
    page->resize(826, 448);
    horizontalLayout = formkit::TableOverBar(page, verticalLayout, m_pDeviceTableView,
                                             StreamConfigFrameButton, "StreamConfigFrameButton");

    m_pLabUserName = Named(new QLabel(StreamConfigFrameButton), "m_pLabUserName");
    m_pLabUserName->setMinimumSize(60, 25);
    m_pLabUserName->setMaximumSize(120, 25);
    m_pLabUserName->setAlignment(Qt::AlignCenter);
    horizontalLayout->addWidget(m_pLabUserName);
    // The edit is built with kFormEditLimit; StreamConfigFrame::InitPage later applies
    // kLoginEditLimit through SetLimit.
    m_pEditUserName =
        Named(new LineEdit(StreamConfigFrameButton, kFormEditLimit), "m_pEditUserName");
    m_pEditUserName->setFixedSize(100, 25);
    horizontalLayout->addWidget(m_pEditUserName);
    // The two expanding spacers share the bar's spare width, separating the user pair, the
    // password pair and the combo.
    horizontalLayout->addItem(
        new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pLabPassword = Named(new QLabel(StreamConfigFrameButton), "m_pLabPassword");
    m_pLabPassword->setMinimumSize(20, 25);
    m_pLabPassword->setMaximumSize(120, 25);
    m_pLabPassword->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout->addWidget(m_pLabPassword);
    m_pEditPassword =
        Named(new LineEdit(StreamConfigFrameButton, kFormEditLimit), "m_pEditPassword");
    m_pEditPassword->setFixedSize(100, 25);
    // Typed characters are masked.
    m_pEditPassword->setEchoMode(QLineEdit::Password);
    horizontalLayout->addWidget(m_pEditPassword);
    horizontalLayout->addItem(
        new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pStreamComBox = Named(new QComboBox(StreamConfigFrameButton), "m_pStreamComBox");
    m_pStreamComBox->setMinimumSize(135, 25);
    horizontalLayout->addWidget(m_pStreamComBox);

    // Each button gets a 72 by 25 minimum and is appended in call order, so Query, Set and Set
    // Time end the bar in that order.
    auto button = [this](const char* name) {
        auto* b = Named(new QPushButton(StreamConfigFrameButton), name);
        b->setMinimumSize(72, 25);
        horizontalLayout->addWidget(b);
        return b;
    };
    m_pBtnQuery = button("m_pBtnQuery");
    m_pBtnSet = button("m_pBtnSet");
    m_pBtnSetTime = button("m_pBtnSetTime");
}
