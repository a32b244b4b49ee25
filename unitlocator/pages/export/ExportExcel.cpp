/*
 * Runs the spreadsheet export as a batch of the shared page logic. A click checks that something
 * is checked, takes the checked devices, asks for a file name and marks the page busy. It then
 * runs WriteWorkbook on a pool thread. That thread writes the file and either reports every
 * device, the last report posting the completion event that ends the busy state, or posts the
 * not-written event. customEvent turns that event into an ordinary end followed by a warning.
 * m_future ties each run to the next click and to destruction.
 */
#include "pages/export/ExportExcel.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceTableKind.h"
#include "core/device/ExportFileChooser.h"
#include "pages/export/DeviceWorkbook.h"
#include "pages/export/ExportExcelForm.h"
#include "pages/frame/PageTexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

using pagetexts::kCompletionEvent;
using pagetexts::kTitleText;

// Posted by the writer when the file could not be written.
const QEvent::Type kNotWrittenEvent = QEvent::Type(QEvent::registerEventType());

constexpr int kButtonText = 168;
constexpr int kNotWrittenText = 287;
constexpr int kExportedStatus = 16;

}  // namespace

// An idle period of 0 means no idle timer is made, so the busy state ends only through the
// completion event.
ExportExcel::ExportExcel(QWidget* parent)
    : BatchPage(parent, TableExportExcel, kCompletionEvent, 0), m_pUi(new Ui_ExportExcel)
{
    setObjectName("ExportExcel");
    m_pUi->setupUi(this);
    // Pairs of table column and width in pixels. Column 1 keeps its default width.
    InitTable(m_pUi->m_pDeviceTableView, {{0, 80},
                                          {2, 100},
                                          {3, 135},
                                          {4, 135},
                                          {5, 125},
                                          {6, 145},
                                          {7, 120},
                                          {8, 120},
                                          {9, 120},
                                          {10, 120},
                                          {11, 120}});
    // The export button is enabled only while the page holds no devices and is not busy.
    SetActionWidgets({m_pUi->m_pBtnExcel});
    RetranslateUi();
}

ExportExcel::~ExportExcel()
{
    // The title bar's close stays enabled during an export.
    m_future.waitForFinished();
    delete m_pUi;
}

void ExportExcel::ApplyTexts()
{
    m_pUi->m_pBtnExcel->setText(KQAppSetting::GetText(kButtonText));
}

void ExportExcel::on_m_pBtnExcel_clicked()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    // Without an operation number no device is refused: every checked device goes into both the
    // pending and the work list.
    TakeChecked(true);
    const QString fileName =
        ChooseExportFile(QCoreApplication::translate("ExportExcel", "SAVE EXCEL"), QString(),
                         QCoreApplication::translate("ExportExcel", "Export Files (*.xlsx)"));
    // A cancelled dialog returns before EnterBusy, so the page never turns busy.
    if (fileName.isEmpty()) {
        return;
    }
    EnterBusy();
    // The last export has reported every device; at most its return is still under way.
    m_future.waitForFinished();
    // fileName is handed to the pool thread by value. The finished future is kept for the next
    // click and for the destructor.
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), this, &ExportExcel::WriteWorkbook,
                                 fileName);
}

void ExportExcel::WriteWorkbook(QString fileName)
{
    // The list is copied under the page's lock; devices deleted since they were taken are left
    // out.
    const QList<DeviceInfo*> devices = WorkDevices();
    const QVector<const DeviceInfo*> rows(devices.cbegin(), devices.cend());
    const KQAppSetting* settings = KQAppSetting::Instance();
    const DeviceWorkbookOutcome outcome =
        WriteDeviceWorkbook(fileName, rows, settings->EditionId(), settings->DeviceProtocol());
    if (!outcome.written) {
        qWarning().noquote() << "Spreadsheet export:" << outcome.reason;
        // The event is posted, so the busy change and the warning run on the page's own thread.
        QCoreApplication::postEvent(this, new QEvent(kNotWrittenEvent));
        return;
    }
    for (DeviceInfo* device : devices) {
        device->SetStatus(kExportedStatus);
        // Each report takes its device out of the pending list, and the report that empties it
        // posts the completion event.
        OnDeviceFinished(device, true);
    }
}

void ExportExcel::customEvent(QEvent* event)
{
    if (event->type() == kNotWrittenEvent) {
        // Nothing was exported: the statuses stay. The export ends as a completed one does, and
        // the page is idle before it says so.
        QEvent ended(static_cast<QEvent::Type>(CompletionEvent()));
        BatchPage::customEvent(&ended);
        ShowWarning(kNotWrittenText, kTitleText);
        return;
    }
    BatchPage::customEvent(event);
}
