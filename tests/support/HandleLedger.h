#pragma once

// Checks what a record of SDK calls did with the handles it handed out: each opened handle is
// closed exactly once, and no call uses or closes a handle that was never opened or is closed
// already. The roads' doubles record their calls; a test turns each record into these events, in
// the order the calls were made.

#include <cstdint>
#include <string>
#include <vector>

namespace kq_test {

enum class HandleUse { Opened, Used, Closed };

struct HandleEvent
{
    std::string function;
    uintptr_t handle = 0;
    HandleUse use = HandleUse::Used;
};

// One line per fault found, naming the call and the handle; empty when there is none.
std::vector<std::string> HandleFaults(const std::vector<HandleEvent>& events);

}  // namespace kq_test
