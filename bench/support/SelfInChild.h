#pragma once

// Runs this benchmark program again in a child process with other arguments, so that what the
// child measures of itself (its peak memory) is its own.

#include <string>
#include <vector>

namespace kq_bench {

// True when the child ran and exited with 0.
bool RunSelfInChild(const char* self, const std::vector<std::string>& arguments);

}  // namespace kq_bench
