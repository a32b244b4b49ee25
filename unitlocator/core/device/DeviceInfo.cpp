/*
 * Holds one found device: a copy of its search record, the inputs a page stores before queueing an
 * operation, per-table state, and a lifetime word that decides when the object is deleted. Setters
 * fill gaps in the page's input from the record and split values by road: the network SDK road
 * gets numeric indices, the other roads get the page's texts. BeginWork and EndWork count the work
 * marks. DeleteWhenIdle sets the top bit, and the object is deleted as soon as the count is zero.
 * Formatters read fixed fields of the record, and the SDK callbacks append fixed-size copies of
 * what a query delivers.
 */
#include "core/device/DeviceInfo.h"

#include "access/RecordText.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceRoad.h"
#include "core/device/DeviceStatusText.h"
#include "core/device/ResolutionTable.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <cstring>

namespace {

// The lifetime word: work marks in the low bits, deletion requested in the top bit.
constexpr uint32_t kDeletePending = 0x80000000u;
// Every bit but the top one counts work marks, so WorkCount and the zero checks below ignore the
// delete request.
constexpr uint32_t kWorkMask = ~kDeletePending;

// A device found by the ONVIF search keeps nothing from the p2p id onwards.
constexpr std::size_t kOnvifClearedFrom = offsetof(SearchDevRsp, szP2pId);

// Guards every per-table array index: an out-of-range kind reads as 0 or an empty index and is
// ignored when written.
bool IsValidKind(int kind)
{
    return kind >= 0 && kind < TableKindCount;
}

// Tests plain ASCII ranges only, so any byte outside them, including a negative char, fails.
bool IsAsciiLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

DeviceInfo::DeviceInfo(QObject* parent) : QObject(parent)
{
    // A fresh device has an all-zero record, so GetDateText gives empty (year 0) and
    // GetNetworkModeText gives text 56 (mode 0) until SetSearchInfo runs.
    std::memset(&m_record, 0, sizeof m_record);
    const KQAppSetting* settings = KQAppSetting::Instance();
    // Pages that never store a login still log in with the application's default user and
    // password.
    m_login = LoginInputs{settings->DefaultUser(), settings->DefaultPassword()};
}

DeviceInfo::~DeviceInfo()
{
    // The save-password operation is stopped before the holds are given back.
    StopSavePassword();
    // A record that goes holds nothing any more.
    DeviceHolds::GiveAllOf(this);
}

// ---- Setters ----

void DeviceInfo::SetSearchInfo(const SearchDevRsp* record, bool onvif)
{
    if (record == nullptr) {
        return;
    }
    std::memcpy(&m_record, record, sizeof m_record);
    if (onvif) {
        auto* bytes = reinterpret_cast<unsigned char*>(&m_record);
        // Zeroes every byte from the p2p id's offset to the end of the record, so GetP2pId returns
        // empty for an ONVIF device.
        std::memset(bytes + kOnvifClearedFrom, 0, sizeof m_record - kOnvifClearedFrom);
        m_record.nNetworkMode = 2;
        m_record.nMediaPort = 0;
    }
    m_onvif = onvif;
}

void DeviceInfo::SetNetworkInputs(const NetworkInputs& entered)
{
    // A zero port falls back to the record's web port: entered 0 with nWebPort 80 gives 80. The
    // value goes only into the current road's cell; the other cell keeps its old value.
    const int port = entered.httpPort != 0 ? int(entered.httpPort) : int(m_record.nWebPort);
    if (IsKQNetRoad()) {
        m_newHttpPort = static_cast<uint16_t>(port);
    } else {
        m_newHttpPortHttpRoad = port;
    }
    m_network.ip = entered.ip.isEmpty() ? GetIP() : entered.ip;
    m_network.mediaPort =
        entered.mediaPort != 0 ? entered.mediaPort : static_cast<uint16_t>(m_record.nMediaPort);
    m_network.gateway = entered.gateway.isEmpty() ? GetGateway() : entered.gateway;
    m_network.netmask = entered.netmask.isEmpty() ? GetNetmask() : entered.netmask;
    m_network.mode = entered.mode;
    // Without setsDns the DNS fields keep whatever was stored earlier; they are not refilled from
    // the record.
    if (entered.setsDns) {
        m_network.dns1 = entered.dns1.isEmpty() ? RecordText(m_record.szDns1) : entered.dns1;
        m_network.dns2 = entered.dns2.isEmpty() ? RecordText(m_record.szDns2) : entered.dns2;
    }
}

void DeviceInfo::SetNetworkParams(const QString& ip, uint16_t mediaPort, uint16_t httpPort,
                                  const QString& gateway, const QString& netmask, int mode,
                                  const QString& dns1, const QString& dns2)
{
    SetNetworkInputs(
        NetworkInputs{ip, mediaPort, httpPort, gateway, netmask, mode, true, dns1, dns2});
}

void DeviceInfo::SetDeviceInfoNetwork(const QString& ip, uint16_t mediaPort, uint16_t httpPort,
                                      const QString& gateway, const QString& netmask, int mode)
{
    SetNetworkInputs(NetworkInputs{ip, mediaPort, httpPort, gateway, netmask, mode,
                                   /*setsDns=*/false, QString(), QString()});
}

void DeviceInfo::SetOperationParams(const QString& user, const QString& password,
                                    const QString& newPassword, const QString& confirmPassword,
                                    const QString& frameRate, const QString& codec,
                                    const QString& resolution, int streamKind, int bitrateLevel,
                                    int bitrate, int bitrateMode)
{
    SetOperationInputs(
        LoginInputs{user, password}, PasswordInputs{newPassword, confirmPassword},
        StreamInputs{frameRate, codec, resolution, streamKind, bitrateLevel, bitrate, bitrateMode});
}

void DeviceInfo::SetOperationInputs(const LoginInputs& login, const PasswordInputs& password,
                                    const StreamInputs& stream)
{
    m_login = login;
    m_password = password;
    m_stream = stream;

    // Off the network SDK road the page's texts are stored as given. The bitrate level and the
    // codec and resolution indices are left untouched.
    if (!IsKQNetRoad()) {
        m_streamResolutionText = stream.resolution;
        m_streamFrameRateText = stream.frameRate;
        m_streamCodecText = stream.codec;
        m_streamBitrate = stream.bitrate;
        m_streamKind = stream.kind;
        m_streamBitrateMode = stream.bitrateMode;
        return;
    }

    // An unknown text keeps the previous number: the page then sends what it sent before.
    const int resolutionIndex = ResolutionIndex(stream.resolution);
    if (resolutionIndex >= 0) {
        m_streamResolutionIndex = resolutionIndex;
    }
    const int codecIndex = CodecIndex(stream.codec);
    if (codecIndex >= 0) {
        m_streamCodecIndex = codecIndex;
    }
    bool ok = false;
    // Base-10 parse. "25" gives 25, while an empty or non-numeric text gives 0 rather than keeping
    // the old rate as the indices above do.
    const int rate = stream.frameRate.toInt(&ok, 10);
    m_streamFrameRate = ok ? rate : 0;
    m_streamKind = stream.kind;
    m_streamBitrateLevel = stream.bitrateLevel;
    m_streamBitrate = stream.bitrate;
    m_streamBitrateMode = stream.bitrateMode;
    m_streamResolutionTextNet = stream.resolution;
}

DeviceInfo::HeldStream DeviceInfo::HeldStreamSettings() const
{
    // The stream handlers write this on a worker while the GUI thread reads it, so the whole
    // struct is copied under the lock.
    std::lock_guard<std::mutex> lock(m_heldStreamLock);
    return m_heldStream;
}

void DeviceInfo::SetHeldStream(const HeldStream& held)
{
    std::lock_guard<std::mutex> lock(m_heldStreamLock);
    m_heldStream = held;
}

void DeviceInfo::SetMediaResetItems(bool g1, bool g2, bool g3, bool g4, bool g5, bool g6, bool g7,
                                    bool g8, bool g9, bool g10, bool g11)
{
    // Starts from the stored choice so that the HTTP groups survive a change of the media groups.
    ResetInputs reset = m_reset;
    reset.kind = ResetInputs::MediaGroups;
    reset.media = {g1, g2, g3, g4, g5, g6, g7, g8, g9, g10, g11};
    SetResetInputs(reset);
}

void DeviceInfo::SetHttpResetItems(bool g1, bool g2, bool g3, bool g4, bool g5, bool g6, bool g7,
                                   bool g8, bool g9)
{
    ResetInputs reset = m_reset;
    reset.kind = ResetInputs::HttpGroups;
    reset.http = {g1, g2, g3, g4, g5, g6, g7, g8, g9};
    SetResetInputs(reset);
}

void DeviceInfo::SetResetInputs(const ResetInputs& reset)
{
    m_reset = reset;
}

void DeviceInfo::SetParamBlock(const void* block)
{
    if (block != nullptr) {
        // Reads exactly kParamBlockSize bytes, so the caller's block must be at least that long.
        std::memcpy(m_paramBlock.data(), block, m_paramBlock.size());
    }
}

void DeviceInfo::SetParamTexts(const QString& text1, const QString& text2)
{
    m_identityText1 = text1;
    m_identityText2 = text2;
}

void DeviceInfo::SetOsdParams(int nameX, int nameY, int timeX, int timeY, QString name)
{
    SetOsdInputs(OsdInputs{{nameX, nameY, timeX, timeY}, std::move(name)});
}

void DeviceInfo::SetOsdInputs(const OsdInputs& osd)
{
    m_osdPositions = osd.positions;
    m_osdChannelName = osd.channelName;
}

void DeviceInfo::SetTimeParam(const QDateTime& time)
{
    m_timeToSet = ClockStamp(time);
}

void DeviceInfo::SetDeviceNameTexts(const QString& user, const QString& password,
                                    const QString& name, const QString& type)
{
    m_login = LoginInputs{user, password};
    // toLatin1 turns characters outside Latin-1 into '?', so the name that is sent can differ from
    // what the page shows.
    m_newDeviceName = name.toLatin1().toStdString();
    m_newDeviceType = type.toLatin1().toStdString();
}

// ---- Per-table state ----

int DeviceInfo::CheckState(DeviceTableKind kind) const
{
    return IsValidKind(kind) ? m_checkStates[kind] : 0;
}

void DeviceInfo::SetCheckState(DeviceTableKind kind, int state)
{
    if (IsValidKind(kind)) {
        m_checkStates[kind] = state;
    }
}

QModelIndex DeviceInfo::StatusCell(DeviceTableKind kind) const
{
    return IsValidKind(kind) ? m_statusCells[kind] : QModelIndex();
}

void DeviceInfo::SetStatusCell(DeviceTableKind kind, const QModelIndex& cell)
{
    if (IsValidKind(kind)) {
        m_statusCells[kind] = cell;
    }
}

DeviceBatchObserver* DeviceInfo::Observer(DeviceTableKind kind) const
{
    // Kinds without an observer slot read as null, and SetObserver reports false for them without
    // storing anything.
    return HasBatchObserverSlot(kind) ? m_observers[kind].load() : nullptr;
}

bool DeviceInfo::SetObserver(DeviceTableKind kind, DeviceBatchObserver* observer)
{
    if (!HasBatchObserverSlot(kind)) {
        return false;
    }
    m_observers[kind].store(observer);
    return true;
}

// ---- Lifetime ----

bool DeviceInfo::BeginWork()
{
    // compare_exchange_weak reloads value on failure, and the delete bit is checked again on each
    // retry. Once deletion is requested, no new mark can slip in: a word of 0x80000000 returns
    // false.
    uint32_t value = m_lifetime.load();
    do {
        if ((value & kDeletePending) != 0) {
            return false;
        }
    } while (!m_lifetime.compare_exchange_weak(value, value + 1));
    return true;
}

void DeviceInfo::EndWork()
{
    uint32_t value = m_lifetime.load();
    do {
        // A count already at zero is left alone with a warning instead of wrapping around into the
        // delete bit.
        if ((value & kWorkMask) == 0) {
            qWarning() << "DeviceInfo::EndWork without BeginWork";
            return;
        }
    } while (!m_lifetime.compare_exchange_weak(value, value - 1));
    // value is the word before the decrement. Only the end that takes 0x80000001 to 0x80000000,
    // the last mark with deletion pending, schedules the delete.
    if (value == (kDeletePending | 1u)) {
        // The last holder let go after deletion was requested. This may be a worker or SDK
        // thread, or a call from inside one of the device's own members: delete through the
        // device's event loop, never here.
        deleteLater();
    }
}

int DeviceInfo::WorkCount() const
{
    return int(m_lifetime.load() & kWorkMask);
}

bool DeviceInfo::IsDeletePending() const
{
    return (m_lifetime.load() & kDeletePending) != 0;
}

void DeviceInfo::DeleteWhenIdle()
{
    // fetch_or sets the bit and returns the old word in one step. Only the call that sets it while
    // no work is marked deletes here; every other case is left to the final EndWork.
    const uint32_t previous = m_lifetime.fetch_or(kDeletePending);
    if ((previous & kDeletePending) != 0 || (previous & kWorkMask) != 0) {
        return;  // already requested, or the last EndWork deletes it
    }
    // A direct delete is made only on the object's own thread; from any other thread it goes
    // through its event loop.
    if (thread() == QThread::currentThread()) {
        delete this;
    } else {
        deleteLater();
    }
}

// ---- Formatters ----

QString DeviceInfo::GetIP() const
{
    return RecordText(m_record.szIp);
}
QString DeviceInfo::GetDeviceName() const
{
    return RecordText(m_record.szDeviceName);
}
QString DeviceInfo::GetDeviceType() const
{
    return RecordText(m_record.szDeviceType);
}
QString DeviceInfo::GetDeviceVersion() const
{
    return RecordText(m_record.szDeviceVersion);
}
QString DeviceInfo::GetGateway() const
{
    return RecordText(m_record.szGateway);
}
QString DeviceInfo::GetNetmask() const
{
    return RecordText(m_record.szNetmask);
}
QString DeviceInfo::GetMac() const
{
    return RecordText(m_record.szMacAddr);
}
QString DeviceInfo::GetManufacture() const
{
    return RecordText(m_record.szManufacture);
}

QString DeviceInfo::GetP2pId() const
{
    // Only the first byte is checked: an empty id, or one starting with punctuation or a zero
    // byte, gives an empty string.
    if (!IsAsciiLetterOrDigit(m_record.szP2pId[0])) {
        return QString();
    }
    return RecordText(m_record.szP2pId);
}

int DeviceInfo::GetChannelCount() const
{
    // With chSecondChannels 0 and nChannelNumber 4 this gives 4; with chSecondChannels 8 it gives
    // 8, whatever the channel number is.
    return m_record.chSecondChannels > 0 ? int(m_record.chSecondChannels)
                                         : int(m_record.nChannelNumber);
}

bool DeviceInfo::IsActivated() const
{
    // A zero first-login flag counts as activated.
    return m_record.byIsFirstLogin == 0;
}

QString DeviceInfo::GetNetworkModeText() const
{
    // Modes 0 to 4 each map to one text number, and any other value falls back to text 55.
    switch (m_record.nNetworkMode) {
    case 0: return KQAppSetting::GetText(56);
    case 1: return KQAppSetting::GetText(57);
    case 2: return KQAppSetting::GetText(58);
    case 3: return KQAppSetting::GetText(188);
    case 4: return KQAppSetting::GetText(187);
    default: return KQAppSetting::GetText(55);
    }
}

QString DeviceInfo::GetDateText() const
{
    const unsigned year = m_record.wYear;
    const unsigned month = m_record.byMonth;
    const unsigned day = m_record.byDay;
    // Only the ranges are checked: month 13 or day 0 gives empty, and the month and day are
    // printed without zero padding.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31) {
        return QString();
    }
    return QStringLiteral("%1-%2-%3").arg(year).arg(month).arg(day);
}

QString DeviceInfo::GetMatchText() const
{
    // Both versions must be present before a match text is given.
    if (m_enteredVersion.isEmpty() || m_deviceVersionText.isEmpty()) {
        return QString();
    }
    return KQAppSetting::GetText(m_enteredVersion == m_deviceVersionText ? 146 : 147);
}

QString DeviceInfo::GetStatusText() const
{
    const int status = Status();
    // A negative text number means the status has no text.
    const int number = DeviceStatusTextNumber(status);
    if (number < 0) {
        return QString();
    }
    QString text = KQAppSetting::GetText(number);
    // The progress number is appended straight after the text, so a progress of 42 shows the text
    // followed by "42".
    if (status == StatusUpgradeProgress) {
        text += QString::number(Progress());
    } else if (status == StatusPasswordLongerThanField) {
        // The text's %1 placeholder takes the password field limit set before this status.
        text = text.arg(PasswordFieldLimit());
    }
    return text;
}

// ---- Network SDK record callbacks ----

void KQ_CALL DeviceInfo::OnStreamRecord(const void* data, void* user)
{
    // Each callback copies exactly one record's size from data, so the SDK must hand over at least
    // that many bytes.
    if (data == nullptr || user == nullptr) {
        return;
    }
    StreamRecord record;
    std::memcpy(record.data(), data, record.size());
    static_cast<DeviceInfo*>(user)->m_streamRecords.push_back(record);
}

void KQ_CALL DeviceInfo::OnOsdRecord(const void* data, void* user)
{
    if (data == nullptr || user == nullptr) {
        return;
    }
    OsdRecord record;
    std::memcpy(record.data(), data, record.size());
    static_cast<DeviceInfo*>(user)->m_osdRecords.push_back(record);
}

void KQ_CALL DeviceInfo::OnUserRecord(const void* data, void* user)
{
    if (data == nullptr || user == nullptr) {
        return;
    }
    UserRecord record;
    std::memcpy(record.data(), data, record.size());
    static_cast<DeviceInfo*>(user)->m_userRecords.push_back(record);
}

void KQ_CALL DeviceInfo::OnParamHeader(const void* data, void* user)
{
    if (data == nullptr || user == nullptr) {
        return;
    }
    auto* device = static_cast<DeviceInfo*>(user);
    std::memcpy(device->m_paramHeader.data(), data, device->m_paramHeader.size());
}

// Accepts and ignores every notification.
void KQ_CALL NoOpCallback(int, int, const void*, void*) {}

void DeviceInfo::ChangeRecord(std::function<void(SearchDevRsp&)> change)
{
    // An empty function is ignored instead of being called or queued.
    if (!change) {
        return;
    }
    // On the owning thread the change is applied at once, so a later read on this thread sees it.
    if (QThread::currentThread() == thread()) {
        change(m_record);
        return;
    }
    // With this object as the context, Qt discards the queued lambda if the device is destroyed
    // before the event runs.
    QMetaObject::invokeMethod(
        this, [this, change = std::move(change)] { change(m_record); }, Qt::QueuedConnection);
}
