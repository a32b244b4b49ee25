#pragma once

// Firmware uploads to simulated devices: the device entries, the file, the curl tool as the
// peer, and the rate counters both sides report.

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace kq_bench {

struct UploadSession
{
    const char* cookie;
    const char* token;
    const char* uploadToken;
};

// A plain-HTTP simulated device that accepts the session and the upload token.
Json::Value UploadDevice(const std::string& id, const std::string& address,
                         const UploadSession& session);

// `bytes` pseudo-random bytes, the same for the same seed.
std::string RandomBytes(std::size_t bytes, unsigned seed);

// Starts `curl --data-binary @file` with the session's headers, capped at `cap` bytes per second
// (0 = none); the child's id, or -1.
pid_t StartCurlUpload(const UploadSession& session, const std::string& filePath, long long cap,
                      const std::string& url);
// Waits for a child; true when it exited with 0.
bool WaitSucceeded(pid_t pid);

// Counters: bytes_per_second (achieved), cap (bytes per second, 0 = none), of_cap (achieved / cap).
void ReportRate(benchmark::State& state, std::size_t bytes, double seconds, long long cap);

}  // namespace kq_bench
