#pragma once

// Testing interface of the simulated KQNet SDK: the table of simulated devices, scripted results,
// delays and failures, and a record of every call with copies of the records passed.
//
// The table is also loaded from the JSON file that the environment variable KQNET_SIM_DEVICES
// names (read on first use and again after Reset); with the variable unset the table starts
// empty. When KQNET_SIM_CALL_LOG names a file, every call is appended to it as one JSON line
// (function, sequence, scalar arguments, texts and result; passwords are left out), for tests
// that run the program as a process of its own.
//
// Device file format (members may be left out):
//   {"devices": [{"ip": "10.1.1.20", "mac addr": "00:11:22:33:44:55", "user": "admin",
//                 "password": "...", "media port": 9000, "web port": 80, "lan": true,
//                 "search reports": 1, "report after end": false,
//                 "netmask": "...", "gateway": "...", "dns1": "...", "dns2": "...",
//                 "host name": "...", "device name": "...", "device type": "...",
//                 "device type ull": 0, "device version": "...", "device id": 0,
//                 "channel number": 1, "manufacture": "...", "rtsp port": 554,
//                 "network mode": "static" (or its number), "is first login": 0,
//                 "p2p id": "...", "feature bits": [40], "long password fields": false,
//                 "reset kind": "2", "connect code": 0, "save password code": 0,
//                 "export": "text", "results": {"KQNetSetParam": 0}}]}
// A top-level array of device objects is accepted as well.

#include "sdk/kqnet/KQNet.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(KQNET_BUILDING)
#define KQNET_TESTING_API KQ_EXPORT
#else
#define KQNET_TESTING_API
#endif

namespace kqnet_testing {

using Bytes = std::vector<uint8_t>;

// One step of a simulated firmware upgrade. For code KQNET_UPGRADE_DETAIL the callback's value
// is the address of `detail`.
struct UpgradeStep
{
    unsigned int code = KQNET_UPGRADE_PROGRESS;
    int value = 0;
    UpgradeProgressRecord detail{};
};

struct SimDevice
{
    // What the searches report. The address (szIp), MAC, media port and first-login byte also
    // decide how the device answers.
    SearchDevRsp search{};
    std::string user = "admin";
    std::string password;
    bool lanVisible = true;       // reported by KQNetSearchDev (range searches see every device)
    int searchReports = 1;        // how many times one search reports the device (0: never)
    bool reportAfterEnd = false;  // reported once more after the search's end marker

    KQNetDeviceInfo info{};  // what KQNetGetDevInfo returns

    // Parameter data. Blocks by parameter type (KQNetQueryParamEx, KQNetSetParam with a block),
    // records and headers by parameter type (KQNetQueryParam, KQNetSetParam with records), and
    // the blocks of KQNetSetParamEx by sub type. A type the device has no data for answers with
    // default data where the program knows the type, else fails.
    std::map<int, Bytes> blocks;
    std::map<int, std::vector<Bytes>> records;
    std::map<int, Bytes> headers;
    std::map<int, Bytes> exBlocks;

    Bytes exportData;          // empty: a default text naming the device
    std::string importedName;  // what the last import brought
    Bytes importedData;
    std::string upgradedPath;  // firmware of the last successful upgrade
    int rebootCount = 0;
    int ptzCount = 0;

    // Scripted outcomes. 0 keeps the simulated behaviour (credentials decide).
    int connectCode = 0;                    // status code a connection reports
    int savePasswordCode = 0;               // status code a save-password operation reports
    std::vector<UpgradeStep> upgradeSteps;  // empty: progress 0, 50, 100, then 393
    std::map<std::string, int> results;     // forced return values by function name
};

// A device with the usual defaults: the address, a MAC made from it, media port 9000, web port
// 80, one channel, netmask 255.255.255.0, gateway x.y.z.1, user "admin" and the given password.
KQNET_TESTING_API SimDevice MakeDevice(const std::string& ip, const std::string& password);

// Parses a device file (format above) from a byte buffer. False with a reason on bad input.
KQNET_TESTING_API bool ParseDevices(const char* data, std::size_t size,
                                    std::vector<SimDevice>& devices, std::string& error);

// Stops every session and search (as KQNetRelease), empties the table, the scripts and the call
// record, and restores the default delays. The device file is read again on next use.
KQNET_TESTING_API void Reset();

// Adds a device or replaces the one with the same address.
KQNET_TESTING_API void AddDevice(const SimDevice& device);
KQNET_TESTING_API bool RemoveDevice(const std::string& ip);
// A copy of the device as it is now (after network changes, sets, imports, upgrades...).
KQNET_TESTING_API std::optional<SimDevice> FindDevice(const std::string& ip);
KQNET_TESTING_API std::vector<SimDevice> Devices();
// Adds the devices of a device file. False with a reason on bad input (nothing added).
KQNET_TESTING_API bool LoadDevices(const std::string& json, std::string& error);

// Forces the return value of a function for every device (for calls that return a handle: 0
// makes them return null). A device's own `results` take precedence.
KQNET_TESTING_API void SetResult(const std::string& function, int result);
KQNET_TESTING_API void ClearResults();

// Delays: for a function that answers through callbacks (connection, search, upgrade steps,
// save-password) the delay before each callback; for any other function the time the call takes.
KQNET_TESTING_API void SetDelay(const std::string& function, std::chrono::milliseconds delay);
// How long an address that is in no device's table takes to fail (default 200 ms).
KQNET_TESTING_API void SetUnknownAddressDelay(std::chrono::milliseconds delay);

// Holds back the status callbacks of the connections that KQNetConnectionStartEx starts from now
// on: the start returns its handle at once and the callback waits until ReleaseConnectCallbacks,
// which delivers every held callback on its connection's thread (after the connection's delay)
// and ends the hold. A connection stopped meanwhile never calls back. Returns how many were
// released; Reset ends the hold and drops what it held.
KQNET_TESTING_API void HoldConnectCallbacks();
KQNET_TESTING_API int ReleaseConnectCallbacks();

// Makes KQNetExportBackupNew hand its data over on the connection's own thread, as a real SDK
// may, instead of on the calling thread; the call returns once the callback has returned. Reset
// turns it off.
KQNET_TESTING_API void SetExportCallbackOnOwnThread(bool ownThread);

// Makes KQNetExportBackupNew hand its data over as usual and then return `result` instead of 1,
// as an SDK whose export broke off after the data came. Reset turns it off.
KQNET_TESTING_API void SetExportResultAfterData(int result);

// Makes KQNetExportBackupNew return 1 at once without handing its data over, as an SDK whose
// data come after its call has returned; ReleaseExportCallbacks hands each kept export over on
// its connection's own thread, waits until the callback has returned, and returns how many were
// handed over (a connection stopped meanwhile never calls back) and ends the hold. Reset ends
// the hold and drops what it kept.
KQNET_TESTING_API void HoldExportCallbacks();
KQNET_TESTING_API int ReleaseExportCallbacks();

// Delivers a status code or an alarm to every open connection of the device, on the
// connections' own threads. Returns the number of connections reached.
KQNET_TESTING_API int ReportStatus(const std::string& ip, int code);
KQNET_TESTING_API int RaiseAlarm(const std::string& ip, int code);

// Handles that are open now (connections, upgrades, save-password operations, searches that
// have not delivered their end yet).
KQNET_TESTING_API int OpenHandleCount();

// One call into the SDK.
struct CallRecord
{
    uint64_t sequence = 0;  // order of entry over all calls
    std::string function;
    std::thread::id thread;
    Bytes record;  // copy of the record passed (native layout), empty when none
    // Copies of what the record points to: "address", "user", "password", "path", "block",
    // "records", "channels", "passwordBlock", "buffer" (QueryParamEx: the buffer as filled).
    std::map<std::string, Bytes> data;
    std::vector<intptr_t> args;  // scalar arguments in order (handles as numbers)
    intptr_t result = 0;
    bool finished = false;  // false while the call runs

    KQNET_TESTING_API std::string Text(const std::string& key) const;
    template <class T>
    bool As(T& out) const
    {
        if (record.size() != sizeof(T)) {
            return false;
        }
        std::memcpy(&out, record.data(), sizeof(T));
        return true;
    }
};

KQNET_TESTING_API std::vector<CallRecord> Calls();
KQNET_TESTING_API std::vector<CallRecord> CallsTo(const std::string& function);
KQNET_TESTING_API void ClearCalls();
// Waits until at least `count` calls to the function have finished.
KQNET_TESTING_API bool WaitForCalls(const std::string& function, std::size_t count,
                                    std::chrono::milliseconds timeout);
// Called on the calling thread as each call enters (its result is not known yet), for tests that
// merge this record with others in one order. Pass nullptr to remove it.
KQNET_TESTING_API void SetCallObserver(std::function<void(const CallRecord&)> observer);

}  // namespace kqnet_testing
