// What a device answers a WS-Discovery probe with: the whole reader, from datagram to record,
// through the start tag scan: a datagram the scan refuses is never read on. The CPU budget of a
// datagram is lifted: the fuzzer's instrumented engine runs many times slower, and what is
// checked here is the scan's verdict.

#include "onvif/onvif_client/reading_budget.h"
#include "onvif/onvif_client/start_tag_scan.h"
#include "onvif/wsdd/probe_match_parser.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool kUnbudgeted = [] {
        nvc::ReadingBudgets budgets;
        budgets.datagram_base = std::chrono::hours(1);
        nvc::SetReadingBudgets(budgets);
        return true;
    }();
    (void)kUnbudgeted;
    kq_onvifs::discovery_record record;
    const kq_onvifs::probe_match_status status =
        kq_onvifs::parse_probe_matches(data, size, &record);
    // The engine read on (anything but "refused" and "not XML") only what the scan takes.
    nvc::StartTagScan scan;
    const bool scanned = scan.Feed(reinterpret_cast<const char*>(data), size);
    const bool read = status != kq_onvifs::probe_match_status::refused &&
                      status != kq_onvifs::probe_match_status::not_xml;
    if ((read && !scanned) || (status == kq_onvifs::probe_match_status::refused && scanned)) {
        __builtin_trap();
    }
    if (status == kq_onvifs::probe_match_status::parsed) {
        // Every text ends inside its field.
        if (std::memchr(record.host, 0, sizeof(record.host)) == nullptr ||
            std::memchr(record.mac, 0, sizeof(record.mac)) == nullptr ||
            std::memchr(record.name, 0, sizeof(record.name)) == nullptr ||
            std::memchr(record.service_path, 0, sizeof(record.service_path)) == nullptr ||
            std::memchr(record.ipv6_host, 0, sizeof(record.ipv6_host)) == nullptr ||
            record.port < 0 || record.port > 65535) {
            __builtin_trap();
        }
    }
    return 0;
}
