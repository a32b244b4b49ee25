#include "pages/stream/StreamConfigFrame.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DeviceRoad.h"
#include "pages/frame/PageClock.h"
#include "pages/frame/PageTexts.h"
#include "pages/stream/StreamConfigFrameForm.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

using pagetexts::kCompletionEvent;
using pagetexts::kEmptyLoginText;
using pagetexts::kIdlePeriodMs;
using pagetexts::kLoginEditLimit;
using pagetexts::kPasswordText;
using pagetexts::kQueryText;
using pagetexts::kSetText;
using pagetexts::kTitleText;
using pagetexts::kUserNameText;

constexpr int kSetTimeText = 179;
constexpr int kMainStreamText = 172;
constexpr int kSubStreamText = 173;
constexpr int kMobileStreamText = 174;
constexpr int kNoTemplateText = 193;

// The stream inputs of a query or a time set: only which stream.
StreamInputs StreamKindOnly(int kind)
{
    StreamInputs inputs;
    inputs.kind = kind;
    return inputs;
}

// The settings a device holds, as a template.
StreamConfigFrame::Template TemplateOf(const DeviceInfo::HeldStream& held)
{
    StreamConfigFrame::Template copied;
    copied.stream = held.known ? held.kind : -1;
    copied.frameRate = held.frameRate;
    copied.encoding = held.codec;
    copied.resolution = held.resolution;
    copied.bitrateIndex = held.bitrateLevel;
    copied.bitrate = held.bitrate;
    copied.customBitrate = held.bitrateMode;
    return copied;
}

// Whether a set of `stream` on the HTTP JSON road can go out with the template.
bool UsableOnHttp(const StreamConfigFrame::Template& copied, int stream)
{
    return copied.stream == stream && !copied.frameRate.isEmpty() && !copied.encoding.isEmpty() &&
           copied.customBitrate >= 0;
}

}  // namespace

StreamConfigFrame::StreamConfigFrame(QWidget* parent)
    : BatchPage(parent, TableStream, kCompletionEvent, kIdlePeriodMs)
{
    setObjectName("StreamConfigFrame");
    m_pUi = new Ui_StreamConfigFrame;
    m_pUi->setupUi(this);
    InitPage();
    connect(m_pUi->m_pBtnQuery, &QPushButton::clicked, this, &StreamConfigFrame::OnClickQuery);
    connect(m_pUi->m_pBtnSet, &QPushButton::clicked, this, &StreamConfigFrame::OnClickSet);
    QMetaObject::connectSlotsByName(this);
    RetranslateUi();
}

StreamConfigFrame::~StreamConfigFrame()
{
    StopDeviceHooks();
    delete m_pUi;
}

void StreamConfigFrame::InitPage()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kLoginEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kLoginEditLimit);
    const BatchPageEdition edition = BatchPageEditionFor(settings->EditionId());
    InitTable(m_pUi->m_pDeviceTableView, edition.streamWidths);
    SetActionWidgets({m_pUi->m_pBtnSet, m_pUi->m_pBtnQuery, m_pUi->m_pBtnSetTime});
}

void StreamConfigFrame::ApplyTexts()
{
    m_pUi->m_pLabUserName->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabPassword->setText(KQAppSetting::GetText(kPasswordText));
    m_pUi->m_pBtnQuery->setText(KQAppSetting::GetText(kQueryText));
    m_pUi->m_pBtnSet->setText(KQAppSetting::GetText(kSetText));
    m_pUi->m_pBtnSetTime->setText(KQAppSetting::GetText(kSetTimeText));

    QComboBox* streams = m_pUi->m_pStreamComBox;
    streams->clear();
    streams->addItem(KQAppSetting::GetText(kMainStreamText), 0);
    streams->addItem(KQAppSetting::GetText(kSubStreamText), 1);
    if (BatchPageEditionFor(KQAppSetting::Instance()->EditionId()).streamMobileStream) {
        streams->addItem(KQAppSetting::GetText(kMobileStreamText), 2);
    }
    streams->setCurrentIndex(0);
}

bool StreamConfigFrame::ReadLogin(QString& user, QString& password)
{
    user = m_pUi->m_pEditUserName->text();
    password = m_pUi->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return false;
    }
    return true;
}

void StreamConfigFrame::OnClickQuery()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpQueryStream);
    QString user;
    QString password;
    if (!ReadLogin(user, password)) {
        return;
    }
    const int stream = m_pUi->m_pStreamComBox->currentIndex();
    MarkQueried(devices);
    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user, password}, PasswordInputs{},
                                   StreamKindOnly(stream));
        PrepareDevice(device);
    }
    QueueAll(OpQueryStream);
    StartIdleTimer();
}

void StreamConfigFrame::OnClickSet()
{
    ClearLists();
    const QDateTime now = PageNow();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpSetStream);
    QString user;
    QString password;
    if (!ReadLogin(user, password)) {
        return;
    }
    const int stream = m_pUi->m_pStreamComBox->currentIndex();
    // The template is the device on top of the checked ones, even one refused as busy.
    const Template copied = TemplateFor(Model()->CheckedDevices(), stream);
    if (copied.stream != stream || (!IsKQNetRoad() && !UsableOnHttp(copied, stream))) {
        ShowWarning(kNoTemplateText, kTitleText);
        return;
    }

    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetTimeParam(now);
        device->SetOperationInputs(LoginInputs{user, password}, PasswordInputs{},
                                   StreamInputs{copied.frameRate, copied.encoding,
                                                copied.resolution, stream, copied.bitrateIndex,
                                                copied.bitrate, copied.customBitrate});
        PrepareDevice(device);
    }
    QueueAll(OpSetStream);
    StartIdleTimer();
}

void StreamConfigFrame::on_m_pBtnSetTime_clicked()
{
    const QDateTime now = PageNow();
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpSetTime);
    // The clock is set with whatever login was entered; a refused login shows per device.
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    const int stream = m_pUi->m_pStreamComBox->currentIndex();
    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user, password}, PasswordInputs{},
                                   StreamKindOnly(stream));
        device->SetTimeParam(now);
        PrepareDevice(device);
    }
    QueueAll(OpSetTime);
    StartIdleTimer();
}

StreamConfigFrame::Template StreamConfigFrame::StreamTemplate() const
{
    return TemplateFor(Model()->CheckedDevices(), m_pUi->m_pStreamComBox->currentIndex());
}

StreamConfigFrame::Template StreamConfigFrame::TemplateFor(const QList<DeviceInfo*>& checked,
                                                           int stream) const
{
    // On the network SDK road the first checked device; on the HTTP road the last one clicked,
    // or else the first checked.
    DeviceInfo* source = IsKQNetRoad() ? nullptr : m_clickedSource.data();
    if (source == nullptr && !checked.isEmpty()) {
        source = checked.first();
    }
    if (source == nullptr) {
        return {};
    }
    // Values stored in a device for a set are not its settings, and neither are those it told
    // before a query that failed: only what it told since counts.
    const DeviceInfo::HeldStream held = source->HeldStreamSettings();
    if (!held.known || held.kind != stream || !ToldSinceQueried(source, held.answers)) {
        return {};
    }
    return TemplateOf(held);
}

void StreamConfigFrame::MarkQueried(const QList<DeviceInfo*>& devices)
{
    // The marks of deleted devices and the older marks of these devices go.
    m_queryMarks.erase(std::remove_if(m_queryMarks.begin(), m_queryMarks.end(),
                                      [&devices](const QueryMark& mark) {
                                          return mark.device.isNull() ||
                                                 devices.contains(mark.device.data());
                                      }),
                       m_queryMarks.end());
    for (DeviceInfo* device : devices) {
        m_queryMarks.append({device, device->HeldStreamSettings().answers});
    }
}

bool StreamConfigFrame::ToldSinceQueried(DeviceInfo* device, int answers) const
{
    for (const QueryMark& mark : m_queryMarks) {
        if (mark.device == device) {
            return answers > mark.answers;
        }
    }
    return true;
}

void StreamConfigFrame::GroupByClickedDevice(QList<DeviceInfo*>& devices, int row)
{
    if (row < 0 || row >= devices.size()) {
        return;
    }
    DeviceInfo* clicked = devices.at(row);
    qDebug() << "stream page group by" << clicked->GetIP();
    m_groupKey = clicked->GetDeviceType();
    m_clickedSource = clicked;
    devices.removeAt(row);
    devices.prepend(clicked);
    OnDeviceFinished(clicked, false);
    // Each device of the clicked one's type goes right behind it, so the last one moved ends up
    // second; its row is refreshed. The entry at the clicked row's index is left where it stands.
    for (int i = 1; i < devices.size(); ++i) {
        if (i == row) {
            continue;
        }
        DeviceInfo* device = devices.at(i);
        if (device->GetDeviceType() == m_groupKey) {
            devices.removeAt(i);
            devices.insert(1, device);
            OnDeviceFinished(device, false);
        }
    }
    Model()->SetDeviceList(devices);
}

void StreamConfigFrame::OnRowClicked(const QModelIndex& index, DeviceInfo* device)
{
    if (!index.isValid() || index.column() <= 1 || device == nullptr) {
        return;
    }
    CheckBoxTableModel* model = Model();
    // The rows regrouped here are no longer a batch's pending list: a running batch ends by the
    // idle check.
    ClearPending();
    QList<DeviceInfo*> visible = model->VisibleDevices();
    const QList<DeviceInfo*> before = visible;
    GroupByClickedDevice(visible, index.row());

    QList<DeviceInfo*> checked = model->CheckedDevices();
    if (checked.isEmpty()) {
        return;
    }
    // The clicked device is found by identity: devices fresh from the factory often share one
    // address, and the set must copy the settings of the very device the user clicked.
    bool found = false;
    for (int i = 0; i < checked.size(); ++i) {
        qDebug() << "ip:" << checked.at(i)->GetIP();
        if (checked.at(i) == device) {
            GroupByClickedDevice(checked, i);
            found = true;
            break;
        }
    }
    if (!found) {
        model->Clear();
        DeviceInfoMng::Instance()->ResetStatus();
        model->SetDevices(DeviceInfoMng::Instance()->LanDevices());
        model->SetDeviceList(before);
    }
}
