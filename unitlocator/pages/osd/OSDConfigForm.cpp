/*
 * Builds the OSD page's widgets in code. The page's vertical layout holds the device table above a
 * framed bar. The bar holds the login and OSD group boxes, a stretching spacer and a column with
 * Query above Set. The labels, edits and sliders are only given their group box as parent; no
 * layout is made for them here, because OSDConfig places them. The "TextLabel", "PushButton" and
 * "GroupBox" texts are placeholders until the page's ApplyTexts runs.
 */
#include "pages/osd/OSDConfigForm.h"

#include "pages/frame/FormKit.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

using formkit::kFormEditLimit;
using formkit::Named;

void Ui_OSDConfig::setupUi(QFrame* page)
{
    page->setObjectName("OSDConfig");
    page->resize(1156, 435);
    page->setWindowTitle("Frame");
    verticalLayout_3 = Named(new QVBoxLayout(page), "verticalLayout_3");
    // Zero margins let the table and bar fill the page edge to edge.
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = Named(new CheckBoxTableView(page), "m_pDeviceTableView");
    verticalLayout_3->addWidget(m_pDeviceTableView);

    OSDConfigFrameButton = Named(new QFrame(page), "OSDConfigFrameButton");
    OSDConfigFrameButton->setFrameShape(QFrame::StyledPanel);
    OSDConfigFrameButton->setFrameShadow(QFrame::Raised);
    verticalLayout_3->addWidget(OSDConfigFrameButton);
    horizontalLayout = Named(new QHBoxLayout(OSDConfigFrameButton), "horizontalLayout");

    m_pGroupUserInfo = Named(new QGroupBox(OSDConfigFrameButton), "m_pGroupUserInfo");
    m_pGroupUserInfo->setTitle("GroupBox");
    m_pGroupOSDInfo = Named(new QGroupBox(OSDConfigFrameButton), "m_pGroupOSDInfo");
    m_pGroupOSDInfo->setTitle("GroupBox");
    horizontalLayout->addWidget(m_pGroupUserInfo);
    horizontalLayout->addWidget(m_pGroupOSDInfo);
    // The spacer takes up the spare width, which keeps the button column at the right end of the
    // bar.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // This layout is created without a parent; addLayout on the next line gives it one.
    verticalLayout_2 = Named(new QVBoxLayout, "verticalLayout_2");
    horizontalLayout->addLayout(verticalLayout_2);
    m_pBtnQuery = Named(new QPushButton("PushButton", OSDConfigFrameButton), "m_pBtnQuery");
    m_pBtnQuery->setMinimumSize(72, 25);
    m_pBtnSet = Named(new QPushButton("PushButton", OSDConfigFrameButton), "m_pBtnSet");
    m_pBtnSet->setMinimumSize(72, 25);
    verticalLayout_2->addWidget(m_pBtnQuery);
    verticalLayout_2->addWidget(m_pBtnSet);

    auto label = [](QGroupBox* box, const char* name) {
        return Named(new QLabel("TextLabel", box), name);
    };
    m_pLabUserName = label(m_pGroupUserInfo, "m_pLabUserName");
    m_pLabUserName->setMinimumSize(20, 25);
    m_pLabUserName->setMaximumSize(120, 25);
    // kFormEditLimit is only a starting value: OSDConfig::InitPage sets the login limit on both
    // edits.
    m_pEditUserName = Named(new LineEdit(m_pGroupUserInfo, kFormEditLimit), "m_pEditUserName");
    m_pEditUserName->setFixedSize(100, 25);
    m_pLabPassword = label(m_pGroupUserInfo, "m_pLabPassword");
    m_pLabPassword->setFixedSize(60, 25);
    m_pEditPassword = Named(new LineEdit(m_pGroupUserInfo, kFormEditLimit), "m_pEditPassword");
    m_pEditPassword->setFixedSize(100, 25);
    m_pEditPassword->setEchoMode(QLineEdit::Password);

    m_pLabChnName = label(m_pGroupOSDInfo, "m_pLabChnName");
    m_pLabChnName->setMinimumSize(20, 25);
    m_pLabChnName->setMaximumSize(120, 25);
    // A plain QLineEdit gets no LineEdit limit. Its length is governed by the page's channel-name
    // weight check.
    m_pEditChnName = Named(new QLineEdit(m_pGroupOSDInfo), "m_pEditChnName");
    m_pEditChnName->setFixedSize(100, 25);
    m_pLabX = label(m_pGroupOSDInfo, "m_pLabX");
    m_pLabY = label(m_pGroupOSDInfo, "m_pLabY");
    m_pLabDateX = label(m_pGroupOSDInfo, "m_pLabDateX");
    m_pLabdateY = label(m_pGroupOSDInfo, "m_pLabdateY");
    // This lambda uses m_pGroupOSDInfo, so it must run after that group box is created; InitPage
    // later resets the limit to the position limit.
    auto position = [this](const char* name) {
        auto* edit = Named(new LineEdit(m_pGroupOSDInfo, kFormEditLimit), name);
        edit->setFixedSize(60, 25);
        return edit;
    };
    m_pEditXvalue = position("m_pEditXvalue");
    m_pEditYValue = position("m_pEditYValue");
    m_pEditDateXvalue = position("m_pEditDateXvalue");
    m_pEditdateYValue = position("m_pEditdateYValue");
    auto slider = [this](const char* name) {
        auto* s = Named(new QSlider(Qt::Horizontal, m_pGroupOSDInfo), name);
        s->setMinimumWidth(100);
        return s;
    };
    // The sliders keep QSlider's default range here; the page's InitPage sets 0..kMaxX or
    // 0..kMaxY.
    m_SldX = slider("m_SldX");
    m_SldY = slider("m_SldY");
    m_SldDateX = slider("m_SldDateX");
    m_SldDateY = slider("m_SldDateY");
}
