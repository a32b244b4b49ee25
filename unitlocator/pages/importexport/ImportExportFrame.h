#pragma once

// The parameter import and export page, page 4 of the main window: saves the parameters of one
// checked device to a file (the export handler asks where) and loads a chosen parameter file into
// every checked device. The page is busy only while an export is being queued; the outcome of
// both arrives in the status column.

#include "pages/frame/BatchPage.h"

class Ui_ImportExportFrame;

class ImportExportFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit ImportExportFrame(QWidget* parent);
    ~ImportExportFrame() override;

    Ui_ImportExportFrame* Form() const { return m_pUi; }

public slots:
    void OnClickExport();
    void OnClickImport();

protected:
    void ApplyTexts() override;

private:
    Ui_ImportExportFrame* m_pUi = nullptr;
};
