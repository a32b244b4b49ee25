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
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>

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

// Hands a reporting device to the GUI thread, which takes its settings as the template.
class TemplateEvent : public QEvent
{
public:
    explicit TemplateEvent(DeviceInfo* device) : QEvent(Type()), m_device(device) {}
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    QPointer<DeviceInfo> m_device;
};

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
    const QList<DeviceInfo*> devices = TakeChecked(true);
    QString user;
    QString password;
    if (!ReadLogin(user, password)) {
        return;
    }
    const int stream = m_pUi->m_pStreamComBox->currentIndex();
    // The answers refill the template; a click picks its source again.
    m_sourceClicked = false;
    m_clickedSource = nullptr;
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
    const QList<DeviceInfo*> devices = TakeChecked(true);
    QString user;
    QString password;
    if (!ReadLogin(user, password)) {
        return;
    }
    const int stream = m_pUi->m_pStreamComBox->currentIndex();
    if (IsKQNetRoad()) {
        // What the first device holds, as far as it has told.
        const DeviceInfo::HeldStream held = devices.first()->HeldStreamSettings();
        m_template.frameRate = held.frameRate;
        m_template.encoding = held.codec;
        m_template.resolution = held.resolution;
        m_template.bitrateIndex = held.bitrateLevel;
        m_template.bitrate = held.bitrate;
        m_template.customBitrate = held.bitrateMode;
    } else if (m_template.stream != stream || m_template.frameRate.isEmpty() ||
               m_template.encoding.isEmpty() || m_template.customBitrate < 0) {
        ShowWarning(kNoTemplateText, kTitleText);
        return;
    }

    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetTimeParam(now);
        device->SetOperationInputs(
            LoginInputs{user, password}, PasswordInputs{},
            StreamInputs{m_template.frameRate, m_template.encoding, m_template.resolution, stream,
                         m_template.bitrateIndex, m_template.bitrate, m_template.customBitrate});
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
    const QList<DeviceInfo*> devices = TakeChecked(true);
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

void StreamConfigFrame::OnDeviceFinished(DeviceInfo* device, bool finished)
{
    BatchPage::OnDeviceFinished(device, finished);
    if (device == nullptr || IsKQNetRoad()) {
        return;
    }
    if (QThread::currentThread() == thread()) {
        TakeTemplate(device);
    } else {
        QCoreApplication::postEvent(this, new TemplateEvent(device));
    }
}

void StreamConfigFrame::TakeTemplate(DeviceInfo* device)
{
    if (m_sourceClicked && device != m_clickedSource) {
        return;
    }
    // Only settings a device has answered or accepted make a template: the values a set copied
    // into a device whose login failed are not its settings.
    const DeviceInfo::HeldStream held = device->HeldStreamSettings();
    if (!held.known) {
        return;
    }
    m_template.stream = held.kind;
    m_template.frameRate = held.frameRate;
    m_template.encoding = held.codec;
    m_template.bitrate = held.bitrate;
    m_template.customBitrate = held.bitrateMode;
    m_template.resolution = held.resolution;
}

void StreamConfigFrame::ChooseTemplateSource(DeviceInfo* device)
{
    m_sourceClicked = true;
    m_clickedSource = device;
    // Until the clicked device's settings are known there is no template, so a set refuses
    // rather than copy another device's.
    m_template.stream = -1;
    m_template.frameRate.clear();
    m_template.encoding.clear();
    m_template.bitrate = 0;
    m_template.customBitrate = 0;
    m_template.resolution.clear();
}

void StreamConfigFrame::customEvent(QEvent* event)
{
    if (event->type() == TemplateEvent::Type()) {
        auto* handOver = static_cast<TemplateEvent*>(event);
        if (handOver->m_device && !IsKQNetRoad()) {
            TakeTemplate(handOver->m_device);
        }
        return;
    }
    BatchPage::customEvent(event);
}

void StreamConfigFrame::GroupByClickedDevice(QList<DeviceInfo*>& devices, int row)
{
    if (row < 0 || row >= devices.size()) {
        return;
    }
    DeviceInfo* clicked = devices.at(row);
    qDebug() << "stream page group by" << clicked->GetIP();
    m_groupKey = clicked->GetDeviceType();
    ChooseTemplateSource(clicked);
    devices.removeAt(row);
    devices.prepend(clicked);
    OnDeviceFinished(clicked, false);
    // Each device of the clicked one's type goes right behind it, so the last one moved ends up
    // second; its row is refreshed, the template stays the clicked device's. The entry at the
    // clicked row's index is left where it stands.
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
