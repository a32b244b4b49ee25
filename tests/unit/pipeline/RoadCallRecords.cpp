/*
 * Turns the call logs of three test doubles into ordered lists of handle events, each marked
 * Opened, Closed or Used. Each function walks its double's recorded calls in call order and maps
 * each call's name to a use. The handle comes from the call's result, its first argument or the
 * handle the double recorded. The logs are only read, never cleared, so a list holds every call
 * recorded so far.
 */
#include "RoadCallRecords.h"

#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/KQOnvifsDoubles.h"

#include <set>
#include <string>

namespace pipeline_test {

using kq_test::HandleEvent;
using kq_test::HandleUse;

// Calls outside these groups are skipped. For example, a KQNetConnectionStartEx that returned 7
// opens handle 7, and a later KQNetConnectionStop with first argument 7 closes it.
std::vector<HandleEvent> NetworkSdkConnectionEvents()
{
    // The calls that take a connection handle as their first argument.
    static const std::set<std::string> kOnConnection = {
        "KQNetGetDevInfo",      "KQNetQueryParam",
        "KQNetQueryParamEx",    "KQNetSetParam",
        "KQNetSetParamEx",      "KQNetPTZControl",
        "KQNetRemoteTest",      "KQNetStartRemoteUpgrade",
        "KQNetExportBackupNew", "KQNetRemoteParamImportNew",
    };
    std::vector<HandleEvent> events;
    for (const kqnet_testing::CallRecord& call : kqnet_testing::Calls()) {
        if (call.function == "KQNetConnectionStartEx") {
            // The start returns the new connection, so its handle is the result rather than an
            // argument.
            events.push_back({call.function, uintptr_t(call.result), HandleUse::Opened});
        } else if (call.function == "KQNetConnectionStop") {
            // at(0) throws std::out_of_range if a stop was recorded with no arguments.
            events.push_back({call.function, uintptr_t(call.args.at(0)), HandleUse::Closed});
        } else if (kOnConnection.count(call.function) != 0) {
            events.push_back({call.function, uintptr_t(call.args.at(0)), HandleUse::Used});
        }
    }
    return events;
}

std::vector<HandleEvent> OnvifConnectionEvents()
{
    std::vector<HandleEvent> events;
    for (const onvif_double::HandleCall& call : onvif_double::HandleCalls()) {
        // Any ONVIF call other than the start and the stop counts as a use of its handle, and none
        // is skipped.
        const HandleUse use = call.function == "KQOnvifConnectionStart"  ? HandleUse::Opened
                              : call.function == "KQOnvifConnectionStop" ? HandleUse::Closed
                                                                         : HandleUse::Used;
        events.push_back({call.function, reinterpret_cast<uintptr_t>(call.handle), use});
    }
    return events;
}

std::vector<HandleEvent> SdkWrapperDeviceEvents()
{
    std::vector<HandleEvent> events;
    for (const kqsdkwrapper_testing::HandleCall& call : kqsdkwrapper_testing::HandleCalls()) {
        // A search has no device handle, so it is dropped instead of counting as a use.
        if (call.function == "kq_search_device") {
            continue;  // no device object
        }
        const HandleUse use = call.function == "kq_create_device"    ? HandleUse::Opened
                              : call.function == "kq_destroy_device" ? HandleUse::Closed
                                                                     : HandleUse::Used;
        events.push_back({call.function, call.handle, use});
    }
    return events;
}

}  // namespace pipeline_test
