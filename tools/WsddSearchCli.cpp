// Runs one ONVIF discovery search through the library's exports and prints every delivered
// record as a JSON line, then {"end": true, ...}. For the namespace tests and the benchmark.
//
//   kq_wsdd_search_cli [--timeouts SOCKET UNUSED WINDOW] [--stop-at-once]
//
// --stop-at-once calls the stop export right after the start and reports whether the end marker
// had arrived when stop returned.

#include "onvif/KQOnvifs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

// Shared between the library's callback thread and main, with every field touched under `mutex`.
// `end` turns true on the null record, and `endCalls` counts how many null records arrived.
struct Collected
{
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::string> lines;
    bool end = false;
    int endCalls = 0;
    std::thread::id endThread;
};

std::string JsonText(const char* field, size_t size)
{
    std::string out = "\"";
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        auto c = static_cast<unsigned char>(field[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Called for each found device and once with a null record as the end marker; the lock orders
// these writes against main's reads.
int KQ_CALL OnRecord(const SearchDevRsp* record, void* user)
{
    auto* collected = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> lock(collected->mutex);
    if (record == nullptr) {
        collected->end = true;
        ++collected->endCalls;
        collected->endThread = std::this_thread::get_id();
        // Wakes main's wait in the default mode; that wait's predicate also covers a notification
        // sent before main starts waiting.
        collected->ended.notify_all();
        return 0;
    }
    // snprintf cuts a longer line at 1023 characters plus the terminator.
    char line[1024];
    std::snprintf(
        line, sizeof(line),
        "{\"ip\": %s, \"web_port\": %d, \"media_port\": %d, \"network_mode\": %d, "
        "\"device_type\": %s, \"device_name\": %s, \"mac\": %s, \"channels\": %d, "
        "\"host_name\": %s, \"netmask\": %s, \"gateway\": %s, \"dns1\": %s}",
        JsonText(record->szIp, sizeof(record->szIp)).c_str(), record->nWebPort, record->nMediaPort,
        record->nNetworkMode, JsonText(record->szDeviceType, sizeof(record->szDeviceType)).c_str(),
        JsonText(record->szDeviceName, sizeof(record->szDeviceName)).c_str(),
        JsonText(record->szMacAddr, sizeof(record->szMacAddr)).c_str(), record->nChannelNumber,
        JsonText(record->szHostName, sizeof(record->szHostName)).c_str(),
        JsonText(record->szNetmask, sizeof(record->szNetmask)).c_str(),
        JsonText(record->szGateway, sizeof(record->szGateway)).c_str(),
        JsonText(record->szDns1, sizeof(record->szDns1)).c_str());
    // Lines are only collected here; they are printed after the search has ended.
    collected->lines.emplace_back(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int timeouts[3] = {0, 0, 0};
    bool setTimeouts = false;  // without --timeouts the library's defaults hold
    bool stopAtOnce = false;
    for (int i = 1; i < argc; ++i) {
        // --timeouts needs three more arguments; with fewer, "--timeouts" falls to the usage
        // error.
        if (std::strcmp(argv[i], "--timeouts") == 0 && i + 3 < argc) {
            for (int& value : timeouts) {
                // atoi gives 0 for text that is not a number, and that 0 is passed on as it is.
                value = std::atoi(argv[++i]);
            }
            setTimeouts = true;
        } else if (std::strcmp(argv[i], "--stop-at-once") == 0) {
            stopAtOnce = true;
        } else {
            std::fprintf(stderr, "usage: %s [--timeouts SOCKET UNUSED WINDOW] [--stop-at-once]\n",
                         argv[0]);
            return 2;
        }
    }
    if (setTimeouts && !KQOnvifSetSearchTimeout(timeouts[0], timeouts[1], timeouts[2])) {
        std::fprintf(stderr, "KQOnvifSetSearchTimeout failed\n");
        return 1;
    }

    Collected collected;
    kq_onvifs::search_param param{&OnRecord, &collected, 0};
    const auto started = std::chrono::steady_clock::now();
    // Timing starts before this call, so `seconds` includes the start-up.
    kq_onvifs::search_handle* handle = KQOnvifSearchDevStart(&param);
    if (handle == nullptr) {
        std::fprintf(stderr, "KQOnvifSearchDevStart returned null\n");
        return 1;
    }
    bool endBeforeStopReturned = false;
    if (stopAtOnce) {
        // Stop takes the handle's address; the later `handle != nullptr` test and "handle_cleared"
        // show whether stop cleared it.
        KQOnvifSearchDevStop(&handle);
        std::lock_guard<std::mutex> lock(collected.mutex);
        // True only when the null record had been delivered by the time stop returned.
        endBeforeStopReturned = collected.end;
    } else {
        std::unique_lock<std::mutex> lock(collected.mutex);
        // No time limit here: this blocks until the library delivers the null record.
        collected.ended.wait(lock, [&] { return collected.end; });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // In the default mode the handle is still set after the end marker, so stop runs here. After
    // --stop-at-once it runs again only if the first stop left the handle set.
    if (handle != nullptr) {
        KQOnvifSearchDevStop(&handle);
    }

    std::lock_guard<std::mutex> lock(collected.mutex);
    for (const std::string& line : collected.lines) {
        std::printf("%s\n", line.c_str());
    }
    rusage usage = {};
    // ru_maxrss is the process's peak resident size, which Linux gives in kilobytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"end\": true, \"found\": %zu, \"end_calls\": %d, \"seconds\": %.3f, "
                "\"end_before_stop_returned\": %s, \"handle_cleared\": %s, \"max_rss_kb\": %ld}\n",
                collected.lines.size(), collected.endCalls, seconds,
                endBeforeStopReturned ? "true" : "false", handle == nullptr ? "true" : "false",
                usage.ru_maxrss);
    return 0;
}
