// A large reply of tiny JSON values through ApiClient::Post and ParseLastResponse: the seconds
// and the peak memory of one request to a loopback peer that answers with
// {"status":"success","a":[0,0,...]} of a given size, in a 200, in a 500, and longer than the
// client's reply cap (cut off).
//
// Without arguments the program runs the 200 and the 500 at 4, 16 and 60 MiB and the cut form at
// 100 MiB, each in a fresh process of its own so that each peak is its own, and prints one line
// per run. With "--form 200|500|cut --mib N" it runs that one form in this process. --max-mib M
// leaves out the sizes above M. The cut form always sends more than the cap: at least 4 MiB
// past it.
//
// Printed per run: whether the POST passed, the HTTP status and curl result, whether the reply
// parsed, the bytes held as the last response, the seconds of the POST and of the parse, and
// VmHWM and VmPeak of the process (MiB) before and after.

#include "access/ApiClient.h"
#include "bench/support/SelfInChild.h"
#include "tests/support/BulkReplyPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
// The size of the cut form's reply when none is given.
constexpr std::size_t kCutMib = 100;

struct Memory
{
    long hwmKiB = 0;
    long peakKiB = 0;
};

Memory ReadMemory()
{
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            memory.hwmKiB = std::atol(line.c_str() + 6);
        } else if (line.compare(0, 7, "VmPeak:") == 0) {
            memory.peakKiB = std::atol(line.c_str() + 7);
        }
    }
    return memory;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int RunOne(const std::string& form, std::size_t mib)
{
    const int status = form == "500" ? 500 : 200;
    // The cut form sends more than the client keeps of a reply.
    const std::size_t bytes =
        form == "cut" ? std::max(mib * kMiB, HttpClient::kMaxBodyBytes + 4 * kMiB) : mib * kMiB;
    kq_test::BulkReplyPeer peer(status, bytes);
    if (peer.Port() == 0) {
        std::fprintf(stderr, "no loopback socket for the peer\n");
        return 2;
    }
    ApiEndpoint endpoint;
    endpoint.address = "127.0.0.1";
    endpoint.port = peer.Port();
    const Memory before = ReadMemory();

    ApiClient client(endpoint);
    // A transfer of this size takes longer than a device's reply may on a busy machine.
    HttpTimeouts timeouts = client.Http().Timeouts();
    timeouts.total = std::chrono::minutes(5);
    client.Http().SetTimeouts(timeouts);
    Json::Value request;
    request["version"] = "1.0";
    const auto postStart = std::chrono::steady_clock::now();
    const bool posted = client.Post("/API/Login/Range", request);
    const double postSeconds = Seconds(postStart);
    const auto parseStart = std::chrono::steady_clock::now();
    Json::Value reply;
    const bool parsed = client.ParseLastResponse(reply);
    const double parseSeconds = Seconds(parseStart);
    const Memory after = ReadMemory();

    std::printf("form=%-3s body_mib=%-5.1f posted=%d http=%d curl=%d parsed=%d held_mib=%.1f "
                "post_s=%.3f parse_s=%.3f total_s=%.3f vmhwm_mib=%ld->%ld vmpeak_mib=%ld->%ld\n",
                form.c_str(), double(peer.BodyBytes()) / double(kMiB), int(posted),
                client.Http().HttpStatus(), client.Http().LastCurlResult(), int(parsed),
                double(client.LastResponse().size()) / double(kMiB), postSeconds, parseSeconds,
                postSeconds + parseSeconds, before.hwmKiB / 1024, after.hwmKiB / 1024,
                before.peakKiB / 1024, after.peakKiB / 1024);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string form;
    std::size_t mib = 0;
    std::size_t maxMib = kCutMib;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--form") == 0) {
            form = argv[i + 1];
        } else if (std::strcmp(argv[i], "--mib") == 0) {
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--max-mib") == 0) {
            maxMib = std::strtoul(argv[i + 1], nullptr, 10);
        }
    }
    if (!form.empty()) {
        return RunOne(form, mib);
    }
    bool ok = true;
    for (const char* each : {"200", "500"}) {
        for (std::size_t size : {4, 16, 60}) {
            if (size <= maxMib) {
                ok = kq_bench::RunSelfInChild(argv[0],
                                              {"--form", each, "--mib", std::to_string(size)}) &&
                     ok;
            }
        }
    }
    if (maxMib >= kCutMib) {
        ok = kq_bench::RunSelfInChild(argv[0],
                                      {"--form", "cut", "--mib", std::to_string(kCutMib)}) &&
             ok;
    }
    return ok ? 0 : 1;
}
