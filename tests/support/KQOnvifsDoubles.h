#pragma once

// Testing interface of the doubles of the ONVIF library's exports, for tests of the program
// above the library. A test program that links the object library kq_onvifs_doubles defines
// these exports itself, so that its calls reach the doubles instead of the library:
//
//   KQOnvifInit, KQOnvifRelease, KQOnvifSetSearchTimeout   answer 1, nothing, true
//   KQOnvifSearchDevStart, KQOnvifSearchDevStop            the search double below
//   KQOnvifConnectionStart, KQOnvifConnectionStop          the connection double below
//   KQOnvifQueryParamEx                                    the query double below
//   KQOnvifSetParam                                        the set double below
//
// Every other export is the library's own. Reset() before each test.

#include "onvif/KQOnvifs.h"
#include "sdk/common/SearchDevRsp.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace onvif_double {

// Every double back to its start: no devices, searches neither held nor refused (each search's
// delivery thread joined), counters and records cleared, no call observer.
void Reset();

// Hears every call of a doubled export by name, on the calling thread, before the double acts;
// the search time-out call as "KQOnvifSetSearchTimeout(<socket>,<unused>,<window>)".
void SetCallObserver(std::function<void(const std::string& call)> observer);

// ---- Search: records every start and stop and delivers its devices, then the end marker, on a
// thread of its own, as the library's last probe thread does.

void SetDevices(const std::vector<SearchDevRsp>& devices);
// Refused searches: the start returns null, records nothing and never delivers.
void SetRefuse(bool refuse);
// Held searches deliver nothing until DeliverHeld.
void SetHold(bool hold);
// Delivers the devices and the end marker through the callback of the n-th start (0-based),
// on the calling thread, also after that search was stopped (a late, misbehaving delivery).
void DeliverHeld(int start);

int StartCount();
int StopCount();
int LastKind();

// A found device as the search double delivers it.
SearchDevRsp Record(const std::string& ip, const std::string& mac);

// ---- Connection: records the start's request and hands out a handle of its own for every
// start.

struct ConnectionRecord
{
    int starts = 0;
    int stops = 0;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    void* userData = nullptr;
    bool hadStatusCallback = false;
    bool hadAlarmCallback = false;
    // Answer status code during the start call itself (0: no answer), as a library whose own
    // thread is quicker than the caller would.
    int answerDuringStart = 0;
    bool failStart = false;
};

ConnectionRecord& ConnectionState();

// ---- Network query (parameter type 511): records the request and answers with a set record.

struct QueryRecord
{
    // What the query returns; on 1 the answer is copied into the caller's record.
    int result = 1;
    kq_onvifs::network_param answer{};
    int calls = 0;
    kq_onvifs::param_request request{};
    // The caller's record as it came in: its size field, and whether every byte after it is 0.
    int32_t sizeOnEntry = 0;
    bool restZeroOnEntry = false;
};

QueryRecord& QueryState();

// ---- Network set (parameter type 511): records the request and the record it points to.

struct SetRecord
{
    int result = 1;
    int calls = 0;
    kq_onvifs::param_request request{};
    // A copy of the record at the request's set pointer, as it came in.
    kq_onvifs::network_param sent{};
    // The value in the caller's handle cell: the connection start's handle when the caller
    // passed its connection.
    kq_onvifs::device_handle* handle = nullptr;
};

SetRecord& SetState();

// The handle the last connection start handed out (null before the first).
kq_onvifs::device_handle* ConnectionHandle();

// One call of the connection, query or set double with the handle it was given: for a stop or
// a query or set, the value in the caller's handle cell; for a start, the handle it handed out
// (null when it failed).
struct HandleCall
{
    std::string function;
    kq_onvifs::device_handle* handle = nullptr;
};

// Every such call since the last Reset, in the order the calls were made.
std::vector<HandleCall> HandleCalls();

}  // namespace onvif_double
