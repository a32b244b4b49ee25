/*
 * Helpers for comparing uploads with curl. UploadDevice and RandomBytes prepare the simulated
 * device and the file, StartCurlUpload forks a curl child that WaitSucceeded later reaps, and
 * ReportRate turns the measured time into counters.
 */
#include "bench/support/UploadPeer.h"

#include <random>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kq_bench {

Json::Value UploadDevice(const std::string& id, const std::string& address,
                         const UploadSession& session)
{
    Json::Value device;
    device["id"] = id;
    device["address"] = address;
    device["http"]["https"] = false;
    Json::Value login;
    login["cookie"] = session.cookie;
    login["token"] = session.token;
    device["http"]["sessions"].append(login);
    device["http"]["upgrade_tokens"].append(session.uploadToken);
    return device;
}

std::string RandomBytes(std::size_t bytes, unsigned seed)
{
    // A fixed seed gives the same sequence, and only the low 8 bits of each 32-bit draw are kept.
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (char& c : data) {
        c = char(random() & 0xFF);
    }
    return data;
}

pid_t StartCurlUpload(const UploadSession& session, const std::string& filePath, long long cap,
                      const std::string& url)
{
    // -f makes curl exit with a nonzero code on HTTP errors. The empty Expect header stops curl
    // from waiting for a 100-continue reply, and the leading @ makes curl read the body from the
    // file.
    std::vector<std::string> args = {"curl",
                                     "-s",
                                     "-S",
                                     "-o",
                                     "/dev/null",
                                     "-f",
                                     "-H",
                                     std::string("Cookie: ") + session.cookie,
                                     "-H",
                                     std::string("X-csrftoken: ") + session.token,
                                     "-H",
                                     std::string("X-Upgrade-Token: ") + session.uploadToken,
                                     "-H",
                                     "Expect:",
                                     "--data-binary",
                                     "@" + filePath};
    // A cap of zero or less leaves the rate unlimited.
    if (cap > 0) {
        args.push_back("--limit-rate");
        args.push_back(std::to_string(cap));
    }
    args.push_back(url);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // If fork fails, the -1 is returned as the pid, and WaitSucceeded rejects it.
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("curl", argv.data());
        // A child that cannot start curl exits with 127, which WaitSucceeded reports as a failure.
        _exit(127);
    }
    return pid;
}

bool WaitSucceeded(pid_t pid)
{
    if (pid < 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ReportRate(benchmark::State& state, std::size_t bytes, double seconds, long long cap)
{
    // For example, 8 MiB (8388608 bytes) in 2 s gives 4194304 bytes per second; with a cap of
    // 8388608, of_cap is 0.5.
    const double rate = double(bytes) / seconds;
    state.counters["bytes_per_second"] = rate;
    state.counters["cap"] = double(cap);
    state.counters["of_cap"] = cap > 0 ? rate / double(cap) : 0.0;
}

}  // namespace kq_bench
