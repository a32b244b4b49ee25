#include "pages/importexport/ImportExportFrame.h"

#include "access/ImportRecordRule.h"
#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "core/device/ExportFileChooser.h"
#include "pages/frame/PageTexts.h"
#include "pages/importexport/ImportExportFrameForm.h"
#include "pages/importexport/ImportFileCheck.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace {

using pagetexts::kCompletionEvent;
using pagetexts::kEmptyLoginText;
using pagetexts::kLoginEditLimit;
using pagetexts::kNothingCheckedText;
using pagetexts::kPasswordText;
using pagetexts::kTitleText;
using pagetexts::kUserNameText;

constexpr int kExportText = 113;
constexpr int kImportText = 114;
constexpr int kImportOpenCaptionText = 117;
constexpr int kOneDeviceText = 120;
// Why a chosen file is not imported; "%1" in each is the file's name.
constexpr int kImportNameTooLongText = 309;
constexpr int kImportNameNotLatin1Text = 310;
constexpr int kImportFileTooLargeText = 311;
constexpr int kImportFileNotUtf8Text = 312;
constexpr int kImportFileUnreadableText = 313;
constexpr int kImportFileEmptyText = 314;
constexpr int kImportTextTooLargeText = 315;
// Shown on the page while an import file is checked.
constexpr int kCheckingFileText = 316;

// The text that names the rule of the network SDK's import record a file breaks.
int ImportRecordRefusalText(ImportRecordError error)
{
    switch (error) {
    case ImportRecordError::NameTooLong: return kImportNameTooLongText;
    case ImportRecordError::NameNotLatin1: return kImportNameNotLatin1Text;
    case ImportRecordError::TooLarge: return kImportFileTooLargeText;
    case ImportRecordError::Empty: return kImportFileEmptyText;
    case ImportRecordError::None: break;
    }
    return 0;
}

}  // namespace

ImportExportFrame::ImportExportFrame(QWidget* parent)
    : BatchPage(parent, TableImportExport, kCompletionEvent, 0)
{
    setObjectName("ImportExportFrame");
    m_pUi = new Ui_ImportExportFrame;
    m_pUi->setupUi(this);
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kLoginEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kLoginEditLimit);
    // The same table layout as the password page's.
    InitTable(m_pUi->m_pDeviceTableView, BatchPageEditionFor(settings->EditionId()).passwordWidths);
    SetActionWidgets({m_pUi->m_pBtnExport, m_pUi->m_pBtnImport});
    connect(m_pUi->m_pBtnExport, &QPushButton::clicked, this, &ImportExportFrame::OnClickExport);
    connect(m_pUi->m_pBtnImport, &QPushButton::clicked, this, &ImportExportFrame::OnClickImport);
    // A quit that no window close came before ends a check as the close does.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &ImportExportFrame::StopImportCheck);
    RetranslateUi();
}

ImportExportFrame::~ImportExportFrame()
{
    // A check in progress ends after the piece it reads.
    m_check.reset();
    StopDeviceHooks();
    delete m_pUi;
}

void ImportExportFrame::ApplyTexts()
{
    m_pUi->m_pBtnExport->setText(KQAppSetting::GetText(kExportText));
    m_pUi->m_pBtnImport->setText(KQAppSetting::GetText(kImportText));
    m_pUi->m_pLabelUserName->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabelPassword->setText(KQAppSetting::GetText(kPasswordText));
    m_pUi->m_pLabelChecking->setText(KQAppSetting::GetText(kCheckingFileText));
}

void ImportExportFrame::OnClickExport()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    // The one-device rule counts the checked devices, a busy one among them.
    const int checked = Model()->CheckedDevices().size();
    const QList<DeviceInfo*> devices = TakeChecked(false, OpExportParam);
    EnterBusy();
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    int refusal = 0;
    if (user.isEmpty() || password.isEmpty()) {
        refusal = kEmptyLoginText;
    } else if (checked > 1) {
        refusal = kOneDeviceText;
    } else if (checked == 0) {
        refusal = kNothingCheckedText;
    }
    if (refusal != 0) {
        ClearLists();
        ShowWarning(refusal, kTitleText);
        LeaveBusy();
        return;
    }
    for (DeviceInfo* device : devices) {  // none when the device is refused
        device->SetOperationInputs(LoginInputs{user, password});
        PrepareDevice(device);
    }
    QueueAll(OpExportParam);
    // The export's step asks for the file and reports back; the page's actions and the tool bar
    // stay held until the step has returned.
    LeaveBusy();
}

void ImportExportFrame::OnClickImport()
{
    if (m_check) {
        if (!m_check->IsStopped()) {
            return;  // one check at a time (the actions are held meanwhile)
        }
        m_check.reset();  // a check the window's close ended: its thread is done or nearly
    }
    // What needs no file is told before the file is asked for, and none is read for an import
    // that could not go.
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    const QString path = ChooseOpenFile(KQAppSetting::GetText(kImportOpenCaptionText),
                                        QDir::currentPath(), QString());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return;
    }
    // The import goes to the devices checked now, with the user and password given now, however
    // long the file's check takes.
    m_choice = ImportChoice{path, {}, user, password};
    for (DeviceInfo* device : Model()->CheckedDevices()) {
        m_choice.devices << device;
    }
    // A file the road cannot carry is told now, before any device logs in for it: on the
    // network SDK road one the import record cannot hold, on the HTTP road one that is not text
    // or whose text is empty or too large. A file of one piece is checked at once; a larger one
    // off the GUI thread, the page held until its verdict.
    const QFileInfo file(path);
    if (IsKQNetRoad()) {
        FinishImport(ImportRecordRefusalText(CheckImportRecordFit(file.fileName(), file.size())));
    } else if (file.size() <= m_importPieceBytes) {
        FinishImport(VerdictText(CheckParamFile(path, {}, m_importPieceBytes)));
    } else {
        StartImportCheck();
    }
}

bool ImportExportFrame::IsCheckingImport() const
{
    return m_check && !m_check->IsStopped();
}

void ImportExportFrame::JoinImportCheck()
{
    if (m_check) {
        m_check->Join();
    }
}

void ImportExportFrame::WindowClosing()
{
    StopImportCheck();
    // No import starts after the window has closed.
    EndWaitingTurns(StatusImportFailed);
}

int ImportExportFrame::VerdictText(ParamFileVerdict verdict)
{
    switch (verdict) {
    case ParamFileVerdict::Text: return 0;
    case ParamFileVerdict::NotText: return kImportFileNotUtf8Text;
    case ParamFileVerdict::Empty: return kImportFileEmptyText;
    case ParamFileVerdict::TooLarge: return kImportTextTooLargeText;
    case ParamFileVerdict::Unreadable:
    case ParamFileVerdict::Stopped: break;
    }
    return kImportFileUnreadableText;
}

void ImportExportFrame::StartImportCheck()
{
    HoldForCheck(true);
    m_check =
        std::make_unique<ImportFileCheck>(m_choice.path, m_importPieceBytes, m_importPieceHook);
    connect(m_check.get(), &ImportFileCheck::Finished, this, &ImportExportFrame::OnImportChecked);
}

void ImportExportFrame::OnImportChecked(ParamFileVerdict verdict)
{
    // The check's thread has ended; the object goes once its signal has returned.
    m_check.release()->deleteLater();
    HoldForCheck(false);
    FinishImport(VerdictText(verdict));
}

void ImportExportFrame::StopImportCheck()
{
    if (!IsCheckingImport()) {
        return;
    }
    // The thread ends after the piece it reads and is joined when the check goes (the next
    // import, or the page); its verdict never comes.
    m_check->Stop();
    m_choice = ImportChoice{};
    HoldForCheck(false);
}

void ImportExportFrame::HoldForCheck(bool held)
{
    // The actions, the tool bar and (through the busy broadcast) the title bar's information
    // button are held; the table and the login fields too, since the import takes what they
    // showed when the file was chosen.
    if (held) {
        EnterBusy();
    } else {
        LeaveBusy();
    }
    for (QWidget* widget : {static_cast<QWidget*>(m_pUi->m_pDeviceTableView),
                            static_cast<QWidget*>(m_pUi->m_pEditUserName),
                            static_cast<QWidget*>(m_pUi->m_pEditPassword)}) {
        widget->setEnabled(!held);
    }
    m_pUi->m_pLabelChecking->setVisible(held);
}

void ImportExportFrame::FinishImport(int refusal)
{
    const ImportChoice choice = m_choice;
    m_choice = ImportChoice{};
    if (refusal != 0) {
        ShowWarning(KQAppSetting::GetText(refusal).arg(QFileInfo(choice.path).fileName()),
                    kTitleText);
        return;
    }
    ClearLists();
    QList<DeviceInfo*> chosen;
    for (const QPointer<DeviceInfo>& device : choice.devices) {
        if (device) {
            chosen << device.data();
        }
    }
    if (chosen.isEmpty()) {
        // The devices checked at the click were dropped by a search while the file was checked.
        ShowWarning(kNothingCheckedText, kTitleText);
        return;
    }
    const QList<DeviceInfo*> devices = TakeDevices(chosen, false, OpImportParam);
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{choice.user, choice.password});
        device->SetImportFilePath(choice.path);
        PrepareDevice(device);
    }
    // Every device is held now; only as many as the budget allows log in, the others wait for
    // their turn without a worker or a login (a session opened early could expire meanwhile).
    // The network SDK's import record is small and bounded: all go at once.
    const int atOnce =
        IsKQNetRoad() ? std::max(1, int(devices.size()))
                      : ImportDevicesAtOnce(m_importBudgetBytes, QFileInfo(choice.path).size());
    // The page never enters busy mode for the import itself: the imports run and report into
    // the status column. Its actions and the tool bar stay held until their handlers have
    // returned.
    QueueInTurns(OpImportParam, atOnce, StatusImportWaiting);
}
