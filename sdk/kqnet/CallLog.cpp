/*
 * Keeps an in-memory, sequence-numbered list of the calls made into the simulated SDK, and appends
 * each finished call as one JSON line to the file KQNET_SIM_CALL_LOG names. A CallScope fills its
 * own record; Enter numbers it and pushes a copy into the shared list, and FinishWith overwrites
 * that copy with the result and wakes waiters. The destructor runs whichever step is missing, so a
 * scope left early still appears, finished with 0. The call_log functions read, clear, wait on and
 * observe the list under its one mutex.
 */
#include "sdk/kqnet/CallLog.h"

#include <json/json.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace kqnet_sim {

namespace {

// mutex guards calls, nextSequence and observer; fileMutex only orders appends to the file, so
// writing a line never holds up readers of the list.
struct Log
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CallRecord> calls;
    uint64_t nextSequence = 1;
    std::function<void(const CallRecord&)> observer;
    std::mutex fileMutex;
};

Log& TheLog()
{
    // Never destroyed: SDK threads may still record while the process exits.
    static Log* log = new Log;
    return *log;
}

bool IsSecretKey(const std::string& key)
{
    return key.find("password") != std::string::npos || key.find("Password") != std::string::npos;
}

// One JSON line per call for process-level tests; passwords are never written.
void AppendToFile(const CallRecord& call)
{
    // Read on every append, so a test can turn the file on or off while the process runs.
    const char* path = std::getenv("KQNET_SIM_CALL_LOG");
    if (path == nullptr || *path == 0) {
        return;
    }
    Json::Value line;
    line["seq"] = Json::UInt64(call.sequence);
    line["call"] = call.function;
    line["result"] = Json::Int64(call.result);
    Json::Value args(Json::arrayValue);
    for (intptr_t a : call.args) {
        args.append(Json::Int64(a));
    }
    line["args"] = args;
    for (const auto& [key, bytes] : call.data) {
        if (IsSecretKey(key)) {
            continue;
        }
        // Only these three keys reach the file, as text; every other data key is dropped.
        if (key == "address" || key == "user" || key == "path") {
            line[key] = std::string(bytes.begin(), bytes.end());
        }
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, line) + "\n";

    std::lock_guard<std::mutex> lock(TheLog().fileMutex);
    if (FILE* file = std::fopen(path, "a")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

}  // namespace

Bytes CopyBytes(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0) {
        return {};
    }
    const auto* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + size);
}

std::string CopyText(const char* text, std::size_t limit)
{
    if (text == nullptr) {
        return {};
    }
    return std::string(text, strnlen(text, limit));
}

CallScope::CallScope(const char* function)
{
    m_record.function = function;
    m_record.thread = std::this_thread::get_id();
}

CallScope::~CallScope()
{
    if (!m_entered) {
        Enter();
    }
    if (!m_finished) {
        FinishWith(0);
    }
}

void CallScope::Enter()
{
    if (m_entered) {
        return;
    }
    m_entered = true;
    std::function<void(const CallRecord&)> observer;
    {
        Log& log = TheLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        m_record.sequence = log.nextSequence++;
        log.calls.push_back(m_record);
        observer = log.observer;
    }
    // The observer is copied under the lock and called after its release, so it may call All or
    // Clear without deadlocking on the non-recursive mutex.
    if (observer) {
        observer(m_record);
    }
}

void CallScope::AddData(const std::string& key, Bytes bytes)
{
    m_record.data[key] = std::move(bytes);
}

void CallScope::FinishWith(intptr_t result)
{
    if (!m_entered) {
        Enter();
    }
    m_finished = true;
    m_record.result = result;
    m_record.finished = true;
    Log& log = TheLog();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // Searched from the newest end, where a call that just finished usually sits; if Clear ran
        // since Enter, nothing matches and the result reaches only the file.
        for (auto it = log.calls.rbegin(); it != log.calls.rend(); ++it) {
            if (it->sequence == m_record.sequence) {
                *it = m_record;
                break;
            }
        }
        log.changed.notify_all();
    }
    AppendToFile(m_record);
}

namespace call_log {

std::vector<CallRecord> All()
{
    Log& log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return std::vector<CallRecord>(log.calls.begin(), log.calls.end());
}

void Clear()
{
    Log& log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.calls.clear();
}

bool WaitFor(const std::string& function, std::size_t count, std::chrono::milliseconds timeout)
{
    Log& log = TheLog();
    std::unique_lock<std::mutex> lock(log.mutex);
    // Recounted on each wake-up: with count 2 it turns true at the second finished call of that
    // name still in the list; cleared calls do not count.
    return log.changed.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const CallRecord& call : log.calls) {
            if (call.finished && call.function == function) {
                ++n;
            }
        }
        return n >= count;
    });
}

void SetObserver(std::function<void(const CallRecord&)> observer)
{
    Log& log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.observer = std::move(observer);
}

}  // namespace call_log

}  // namespace kqnet_sim
