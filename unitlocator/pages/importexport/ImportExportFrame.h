#pragma once

// The parameter import and export page, page 4 of the main window: saves the parameters of one
// checked device to a file (the export handler asks where) and loads a chosen parameter file into
// every checked device. The page is busy only while an export is being queued or a large import
// file is checked; the outcome of both arrives in the status column. An import of a large file
// goes into the devices in turns, as many at a time as its memory budget allows.

#include "core/device/ParamFileCheck.h"
#include "pages/frame/BatchPage.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class DeviceInfo;
class ImportFileCheck;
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
    // Runs on the check's thread after each piece but the last (tests hold the check there).
    void SetImportPieceHook(std::function<void()> hook) { m_importPieceHook = std::move(hook); }
    // The memory a batch's imports may hold at once on the HTTP road: the devices go in turns of
    // ImportDevicesAtOnce(budget, file size), reckoned when the import is queued.
    void SetImportBudgetBytes(qint64 bytes) { m_importBudgetBytes = bytes; }
    // Whether an import file is being checked (the page held, waiting for the verdict).
    bool IsCheckingImport() const;
    // Waits for the thread of a check that was stopped or ended (tests: what it handed over to
    // the window is then waiting as an event).
    void JoinImportCheck();

    // The window closes: a check in progress ends, and nothing of its import is queued.
    void WindowClosing() override;

public slots:
    void OnClickExport();
    void OnClickImport();

protected:
    void ApplyTexts() override;

private:
    // What the import takes from the moment its file was chosen.
    struct ImportChoice
    {
        QString path;
        QList<QPointer<DeviceInfo>> devices;  // checked when the file was chosen
        QString user;
        QString password;
    };

    // The text that refuses an import file on the HTTP road, 0 when the file is one to send.
    static int VerdictText(ParamFileVerdict verdict);
    // Checks the chosen file off the GUI thread, the page held until the verdict.
    void StartImportCheck();
    void OnImportChecked(ParamFileVerdict verdict);
    // Ends a check in progress without its verdict and lets the page go.
    void StopImportCheck();
    void HoldForCheck(bool held);
    // Tells a refusal, or queues the import of the chosen file into the chosen devices.
    void FinishImport(int refusal);

    Ui_ImportExportFrame* m_pUi = nullptr;
    qint64 m_importPieceBytes = kParamFilePieceBytes;
    qint64 m_importBudgetBytes = kDefaultImportBudgetBytes;
    std::function<void()> m_importPieceHook;
    ImportChoice m_choice;
    std::unique_ptr<ImportFileCheck> m_check;
};
