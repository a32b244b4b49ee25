/*
 * Builds the export page's widgets in code: a margin-free column with the device table above a
 * bottom bar. In the bar, a status label sits between two expanding spacers and the export button
 * sits at the right end. It finishes by connecting the page's slots by object name.
 */
#include "pages/export/ExportExcelForm.h"

#include "ui/table/CheckBoxTableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_ExportExcel::setupUi(QFrame* exportExcel)
{
    exportExcel->resize(829, 413);

    verticalLayout = new QVBoxLayout(exportExcel);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = new CheckBoxTableView(exportExcel);
    m_pDeviceTableView->setObjectName("m_pDeviceTableView");
    verticalLayout->addWidget(m_pDeviceTableView);

    UpgradeFrameBottom = new QFrame(exportExcel);
    UpgradeFrameBottom->setObjectName("UpgradeFrameBottom");
    horizontalLayout = new QHBoxLayout(UpgradeFrameBottom);
    horizontalLayout->setObjectName("horizontalLayout");

    // The spacers on either side of the label keep it centred in the free space, with the button
    // at the far right.
    horizontalSpacer = new QSpacerItem(94, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);

    m_lavelStatus = new QLabel(UpgradeFrameBottom);
    m_lavelStatus->setObjectName("m_lavelStatus");
    // The minimum width of 500 keeps room for status text even in a narrow window.
    m_lavelStatus->setMinimumWidth(500);
    horizontalLayout->addWidget(m_lavelStatus);

    horizontalSpacer_2 = new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_2);

    m_pBtnExcel = new QPushButton(UpgradeFrameBottom);
    m_pBtnExcel->setObjectName("m_pBtnExcel");
    m_pBtnExcel->setMinimumSize(72, 25);
    horizontalLayout->addWidget(m_pBtnExcel);

    verticalLayout->addWidget(UpgradeFrameBottom);

    // This call must come last: it matches slot names against the object names set above, such as
    // m_pBtnExcel to on_m_pBtnExcel_clicked.
    QMetaObject::connectSlotsByName(exportExcel);
}
