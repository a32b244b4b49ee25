/*
 * Runs the benchmark inside a network namespace by executing it again through the wrapper program
 * with the same arguments. Whether KQ_IN_NETNS is set tells the two runs apart.
 */
#include "bench/support/BenchNetns.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace kq_bench {

bool EnterOwnNetNamespace(int argc, char** argv)
{
    if (std::getenv("KQ_IN_NETNS") == nullptr) {
        static char self[4096];
        // readlink does not add a terminating zero, so one byte is kept free for the terminator
        // written below.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) {
            return false;
        }
        self[length] = '\0';
        std::vector<char*> args = {const_cast<char*>(KQ_NETNS_WRAPPER), self};
        for (int i = 1; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execv(KQ_NETNS_WRAPPER, args.data());
        std::perror("cannot enter a network namespace");
        return false;
    }
    // The last argument 0 keeps any KQ_SOURCE_DIR that is already set.
    setenv("KQ_SOURCE_DIR", KQ_SOURCE_DIR_TEXT, 0);
    return true;
}

}  // namespace kq_bench
