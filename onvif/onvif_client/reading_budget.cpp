// The CPU budget of reading one answer (reading_budget.h).

#include "onvif/onvif_client/reading_budget.h"

#include <atomic>

#include <time.h>

namespace nvc {

namespace {

// Starts from the default ReadingBudgets, so the defaults hold until SetReadingBudgets is called.
// Each budget is kept as a count of microseconds.
std::atomic<long long> g_answerUs{ReadingBudgets().answer.count()};
std::atomic<long long> g_datagramPerKibUs{ReadingBudgets().datagram_per_kib.count()};
std::atomic<long long> g_datagramBaseUs{ReadingBudgets().datagram_base.count()};

}  // namespace

ReadingBudgets CurrentReadingBudgets()
{
    ReadingBudgets budgets;
    budgets.answer = std::chrono::microseconds(g_answerUs.load());
    budgets.datagram_per_kib = std::chrono::microseconds(g_datagramPerKibUs.load());
    budgets.datagram_base = std::chrono::microseconds(g_datagramBaseUs.load());
    return budgets;
}

void SetReadingBudgets(const ReadingBudgets& budgets)
{
    // The three stores are separate, so a reader running at the same time may see a mix of old and
    // new budgets.
    g_answerUs = budgets.answer.count();
    g_datagramPerKibUs = budgets.datagram_per_kib.count();
    g_datagramBaseUs = budgets.datagram_base.count();
}

std::chrono::microseconds DatagramBudget(size_t bytes)
{
    // Each KiB begun counts whole, and zero bytes counts as one KiB. With the defaults, 1025 bytes
    // makes 2 KiB, giving 10000 + 2 × 500 = 11000 µs.
    const size_t kib = bytes > 0 ? (bytes + 1023) / 1024 : 1;
    return std::chrono::microseconds(g_datagramBaseUs.load() +
                                     g_datagramPerKibUs.load() * static_cast<long long>(kib));
}

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void ReadingClock::Start(std::chrono::microseconds budget)
{
    // The end point is fixed here. Spent stays false before Start and after Stop, whatever time
    // has passed.
    m_end = ThreadCpuTime() + budget;
    m_started = true;
}

bool ReadingClock::Spent() const
{
    return m_started && ThreadCpuTime() > m_end;
}

}  // namespace nvc
