#pragma once

// Whether this process runs in a network namespace of its own, not the host's: the test runner
// (tests/support/in-netns.sh) sets KQ_IN_NETNS=1 and records the namespace it started from in
// KQ_HOST_NETNS before unsharing. The process's namespace must differ from that one and from
// PID 1's where that can be read (a variable inherited from a shell proves nothing). Tests
// that change interfaces or routes assert this before they touch anything.

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace kq_test {

inline std::string NetNamespaceOf(const char* process)
{
    char target[256];
    const std::string link = std::string("/proc/") + process + "/ns/net";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

inline bool InOwnNetNamespace()
{
    const char* marked = std::getenv("KQ_IN_NETNS");
    if (marked == nullptr || std::string(marked) != "1") {
        return false;
    }
    const char* started = std::getenv("KQ_HOST_NETNS");
    const std::string own = NetNamespaceOf("self");
    const std::string init = NetNamespaceOf("1");  // empty where it may not be read
    return started != nullptr && *started != '\0' && !own.empty() && own != started &&
           (init.empty() || own != init);
}

}  // namespace kq_test
