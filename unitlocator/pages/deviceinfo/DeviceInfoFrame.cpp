/*
 * Runs the device information page. Each button slot validates its fields, then follows one
 * sequence through BatchPage: ClearLists, RequireChecked, TakeChecked, EnterBusy, per-device
 * inputs plus PrepareDevice, then QueueAll. A refused input returns before any device is taken.
 * Busy mode ends in RefreshDeviceTable, and widget enabling combines m_controlsOn with
 * HoldsToolBar. Address steps, identity checks and record bytes come from DeviceIdentity.
 */
#include "pages/deviceinfo/DeviceInfoFrame.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "pages/deviceinfo/DeviceIdentity.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "pages/frame/PageTexts.h"
#include "ui/BaseDialog.h"
#include "ui/KQMessageBox.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <functional>

namespace {

using pagetexts::kBorderedDialogStyle;

constexpr int kDeviceInfoDoneEvent = 1006;
constexpr int kDeviceInfoTitleText = 110;
// Identity label texts are consecutive, so row r uses text 96 + r. Both the labels and the
// too-long message use this numbering.
constexpr int kFirstIdentityLabelText = 96;
// A network change sets every device's web port to this.
constexpr uint16_t kWebPort = 80;
// The static network mode.
constexpr int kStaticMode = 2;

// A one-address chain performs only the strict parse, so this is the address test used for start,
// gateway and netmask alike.
bool IsAddress(const QString& text)
{
    return !SteppedAddresses(text, 1).isEmpty();
}

}  // namespace

// setupUi must run before InitPage and before the connections, because both read the form's
// widgets.
DeviceInfoFrame::DeviceInfoFrame(QWidget* parent)
    : BatchPage(parent, TableDeviceInfo, kDeviceInfoDoneEvent, 0)
{
    setObjectName("DeviceInfoFrame");
    m_pUi = new Ui_DeviceInfoFrame;
    m_pUi->setupUi(this);
    InitPage();
    const struct
    {
        QPushButton* button;
        void (DeviceInfoFrame::*slot)();
    } actions[] = {
        {m_pUi->m_pBtnSearch, &DeviceInfoFrame::on_m_pBtnSearch_clicked},
        {m_pUi->m_pBtnSearch_2, &DeviceInfoFrame::on_m_pBtnSearch_2_clicked},
        {m_pUi->m_pBtnModify, &DeviceInfoFrame::on_m_pBtnModify_clicked},
        {m_pUi->m_pBtnSet, &DeviceInfoFrame::on_m_pBtnSet_clicked},
        {m_pUi->m_pBtnDefault, &DeviceInfoFrame::on_m_pBtnDefault_clicked},
        {m_pUi->m_pBtnPTZDefault, &DeviceInfoFrame::on_m_pBtnPTZDefault_clicked},
        {m_pUi->m_pBtnEnableNTP, &DeviceInfoFrame::on_m_pBtnEnableNTP_clicked},
    };
    for (const auto& action : actions) {
        connect(action.button, &QPushButton::clicked, this, action.slot);
    }
    RetranslateUi();
    const BatchPageEdition edition = BatchPageEditionFor(KQAppSetting::Instance()->EditionId());
    // The edition decides which stacked page is shown, 1 or 0.
    m_pUi->m_pStackWidget->setCurrentIndex(edition.deviceInfoTimeServerPage ? 1 : 0);
}

DeviceInfoFrame::~DeviceInfoFrame()
{
    // Runs while the form still exists; the form is deleted afterwards.
    StopDeviceHooks();
    delete m_pUi;
}

// Every identity row starts ticked, so Set writes all eight rows unless the user unticks some.
// Both credential pairs are prefilled with the same defaults.
void DeviceInfoFrame::InitPage()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    const BatchPageEdition edition = BatchPageEditionFor(settings->EditionId());
    InitTable(m_pUi->m_pDeviceTableView, edition.deviceInfoWidths);
    for (QLineEdit* user : {m_pUi->m_pEditUser, m_pUi->m_pEditUser_2}) {
        user->setText(settings->DefaultUser());
    }
    for (QLineEdit* password : {m_pUi->m_pEditPassword, m_pUi->m_pEditPassword_2}) {
        password->setText(settings->DefaultPassword());
    }
    for (QCheckBox* check :
         {m_pUi->m_pCheckKeyID, m_pUi->m_pCheckBoardID, m_pUi->m_pCheckMainBoardName,
          m_pUi->m_pCheckProductType, m_pUi->m_pCheckDeviceType, m_pUi->m_pCheckDeviceName,
          m_pUi->m_pCheckFunctionCode, m_pUi->m_pCheckCustomType}) {
        check->setChecked(true);
    }
}

void DeviceInfoFrame::ApplyTexts()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    const BatchPageEdition edition = BatchPageEditionFor(settings->EditionId());
    // The media-port label uses text 33 only when the edition allows it and the protocol setting
    // is 1; otherwise it uses 42.
    const bool sdkPortLabel =
        edition.deviceInfoPortLabelByProtocol && settings->DeviceProtocol() == 1;
    const std::pair<QAbstractButton*, int> buttons[] = {
        {m_pUi->m_pBtnSearch, 10},     {m_pUi->m_pBtnModify, 59},      {m_pUi->m_pBtnSet, 64},
        {m_pUi->m_pBtnDefault, 63},    {m_pUi->m_pBtnPTZDefault, 111}, {m_pUi->m_pBtnSearch_2, 10},
        {m_pUi->m_pBtnEnableNTP, 134},
    };
    for (const auto& button : buttons) {
        button.first->setText(KQAppSetting::GetText(button.second));
    }
    const std::pair<QLabel*, int> labels[] = {
        {m_pUi->m_pLabelUser, 12},    {m_pUi->m_pLabelPassword, 13},
        {m_pUi->m_pLabelStartIP, 45}, {m_pUi->m_pLabelMediaPort, sdkPortLabel ? 33 : 42},
        {m_pUi->m_pLabelGateway, 38}, {m_pUi->m_pLabelNetmask, 37},
        {m_pUi->m_pLabelUser_2, 12},  {m_pUi->m_pLabelPassword_2, 13},
    };
    for (const auto& label : labels) {
        label.first->setText(KQAppSetting::GetText(label.second));
    }
    // Row r's label uses the same text that RefuseTooLong inserts for that row.
    for (int row = 0; row < Ui_DeviceInfoFrame::kIdentityRows; ++row) {
        m_pUi->m_pIdentityLabels[row]->setText(
            KQAppSetting::GetText(kFirstIdentityLabelText + row));
    }
}

void DeviceInfoFrame::SetControlsEnabled(bool enabled)
{
    // The tool bar (and with it the broadcast) is left to the devices this page queued: the
    // page's own busy mode, a search included, does not hold it. Its widgets wait for both.
    m_controlsOn = enabled;
    EnableActions(!HoldsToolBar());
}

// Returns early while no form exists. Otherwise each widget is enabled only when both the caller's
// flag and the page's own switch allow it.
void DeviceInfoFrame::EnableActions(bool enabled)
{
    if (!m_pUi) {
        return;
    }
    const QList<QWidget*> widgets = {
        m_pUi->m_pBtnSearch,          m_pUi->m_pBtnModify,         m_pUi->m_pBtnSet,
        m_pUi->m_pBtnDefault,         m_pUi->m_pBtnPTZDefault,     m_pUi->m_pEditUser,
        m_pUi->m_pEditPassword,       m_pUi->m_pEditStartIP,       m_pUi->m_pEditMediaPort,
        m_pUi->m_pEditGateway,        m_pUi->m_pEditNetmask,       m_pUi->m_pEditKeyID,
        m_pUi->m_pEditBoardID,        m_pUi->m_pEditMainBoardName, m_pUi->m_pEditProductType,
        m_pUi->m_pEditDeviceType,     m_pUi->m_pEditDeviceName,    m_pUi->m_pEditFunctionCode,
        m_pUi->m_pEditCustomType,     m_pUi->m_pCheckKeyID,        m_pUi->m_pCheckBoardID,
        m_pUi->m_pCheckMainBoardName, m_pUi->m_pCheckProductType,  m_pUi->m_pCheckDeviceType,
        m_pUi->m_pCheckDeviceName,    m_pUi->m_pCheckFunctionCode, m_pUi->m_pCheckCustomType,
        m_pUi->m_pBtnSearch_2,        m_pUi->m_pBtnEnableNTP,
    };
    for (QWidget* widget : widgets) {
        widget->setEnabled(enabled && m_controlsOn);
    }
}

void DeviceInfoFrame::RefreshDeviceTable()
{
    // When busy, leaving busy mode does the re-enabling. Otherwise the switch is turned on
    // directly before the base class reloads the table.
    if (IsBusy()) {
        LeaveBusy();
    } else {
        SetControlsEnabled(true);
    }
    BatchPage::RefreshDeviceTable();
}

void DeviceInfoFrame::Refuse(int text, QWidget* focus, bool bordered)
{
    ShowMessage(text, kDeviceInfoTitleText, KQMessageBox::OkButton, KQMessageBox::WarningIcon,
                bordered);
    if (focus) {
        focus->setFocus();
    }
}

// The field's label text fills the "%1" of text 290, and the modal dialog returns before the focus
// moves to the edit.
void DeviceInfoFrame::RefuseTooLong(int row, QLineEdit* edit)
{
    const QString field = KQAppSetting::GetText(kFirstIdentityLabelText + row);
    auto* box = new KQMessageBox(KQAppSetting::GetText(kIdentityTooLongText).arg(field), nullptr,
                                 KQMessageBox::OkButton, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(kDeviceInfoTitleText), this);
    dialog.exec();
    edit->setFocus();
}

// When nothing is checked, the function returns before busy mode is entered, so the page stays
// usable. TakeChecked runs after RequireChecked, and QueueAll runs only after every device has its
// credentials.
bool DeviceInfoFrame::RunOnChecked(int operation, QLineEdit* user, QLineEdit* password)
{
    ClearLists();
    if (!RequireChecked(kDeviceInfoTitleText)) {
        return false;
    }
    const QList<DeviceInfo*> devices = TakeChecked(false, operation);
    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user->text(), password->text()});
        PrepareDevice(device);
    }
    QueueAll(operation);
    return true;
}

void DeviceInfoFrame::on_m_pBtnDefault_clicked()
{
    RunOnChecked(OpRestoreDefault, m_pUi->m_pEditUser, m_pUi->m_pEditPassword);
}

void DeviceInfoFrame::on_m_pBtnPTZDefault_clicked()
{
    RunOnChecked(OpPtzDefault, m_pUi->m_pEditUser, m_pUi->m_pEditPassword);
}

void DeviceInfoFrame::on_m_pBtnEnableNTP_clicked()
{
    // NTP uses the second credential pair, the one on the other stacked page.
    RunOnChecked(OpEnableNtp, m_pUi->m_pEditUser_2, m_pUi->m_pEditPassword_2);
}

// Fills port, gateway and netmask from the clicked device's search record, so a modify can start
// from its values. The start address is not filled.
void DeviceInfoFrame::OnRowClicked(const QModelIndex&, DeviceInfo* device)
{
    if (!device) {
        return;
    }
    const SearchDevRsp& record = device->SearchInfo();
    m_pUi->m_pEditMediaPort->setText(QString::number(record.nMediaPort));
    m_pUi->m_pEditGateway->setText(device->GetGateway());
    m_pUi->m_pEditNetmask->setText(device->GetNetmask());
}

void DeviceInfoFrame::on_m_pBtnSearch_clicked()
{
    // Busy mode is entered before the table and lists are cleared. It ends when RefreshDeviceTable
    // runs.
    EnterBusy();
    ClearDeviceTable();
    ClearLists();
    // The search deletes the devices of the last one only after every page has let go of them.
    if (ToolBar()) {
        emit ToolBar()->SearchRequest();
    }
}

void DeviceInfoFrame::on_m_pBtnSearch_2_clicked()
{
    on_m_pBtnSearch_clicked();
}

// Fields are checked in form order and the first failure takes the focus. The port must parse as a
// 16-bit number other than 0, so "70000" and "0" both fail.
void DeviceInfoFrame::on_m_pBtnModify_clicked()
{
    const QString start = m_pUi->m_pEditStartIP->text();
    bool isNumber = false;
    const uint16_t mediaPort = m_pUi->m_pEditMediaPort->text().toUShort(&isNumber);
    const QString gateway = m_pUi->m_pEditGateway->text();
    const QString netmask = m_pUi->m_pEditNetmask->text();
    QLineEdit* failing = nullptr;
    if (!IsAddress(start)) {
        failing = m_pUi->m_pEditStartIP;
    } else if (!isNumber || mediaPort == 0) {
        failing = m_pUi->m_pEditMediaPort;
    } else if (!IsAddress(gateway)) {
        failing = m_pUi->m_pEditGateway;
    } else if (!IsAddress(netmask)) {
        failing = m_pUi->m_pEditNetmask;
    }
    if (failing) {
        Refuse(kIdentityRequiredText, failing, true);
        return;
    }
    ClearLists();
    if (!RequireChecked(kDeviceInfoTitleText)) {
        return;
    }
    // The whole range or nothing: a chain that runs past the last address is refused.
    const QList<DeviceInfo*> checked = Model()->CheckedDevices();
    const QStringList addresses = SteppedAddresses(start, checked.size());
    if (addresses.isEmpty()) {
        Refuse(kIdentityRequiredText, m_pUi->m_pEditStartIP, true);
        return;
    }
    // The devices are taken only after the range succeeded, so a refused range leaves them
    // untouched.
    const QList<DeviceInfo*> devices = TakeChecked(false, OpModifyNetwork);
    const QString user = m_pUi->m_pEditUser->text();
    const QString password = m_pUi->m_pEditPassword->text();
    EnterBusy();
    for (DeviceInfo* device : devices) {
        // Each device keeps the address of its place among the checked ones, refused or not.
        const QString& address = addresses.at(checked.indexOf(device));
        device->SetOperationInputs(LoginInputs{user, password});
        // The page has no DNS fields: the device keeps its own.
        device->SetNetworkInputs(NetworkInputs{address, mediaPort, kWebPort, gateway, netmask,
                                               kStaticMode, /*setsDns=*/false, QString(),
                                               QString()});
        qDebug() << "IP:" << address << " Mac address:" << device->GetMac();
        PrepareDevice(device);
    }
    QueueAll(OpModifyNetwork);
}

void DeviceInfoFrame::on_m_pBtnSet_clicked()
{
    Ui_DeviceInfoFrame* ui = m_pUi;
    // Both arrays follow the row order KeyId to CustomType, so index r matches IdentityFieldOf(r)
    // in the verdict.
    QLineEdit* const edits[] = {ui->m_pEditKeyID,         ui->m_pEditBoardID,
                                ui->m_pEditMainBoardName, ui->m_pEditProductType,
                                ui->m_pEditDeviceType,    ui->m_pEditDeviceName,
                                ui->m_pEditFunctionCode,  ui->m_pEditCustomType};
    QCheckBox* const checks[] = {ui->m_pCheckKeyID,         ui->m_pCheckBoardID,
                                 ui->m_pCheckMainBoardName, ui->m_pCheckProductType,
                                 ui->m_pCheckDeviceType,    ui->m_pCheckDeviceName,
                                 ui->m_pCheckFunctionCode,  ui->m_pCheckCustomType};
    IdentityInput input;
    static_assert(Ui_DeviceInfoFrame::kIdentityRows == kIdentityRowCount, "one edit per row");
    for (std::size_t row = 0; row < std::size_t(kIdentityRowCount); ++row) {
        input.on[row] = checks[row]->isChecked();
        input.text[row] = edits[row]->text();
    }
    const BatchPageEdition edition = BatchPageEditionFor(KQAppSetting::Instance()->EditionId());
    const InputVerdict verdict =
        CheckIdentityInput(input, edition.boardNamePrefixes, edition.boardNameText);
    if (!verdict.IsValid()) {
        const int row = IdentityRowOf(verdict.field);
        // A verdict with no field gives row -1 and a null edit, so Refuse moves no focus.
        QLineEdit* edit = row >= 0 ? edits[row] : nullptr;
        // Too-long texts get their own dialog naming the field instead of the plain refusal.
        if (verdict.text == kIdentityTooLongText) {
            RefuseTooLong(row, edit);
            return;
        }
        // A function code that is no number is not kept.
        if (verdict.text == kFunctionCodeText) {
            edit->clear();
        }
        Refuse(verdict.text, edit);
        return;
    }
    using F = InputField;
    const auto on = [&](InputField row) { return input.On(row); };
    const auto text = [&](InputField row) { return input.Text(row); };
    // The text was verified as a decimal number whenever the row is ticked, so the parse can run
    // without a success flag.
    const qlonglong functionCode = text(F::FunctionCode).toLongLong(nullptr, 10);
    const std::pair<InputField, IdentityText> textRows[] = {
        {F::MainBoardName, IdentityText::MainBoardName},
        {F::ProductType, IdentityText::ProductType},
        {F::DeviceType, IdentityText::DeviceType},
        {F::DeviceName, IdentityText::DeviceName},
        {F::CustomType, IdentityText::CustomType},
    };
    IdentityValues values;
    // Kept parallel to textRows, so index i writes the member of row i. Unticked rows stay empty,
    // which leaves their field zero and their mask bit clear.
    std::optional<QString>* fieldValues[] = {&values.mainBoardName, &values.productType,
                                             &values.deviceType, &values.deviceName,
                                             &values.customType};
    for (std::size_t i = 0; i < std::size(textRows); ++i) {
        const InputField row = textRows[i].first;
        if (!on(row)) {
            continue;
        }
        *fieldValues[i] = text(row);
    }
    if (on(F::FunctionCode)) {
        values.functionCode = functionCode;
    }
    // Filled by BuildIdentityBlock, and the same bytes are handed to every device.
    uint8_t block[sizeof(DeviceIdentityBlock)];
    if (!BuildIdentityBlock(values, block)) {
        return;  // (every text was checked to fit)
    }
    static const char* const kDebugNames[] = {
        "MainBoardName:", "ProductType:", "DeviceType:", "DeviceName:", "CustomType:"};
    for (std::size_t i = 0; i < std::size(textRows); ++i) {
        if (*fieldValues[i]) {
            qDebug() << kDebugNames[i] << **fieldValues[i];
        }
    }
    if (values.functionCode) {
        qDebug() << "FunctionCode:" << *values.functionCode;
    }

    // The record is built before the check for checked devices, so with none checked nothing is
    // queued and the built record is discarded.
    ClearLists();
    if (!RequireChecked(kDeviceInfoTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(false, OpSetDeviceParam);
    const QString user = ui->m_pEditUser->text();
    const QString password = ui->m_pEditPassword->text();
    // The key and board ids travel as texts beside the record, not inside it. They are empty when
    // their rows are unticked.
    const QString keyText = on(F::KeyId) ? text(F::KeyId) : QString();
    const QString boardText = on(F::BoardId) ? text(F::BoardId) : QString();
    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user, password});
        device->SetParamTexts(keyText, boardText);
        device->SetParamBlock(block);
        PrepareDevice(device);
    }
    QueueAll(OpSetDeviceParam);
}
