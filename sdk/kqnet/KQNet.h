#pragma once

// KQNet: the device maker's network SDK, as the program calls it. One header serves the program
// and the in-process stand-in that replaces the closed library on this platform.
//
// Conventions:
// - every function and callback uses KQ_CALL;
// - records that hold pointers use the native layout in the documented field order (on a 64-bit
//   build they are larger than the 32-bit originals); pointer-free blocks keep their exact byte
//   sizes, pinned below;
// - records passed in are read or copied during the call; the SDK keeps no pointer into them;
// - records passed to callbacks live only for the duration of the callback;
// - callbacks run on the SDK's own threads, except where a function says otherwise;
// - a stop function returns only when no callback of that handle can run any more, and clears
//   the caller's handle variable.

#include "platform/KqCall.h"
#include "sdk/common/SearchDevRsp.h"

#include <cstddef>
#include <cstdint>

#if defined(KQNET_BUILDING)
#define KQNET_API extern "C" KQ_EXPORT
#else
#define KQNET_API extern "C" KQ_IMPORT
#endif

// Opaque handle of a connection, an upgrade or a save-password operation. The program may keep a
// save-password handle in the variable of a connection handle, so all share one type; any stop
// function accepts any of them, and a handle that is no longer known is ignored.
typedef void* KQNetHandle;

// ---------------------------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------------------------

// Status callback codes of connections and save-password operations.
enum KQNetStatusCode : int {
    KQNET_STATUS_CLOSED = 3,        // the device closed the connection
    KQNET_STATUS_FAILED = 2,        // the device cannot be reached, or the connection was lost
    KQNET_STATUS_CONNECTED = 101,   // logged in and ready; for a save-password operation: done
    KQNET_STATUS_BAD_PARAMS = 103,  // the login data are incomplete
    KQNET_STATUS_REFUSED = 104,     // wrong user or password, or the operation was refused
    KQNET_STATUS_LOCKED = 112,      // too many failed logins; the account is locked for a while
};

// Alarm code whose low 16 bits the program acts on.
enum KQNetAlarmCode : int { KQNET_ALARM_113 = 113 };

// Upgrade callback codes.
enum KQNetUpgradeCode : unsigned int {
    KQNET_UPGRADE_SUCCEEDED = 393,   // the device took the firmware and restarts
    KQNET_UPGRADE_PROGRESS = 394,    // value: percent 0 to 100
    KQNET_UPGRADE_FILE_ERROR = 395,  // the firmware file cannot be read or is empty
    KQNET_UPGRADE_REFUSED = 396,     // the device refused the firmware
    KQNET_UPGRADE_DETAIL = 402,      // value: address of an UpgradeProgressRecord
};

// Parameter type codes the program uses.
enum KQNetParamType : int {
    KQNET_PARAM_SYSTEM = 502,       // block: system information (KQNET_SYSTEM_BLOCK_SIZE)
    KQNET_PARAM_USER = 505,         // records: user accounts (KQNET_USER_RECORD_SIZE)
    KQNET_PARAM_DEFAULTS = 521,     // block: KQNetDefaultsBlock
    KQNET_PARAM_GENERAL = 524,      // block: general settings (KQNET_GENERAL_BLOCK_SIZE)
    KQNET_PARAM_MAIN_STREAM = 570,  // records: per channel (KQNET_STREAM_RECORD_SIZE)
    KQNET_PARAM_SUB_STREAM = 571,   // records: per channel (KQNET_STREAM_RECORD_SIZE)
    KQNET_PARAM_OSD = 573,          // records: per channel (KQNET_OSD_RECORD_SIZE)
};

// KQNetSetParamEx: main type and the two sub types.
enum KQNetParamExType : int {
    KQNET_PARAMEX_MAIN = 216,
    KQNET_PARAMEX_DEVICE_BLOCK = 700,  // the 1032-byte device parameter block
    KQNET_PARAMEX_IDENTITY = 582,      // KQNetIdentityBlock
};

enum KQNetPtzCommand : int { KQNET_PTZ_DEFAULT = 100 };
enum KQNetRemoteCommand : int { KQNET_REMOTE_REBOOT = 303 };
enum KQNetSearchKind : int { KQNET_SEARCH_RANGE = 7 };

// Sizes of the pointer-free blocks that travel as raw bytes. Each begins with its own length as
// a 32-bit int, except the records of KQNetQueryParam and KQNetSetParam.
enum KQNetBlockSize : int {
    KQNET_DEVICE_INFO_SIZE = 1232,
    KQNET_DEVICE_BLOCK_SIZE = 1032,
    KQNET_SYSTEM_BLOCK_SIZE = 700,
    KQNET_GENERAL_BLOCK_SIZE = 292,
    KQNET_PARAM_HEADER_SIZE = 48,
    KQNET_USER_RECORD_SIZE = 272,
    KQNET_STREAM_RECORD_SIZE = 132,
    KQNET_OSD_RECORD_SIZE = 1696,
    KQNET_IMPORT_DATA_MAX = 393216,
};

// Offset of the zero-terminated Latin-1 version text in the system block (type 502).
constexpr std::size_t KQNET_SYSTEM_VERSION_OFFSET = 153;

// ---------------------------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------------------------

// One call per found device (record valid only for the call), then one call with null.
typedef int(KQ_CALL* KQNetSearchCallback)(const SearchDevRsp* record, void* user);
typedef void(KQ_CALL* KQNetStatusCallback)(int code, void* user);
typedef void(KQ_CALL* KQNetAlarmCallback)(int code, const void* data, int length, void* user);
// Header and record callbacks of KQNetQueryParam.
typedef void(KQ_CALL* KQNetParamCallback)(const void* record, void* user);
// Notifications of KQNetRemoteTest: the command, its result (1 accepted), no data.
typedef void(KQ_CALL* KQNetNotifyCallback)(int command, int result, const void* data, void* user);
// Upgrade progress and result. The value is pointer-wide because code 402 passes the address of
// an UpgradeProgressRecord in it.
typedef void(KQ_CALL* KQNetUpgradeCallback)(unsigned int code, intptr_t value, void* user);
typedef void(KQ_CALL* KQNetExportCallback)(const char* data, int length, void* user);

// ---------------------------------------------------------------------------------------------
// Records that hold pointers (native layout, documented field order)
// ---------------------------------------------------------------------------------------------

// KQNetSearchDev: same layout as the ONVIF library's search request.
struct KQNetSearchRecord
{
    KQNetSearchCallback pfnCallback;
    void* pUser;
    int32_t nKind;
};

// KQNetSearchDevPoint2Point: callback, user, then the pointer-free range block.
struct KQNetRangeSearchRecord
{
    KQNetSearchCallback pfnCallback;
    void* pUser;
    uint8_t byKind;  // KQNET_SEARCH_RANGE
    uint8_t byReserved1[3];
    char szStartIp[16];  // Latin-1, zero-terminated
    uint8_t byReserved2[48];
    char szStopIp[16];
    uint8_t byReserved3[304];
};

// KQNetConnectionStartEx.
struct KQNetConnectRecord
{
    const char* pszAddress;  // UTF-8
    int32_t nPort;
    const char* pszUser;      // UTF-8
    const char* pszPassword;  // UTF-8
    int32_t nReserved1;
    int32_t nReserved2;
    void* pUser;  // passed back to both callbacks
    int32_t nReserved3;
    KQNetAlarmCallback pfnAlarm;  // may be null
    void* pReserved4;
    KQNetStatusCallback pfnStatus;
    uint8_t byReserved5[10];
    uint8_t byKind;  // connection kind 0 to 8, by the OEM edition
    uint8_t byReserved6;
};

// KQNetQueryParam: the records arrive through the callbacks before the call returns.
struct KQNetQueryRecord
{
    int32_t nType;
    const void* pChannels;  // KQNetChannelSelection or null
    int32_t nHeaderLength;  // 0 when there is no header
    KQNetParamCallback pfnHeader;
    int32_t nRecordLength;
    KQNetParamCallback pfnRecord;
    void* pUser;
    int32_t nReserved;
};

// KQNetQueryParamEx: the block is copied into the caller's buffer, whose first 32-bit word holds
// the buffer length before the call.
struct KQNetQueryExRecord
{
    int32_t nType;
    int32_t nReserved1;
    void* pBuffer;
    int32_t nBufferLength;
    int32_t nReserved2[4];
};

// KQNetSetParam: either one block (its first 32-bit word is its length) or a list of records.
struct KQNetSetRecord
{
    int32_t nType;
    const void* pBlock;
    const void* pRecords;
    int32_t nRecordCount;
    int32_t nReserved;
};

// KQNetSetParamEx.
struct KQNetSetExRecord
{
    int32_t nMainType;  // KQNET_PARAMEX_MAIN
    int32_t nSubType;   // KQNET_PARAMEX_DEVICE_BLOCK or KQNET_PARAMEX_IDENTITY
    const void* pBlock;
    int32_t nBlockLength;
    int32_t nReserved1;
    int32_t nReserved2;
    int32_t nCount;  // 1
};

// KQNetRemoteTest.
struct KQNetRemoteCommandRecord
{
    int32_t nCommand;  // KQNET_REMOTE_REBOOT
    int32_t nReserved1;
    int32_t nReserved2;
    void* pUser;
    KQNetNotifyCallback pfnNotify;  // may be null
    int32_t nReserved3;
};

// KQNetStartRemoteUpgrade. The path is read during the call.
struct RemoteUpgradeRecord
{
    const char* pszPath;  // UTF-8, zero-terminated
    KQNetUpgradeCallback pfnProgress;
    void* pUser;
    int32_t nMode;  // 3 or 7
    int32_t nReserved;
};

// KQNetExportBackupNew.
struct KQNetExportRecord
{
    void* pUser;
    KQNetExportCallback pfnData;
};

// KQNetStartSavePasword.
struct KQNetSavePasswordRecord
{
    const char* pszAddress;
    int32_t nPort;
    int32_t nReserved1;
    int32_t nReserved2;
    void* pUser;
    KQNetStatusCallback pfnStatus;
    const void* pPasswordBlock;  // KQNetPasswordBlock
    int32_t nBlockLength;        // sizeof(KQNetPasswordBlock)
    int32_t nReserved3;
};

// ---------------------------------------------------------------------------------------------
// Pointer-free blocks (exact byte sizes)
// ---------------------------------------------------------------------------------------------

#pragma pack(push, 4)

// KQNetGetDevInfo. Fields are named where the program reads them; the rest is the device's.
struct KQNetDeviceInfo
{
    uint64_t ullDeviceType;     //    0 bits 40..43: network kind
    uint8_t byReserved0[220];   //    8
    uint8_t byUserFlags;        //  228 bit 3: 32-byte password fields in user records
    uint8_t byReserved1[5];     //  229
    char chResetKind;           //  234 '2' or '4': reduced reset groups
    uint8_t byReserved2[181];   //  235
    uint32_t dwAbility;         //  416 bit 3: intelligent analysis
    uint8_t byReserved3[132];   //  420
    uint32_t dwFeatureMask[8];  //  552 feature bit n = bit (n % 32) of word (n / 32)
    uint8_t byReserved4[648];   //  584
};

// The channel selection of KQNetQueryParam: every channel.
struct KQNetChannelSelection
{
    int32_t nLength;         // 36
    uint32_t dwChannels[8];  // every bit set
};

// Identity block of KQNetSetParamEx (sub type 582).
struct KQNetIdentityBlock
{
    int32_t nLength;        //  0 32
    uint32_t dwKeyId;       //  4
    char szBoardId[16];     //  8 no terminator when it fills the field
    uint8_t byMarker;       // 24 0xFF
    uint8_t byReserved[7];  // 25
};

// KQNetPTZControl record (all zero for the default command).
struct KQNetPtzRecord
{
    int32_t nParams[11];
};

// The detail record of upgrade code 402.
struct UpgradeProgressRecord
{
    int32_t nReserved;      // 0
    int32_t nValue;         // 4
    int8_t chCode;          // 8
    int8_t chProgress;      // 9
    uint8_t byReserved[2];  // 10
};

// KQNetRemoteParamImportNew.
struct KQNetImportRecord
{
    int32_t nLength;                        //  0 sizeof(KQNetImportRecord)
    int32_t nDataLength;                    //  4 bytes used in byData
    char szName[32];                        //  8 Latin-1, not terminated when it fills the field
    uint8_t byData[KQNET_IMPORT_DATA_MAX];  // 40
};

// The password block of KQNetStartSavePasword.
struct KQNetPasswordBlock
{
    int32_t nLength;          //   0 516
    char szPassword[256];     //   4 UTF-8, zero-padded
    uint8_t byReserved[256];  // 260
};

// KQNetSetNewDevInfoEx: a network change without a login, addressed by current address and MAC.
// Addresses are the four bytes of the dotted quad in written order.
struct KQNetNetworkRecord
{
    char szVersion[16];        //   0 "12"
    char szUser[64];           //  16 Latin-1
    char szPassword[64];       //  80 Latin-1
    uint8_t byCurrentIp[4];    // 144
    uint8_t byNewIp[4];        // 148
    uint8_t byNetmask[4];      // 152
    uint8_t byGateway[4];      // 156
    uint8_t byDns1[4];         // 160
    uint8_t byDns2[4];         // 164
    char szMac[36];            // 168
    uint8_t byReserved1[4];    // 204
    uint64_t ullDeviceType;    // 208
    uint32_t dwMediaPort;      // 216
    uint32_t dwWebPort;        // 220
    uint8_t byNetworkMode;     // 224
    uint8_t byApply;           // 225 1
    uint8_t byReserved2[518];  // 226
};

// Parameter type 521: groups to restore to their defaults.
struct KQNetDefaultsBlock
{
    int32_t nLength;         //  0 24
    uint8_t byDisplay;       //  4
    uint8_t byRecord;        //  5
    uint8_t byNetwork;       //  6 0 none, 1 whole group, 2 all but the address settings
    uint8_t byAlarm;         //  7
    uint8_t byDevice;        //  8
    uint8_t bySystem;        //  9
    uint8_t byAdvanced;      // 10
    uint8_t byIntelligent;   // 11
    uint8_t byPairing;       // 12
    uint8_t byReserved[11];  // 13
};

#pragma pack(pop)

static_assert(sizeof(KQNetDeviceInfo) == KQNET_DEVICE_INFO_SIZE);
static_assert(offsetof(KQNetDeviceInfo, byUserFlags) == 228);
static_assert(offsetof(KQNetDeviceInfo, chResetKind) == 234);
static_assert(offsetof(KQNetDeviceInfo, dwAbility) == 416);
static_assert(offsetof(KQNetDeviceInfo, dwFeatureMask) == 552);
static_assert(sizeof(KQNetChannelSelection) == 36);
static_assert(sizeof(KQNetIdentityBlock) == 32);
static_assert(offsetof(KQNetIdentityBlock, byMarker) == 24);
static_assert(sizeof(KQNetPtzRecord) == 44);
static_assert(sizeof(UpgradeProgressRecord) == 12);
static_assert(offsetof(UpgradeProgressRecord, chCode) == 8);
static_assert(offsetof(UpgradeProgressRecord, chProgress) == 9);
static_assert(sizeof(KQNetImportRecord) == 393256);
static_assert(offsetof(KQNetImportRecord, byData) == 40);
static_assert(sizeof(KQNetPasswordBlock) == 516);
static_assert(sizeof(KQNetNetworkRecord) == 744);
static_assert(offsetof(KQNetNetworkRecord, byCurrentIp) == 144);
static_assert(offsetof(KQNetNetworkRecord, szMac) == 168);
static_assert(offsetof(KQNetNetworkRecord, ullDeviceType) == 208);
static_assert(offsetof(KQNetNetworkRecord, dwMediaPort) == 216);
static_assert(offsetof(KQNetNetworkRecord, byNetworkMode) == 224);
static_assert(offsetof(KQNetNetworkRecord, byApply) == 225);
static_assert(sizeof(KQNetDefaultsBlock) == 24);
static_assert(offsetof(KQNetDefaultsBlock, byPairing) == 12);
static_assert(offsetof(KQNetRangeSearchRecord, byReserved3) + 304 -
                      offsetof(KQNetRangeSearchRecord, byKind) ==
                  388,
              "the range block after the two pointers keeps its 388 bytes");
static_assert(offsetof(KQNetRangeSearchRecord, szStopIp) -
                  offsetof(KQNetRangeSearchRecord, byKind) ==
              68);

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// The 64-bit layouts of the records that hold pointers.
static_assert(sizeof(KQNetSearchRecord) == 24);
static_assert(sizeof(KQNetConnectRecord) == 96 && offsetof(KQNetConnectRecord, pfnAlarm) == 56 &&
              offsetof(KQNetConnectRecord, pfnStatus) == 72 &&
              offsetof(KQNetConnectRecord, byKind) == 90);
static_assert(sizeof(KQNetQueryRecord) == 64 && offsetof(KQNetQueryRecord, pUser) == 48);
static_assert(sizeof(KQNetQueryExRecord) == 40 &&
              offsetof(KQNetQueryExRecord, nBufferLength) == 16);
static_assert(sizeof(KQNetSetRecord) == 32 && offsetof(KQNetSetRecord, nRecordCount) == 24);
static_assert(sizeof(KQNetSetExRecord) == 32 && offsetof(KQNetSetExRecord, nCount) == 28);
static_assert(sizeof(KQNetRemoteCommandRecord) == 40 &&
              offsetof(KQNetRemoteCommandRecord, pfnNotify) == 24);
static_assert(sizeof(RemoteUpgradeRecord) == 32 && offsetof(RemoteUpgradeRecord, nMode) == 24);
static_assert(sizeof(KQNetExportRecord) == 16);
static_assert(sizeof(KQNetSavePasswordRecord) == 56 &&
              offsetof(KQNetSavePasswordRecord, pPasswordBlock) == 40);
#endif

// ---------------------------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------------------------

// Life cycle. Results carry no meaning for the program.
KQNET_API int KQ_CALL KQNetInit();
KQNET_API int KQ_CALL KQNetSetEncription(int enable);
// Stops every search, connection, upgrade and save-password operation and waits for their
// callbacks to end.
KQNET_API int KQ_CALL KQNetRelease();

// Searches. Both return at once and copy the request; the callback reports each found device on
// an SDK thread and ends with null. Non-zero when the search was started.
KQNET_API int KQ_CALL KQNetSearchDev(const KQNetSearchRecord* request);
KQNET_API int KQ_CALL KQNetSearchDevPoint2Point(const KQNetRangeSearchRecord* request);

// Connection: returns a handle (null when the record is unusable: no record, or an address that
// is not a dotted-decimal IPv4 address); the outcome arrives later through the status callback
// (KQNET_STATUS_CONNECTED, or a failure code).
KQNET_API KQNetHandle KQ_CALL KQNetConnectionStartEx(const KQNetConnectRecord* record);
KQNET_API int KQ_CALL KQNetConnectionStop(KQNetHandle* handle);

// Fills a KQNetDeviceInfo; length must be at least KQNET_DEVICE_INFO_SIZE. Non-zero when filled.
KQNET_API int KQ_CALL KQNetGetDevInfo(KQNetHandle connection, void* buffer, int length);

// Parameters. Non-zero on success.
KQNET_API int KQ_CALL KQNetQueryParam(KQNetHandle connection, const KQNetQueryRecord* request);
KQNET_API int KQ_CALL KQNetQueryParamEx(KQNetHandle connection, const KQNetQueryExRecord* request);
// 1 on success, 0 on failure.
KQNET_API int KQ_CALL KQNetSetParam(KQNetHandle connection, const KQNetSetRecord* request);
KQNET_API int KQ_CALL KQNetSetParamEx(KQNetHandle connection, const KQNetSetExRecord* request);

KQNET_API int KQ_CALL KQNetPTZControl(KQNetHandle connection, int command,
                                      const KQNetPtzRecord* record);
// Non-zero when the device accepted the command; the notification callback follows on an SDK
// thread of the connection.
KQNET_API int KQ_CALL KQNetRemoteTest(KQNetHandle connection,
                                      const KQNetRemoteCommandRecord* record);

// Firmware upgrade over a connection: returns the upgrade handle (null when the connection or
// the record is unusable); progress and the final code arrive through the record's callback.
KQNET_API KQNetHandle KQ_CALL KQNetStartRemoteUpgrade(KQNetHandle connection,
                                                      const RemoteUpgradeRecord* record);
KQNET_API int KQ_CALL KQNetStopRemoteUpgrade(KQNetHandle* upgrade);

// Parameter export: the exported bytes are handed to the record's callback during the call, on
// the calling thread (the receiver shows a save dialog). Non-zero when data were delivered.
KQNET_API int KQ_CALL KQNetExportBackupNew(KQNetHandle connection, const KQNetExportRecord* record);
// Parameter import: exactly 1 on success.
KQNET_API int KQ_CALL KQNetRemoteParamImportNew(KQNetHandle connection,
                                                const KQNetImportRecord* record);

// First password of a device waiting for it, without a login: returns a handle (null when the
// record is unusable); the outcome arrives through the record's status callback
// (KQNET_STATUS_CONNECTED done, KQNET_STATUS_REFUSED, KQNET_STATUS_FAILED unreachable).
KQNET_API KQNetHandle KQ_CALL KQNetStartSavePasword(const KQNetSavePasswordRecord* record);
KQNET_API int KQ_CALL KQNetStopSavePasword(KQNetHandle* handle);

// Network change without a login. Non-zero when the device accepted it.
KQNET_API int KQ_CALL KQNetSetNewDevInfoEx(const KQNetNetworkRecord* record);
