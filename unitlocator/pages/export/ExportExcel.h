#pragma once

// The spreadsheet export page: lists the devices of the last LAN search and writes the checked
// ones to an .xlsx workbook chosen in a save dialog. The workbook is written on a thread of Qt's
// global pool while the page is busy; afterwards every exported device shows status 16. A save
// that fails marks nothing, leaves the page idle and says in a warning that nothing was written.

#include "pages/frame/BatchPage.h"

#include <QFuture>
#include <QString>

class Ui_ExportExcel;

class ExportExcel : public BatchPage
{
    Q_OBJECT

public:
    explicit ExportExcel(QWidget* parent);
    // Waits for a running export first: it reads the page's list and the devices.
    ~ExportExcel() override;

    // Writes the devices of the export list to `fileName`, then reports each of them (status 16
    // only when the file was written); a thread of Qt's global pool.
    void WriteWorkbook(QString fileName);

    // The running or last export.
    QFuture<void> ExportFuture() const { return m_future; }

public slots:
    void on_m_pBtnExcel_clicked();

protected:
    void customEvent(QEvent* event) override;
    void ApplyTexts() override;

private:
    Ui_ExportExcel* m_pUi;
    QFuture<void> m_future;
};
