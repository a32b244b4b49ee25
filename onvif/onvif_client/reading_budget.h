#pragma once

// What the SOAP engine may spend reading one answer: thread CPU time, whatever the answer's form.
// The start tag scan refuses the forms known to be costly at once, with their own reason; the
// budget ends any other before it keeps a thread busy for long. The engine is handed an answer in
// blocks and the clock is read before each, so it reads on past the budget by one block's work
// at most. The budgets hold for the whole process.

#include <chrono>
#include <cstddef>

namespace nvc {

struct ReadingBudgets
{
    // One ONVIF answer: the simulated devices' largest cost a few milliseconds.
    std::chrono::microseconds answer{250000};
    // One WS-Discovery datagram: so much per KiB of it (each KiB begun counting whole), some
    // twenty times what a plain datagram of that size costs, and a fixed part besides for what
    // the first reading on a thread costs (a plain datagram of 64 KB takes 2 ms).
    std::chrono::microseconds datagram_per_kib{500};
    std::chrono::microseconds datagram_base{10000};
};

ReadingBudgets CurrentReadingBudgets();
// Sets the budgets of the whole process (tests: the sanitizer trees run the engine several times
// slower, and a low budget shows how an answer that no count refuses ends).
void SetReadingBudgets(const ReadingBudgets& budgets);

// The budget of a WS-Discovery datagram of `bytes` bytes.
std::chrono::microseconds DatagramBudget(size_t bytes);

// The most of an ONVIF answer the engine is handed at a time. The engine inflates a compressed
// answer in blocks of its own (64 KiB), each measured the same way.
constexpr size_t kAnswerBlockBytes = 4096;

// The CPU time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime();

// One reading against its budget, on one thread.
class ReadingClock
{
public:
    // The reading starts now.
    void Start(std::chrono::microseconds budget);
    bool Started() const { return m_started; }
    void Stop() { m_started = false; }
    // True once the thread has used more than the budget since the start.
    bool Spent() const;

private:
    bool m_started = false;
    std::chrono::nanoseconds m_end{0};
};

}  // namespace nvc
