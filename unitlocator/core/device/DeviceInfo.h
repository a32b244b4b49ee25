#pragma once

// One found device: the copy of its found-device record, the inputs a page stores before it
// queues an operation, the results the operation writes back, the per-table check states and
// status cells, the observer slots of the pages, and the handles of the three roads.
//
// A device lives on the GUI thread. No lock guards its plain members: the page writes inputs
// before it queues, the task and the handler read them on a pool thread, and results follow one
// step after another. The members that are read while another thread may write them (status,
// progress, connection flag) are atomic; the road handles and the stream settings the device
// holds have small locks of their own.

#include "core/device/ClockStamp.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceObservers.h"
#include "core/device/DeviceTableKind.h"
#include "core/device/OperationInputs.h"
#include "core/device/RoadEventGate.h"
#include "platform/KqCall.h"
#include "sdk/common/SearchDevRsp.h"
#include "sdk/kqnet/KQNet.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"

#include <QByteArray>
#include <QDateTime>
#include <QModelIndex>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kq_onvifs {
struct device_handle;
}
class httpRequest;
class QThread;

class DeviceInfo : public QObject
{
    Q_OBJECT

public:
    // Fixed-size records of the network SDK that the device keeps (layouts are the handlers').
    static constexpr std::size_t kParamBlockSize = KQNET_DEVICE_BLOCK_SIZE;
    static constexpr std::size_t kUserRecordSize = KQNET_USER_RECORD_SIZE;
    static constexpr std::size_t kStreamRecordSize = KQNET_STREAM_RECORD_SIZE;
    static constexpr std::size_t kOsdRecordSize = KQNET_OSD_RECORD_SIZE;
    static constexpr std::size_t kParamHeaderSize = KQNET_PARAM_HEADER_SIZE;
    using ParamBlock = std::array<uint8_t, kParamBlockSize>;
    using UserRecord = std::array<uint8_t, kUserRecordSize>;
    using StreamRecord = std::array<uint8_t, kStreamRecordSize>;
    using OsdRecord = std::array<uint8_t, kOsdRecordSize>;
    using ParamHeader = std::array<uint8_t, kParamHeaderSize>;

    static constexpr int kMediaResetGroupCount = 11;
    static constexpr int kHttpResetGroupCount = 9;
    static constexpr int kOfferedResetGroupCount = 11;

    explicit DeviceInfo(QObject* parent = nullptr);
    ~DeviceInfo() override;

    // ---- Setters the pages call on the GUI thread before they queue an operation ----

    // The operation's inputs as values (OperationInputs.h); the setters below with the long
    // argument lists forward to these.
    // The login, the new password and the stream settings, which every page stores together;
    // a page without a new password or stream values leaves them empty and zero.
    void SetOperationInputs(const LoginInputs& login, const PasswordInputs& password = {},
                            const StreamInputs& stream = {});
    // Fills what the page left empty from the found-device record. The web port goes into the
    // port cell of the device's road.
    void SetNetworkInputs(const NetworkInputs& entered);
    void SetOsdInputs(const OsdInputs& osd);
    // The reset handler follows the device protocol, which may differ from the road the page
    // chose its groups for: a page changes one road's groups of ResetChoice() and leaves the
    // other's as they were.
    void SetResetInputs(const ResetInputs& reset);

    // Copies the record. For a device found by the ONVIF search, everything from the p2p id
    // to the record's end is cleared, the network mode becomes static (2) and the media port 0.
    void SetSearchInfo(const SearchDevRsp* record, bool onvif);
    // Empty texts and zero ports keep the device's current values.
    void SetNetworkParams(const QString& ip, uint16_t mediaPort, uint16_t httpPort,
                          const QString& gateway, const QString& netmask, int mode,
                          const QString& dns1, const QString& dns2);
    // As SetNetworkParams without the DNS servers, which stay as they are.
    void SetDeviceInfoNetwork(const QString& ip, uint16_t mediaPort, uint16_t httpPort,
                              const QString& gateway, const QString& netmask, int mode);
    void SetOperationParams(const QString& user, const QString& password,
                            const QString& newPassword, const QString& confirmPassword,
                            const QString& frameRate, const QString& codec,
                            const QString& resolution, int streamKind, int bitrateLevel,
                            int bitrate, int bitrateMode);
    // Order: display, record, advanced, intelligent, network, device, system, except network,
    // pairing, alarm, all. Sets the reset kind to 0 (network SDK road).
    void SetMediaResetItems(bool g1, bool g2, bool g3, bool g4, bool g5, bool g6, bool g7, bool g8,
                            bool g9, bool g10, bool g11);
    // Order: ai, alarm, channel, device, network, record, system, event, except network.
    // Sets the reset kind to 1 (HTTP JSON road).
    void SetHttpResetItems(bool g1, bool g2, bool g3, bool g4, bool g5, bool g6, bool g7, bool g8,
                           bool g9);
    // Copies kParamBlockSize bytes; a null block leaves the stored one.
    void SetParamBlock(const void* block);
    void SetParamTexts(const QString& text1, const QString& text2);
    void SetOsdParams(int nameX, int nameY, int timeX, int timeY, QString name);
    // The PC's time as the page took it; what a request writes is TimeToWrite().
    void SetTimeParam(const QDateTime& time);
    void SetDeviceNameTexts(const QString& user, const QString& password, const QString& name,
                            const QString& type);
    void SetFirmwarePath(const QString& path) { m_firmwarePath = path; }
    void SetEnteredVersion(const QString& version) { m_enteredVersion = version; }
    void SetImportFilePath(const QString& path) { m_importFilePath = path; }

    // ---- Per-table state, written by the pages and table models ----

    int CheckState(DeviceTableKind kind) const;
    void SetCheckState(DeviceTableKind kind, int state);
    QModelIndex StatusCell(DeviceTableKind kind) const;
    void SetStatusCell(DeviceTableKind kind, const QModelIndex& cell);
    int HttpsCheckState() const { return m_httpsCheckState; }
    void SetHttpsCheckState(int state) { m_httpsCheckState = state; }

    // Observer slot of the LAN search page (table kind 0).
    DeviceSearchObserver* SearchObserver() const { return m_searchObserver.load(); }
    void SetSearchObserver(DeviceSearchObserver* observer) { m_searchObserver.store(observer); }
    // Observer slot of a batch page; null (and ignored when set) for kinds without a slot.
    DeviceBatchObserver* Observer(DeviceTableKind kind) const;
    bool SetObserver(DeviceTableKind kind, DeviceBatchObserver* observer);

    // ---- Operation pipeline ----

    // The status of a password-rule check result code: 79 passes, 250 to 258 name the broken
    // rule, every other code is an API error.
    static int MapApiError(int code);

    // ---- Operation state ----

    int Operation() const { return m_operation.load(); }
    void SetOperation(int operation) { m_operation.store(operation); }
    int Status() const { return m_status.load(); }
    void SetStatus(int status) { m_status.store(status); }
    int Progress() const { return m_progress.load(); }
    void SetProgress(int progress) { m_progress.store(progress); }
    // The most characters the device's password field keeps, as its status 62 names it; set
    // before that status.
    int PasswordFieldLimit() const { return m_passwordFieldLimit.load(); }
    void SetPasswordFieldLimit(int characters) { m_passwordFieldLimit.store(characters); }
    // True while a road connection or login of the device is open or being opened.
    bool IsConnected() const { return m_connected.load(); }
    void SetConnected(bool connected) { m_connected.store(connected); }
    // The number of the operation whose login road was started last: the codes its road
    // posts carry it, so that a code still queued from an earlier operation is told apart.
    unsigned RoadOperation() const { return m_roadOperation.load(); }

    // ---- Lifetime ----

    // Marks work that needs the device alive beyond the current call (a queued task, an open
    // road, an upload). False, and nothing marked, once the device is to be deleted.
    bool BeginWork();
    // Ends one mark. The last end after DeleteWhenIdle deletes the device on its own thread.
    void EndWork();
    int WorkCount() const;
    bool IsDeletePending() const;
    // Deletes the device at once when nothing holds it (on its own thread; elsewhere through the
    // event loop), else as soon as the last work ends. Further calls do nothing.
    void DeleteWhenIdle();

    // ---- Read accessors and formatters of the found-device record ----

    const SearchDevRsp& SearchInfo() const { return m_record; }
    // Applies a handler's change to the found-device record on the device's own thread (the
    // GUI thread, which paints the tables from the record): at once when called there, else
    // queued behind the events already posted, and dropped if the device is gone by then.
    void ChangeRecord(std::function<void(SearchDevRsp&)> change);
    bool IsOnvif() const { return m_onvif; }
    QString GetIP() const;
    QString GetDeviceName() const;
    QString GetDeviceType() const;
    QString GetDeviceVersion() const;
    QString GetGateway() const;
    QString GetNetmask() const;
    QString GetMac() const;
    QString GetManufacture() const;
    // Empty unless the p2p id starts with an ASCII letter or digit.
    QString GetP2pId() const;
    // The second channel count when above 0, else the channel number.
    int GetChannelCount() const;
    bool IsActivated() const;
    QString GetNetworkModeText() const;
    // "year-month-day" without leading zeros; empty for an unset or impossible date.
    QString GetDateText() const;
    // Version match of the upgrade page: text 146 equal, 147 different, empty when either
    // version is missing. Case-sensitive.
    QString GetMatchText() const;
    QString GetStatusText() const;

    // ---- Stored inputs and results ----

    // The stored inputs as the handlers take them.
    const LoginInputs& Login() const { return m_login; }
    const NetworkTarget& NetworkChangeTarget() const { return m_network; }
    OsdInputs OsdSettings() const { return OsdInputs{m_osdPositions, m_osdChannelName}; }
    const ResetInputs& ResetChoice() const { return m_reset; }
    // The new password and the stream settings as the page stored them. The stream fields below
    // also take what a stream query read; a set sends this value, not those fields.
    const PasswordInputs& PasswordChange() const { return m_password; }
    const StreamInputs& StreamChoice() const { return m_stream; }

    QString NewIp() const { return m_network.ip; }
    uint16_t NewMediaPort() const { return m_network.mediaPort; }
    uint16_t NewHttpPort() const { return m_newHttpPort; }
    int NewHttpPortHttpRoad() const { return m_newHttpPortHttpRoad; }
    QString NewGateway() const { return m_network.gateway; }
    QString NewNetmask() const { return m_network.netmask; }
    int NewNetworkMode() const { return m_network.mode; }
    QString NewDns1() const { return m_network.dns1; }
    QString NewDns2() const { return m_network.dns2; }
    QString LoginUser() const { return m_login.user; }
    QString LoginPassword() const { return m_login.password; }
    QString NewPassword() const { return m_password.newPassword; }
    QString ConfirmPassword() const { return m_password.confirmPassword; }

    // The stream settings the device itself answered to a stream query or accepted in a stream
    // set: what the stream table shows and what a set copies from. Values a page stores for an
    // operation are not the device's until it has taken them. `known` is false until the device
    // has told any; a failed query or set leaves them as they were. `answers` counts each time it
    // told them, so that a reader who noted the count sees whether it has told them again since.
    struct HeldStream
    {
        bool known = false;
        int answers = 0;
        int kind = 0;  // 0 main, 1 sub, 2 mobile
        QString resolution;
        QString frameRate;
        QString codec;
        int bitrateMode = 0;
        int bitrate = 0;
        int bitrateLevel = 0;
    };
    HeldStream HeldStreamSettings() const;

    QString StreamCodecText() const { return m_streamCodecText; }
    QString StreamResolutionText() const { return m_streamResolutionText; }
    QString StreamFrameRateText() const { return m_streamFrameRateText; }
    QString StreamBitrateModeText() const { return m_streamBitrateModeText; }
    int StreamBitrateMode() const { return m_streamBitrateMode; }
    int StreamBitrate() const { return m_streamBitrate; }
    int StreamBitrateLevel() const { return m_streamBitrateLevel; }
    int StreamKind() const { return m_streamKind; }
    int StreamCodecIndex() const { return m_streamCodecIndex; }
    int StreamResolutionIndex() const { return m_streamResolutionIndex; }
    QString StreamResolutionTextNet() const { return m_streamResolutionTextNet; }
    int StreamFrameRate() const { return m_streamFrameRate; }

    QDateTime TimeToSet() const { return m_timeToSet.Taken(); }
    // The time a request writes into the device's clock, read when the request is built: the
    // time the page took, moved on by the time elapsed since (ClockStamp).
    QDateTime TimeToWrite() const { return m_timeToSet.Now(); }
    QString OsdChannelName() const { return m_osdChannelName; }
    QString OsdNamePositionText() const { return m_osdNamePositionText; }
    QString OsdDatePositionText() const { return m_osdDatePositionText; }
    std::array<int, 4> OsdPositions() const { return m_osdPositions; }

    QString FirmwarePath() const { return m_firmwarePath; }
    QString DeviceVersionText() const { return m_deviceVersionText; }
    void SetDeviceVersionText(const QString& version) { m_deviceVersionText = version; }
    QString EnteredVersion() const { return m_enteredVersion; }
    QString ImportFilePath() const { return m_importFilePath; }

    bool PasswordEnableIsBool() const { return m_passwordEnableIsBool; }
    bool UserEnableIsBool() const { return m_userEnableIsBool; }
    QString IdentityText1() const { return m_identityText1; }
    QString IdentityText2() const { return m_identityText2; }
    const ParamBlock& GetParamBlock() const { return m_paramBlock; }

    std::array<bool, kMediaResetGroupCount> MediaResetGroups() const { return m_reset.media; }
    std::array<bool, kHttpResetGroupCount> HttpResetGroups() const { return m_reset.http; }
    int ResetKind() const { return m_reset.kind; }
    std::array<bool, kOfferedResetGroupCount> OfferedResetGroups() const
    {
        return m_offeredResetGroups;
    }

    QString TelnetSwitchText() const { return m_telnetSwitchText; }
    QString ExportDiskSwitchText() const { return m_exportDiskSwitchText; }
    const std::string& NewDeviceType() const { return m_newDeviceType; }
    const std::string& NewDeviceName() const { return m_newDeviceName; }

    const std::string& HttpCookie() const { return m_httpCookie; }
    const std::string& HttpToken() const { return m_httpToken; }
    bool IsHttps() const { return m_https; }
    // The port the SDK wrapper's login reached the interface on over HTTPS (a device may send
    // its plain web port's clients elsewhere); 0 after a login over plain HTTP.
    int HttpsPort() const { return m_httpsPort; }
    int DeviceType() const { return m_deviceType; }

    // ---- Road handles ----

    // The handles of the login roads. Each cell carries the number of the operation whose login
    // opened it (the pipeline's operation count). A logout takes out and clears only its own
    // operation's handles, under one lock, so that each is closed exactly once and an earlier
    // operation's outcome never closes the road a newer operation's login has opened meanwhile.
    struct RoadHandles
    {
        kq_onvifs::device_handle* onvif = nullptr;
        KQNetHandle connection = nullptr;
        kq_device_handle sdkDevice = nullptr;
        bool Any() const
        {
            return onvif != nullptr || connection != nullptr || sdkDevice != nullptr;
        }
    };
    // For tests: called by a logout on the logging-out thread as it begins (before it takes its
    // handles) and once it has taken them (before it closes them). Null (the default) calls
    // nothing.
    enum class LogoutStage { Entered, HandlesTaken };
    using LogoutSeam = void (*)(DeviceInfo* device, int tag, LogoutStage stage);
    static void SetLogoutSeam(LogoutSeam seam);

    KQNetHandle ConnectionHandle() const;
    kq_onvifs::device_handle* OnvifHandle() const;
    KQNetHandle UpgradeHandle() const { return m_hUpgrade; }
    // The network SDK's save-password operation of the first password; it outlives the
    // initialisation (the SDK reports later) and is not a login connection.
    KQNetHandle SavePasswordHandle() const { return m_hSavePassword; }
    kq_device_handle SdkDeviceHandle() const;
    httpRequest* UploadThread() const;
    // The operation whose upgrade was started last.
    unsigned UpgradeOperation() const { return m_upgradeOperation.load(); }

    // ---- Records collected from network SDK queries ----

    const std::vector<UserRecord>& UserRecords() const { return m_userRecords; }
    const std::vector<StreamRecord>& StreamRecords() const { return m_streamRecords; }
    const std::vector<OsdRecord>& OsdRecords() const { return m_osdRecords; }
    const ParamHeader& LastParamHeader() const { return m_paramHeader; }

    // Record callbacks handed to the SDK's parameter query with the device as user pointer;
    // they run on the SDK's thread while the querying handler waits, and copy one fixed-size
    // record each. A null record or user is ignored.
    static void KQ_CALL OnStreamRecord(const void* data, void* user);
    static void KQ_CALL OnOsdRecord(const void* data, void* user);
    static void KQ_CALL OnUserRecord(const void* data, void* user);
    static void KQ_CALL OnParamHeader(const void* data, void* user);

    // ---- Login roads (DeviceLoginRoads.cpp) ----

    // Starts the login by the device's road; pool thread. True when the road started (its
    // result will be posted), false when nothing was started and nothing will be posted.
    bool ConnectDevice();
    // The first-login check that replaces the login of the initialisation; pool thread. True
    // when it posted its login result, false when it ended with a status and posted nothing.
    bool CheckFirstLogin();
    // Closes the road connections that the login of operation `operation` (its number in the
    // pipeline's count) opened; handles another operation opened are left to that one. The tag
    // only goes to the debug output.
    void Logout(int tag, unsigned operation);
    // The same for the operation whose road was started last: what a queued handler calls at its
    // end. While a handler runs, no newer login starts a road (DevicePipeline), so this is the
    // handler's own operation.
    void Logout(int tag);

    // Road callbacks, with the device as user value. They run on the SDKs' and the ONVIF
    // library's threads and only store login data and post QConnectEvents.
    static void KQ_CALL OnConnectStatus(int code, void* user);
    static void KQ_CALL OnAlarm(int code, const void* data, int length, void* user);
    static void KQ_CALL OnSdkLoginReply(const char* reply, void* user);
    // Reads the SDK wrapper's login reply: login data and event 101, or 105 or 3.
    void ParseSdkLoginReply(const char* reply);

    // ---- Operation handlers (the device access work replaces these) ----

    // Direct steps, called after a successful login.
    int ModifyNetwork();
    void UpgradeFirmware();
    void FinishUpgrade();
    // The network SDK's upgrade callback, with the device as user value: posts the code as an
    // upgrade event (code 402: the fields of the record whose address is the value).
    static void KQ_CALL OnUpgradeProgress(unsigned int code, intptr_t value, void* user);
    void ExportParams();
    void SetOnvifNetwork();
    // The network SDK's export callback, with the device as user value: the bytes are copied
    // for the export call that awaits them and saved after it has returned, on the device's own
    // thread, where the save dialog may run; bytes that come later are dropped.
    static void KQ_CALL OnExportData(const char* data, int length, void* user);

    // Queued steps: worker pool tasks taking the device.
    static void RestoreDefaultParams(DeviceInfo* device);
    static void ImportParams(DeviceInfo* device);
    static void ChangeUserPassword(DeviceInfo* device);
    static void QueryStream(DeviceInfo* device);
    static void SetStream(DeviceInfo* device);
    static void SetDateTime(DeviceInfo* device);
    static void SetOsd(DeviceInfo* device);
    static void QueryOsd(DeviceInfo* device);
    static void ResetDevice(DeviceInfo* device);
    static void InitializeDevice(DeviceInfo* device);
    static void Reboot(DeviceInfo* device);
    static void ChangeDeviceName(DeviceInfo* device);
    static void QueryDeveloperMode(DeviceInfo* device);
    static void SetDeveloperMode(DeviceInfo* device);

    // ---- Password protection of the HTTP JSON interface (access/DevicePasswordHandlers.cpp) ----

    // The base64 parts of a password block of the pending new password for a device key text
    // (format character removed); the caller puts "0" in front of both. 0, or -1 when the key
    // is not the base64 of a usable 32-byte key (then nothing may be sent).
    int EncryptPassword(const std::string& deviceKeyText, std::string& peerKeyText,
                        std::string& cipherText) const;
    // The base64 authentication digest of the login password; false for a salt that is not 1 to
    // 32 bytes of base64 or an unusable iteration count.
    bool MakeAuthCipher(const std::string& saltText, std::string& cipherText, int iterations) const;
    // The pending new password against the device's rules: 79 passes, 202 request failed,
    // 250 to 258 the broken rule.
    int CheckPasswordRules() const;
    // The same for the new password of `change`, checked for the login user.
    int CheckPasswordRules(const PasswordInputs& change) const;
    // Learns which switches of the account "ADMIN" the device offers: 237, 79 on the network
    // SDK road (no request), 202 request failed.
    int QueryUserRange();
    // Learns which parameter groups the device can reset; false when nothing was learnt.
    bool QueryResetRange();

protected:
    // Login, connection and upgrade results (types 1000 and 1001), on the device's thread.
    void customEvent(QEvent* event) override;

private:
    friend class DevicePipeline;
    friend struct DevicePipelineTestAccess;
    friend struct DeviceHandlerTestAccess;

    // Posts a road event of the current road operation to the device (held while a road start
    // runs); clearConnection clears the connection flag right after posting.
    void PostRoadEvent(int code, bool clearConnection);
    // Posts a login result that the start itself decided, for the current road operation.
    void PostStartResult(int code);
    void HoldRoadEvents();
    void ReleaseRoadEvents();
    // Ends the running save-password operation, if any.
    void StopSavePassword();
    // What a stream handler learnt the device holds; any thread.
    void SetHeldStream(const HeldStream& held);
    // Whose road handles a logout takes: those one operation opened, or those of every other.
    enum class RoadOwners { Operation, OtherOperations };
    // Takes the chosen road handles out of the device, clearing them, under the handles' lock;
    // closes them outside it and clears the connection flag unless another road is open.
    void CloseRoads(int tag, unsigned operation, RoadOwners owners);
    // Closes the roads of taken handles (each only once: they are no longer the device's).
    static void CloseRoadHandles(const RoadHandles& handles);

    SearchDevRsp m_record;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_operation{-1};
    std::atomic<int> m_status{StatusNone};
    std::atomic<int> m_progress{-1};
    std::atomic<int> m_passwordFieldLimit{0};

    // Lifetime: the count of work marks, with the top bit set once deletion is requested.
    std::atomic<uint32_t> m_lifetime{0};
    // Which part of the pipeline owns the running operation (a packed DevicePipeline::PhaseWord).
    std::atomic<uint32_t> m_pipelinePhase{0};
    // Set by the pipeline before it starts a road; read by the road callbacks.
    std::atomic<unsigned> m_roadOperation{0};
    // The operation whose upgrade runs; its upgrade codes carry it.
    std::atomic<unsigned> m_upgradeOperation{0};

    std::array<int, TableKindCount> m_checkStates{};
    std::array<QModelIndex, TableKindCount> m_statusCells;
    // Written on the GUI thread, read by workers; a hook goes through NotifyDeviceFinished.
    std::array<std::atomic<DeviceBatchObserver*>, TableKindCount> m_observers{};
    std::atomic<DeviceSearchObserver*> m_searchObserver{nullptr};
    int m_httpsCheckState = 0;

    NetworkTarget m_network;
    uint16_t m_newHttpPort = 0;     // network SDK road; also the port a login reports
    int m_newHttpPortHttpRoad = 0;  // HTTP JSON road and the ONVIF network change
    LoginInputs m_login;
    PasswordInputs m_password;
    StreamInputs m_stream;

    QString m_streamCodecText;
    QString m_streamResolutionText;
    QString m_streamFrameRateText;
    QString m_streamBitrateModeText;
    int m_streamBitrateMode = 0;
    int m_streamBitrate = 0;
    int m_streamBitrateLevel = 0;
    int m_streamKind = 0;
    int m_streamCodecIndex = 0;
    int m_streamResolutionIndex = 0;
    QString m_streamResolutionTextNet;
    int m_streamFrameRate = 0;

    // Written by the stream handlers on a worker while the GUI thread paints the table.
    mutable std::mutex m_heldStreamLock;
    HeldStream m_heldStream;

    ClockStamp m_timeToSet;
    QString m_osdChannelName;
    QString m_osdNamePositionText;
    QString m_osdDatePositionText;
    std::array<int, 4> m_osdPositions{};

    QString m_firmwarePath;
    QString m_deviceVersionText;
    QString m_enteredVersion;
    QString m_importFilePath;

    bool m_passwordEnableIsBool = false;
    bool m_userEnableIsBool = false;
    QString m_identityText1;
    QString m_identityText2;
    ParamBlock m_paramBlock{};
    bool m_onvif = false;

    ResetInputs m_reset;
    std::array<bool, kOfferedResetGroupCount> m_offeredResetGroups{};

    QString m_telnetSwitchText;
    QString m_exportDiskSwitchText;
    std::string m_newDeviceType;
    std::string m_newDeviceName;

    // Road handles. Pointer-sized; the ONVIF connection has a cell of its own so that every
    // call into the library gets a variable of the type it takes. The login roads' three cells
    // (ONVIF, network SDK connection, SDK wrapper device) and the operations that own them are
    // written only under m_roadHandlesLock.
    mutable std::mutex m_roadHandlesLock;
    KQNetHandle m_hConnection = nullptr;    // network SDK connection
    KQNetHandle m_hSavePassword = nullptr;  // network SDK save-password operation
    // The operation whose initialisation started the save-password operation (GUI thread and
    // the initialisation's worker, one after the other).
    std::atomic<unsigned> m_savePasswordOperation{0};
    kq_onvifs::device_handle* m_hOnvif = nullptr;
    KQNetHandle m_hUpgrade = nullptr;         // network SDK remote-upgrade session
    kq_device_handle m_hSdkDevice = nullptr;  // SDK wrapper device, kept across logins
    // The operation whose login opened each road handle. The SDK wrapper's device, kept across
    // logins, belongs to the last login made with it.
    unsigned m_onvifOperation = 0;
    unsigned m_connectionOperation = 0;
    unsigned m_sdkDeviceOperation = 0;
    // Steps of the current operation that use its road right now (on the device's thread or a
    // worker); a newer operation's login waits until there are none. Under m_roadHandlesLock.
    int m_roadSteps = 0;
    std::condition_variable m_roadStepsEnded;
    // The handler queued after a login (one per operation), until a worker takes it: its
    // operation and operation code. Under m_roadHandlesLock.
    struct QueuedStep
    {
        unsigned operation = 0;
        int code = -1;
        bool waiting = false;
        uint64_t hold = 0;  // the serial of the operation's device hold
    };
    QueuedStep m_queuedStep;
    // The device hold the current operation took when it was queued, noted with the operation's
    // number when it begins: only that operation's own ends give it back. Under
    // m_roadHandlesLock.
    struct OperationHold
    {
        unsigned operation = 0;
        uint64_t serial = 0;
    };
    OperationHold m_operationHold;
    // The bytes the network SDK's export call delivered, kept until the call has returned.
    // Under m_roadHandlesLock.
    struct ExportDelivery
    {
        bool awaited = false;
        QByteArray bytes;
    };
    ExportDelivery m_exportDelivery;
    std::string m_httpCookie;
    std::string m_httpToken;
    // The running upload of an upgrade (device's thread): its thread, the operation that started
    // it, and the hold its upgrade left to it when the upgrade ended before the upload did.
    QThread* m_uploadThread = nullptr;
    unsigned m_uploadOperation = 0;
    uint64_t m_uploadKeepsHold = 0;
    RoadEventGate m_roadEvents;
    bool m_https = false;
    int m_httpsPort = 0;
    int m_deviceType = 0;

    std::vector<UserRecord> m_userRecords;
    std::vector<StreamRecord> m_streamRecords;
    std::vector<OsdRecord> m_osdRecords;
    ParamHeader m_paramHeader{};
};

// Handed to network SDK calls whose notifications the program does not use.
void KQ_CALL NoOpCallback(int command, int result, const void* data, void* user);
static_assert(DeviceInfo::kParamBlockSize == 1032 && DeviceInfo::kUserRecordSize == 272 &&
                  DeviceInfo::kStreamRecordSize == 132 && DeviceInfo::kOsdRecordSize == 1696 &&
                  DeviceInfo::kParamHeaderSize == 48,
              "the device keeps the network SDK's records whole");
