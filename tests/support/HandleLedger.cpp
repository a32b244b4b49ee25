/*
 * Replays recorded handle events in call order, keeping each handle's state in a map, and reports
 * each misuse as one line of text. Opening marks a handle open; using it requires it open; closing
 * moves it to closed. After the replay, each handle still open is reported once, in ascending
 * handle order.
 */
#include "tests/support/HandleLedger.h"

#include <map>
#include <sstream>

namespace kq_test {

namespace {

enum class HandleState { Open, Closed };

std::string Describe(const std::string& what, const char* fault, uintptr_t handle)
{
    std::ostringstream line;
    // For example, event 2 from Stop with handle 0x5010 gives "call 2 (Stop): a handle closed
    // before 0x5010". The call index counts from zero.
    line << what << ": " << fault << " 0x" << std::hex << handle;
    return line.str();
}

std::string CallName(const HandleEvent& event, std::size_t index)
{
    return "call " + std::to_string(index) + " (" + event.function + ")";
}

}  // namespace

std::vector<std::string> HandleFaults(const std::vector<HandleEvent>& events)
{
    std::vector<std::string> faults;
    std::map<uintptr_t, HandleState> handles;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const HandleEvent& event = events[i];
        const auto known = handles.find(event.handle);
        switch (event.use) {
        case HandleUse::Opened:
            if (event.handle == 0) {
                break;  // a start that failed hands out nothing
            }
            // Reopening a known handle, whether open or closed, is reported and the handle then
            // counts as open again, so its later close is accepted.
            if (known != handles.end()) {
                faults.push_back(Describe(CallName(event, i), "handed out again", event.handle));
            }
            handles[event.handle] = HandleState::Open;
            break;
        case HandleUse::Used:
        case HandleUse::Closed:
            if (known == handles.end()) {
                faults.push_back(
                    Describe(CallName(event, i), "a handle never handed out", event.handle));
            } else if (known->second == HandleState::Closed) {
                faults.push_back(
                    Describe(CallName(event, i), "a handle closed before", event.handle));
            } else if (event.use == HandleUse::Closed) {
                known->second = HandleState::Closed;
            }
            break;
        }
    }
    for (const auto& [handle, state] : handles) {
        if (state == HandleState::Open) {
            faults.push_back(Describe("at the end", "never closed", handle));
        }
    }
    return faults;
}

}  // namespace kq_test
