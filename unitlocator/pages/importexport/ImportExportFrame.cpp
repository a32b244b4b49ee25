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
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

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

// The text that names the rule of the network SDK's import record a file breaks.
int ImportRecordRefusalText(ImportRecordError error)
{
    switch (error) {
    case ImportRecordError::NameTooLong: return kImportNameTooLongText;
    case ImportRecordError::NameNotLatin1: return kImportNameNotLatin1Text;
    case ImportRecordError::TooLarge: return kImportFileTooLargeText;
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
    RetranslateUi();
}

ImportExportFrame::~ImportExportFrame()
{
    StopDeviceHooks();
    delete m_pUi;
}

void ImportExportFrame::ApplyTexts()
{
    m_pUi->m_pBtnExport->setText(KQAppSetting::GetText(kExportText));
    m_pUi->m_pBtnImport->setText(KQAppSetting::GetText(kImportText));
    m_pUi->m_pLabelUserName->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabelPassword->setText(KQAppSetting::GetText(kPasswordText));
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
    const QString path = ChooseOpenFile(KQAppSetting::GetText(kImportOpenCaptionText),
                                        QDir::currentPath(), QString());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return;
    }
    // A file the road cannot carry is told now, before any device logs in for it: on the
    // network SDK road one the import record cannot hold, on the HTTP road one that is not text.
    const QFileInfo file(path);
    const int refusal =
        IsKQNetRoad() ? ImportRecordRefusalText(CheckImportRecordFit(file.fileName(), file.size()))
                      : CheckImportText(path);
    if (refusal == kPageGone) {
        return;
    }
    if (refusal != 0) {
        ShowWarning(KQAppSetting::GetText(refusal).arg(file.fileName()), kTitleText);
        return;
    }
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(false, OpImportParam);
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user, password});
        device->SetImportFilePath(path);
        PrepareDevice(device);
    }
    // The page never enters busy mode: the imports run and report into the status column. Its
    // actions and the tool bar stay held until their handlers have returned.
    QueueAll(OpImportParam);
}

int ImportExportFrame::CheckImportText(const QString& path)
{
    // A large file is checked piece by piece, and the window goes on between pieces; the page's
    // actions and the tool bar are held meanwhile, so that no action starts under the check.
    QPointer<ImportExportFrame> self(this);
    bool held = false;
    const ParamFileVerdict verdict = CheckParamFile(
        path,
        [&] {
            if (!held && self) {
                held = true;
                EnterBusy();
            }
            QCoreApplication::processEvents();
        },
        m_importPieceBytes);
    if (!self) {
        return kPageGone;
    }
    if (held) {
        LeaveBusy();
    }
    switch (verdict) {
    case ParamFileVerdict::Text: return 0;
    case ParamFileVerdict::NotText: return kImportFileNotUtf8Text;
    case ParamFileVerdict::Unreadable: return kImportFileUnreadableText;
    }
    return kImportFileUnreadableText;
}
