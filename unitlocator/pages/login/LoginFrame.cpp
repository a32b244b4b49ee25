/*
 * Drives the login page: it logs one device in through m_device and asks the device first whether
 * it was ever set up. That query is an HTTP GET of a fixed CGI path, bounded by FirstLoginAnswer;
 * a non-zero flag in the answer blocks login and opens the first-password dialog, and a password
 * given there starts a save-password job on the network SDK. The shared blocked flag is written
 * both on the GUI thread and by the SDK callback, which posts its status back as a QConnectEvent.
 * Language and protocol changes arrive as custom events that redo the texts.
 */
#include "pages/login/LoginFrame.h"

#include "access/FirstLoginReply.h"
#include "access/Ipv4.h"
#include "access/SavePasswordRecord.h"
#include "base/edition/LoginPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/deviceconfig/DeviceConfig.h"
#include "pages/frame/PageTexts.h"
#include "pages/login/FirstLoginAnswer.h"
#include "pages/login/InitPwdBox.h"
#include "pages/login/LoginFrameForm.h"
#include "ui/BaseDialog.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace {

using pagetexts::kPasswordText;
using pagetexts::kUserNameText;

// Language texts.
constexpr int kAddressText = 32;
constexpr int kMediaPortText = 33;
constexpr int kWebPortText = 42;
constexpr int kLoginText = 84;
constexpr int kFirstPasswordTitleText = 154;

const char kBoldStyle[] = "QLabel{ font: bold;}";
const char kFirstLoginPath[] = "/new-cgi-bin/mediaport.cgi";

// Save-password status codes.
constexpr int kSaveRefusedCode = 2;

// Set at start: until a probe has said that the device is set up, the editions that wait for it
// do not log in on the network SDK's road. Written by the save-password callback on an SDK
// thread.
std::atomic<bool> g_loginBlocked{true};

// Only these codes reach the page: the refusal code, a login, the range 103 to 109 and the
// first-password state; every other status of the save job is dropped.
bool ForwardedSaveStatus(int code)
{
    return code == kSaveRefusedCode || code == KQDevice::StateLoggedIn ||
           (code >= 103 && code <= 109) || code == KQDevice::StateSettingFirstPassword;
}

}  // namespace

LoginFrame::LoginFrame(QWidget* parent) : QFrame(parent), m_pUi(new Ui_LoginFrame)
{
    m_pUi->setupUi(this);
    // Wired before any login as well, so that a first password set from the page's first query
    // is shown by the panel.
    WireSession();
    // RetranslateUi also adds the frame as a settings listener, which is how language and protocol
    // changes reach customEvent.
    RetranslateUi();
    m_pLockTimer = new QTimer(this);
    m_pProbeManager = new QNetworkAccessManager(this);
    // The query goes straight to the device, whatever proxy Qt or the environment name.
    m_pProbeManager->setProxy(QNetworkProxy::NoProxy);
    // Every reply of the probe manager, that is every first-login query, ends in reply_cgi.
    connect(m_pProbeManager, &QNetworkAccessManager::finished, this, &LoginFrame::reply_cgi);

    DeviceConfig* panel = Panel();
    connect(panel, &DeviceConfig::SendNewPwd, this, &LoginFrame::ReceiveNewPwd);
    // The IsLoginFrame signal and the login button both send the first-login query;
    // ForceCloseDevice locks the button until the lock timer's timeout gives it back.
    connect(this, &LoginFrame::IsLoginFrame, this, &LoginFrame::FirstLoginDevice);
    connect(m_pUi->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::FirstLoginDevice);
    connect(m_pUi->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::ClearUserPassword);
    connect(panel, &DeviceConfig::ForceCloseDevice, this, &LoginFrame::StartTimer);
    connect(m_pLockTimer, &QTimer::timeout, this, &LoginFrame::StopTimer);
}

LoginFrame::~LoginFrame()
{
    // Its callback carries this frame.
    StopSavePassword();
    m_device.Logout();
    m_device.SetReceiver(nullptr);
    delete m_pUi;
}

DeviceConfig* LoginFrame::Panel() const
{
    return m_pUi->widget;
}

bool LoginFrame::IsLoginBlocked()
{
    return g_loginBlocked.load();
}

void LoginFrame::SetLoginBlocked(bool blocked)
{
    g_loginBlocked.store(blocked);
}

bool LoginFrame::OnKQNetRoad() const
{
    return IsKQNetRoad();
}

void LoginFrame::RetranslateUi()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->AddListener(this);
    // The edition adds changes on top of the language texts: a fixed English user label, bold
    // labels and button, or a hidden port row, each set after the texts so it wins.
    const LoginPageEdition edition = LoginPageEditionFor(settings->EditionId());

    m_pUi->m_pLabIP->setText(KQAppSetting::GetText(kAddressText));
    // The port field holds the media port on the KQNet road and the web port otherwise, matching
    // what SetDevice fills in.
    m_pUi->m_pLabPort->setText(
        KQAppSetting::GetText(OnKQNetRoad() ? kMediaPortText : kWebPortText));
    m_pUi->m_pLabUser->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabPwd->setText(KQAppSetting::GetText(kPasswordText));
    m_pUi->m_pBtnLogin->setText(KQAppSetting::GetText(kLoginText));
    if (edition.userNameLabel) {
        m_pUi->m_pLabUser->setText(QStringLiteral("User Name"));
    }
    if (edition.boldLabels) {
        for (QWidget* widget :
             {static_cast<QWidget*>(m_pUi->m_pLabIP), static_cast<QWidget*>(m_pUi->m_pLabPort),
              static_cast<QWidget*>(m_pUi->m_pLabUser), static_cast<QWidget*>(m_pUi->m_pLabPwd),
              static_cast<QWidget*>(m_pUi->m_pBtnLogin)}) {
            widget->setStyleSheet(QLatin1String(kBoldStyle));
        }
    }
    if (edition.hidesPort) {
        m_pUi->m_pLabPort->hide();
        m_pUi->m_pEdtPort->hide();
    }
}

void LoginFrame::WireSession()
{
    DeviceConfig* panel = Panel();
    // Run again on every login: it points the panel at m_device and takes the user page afresh.
    m_device.SetReceiver(this);
    panel->SetDevice(&m_device);
    m_pUserPage = panel->UserPage();
}

void LoginFrame::on_m_pBtnLogin_clicked()
{
    WireSession();

    KQAppSetting* settings = KQAppSetting::Instance();
    // On editions that wait for the probe, a login with a non-zero protocol is dropped silently
    // while the flag is set, that is until a probe found the device set up or a save job started.
    if (LoginPageEditionFor(settings->EditionId()).loginWaitsForProbe &&
        settings->DeviceProtocol() != 0 && g_loginBlocked.load()) {
        return;
    }
    // The login ends the session the panel shows: until its result, the panel's last text and
    // actions would belong to the last device, beside the new address.
    Panel()->ClearInfoLabel();
    Panel()->DisablePanel();
    m_device.Login(m_pUi->m_pEdtIP->text(), m_pUi->m_pEdtPort->text().toInt(nullptr, 10),
                   m_pUi->m_pEdtUsr->text(), m_pUi->m_pEdtPwd->text());
    // Only a login still waiting for its answer puts the panel into its waiting state.
    if (m_device.AwaitsAnswer()) {
        Panel()->OnLoginWaiting();
    }
}

void LoginFrame::FirstLoginDevice()
{
    const QString address = m_pUi->m_pEdtIP->text();
    if (address.isEmpty() || m_pUi->m_pEdtPort->text().isEmpty()) {
        return;
    }
    KQAppSetting* settings = KQAppSetting::Instance();
    // The query goes out on editions that probe, and on any edition when the protocol is 1.
    if (!LoginPageEditionFor(settings->EditionId()).probesFirstLogin &&
        settings->DeviceProtocol() != 1) {
        return;
    }
    // Only a plain address goes into the query's URL.
    const QByteArray text = address.toUtf8();
    uint8_t bytes[4];
    // Text that ParseIPv4 rejects, returning 0, sends no query; the parsed bytes serve only as
    // this check.
    if (ParseIPv4(text.constData(), std::size_t(text.size()), bytes) == 0) {
        return;
    }
    // The port field is not part of the URL, so the query goes to the default HTTP port of the
    // address.
    const QUrl url(QStringLiteral("http://") + address + QLatin1String(kFirstLoginPath));
    // Watch attaches its bounds as soon as get returns, before the event loop runs again.
    FirstLoginAnswer::Watch(m_pProbeManager->get(QNetworkRequest(url)));
}

void LoginFrame::reply_cgi(QNetworkReply* reply)
{
    // A reply that failed brings what body arrived, often none: that reads as a device set up.
    // So does one cut off at its bounds, which brings nothing.
    const QByteArray body = FirstLoginAnswer::BodyOf(reply);
    // deleteLater rather than delete, since this slot runs inside the manager's finished signal
    // for this reply.
    reply->deleteLater();
    // A flag of 0 means the device is set up and unblocks login; anything else blocks it and asks
    // for a first password.
    if (ReadFirstLoginFlag(body.constData(), std::size_t(body.size())) == 0) {
        g_loginBlocked.store(false);
        return;
    }
    g_loginBlocked.store(true);
    AskFirstPassword();
}

void LoginFrame::AskFirstPassword()
{
    QPointer<LoginFrame> self(this);
    auto* box = new InitPwdBox(this);
    QPointer<BaseDialog> dialog =
        new BaseDialog(box, KQAppSetting::GetText(kFirstPasswordTitleText), this);
    // exec turns a nested event loop, so reply_cgi returns only once the dialog closes.
    const int result = dialog->exec();
    if (!self || !dialog) {
        return;  // the page went while the dialog was open, and the dialog with it
    }
    // A rejected dialog yields an empty password, which, like an accepted empty one, starts no
    // save job.
    QString password = result == ResultAccepted ? box->GetPassword() : QString();
    delete box;
    delete dialog;
    if (!password.isEmpty()) {
        StartSavePassword(password);
    }
    password.fill(QChar(0));
}

void LoginFrame::StartSavePassword(const QString& password)
{
    // Any earlier job is stopped first, so at most one handle and one request exist at a time.
    StopSavePassword();
    auto request = std::make_unique<SavePasswordRequest>();
    const std::string address = m_pUi->m_pEdtIP->text().toUtf8().toStdString();
    const int port = int(m_pUi->m_pEdtPort->text().toUInt());
    // The frame is the callback's user pointer, which is why the destructor stops the job before
    // the frame goes.
    if (!BuildSavePasswordRequest(address, port, this, &LoginFrame::OnSavePasswordStatus, password,
                                  *request)) {
        return;  // does not fit the block; the dialog refuses such a password already
    }
    m_savePassword = std::move(request);
    // The request stays in m_savePassword while the job runs and is released only by
    // StopSavePassword or a failed start.
    m_hSavePassword = KQNetStartSavePasword(m_savePassword->Record());
    if (m_hSavePassword == nullptr) {
        m_savePassword.reset();
        return;
    }
    // Once the job runs, login is unblocked, the edit holds the new password and the device shows
    // the first-password state; a later refusal blocks login again in the callback.
    g_loginBlocked.store(false);
    m_pUi->m_pEdtPwd->setText(password);
    m_device.SetState(KQDevice::StateSettingFirstPassword);
}

void LoginFrame::StopSavePassword()
{
    if (m_hSavePassword != nullptr) {
        KQNetStopSavePasword(&m_hSavePassword);
        m_hSavePassword = nullptr;
    }
    m_savePassword.reset();
}

// Runs on an SDK thread: it touches only the atomic flag and posts an event, leaving the widgets
// to customEvent on the GUI thread.
void KQ_CALL LoginFrame::OnSavePasswordStatus(int code, void* user)
{
    if (!ForwardedSaveStatus(code)) {
        return;
    }
    if (code == kSaveRefusedCode) {
        g_loginBlocked.store(true);
    }
    if (user != nullptr) {
        PostDeviceEvent(static_cast<LoginFrame*>(user), new QConnectEvent(code));
    }
}

void LoginFrame::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == ConnectEventType) {
        // The posted event is accepted first, then the panel reads the login result.
        AcceptPostedEvent(event);
        Panel()->OnLoginResult();
    } else if (type == KQAppSetting::LanguageChangedEvent) {
        RetranslateUi();
    } else if (type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
        // A protocol change also ends the session, as the port field then means the other port.
        m_device.Logout();
    }
}

void LoginFrame::ReceiveNewPwd(QString password)
{
    m_pUi->m_pEdtPwd->setText(password);
    // A new password from the panel logs in again with it at once.
    on_m_pBtnLogin_clicked();
}

void LoginFrame::ClearUserPassword()
{
    if (m_pUserPage != nullptr) {
        m_pUserPage->ClearPasswords();
    }
}

void LoginFrame::StartTimer()
{
    m_pUi->m_pBtnLogin->setEnabled(false);
    // The button stays disabled for m_lockMs; StopTimer enables it and clears the panel's text.
    m_pLockTimer->start(m_lockMs);
}

void LoginFrame::StopTimer()
{
    m_pLockTimer->stop();
    m_pUi->m_pBtnLogin->setEnabled(true);
    Panel()->ClearInfoLabel();
}

void LoginFrame::SetDevice(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    const QString address = device->GetIP();
    const SearchDevRsp& record = device->SearchInfo();
    m_pUi->m_pEdtIP->setText(address);
    m_pUi->m_pEdtPort->setText(
        QString::number(OnKQNetRoad() ? record.nMediaPort : record.nWebPort));
    if (!m_rememberedAddress.isEmpty() && m_rememberedAddress != address) {
        if (m_device.AwaitsAnswer()) {
            // The login ends unanswered with the session: it no longer waits.
            Panel()->ClearInfoLabel();
        }
        m_device.Logout();
        Panel()->DisablePanel();
    }
    m_rememberedAddress = address;
}

void LoginFrame::SetUserPassword(const QString& user, const QString& password)
{
    m_pUi->m_pEdtUsr->setText(user);
    m_pUi->m_pEdtPwd->setText(password);
}

void LoginFrame::showEvent(QShowEvent* event)
{
    // Any field that differs from the session's login resets the panel's info text, e.g. a port
    // edited from 80 to 8080; identical fields keep it.
    if (m_pUi->m_pEdtIP->text() != m_device.Address() ||
        m_pUi->m_pEdtPort->text().toInt() != m_device.Port() ||
        m_pUi->m_pEdtUsr->text() != m_device.User() ||
        m_pUi->m_pEdtPwd->text() != m_device.Password()) {
        Panel()->ResetInfoLabel();
    }
    QFrame::showEvent(event);
}
