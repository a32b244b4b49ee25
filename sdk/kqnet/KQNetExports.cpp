// The exported functions of the simulated KQNet SDK. Nothing here touches the network: devices
// live in the simulator's table, and every answer comes from there.

#include "sdk/kqnet/CallLog.h"
#include "sdk/kqnet/KQNet.h"
#include "sdk/kqnet/SimDeviceData.h"
#include "sdk/kqnet/SimState.h"

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <strings.h>

using namespace kqnet_sim;
using std::chrono::milliseconds;

namespace {

// How long the simulated devices take, unless a test sets its own delay.
constexpr milliseconds kConnectDelay{10};
constexpr milliseconds kSearchDelay{50};
// Each upgrade step is posted at this interval times its position, so the four default steps
// arrive at about 20, 40, 60 and 80 ms unless a test sets its own interval.
constexpr milliseconds kUpgradeStepDelay{20};
constexpr milliseconds kSavePasswordDelay{10};

// Upper bounds for lengths taken from records, so a broken record cannot make the simulator
// read or allocate without limit.
constexpr int32_t kMaxBlockLength = 1 << 20;
// Record lengths and the header and buffer lengths are checked against kMaxBlockLength (1 << 20,
// so 1048576 bytes), and record counts against this. A record copy is therefore at most the type's
// record length times 1024.
constexpr int32_t kMaxRecordCount = 1024;

// Every export reaches the one simulator state through this accessor. The code here takes
// State().mutex itself before it reads or changes the state's devices, sessions and flags.
SimState& State()
{
    return SimState::Instance();
}

// A connection reaches its device by a dotted-decimal IPv4 address; any other text (a number
// out of range, a port or a path after the address) is no address the SDK can connect to.
bool IsDottedAddress(const std::string& text)
{
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// The opaque handle's pointer value as a number, so it fits in the call record's integer args.
intptr_t HandleNumber(KQNetHandle handle)
{
    return reinterpret_cast<intptr_t>(handle);
}

std::string IpOf(const SimDevice& device)
{
    // Takes RecordTextLength characters of the fixed-size szIp field instead of relying on a
    // terminator inside the record.
    return std::string(device.search.szIp, RecordTextLength(device.search.szIp));
}

// The device behind a logged-in connection, or null. With the state lock held.
SimDevice* ConnectedDevice(KQNetHandle connection, std::shared_ptr<Session>* session = nullptr)
{
    // Three checks must all pass: the handle names a session, that session is a connection rather
    // than a search, upgrade or password save, and its login succeeded. A refused connection still
    // has a handle, but parameter calls on it reach the device-null branch.
    std::shared_ptr<Session> found = State().Find(connection);
    if (!found || found->kind != Session::Kind::Connection || !found->authorised) {
        return nullptr;
    }
    // Optional out parameter, filled only on success. Callers that post work to the connection's
    // worker thread pass it.
    if (session != nullptr) {
        *session = found;
    }
    return State().Device(found->ip);
}

Bytes Resized(const Bytes& bytes, std::size_t size)
{
    // The result always has exactly the requested size, zero-filled past the stored bytes. A
    // 10-byte block asked for at 16 gains 6 zero bytes, and a 20-byte block asked for at 16 loses
    // its last 4.
    Bytes out(size, 0);
    std::memcpy(out.data(), bytes.data(), std::min(size, bytes.size()));
    return out;
}

int32_t LeadingLength(const void* block)
{
    int32_t length = 0;
    // memcpy instead of a pointer cast, so an unaligned caller block can be read. The first four
    // bytes are taken in host byte order, and the caller must provide at least four readable
    // bytes.
    std::memcpy(&length, block, sizeof length);
    return length;
}

template <class Filter>
void DeliverSearch(const std::weak_ptr<Session>& weak, KQNetSearchCallback callback, void* user,
                   Filter filter)
{
    // Reports are gathered under the mutex and handed out after it is released. A callback that
    // calls another export taking the same non-recursive mutex therefore does not deadlock.
    std::vector<SearchDevRsp> found;
    std::vector<SearchDevRsp> late;  // scripted to come after the end marker
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().EnsureTableLoaded();
        for (const auto& [ip, device] : State().devices) {
            if (filter(device)) {
                // A device is reported searchReports times. With 2 the caller sees a duplicate;
                // with 0 it is skipped before the end marker but can still come late.
                for (int i = 0; i < device.searchReports; ++i) {
                    found.push_back(device.search);
                }
                if (device.reportAfterEnd) {
                    late.push_back(device.search);
                }
            }
        }
    }
    // Each callback gets a pointer to a local copy, so the caller must copy anything it keeps.
    for (const SearchDevRsp& record : found) {
        SearchDevRsp copy = record;  // valid only for the call
        callback(&copy, user);
    }
    // A null record is the end marker. It is sent exactly once, even when nothing matched.
    callback(nullptr, user);
    for (const SearchDevRsp& record : late) {
        SearchDevRsp copy = record;
        callback(&copy, user);
    }
    // The weak reference means the posted job does not keep the session alive. The finished flag
    // is set only if the session still exists when delivery ends.
    if (auto session = weak.lock()) {
        session->finished = true;
    }
}

int StartSearch(const char* function, KQNetSearchCallback callback, void* user,
                std::function<bool(const SimDevice&)> filter)
{
    // Runs before the mutex is taken below.
    State().StopFinishedSearches();
    std::shared_ptr<Session> session;
    milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // A forced result is returned as is: no session is created and the callback is never
        // called.
        if (auto forced = State().ForcedResult(function, nullptr)) {
            return *forced;
        }
        session = State().NewSession(Session::Kind::Search, std::string());
        delay = State().Delay(function, kSearchDelay);
    }
    std::weak_ptr<Session> weak = session;
    // The job captures the weak pointer, not the session it is queued on, and moves the filter in.
    // Results arrive on the session's worker after the delay, while the export has already
    // returned 1.
    session->worker.Post(delay, [weak, callback, user, filter = std::move(filter)] {
        DeliverSearch(weak, callback, user, filter);
    });
    return 1;
}

// Applies a rename or identity block to what the device reports.
void ApplyDeviceBlock(SimDevice& device, const Bytes& block)
{
    // The block must reach offset 168 plus the 32-byte name field, 200 bytes in all. The mask sits
    // in bytes 4 to 7; a mask of 0x30 sets both name and type, 0x20 only the name.
    if (block.size() < 200) {
        return;
    }
    const uint32_t mask = static_cast<uint32_t>(LeadingLength(block.data() + 4));
    // strnlen caps each text at its 32-byte field when no terminator is found inside it.
    auto text = [&](std::size_t offset) {
        const char* begin = reinterpret_cast<const char*>(block.data() + offset);
        return std::string(begin, strnlen(begin, 32));
    };
    if (mask & 0x20) {
        const std::string name = text(168);
        SetRecordText(device.search.szDeviceName, name.data(), name.size());
    }
    if (mask & 0x10) {
        const std::string type = text(136);
        SetRecordText(device.search.szDeviceType, type.data(), type.size());
    }
}

bool FileReadable(const std::string& path)
{
    // Opening at the end makes tellg the file size. A missing or zero-byte file both count as
    // unreadable, which turns an upgrade into a single file-error step.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file && file.tellg() > 0;
}

// The stop exports of connections, upgrades and password saves: end the session, clear the
// caller's handle; 1 when a running session was stopped.
int StopSessionCall(const char* function, KQNetHandle* handle)
{
    // The handle number is recorded before any check, with 0 when the handle pointer itself is
    // null.
    CallScope call(function);
    call.Record().args = {handle ? HandleNumber(*handle) : 0};
    call.Enter();
    if (handle == nullptr || *handle == nullptr) {
        return call.Finish(0);
    }
    // The caller's handle is cleared whether or not Stop found a running session. Only the result,
    // 1 or 0, tells the two apart.
    const bool stopped = State().Stop(*handle);
    *handle = nullptr;
    return call.Finish(stopped ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

KQNET_API int KQ_CALL KQNetInit()
{
    CallScope call("KQNetInit");
    call.Enter();
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Init loads the device table and always returns 1. Searches also load it on demand if
        // Init was not called.
        State().EnsureTableLoaded();
    }
    return call.Finish(1);
}

KQNET_API int KQ_CALL KQNetSetEncription(int enable)
{
    CallScope call("KQNetSetEncription");
    call.Record().args = {enable};
    call.Enter();
    std::lock_guard<std::mutex> lock(State().mutex);
    // Only stores the flag; nothing in these exports reads it back.
    State().encryption = enable;
    return call.Finish(1);
}

KQNET_API int KQ_CALL KQNetRelease()
{
    CallScope call("KQNetRelease");
    call.Enter();
    // Ends every session and always returns 1, without taking the mutex here.
    State().StopAll();
    return call.Finish(1);
}

// ---------------------------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------------------------

KQNET_API int KQ_CALL KQNetSearchDev(const KQNetSearchRecord* request)
{
    CallScope call("KQNetSearchDev");
    call.Record().record = CopyRecord(request);
    call.Enter();
    // A missing request or callback returns 0 before any session exists, so no end marker is ever
    // sent.
    if (request == nullptr || request->pfnCallback == nullptr) {
        return call.Finish(0);
    }
    // The broadcast search finds only devices marked lanVisible.
    return call.Finish(StartSearch("KQNetSearchDev", request->pfnCallback, request->pUser,
                                   [](const SimDevice& device) { return device.lanVisible; }));
}

KQNET_API int KQ_CALL KQNetSearchDevPoint2Point(const KQNetRangeSearchRecord* request)
{
    CallScope call("KQNetSearchDevPoint2Point");
    call.Record().record = CopyRecord(request);
    if (request != nullptr) {
        // Both range ends are recorded, capped at 16 bytes, before any check.
        call.AddData("start", CopyBytes(request->szStartIp, strnlen(request->szStartIp, 16)));
        call.AddData("stop", CopyBytes(request->szStopIp, strnlen(request->szStopIp, 16)));
    }
    call.Enter();
    if (request == nullptr || request->pfnCallback == nullptr) {
        return call.Finish(0);
    }
    const auto first = ParseIpv4(std::string(request->szStartIp, strnlen(request->szStartIp, 16)));
    const auto last = ParseIpv4(std::string(request->szStopIp, strnlen(request->szStopIp, 16)));
    // A range that does not parse finds nothing, but still ends with the end marker.
    const uint32_t low = first && last ? *first : 1;
    const uint32_t high = first && last ? *last : 0;
    return call.Finish(StartSearch("KQNetSearchDevPoint2Point", request->pfnCallback,
                                   request->pUser, [low, high](const SimDevice& device) {
                                       // Devices whose own address does not parse are skipped.
                                       // lanVisible is not checked, so a range search also finds
                                       // devices hidden from KQNetSearchDev.
                                       const auto ip = ParseIpv4(IpOf(device));
                                       return ip && *ip >= low && *ip <= high;
                                   }));
}

// ---------------------------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------------------------

KQNET_API KQNetHandle KQ_CALL KQNetConnectionStartEx(const KQNetConnectRecord* record)
{
    CallScope call("KQNetConnectionStartEx");
    call.Record().record = CopyRecord(record);
    std::string ip, user, password;
    if (record != nullptr) {
        // Each text is capped at 256 characters, and all three are recorded as call data before
        // any check.
        ip = CopyText(record->pszAddress, 256);
        user = CopyText(record->pszUser, 256);
        password = CopyText(record->pszPassword, 256);
        call.AddData("address", CopyBytes(ip.data(), ip.size()));
        call.AddData("user", CopyBytes(user.data(), user.size()));
        call.AddData("password", CopyBytes(password.data(), password.size()));
        call.Record().args = {record->nPort, record->byKind};
    }
    call.Enter();
    // A null record or a non-dotted address returns null at once: no session and no status
    // callback.
    if (record == nullptr || !IsDottedAddress(ip)) {
        return call.Finish<KQNetHandle>(nullptr);
    }

    std::shared_ptr<Session> session;
    int code = KQNET_STATUS_FAILED;
    milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        SimDevice* device = State().Device(ip);
        // Only a forced 0 changes the outcome here. Any other forced value falls through to the
        // normal checks.
        const auto forced = State().ForcedResult("KQNetConnectionStartEx", device);
        if (forced && *forced == 0) {
            return call.Finish<KQNetHandle>(nullptr);
        }
        // An unknown address still gets a session and a handle. Its status callback reports
        // failure after unknownAddressDelay.
        if (device == nullptr) {
            delay = State().unknownAddressDelay;
        } else {
            delay = State().Delay("KQNetConnectionStartEx", kConnectDelay);
            // The checks run in this order: port, empty credentials, the device's scripted
            // connectCode, then credentials. A wrong port with a wrong password gives FAILED, not
            // REFUSED, and a device whose nMediaPort is 0 accepts any port.
            if (device->search.nMediaPort != 0 && record->nPort != device->search.nMediaPort) {
                code = KQNET_STATUS_FAILED;
            } else if (user.empty() || password.empty()) {
                code = KQNET_STATUS_BAD_PARAMS;
            } else if (device->connectCode != 0) {
                code = device->connectCode;
            } else if (user != device->user || password != device->password) {
                code = KQNET_STATUS_REFUSED;
            } else {
                code = KQNET_STATUS_CONNECTED;
            }
        }
        // The session is created even on failure. Only a CONNECTED result marks it authorised,
        // which ConnectedDevice requires.
        session = State().NewSession(Session::Kind::Connection, ip);
        session->authorised = code == KQNET_STATUS_CONNECTED;
        session->user = record->pUser;
        session->onStatus = record->pfnStatus;
        session->onAlarm = record->pfnAlarm;
    }
    // At most one status callback per connection. When holdConnectCallbacks is set, the job is
    // queued with its session and delay instead of posted. The lock is dropped before posting, so
    // the post happens without the state mutex held.
    if (KQNetStatusCallback onStatus = record->pfnStatus) {
        void* user = record->pUser;
        std::function<void()> job = [onStatus, code, user] { onStatus(code, user); };
        std::unique_lock<std::mutex> lock(State().mutex);
        if (State().holdConnectCallbacks) {
            State().heldConnectCallbacks.push_back({session, delay, std::move(job)});
        } else {
            lock.unlock();
            session->worker.Post(delay, std::move(job));
        }
    }
    // The handle is returned before the status callback can run, so callers may get the status
    // after this returns.
    return call.Finish(ToHandle(session->id));
}

KQNET_API int KQ_CALL KQNetConnectionStop(KQNetHandle* handle)
{
    return StopSessionCall("KQNetConnectionStop", handle);
}

KQNET_API int KQ_CALL KQNetGetDevInfo(KQNetHandle connection, void* buffer, int length)
{
    CallScope call("KQNetGetDevInfo");
    call.Record().args = {HandleNumber(connection), length};
    call.Enter();
    State().Pause("KQNetGetDevInfo");
    std::lock_guard<std::mutex> lock(State().mutex);
    SimDevice* device = ConnectedDevice(connection);
    // A forced result is checked before the buffer and length, so a scripted result comes back
    // even for a null buffer or a handle that is not logged in.
    if (auto forced = State().ForcedResult("KQNetGetDevInfo", device)) {
        return call.Finish(*forced);
    }
    if (device == nullptr || buffer == nullptr || length < KQNET_DEVICE_INFO_SIZE) {
        return call.Finish(0);
    }
    // Copies sizeof device->info bytes after checking the length against KQNET_DEVICE_INFO_SIZE.
    std::memcpy(buffer, &device->info, sizeof device->info);
    return call.Finish(1);
}

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

KQNET_API int KQ_CALL KQNetQueryParam(KQNetHandle connection, const KQNetQueryRecord* request)
{
    CallScope call("KQNetQueryParam");
    call.Record().record = CopyRecord(request);
    call.Record().args = {HandleNumber(connection)};
    if (request != nullptr && request->pChannels != nullptr) {
        call.AddData("channels", CopyBytes(request->pChannels, sizeof(KQNetChannelSelection)));
    }
    call.Enter();
    State().Pause("KQNetQueryParam");
    // These checks run before the mutex is taken. A header length of 0 is allowed and skips the
    // header callback, while a record length must be 1 to 1048576.
    if (request == nullptr || request->nRecordLength <= 0 ||
        request->nRecordLength > kMaxBlockLength || request->nHeaderLength < 0 ||
        request->nHeaderLength > kMaxBlockLength || !QueryRequestValid(*request)) {
        return call.Finish(0);
    }
    std::shared_ptr<Session> session;
    std::vector<Bytes> records;
    Bytes header;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        SimDevice* device = ConnectedDevice(connection, &session);
        if (auto forced = State().ForcedResult("KQNetQueryParam", device)) {
            return call.Finish(*forced);
        }
        if (device == nullptr) {
            return call.Finish(0);
        }
        // Records stored by KQNetSetParam take precedence over DefaultRecords. A type with neither
        // returns 0 and calls no callback.
        auto stored = device->records.find(request->nType);
        if (stored != device->records.end()) {
            records = stored->second;
        } else if (auto defaults = DefaultRecords(request->nType, *device)) {
            records = *defaults;
        } else {
            return call.Finish(0);
        }
        auto storedHeader = device->headers.find(request->nType);
        // A type with no stored header gets an empty one, which Resized turns into nHeaderLength
        // zero bytes.
        header = storedHeader != device->headers.end() ? storedHeader->second : Bytes();
    }
    // Delivered on the connection's thread; the call returns only after the last record.
    const KQNetQueryRecord copy = *request;
    // Runs outside the mutex so callbacks may call other exports. Each record is padded or cut to
    // nRecordLength: a stored 64-byte record asked for at 80 gains 16 zero bytes.
    const bool delivered = session->worker.RunAndWait([&] {
        if (copy.pfnHeader != nullptr && copy.nHeaderLength > 0) {
            Bytes block = Resized(header, std::size_t(copy.nHeaderLength));
            copy.pfnHeader(block.data(), copy.pUser);
        }
        if (copy.pfnRecord != nullptr) {
            for (const Bytes& record : records) {
                Bytes one = Resized(record, std::size_t(copy.nRecordLength));
                copy.pfnRecord(one.data(), copy.pUser);
            }
        }
    });
    return call.Finish(delivered ? 1 : 0);
}

KQNET_API int KQ_CALL KQNetQueryParamEx(KQNetHandle connection, const KQNetQueryExRecord* request)
{
    CallScope call("KQNetQueryParamEx");
    call.Record().record = CopyRecord(request);
    call.Record().args = {HandleNumber(connection)};
    call.Enter();
    State().Pause("KQNetQueryParamEx");
    // The buffer must be 4 to 1048576 bytes, and the request must pass QueryExRequestValid.
    if (request == nullptr || request->pBuffer == nullptr || request->nBufferLength < 4 ||
        request->nBufferLength > kMaxBlockLength || !QueryExRequestValid(*request)) {
        return call.Finish(0);
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    SimDevice* device = ConnectedDevice(connection);
    if (auto forced = State().ForcedResult("KQNetQueryParamEx", device)) {
        return call.Finish(*forced);
    }
    if (device == nullptr) {
        return call.Finish(0);
    }
    Bytes block;
    // A stored block is preferred, then DefaultBlock; a type with neither returns 0 and leaves the
    // buffer untouched.
    auto stored = device->blocks.find(request->nType);
    if (stored != device->blocks.end()) {
        block = stored->second;
    } else if (auto defaults = DefaultBlock(request->nType, *device)) {
        block = *defaults;
    } else {
        return call.Finish(0);
    }
    // The whole caller buffer is written: the block is padded with zeros or cut to nBufferLength,
    // and the filled bytes are recorded.
    const Bytes filled = Resized(block, std::size_t(request->nBufferLength));
    std::memcpy(request->pBuffer, filled.data(), filled.size());
    call.AddData("buffer", filled);
    return call.Finish(1);
}

KQNET_API int KQ_CALL KQNetSetParam(KQNetHandle connection, const KQNetSetRecord* request)
{
    CallScope call("KQNetSetParam");
    call.Record().record = CopyRecord(request);
    call.Record().args = {HandleNumber(connection)};
    // A block carries its own length in its first four bytes. A block starting with 120 is copied
    // as 120 bytes; a length below 4 or above 1048576 is not copied.
    int32_t blockLength = 0;
    std::size_t recordLength = 0;
    if (request != nullptr && request->pBlock != nullptr) {
        blockLength = LeadingLength(request->pBlock);
        if (blockLength >= 4 && blockLength <= kMaxBlockLength) {
            call.AddData("block", CopyBytes(request->pBlock, std::size_t(blockLength)));
        }
    } else if (request != nullptr && request->pRecords != nullptr) {
        // The record length comes from the parameter type, and the copy spans recordLength times
        // nRecordCount bytes.
        recordLength = RecordLength(request->nType);
        if (recordLength > 0 && request->nRecordCount > 0 &&
            request->nRecordCount <= kMaxRecordCount) {
            call.AddData("records", CopyBytes(request->pRecords,
                                              recordLength * std::size_t(request->nRecordCount)));
        }
    }
    call.Enter();
    State().Pause("KQNetSetParam");
    if (request == nullptr) {
        return call.Finish(0);
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    SimDevice* device = ConnectedDevice(connection);
    if (auto forced = State().ForcedResult("KQNetSetParam", device)) {
        return call.Finish(*forced);
    }
    if (device == nullptr) {
        return call.Finish(0);
    }
    // When both a block and records are given, the block wins and the records are ignored. The
    // stored bytes are the copy logged before Enter, which exists because the same length check
    // passed there.
    if (request->pBlock != nullptr) {
        if (blockLength < 4 || blockLength > kMaxBlockLength) {
            return call.Finish(0);
        }
        device->blocks[request->nType] = call.Record().data["block"];
        return call.Finish(1);
    }
    if (request->pRecords == nullptr || recordLength == 0 || request->nRecordCount <= 0 ||
        request->nRecordCount > kMaxRecordCount) {
        return call.Finish(0);
    }
    // Record i is bytes i * recordLength up to (i + 1) * recordLength. With a length of 100 and a
    // count of 3, the 300 copied bytes become three records.
    const Bytes& all = call.Record().data["records"];
    std::vector<Bytes> records;
    for (int i = 0; i < request->nRecordCount; ++i) {
        records.emplace_back(all.begin() + i * recordLength, all.begin() + (i + 1) * recordLength);
    }
    // Writing user records may change the device password, so later logins must use the new one.
    if (request->nType == KQNET_PARAM_USER) {
        if (auto password = PasswordFromUserRecords(records, device->info)) {
            device->password = *password;
        }
    }
    // The whole record list for the type is replaced, not merged.
    device->records[request->nType] = std::move(records);
    return call.Finish(1);
}

KQNET_API int KQ_CALL KQNetSetParamEx(KQNetHandle connection, const KQNetSetExRecord* request)
{
    CallScope call("KQNetSetParamEx");
    call.Record().record = CopyRecord(request);
    call.Record().args = {HandleNumber(connection)};
    // Usability is decided before Enter, but an unusable request still goes through the
    // forced-result check below.
    const bool usable = request != nullptr && request->pBlock != nullptr &&
                        request->nBlockLength >= 4 && request->nBlockLength <= kMaxBlockLength;
    if (usable) {
        call.AddData("block", CopyBytes(request->pBlock, std::size_t(request->nBlockLength)));
    }
    call.Enter();
    State().Pause("KQNetSetParamEx");
    std::lock_guard<std::mutex> lock(State().mutex);
    SimDevice* device = ConnectedDevice(connection);
    if (auto forced = State().ForcedResult("KQNetSetParamEx", device)) {
        return call.Finish(*forced);
    }
    // Only the main type KQNET_PARAMEX_MAIN is accepted.
    if (device == nullptr || !usable || request->nMainType != KQNET_PARAMEX_MAIN) {
        return call.Finish(0);
    }
    const Bytes& block = call.Record().data["block"];
    // Blocks are stored by subtype. A device block is also applied to the search record, so later
    // searches report the new name or type.
    device->exBlocks[request->nSubType] = block;
    if (request->nSubType == KQNET_PARAMEX_DEVICE_BLOCK) {
        ApplyDeviceBlock(*device, block);
    }
    return call.Finish(1);
}

KQNET_API int KQ_CALL KQNetPTZControl(KQNetHandle connection, int command,
                                      const KQNetPtzRecord* record)
{
    CallScope call("KQNetPTZControl");
    call.Record().record = CopyRecord(record);
    call.Record().args = {HandleNumber(connection), command};
    call.Enter();
    State().Pause("KQNetPTZControl");
    std::lock_guard<std::mutex> lock(State().mutex);
    SimDevice* device = ConnectedDevice(connection);
    if (auto forced = State().ForcedResult("KQNetPTZControl", device)) {
        return call.Finish(*forced);
    }
    if (device == nullptr || record == nullptr) {
        return call.Finish(0);
    }
    // Only counts accepted calls; the command value is not checked.
    ++device->ptzCount;
    return call.Finish(1);
}

KQNET_API int KQ_CALL KQNetRemoteTest(KQNetHandle connection,
                                      const KQNetRemoteCommandRecord* record)
{
    CallScope call("KQNetRemoteTest");
    call.Record().record = CopyRecord(record);
    call.Record().args = {HandleNumber(connection)};
    call.Enter();
    State().Pause("KQNetRemoteTest");
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        SimDevice* device = ConnectedDevice(connection, &session);
        if (auto forced = State().ForcedResult("KQNetRemoteTest", device)) {
            return call.Finish(*forced);
        }
        if (device == nullptr || record == nullptr) {
            return call.Finish(0);
        }
        // Reboots are counted. Every accepted command, reboot or not, gets the same notification.
        if (record->nCommand == KQNET_REMOTE_REBOOT) {
            ++device->rebootCount;
        }
    }
    // The notification is posted with no delay to the connection's worker with status 1, so it may
    // arrive after this call returns.
    if (KQNetNotifyCallback notify = record->pfnNotify) {
        const int command = record->nCommand;
        void* user = record->pUser;
        session->worker.Post(milliseconds(0),
                             [notify, command, user] { notify(command, 1, nullptr, user); });
    }
    return call.Finish(1);
}

// ---------------------------------------------------------------------------------------------
// Firmware upgrade
// ---------------------------------------------------------------------------------------------

KQNET_API KQNetHandle KQ_CALL KQNetStartRemoteUpgrade(KQNetHandle connection,
                                                      const RemoteUpgradeRecord* record)
{
    CallScope call("KQNetStartRemoteUpgrade");
    call.Record().record = CopyRecord(record);
    call.Record().args = {HandleNumber(connection)};
    std::string path;
    if (record != nullptr) {
        // The path is capped at 4096 characters and recorded; a null pszPath is rejected just
        // below.
        path = CopyText(record->pszPath, 4096);
        call.AddData("path", CopyBytes(path.data(), path.size()));
        call.Record().args.push_back(record->nMode);
    }
    call.Enter();
    if (record == nullptr || record->pszPath == nullptr) {
        return call.Finish<KQNetHandle>(nullptr);
    }
    // The file is checked before the mutex is taken.
    const bool readable = FileReadable(path);

    std::shared_ptr<Session> upgrade;
    std::vector<kqnet_testing::UpgradeStep> steps;
    milliseconds interval;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        std::shared_ptr<Session> session;
        SimDevice* device = ConnectedDevice(connection, &session);
        const auto forced = State().ForcedResult("KQNetStartRemoteUpgrade", device);
        // Any forced value other than 0 is ignored, just as in KQNetConnectionStartEx.
        if (device == nullptr || (forced && *forced == 0)) {
            return call.Finish<KQNetHandle>(nullptr);
        }
        // An unreadable file gives one FILE_ERROR step. Otherwise scripted steps are used when
        // present, else progress 0, 50 and 100 followed by SUCCEEDED.
        if (!readable) {
            steps = {{KQNET_UPGRADE_FILE_ERROR, 0, {}}};
        } else if (!device->upgradeSteps.empty()) {
            steps = device->upgradeSteps;
        } else {
            steps = {{KQNET_UPGRADE_PROGRESS, 0, {}},
                     {KQNET_UPGRADE_PROGRESS, 50, {}},
                     {KQNET_UPGRADE_PROGRESS, 100, {}},
                     {KQNET_UPGRADE_SUCCEEDED, 0, {}}};
        }
        interval = State().Delay("KQNetStartRemoteUpgrade", kUpgradeStepDelay);
        // The upgrade is a session of its own for the connection's address, linked to it through
        // parent.
        upgrade = State().NewSession(Session::Kind::Upgrade, session->ip);
        upgrade->parent = session->id;
        upgrade->user = record->pUser;
    }
    // Without a progress callback no step is posted at all, so upgradedPath is never set.
    if (KQNetUpgradeCallback progress = record->pfnProgress) {
        void* user = record->pUser;
        const std::string ip = upgrade->ip;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            upgrade->worker.Post(
                interval * int(i + 1), [progress, user, step = steps[i], ip, path]() mutable {
                    const intptr_t value = step.code == KQNET_UPGRADE_DETAIL
                                               ? reinterpret_cast<intptr_t>(&step.detail)
                                               : intptr_t(step.value);
                    // upgradedPath is set under the mutex, which is released again before the
                    // callback runs.
                    if (step.code == KQNET_UPGRADE_SUCCEEDED) {
                        std::lock_guard<std::mutex> lock(State().mutex);
                        if (SimDevice* device = State().Device(ip)) {
                            device->upgradedPath = path;
                        }
                    }
                    progress(step.code, value, user);
                });
        }
    }
    return call.Finish(ToHandle(upgrade->id));
}

KQNET_API int KQ_CALL KQNetStopRemoteUpgrade(KQNetHandle* upgrade)
{
    return StopSessionCall("KQNetStopRemoteUpgrade", upgrade);
}

// ---------------------------------------------------------------------------------------------
// Parameter export and import
// ---------------------------------------------------------------------------------------------

KQNET_API int KQ_CALL KQNetExportBackupNew(KQNetHandle connection, const KQNetExportRecord* record)
{
    CallScope call("KQNetExportBackupNew");
    call.Record().record = CopyRecord(record);
    call.Record().args = {HandleNumber(connection)};
    call.Enter();
    State().Pause("KQNetExportBackupNew");
    Bytes data;
    std::shared_ptr<Session> session;
    // These flags are read under the mutex below, so a change made by a test during the call
    // cannot mix settings.
    bool ownThread = false;
    int resultAfterData = 1;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        SimDevice* device = ConnectedDevice(connection, &session);
        if (auto forced = State().ForcedResult("KQNetExportBackupNew", device)) {
            return call.Finish(*forced);
        }
        if (device == nullptr || record == nullptr || record->pfnData == nullptr) {
            return call.Finish(0);
        }
        // A device without scripted export data sends DefaultExport.
        data = device->exportData.empty() ? DefaultExport(*device) : device->exportData;
        ownThread = State().exportOnOwnThread;
        resultAfterData = State().exportResultAfterData;
        // The held path returns 1 at once and ignores exportResultAfterData.
        if (State().holdExportCallbacks) {
            // Handed over later on the connection's own thread (ReleaseExportCallbacks).
            KQNetExportCallback onData = record->pfnData;
            void* user = record->pUser;
            State().heldExportCallbacks.push_back(
                {session, milliseconds(0), [onData, user, data] {
                     onData(reinterpret_cast<const char*>(data.data()), int(data.size()), user);
                 }});
            return call.Finish(1);
        }
    }
    if (ownThread) {
        // The bytes live only while the callback runs, as the SDK's own buffer would. The call
        // returns once the callback has returned (or was dropped with a stopped connection).
        KQNetExportCallback onData = record->pfnData;
        void* user = record->pUser;
        // The promise is shared with the job, and this thread blocks on its future until the job
        // sets it.
        auto delivered = std::make_shared<std::promise<void>>();
        std::future<void> done = delivered->get_future();
        session->worker.Post(milliseconds(0), [onData, user, data, delivered] {
            onData(reinterpret_cast<const char*>(data.data()), int(data.size()), user);
            delivered->set_value();
        });
        done.wait();
        return call.Finish(resultAfterData);
    }
    // On the calling thread: the receiver shows a save dialog, which only its own thread may do.
    record->pfnData(reinterpret_cast<const char*>(data.data()), int(data.size()), record->pUser);
    return call.Finish(resultAfterData);
}

KQNET_API int KQ_CALL KQNetRemoteParamImportNew(KQNetHandle connection,
                                                const KQNetImportRecord* record)
{
    CallScope call("KQNetRemoteParamImportNew");
    call.Record().record = CopyRecord(record);
    call.Record().args = {HandleNumber(connection)};
    call.Enter();
    State().Pause("KQNetRemoteParamImportNew");
    std::lock_guard<std::mutex> lock(State().mutex);
    SimDevice* device = ConnectedDevice(connection);
    if (auto forced = State().ForcedResult("KQNetRemoteParamImportNew", device)) {
        return call.Finish(*forced);
    }
    // nLength must equal the record's exact size, and nDataLength must be 0 to
    // KQNET_IMPORT_DATA_MAX.
    if (device == nullptr || record == nullptr ||
        record->nLength != int32_t(sizeof(KQNetImportRecord)) || record->nDataLength < 0 ||
        record->nDataLength > KQNET_IMPORT_DATA_MAX) {
        return call.Finish(0);
    }
    // The name is capped at its field size in case it has no terminator.
    device->importedName.assign(record->szName, strnlen(record->szName, sizeof record->szName));
    device->importedData.assign(record->byData, record->byData + record->nDataLength);
    return call.Finish(1);
}

// ---------------------------------------------------------------------------------------------
// First password and network change without a login
// ---------------------------------------------------------------------------------------------

KQNET_API KQNetHandle KQ_CALL KQNetStartSavePasword(const KQNetSavePasswordRecord* record)
{
    CallScope call("KQNetStartSavePasword");
    call.Record().record = CopyRecord(record);
    std::string ip;
    // The block length must equal sizeof(KQNetPasswordBlock) exactly, or the block is neither
    // recorded nor used.
    const bool blockUsable = record != nullptr && record->pPasswordBlock != nullptr &&
                             record->nBlockLength == int32_t(sizeof(KQNetPasswordBlock));
    if (record != nullptr) {
        ip = CopyText(record->pszAddress, 256);
        call.AddData("address", CopyBytes(ip.data(), ip.size()));
        call.Record().args = {record->nPort};
        if (blockUsable) {
            call.AddData("passwordBlock",
                         CopyBytes(record->pPasswordBlock, sizeof(KQNetPasswordBlock)));
        }
    }
    call.Enter();
    // Unlike the connection export, the address is only required to be non-empty, not dotted.
    if (ip.empty() || !blockUsable) {
        return call.Finish<KQNetHandle>(nullptr);
    }
    KQNetPasswordBlock block;
    // The block is copied before the password field is read, and strnlen caps the password at its
    // field size.
    std::memcpy(&block, record->pPasswordBlock, sizeof block);
    const std::string password(block.szPassword,
                               strnlen(block.szPassword, sizeof block.szPassword));

    std::shared_ptr<Session> session;
    int code = KQNET_STATUS_FAILED;
    milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        SimDevice* device = State().Device(ip);
        const auto forced = State().ForcedResult("KQNetStartSavePasword", device);
        if (forced && *forced == 0) {
            return call.Finish<KQNetHandle>(nullptr);
        }
        if (device == nullptr) {
            delay = State().unknownAddressDelay;
        } else {
            delay = State().Delay("KQNetStartSavePasword", kSavePasswordDelay);
            // The checks run in this order: port, scripted savePasswordCode, first-login flag or
            // empty password. Success sets the password and clears the flag, so a second save to
            // the same device is REFUSED.
            if (device->search.nMediaPort != 0 && record->nPort != device->search.nMediaPort) {
                code = KQNET_STATUS_FAILED;
            } else if (device->savePasswordCode != 0) {
                code = device->savePasswordCode;
            } else if (device->search.byIsFirstLogin == 0 || password.empty()) {
                code = KQNET_STATUS_REFUSED;
            } else {
                device->password = password;
                device->search.byIsFirstLogin = 0;
                code = KQNET_STATUS_CONNECTED;
            }
        }
        // A session is created even on failure, and as in the connection export its handle is
        // returned before the status callback runs.
        session = State().NewSession(Session::Kind::SavePassword, ip);
        session->user = record->pUser;
        session->onStatus = record->pfnStatus;
    }
    if (KQNetStatusCallback onStatus = record->pfnStatus) {
        void* user = record->pUser;
        std::function<void()> job = [onStatus, code, user] { onStatus(code, user); };
        std::unique_lock<std::mutex> lock(State().mutex);
        if (State().holdConnectCallbacks) {
            State().heldConnectCallbacks.push_back({session, delay, std::move(job)});
        } else {
            lock.unlock();
            session->worker.Post(delay, std::move(job));
        }
    }
    return call.Finish(ToHandle(session->id));
}

KQNET_API int KQ_CALL KQNetStopSavePasword(KQNetHandle* handle)
{
    return StopSessionCall("KQNetStopSavePasword", handle);
}

KQNET_API int KQ_CALL KQNetSetNewDevInfoEx(const KQNetNetworkRecord* record)
{
    CallScope call("KQNetSetNewDevInfoEx");
    call.Record().record = CopyRecord(record);
    if (record != nullptr) {
        // The current address, built from four bytes, is recorded before any check.
        const std::string current = Ipv4Text(record->byCurrentIp);
        call.AddData("address", CopyBytes(current.data(), current.size()));
    }
    call.Enter();
    State().Pause("KQNetSetNewDevInfoEx");
    if (record == nullptr) {
        return call.Finish(0);
    }
    const std::string current = Ipv4Text(record->byCurrentIp);
    const std::string mac(record->szMac, strnlen(record->szMac, sizeof record->szMac));
    const std::string user(record->szUser, strnlen(record->szUser, sizeof record->szUser));
    const std::string password(record->szPassword,
                               strnlen(record->szPassword, sizeof record->szPassword));
    milliseconds unknownDelay;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // The unknown-address delay is read under the mutex but slept through after it is
        // released.
        SimDevice* device = State().Device(current);
        unknownDelay = State().unknownAddressDelay;
        if (device != nullptr) {
            // A forced result applies only when a device is found at the current address.
            if (auto forced = State().ForcedResult("KQNetSetNewDevInfoEx", device)) {
                return call.Finish(*forced);
            }
            const std::string deviceMac(device->search.szMacAddr,
                                        RecordTextLength(device->search.szMacAddr));
            // The MAC is compared without regard to case, while user and password must match
            // exactly.
            if (strcasecmp(mac.c_str(), deviceMac.c_str()) != 0 || user != device->user ||
                password != device->password) {
                return call.Finish(0);
            }
            static const uint8_t kZero[4] = {0, 0, 0, 0};
            // An all-zero new address keeps the current one.
            const bool hasNewIp = std::memcmp(record->byNewIp, kZero, 4) != 0;
            const std::string newIp = hasNewIp ? Ipv4Text(record->byNewIp) : current;
            // A static address is required unless the device takes one by DHCP.
            if ((!hasNewIp && record->byNetworkMode != 0) ||
                (newIp != current && State().devices.count(newIp) != 0)) {
                return call.Finish(0);
            }
            // The change is built on a copy, because erasing the current entry destroys *device.
            // The copy is then stored under the new address, or under the same one again when the
            // address did not change.
            SimDevice changed = *device;
            SearchDevRsp& r = changed.search;
            SetRecordText(r.szIp, newIp.c_str());
            SetRecordText(r.szNetmask, Ipv4Text(record->byNetmask).c_str());
            SetRecordText(r.szGateway, Ipv4Text(record->byGateway).c_str());
            SetRecordText(r.szDns1, Ipv4Text(record->byDns1).c_str());
            SetRecordText(r.szDns2, Ipv4Text(record->byDns2).c_str());
            // Ports outside 1 to 65535 keep their old values, while netmask, gateway and both DNS
            // fields are always overwritten.
            if (record->dwMediaPort > 0 && record->dwMediaPort <= 65535) {
                r.nMediaPort = int32_t(record->dwMediaPort);
            }
            if (record->dwWebPort > 0 && record->dwWebPort <= 65535) {
                r.nWebPort = int32_t(record->dwWebPort);
            }
            r.nNetworkMode = record->byNetworkMode;
            State().devices.erase(current);
            State().devices[newIp] = std::move(changed);
            return call.Finish(1);
        }
    }
    // No device answers at that address: the SDK gives up after its wait.
    std::this_thread::sleep_for(unknownDelay);
    return call.Finish(0);
}
