#pragma once

// The parameter import and export page, page 4 of the main window: saves the parameters of one
// checked device to a file (the export handler asks where) and loads a chosen parameter file into
// every checked device. The page is busy only while an export is being queued or a large import
// file is checked; the outcome of both arrives in the status column.

#include "core/device/ParamFileCheck.h"
#include "pages/frame/BatchPage.h"

class Ui_ImportExportFrame;

class ImportExportFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit ImportExportFrame(QWidget* parent);
    ~ImportExportFrame() override;

    Ui_ImportExportFrame* Form() const { return m_pUi; }
    // The pieces an import file is checked in on the HTTP road (tests take small ones).
    void SetImportPieceBytes(qint64 bytes) { m_importPieceBytes = bytes; }

public slots:
    void OnClickExport();
    void OnClickImport();

protected:
    void ApplyTexts() override;

private:
    // What CheckImportText returns when the page went while the window went on.
    static constexpr int kPageGone = -1;

    // The text that refuses an import file on the HTTP road, 0 when the file is UTF-8 text.
    int CheckImportText(const QString& path);

    Ui_ImportExportFrame* m_pUi = nullptr;
    qint64 m_importPieceBytes = kParamFilePieceBytes;
};
