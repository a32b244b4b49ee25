#pragma once

// The record of every call into the simulated SDK, kept in memory for tests and optionally
// appended to the file that KQNET_SIM_CALL_LOG names.

#include "sdk/kqnet/KQNetTesting.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace kqnet_sim {

using kqnet_testing::Bytes;
using kqnet_testing::CallRecord;

Bytes CopyBytes(const void* data, std::size_t size);
// A zero-terminated text read at most `limit` bytes far (null reads as empty).
std::string CopyText(const char* text, std::size_t limit = 4096);

template <class T>
Bytes CopyRecord(const T* record)
{
    return record ? CopyBytes(record, sizeof(T)) : Bytes();
}

// Records one call: the entry when constructed with its filled record, the result at Finish.
class CallScope
{
public:
    explicit CallScope(const char* function);
    ~CallScope();

    CallRecord& Record() { return m_record; }
    // Makes the entry visible (sequence, observer). Call once, after filling the record.
    void Enter();
    template <class R>
    R Finish(R result)
    {
        if constexpr (std::is_pointer_v<R>) {
            FinishWith(reinterpret_cast<intptr_t>(result));
        } else {
            FinishWith(static_cast<intptr_t>(result));
        }
        return result;
    }
    void AddData(const std::string& key, Bytes bytes);

private:
    void FinishWith(intptr_t result);

    CallRecord m_record;
    bool m_entered = false;
    bool m_finished = false;
};

namespace call_log {
std::vector<CallRecord> All();
void Clear();
bool WaitFor(const std::string& function, std::size_t count, std::chrono::milliseconds timeout);
void SetObserver(std::function<void(const CallRecord&)> observer);
}  // namespace call_log

}  // namespace kqnet_sim
