#pragma once

// The reading budgets of the ONVIF client and the WS-Discovery probe (reading_budget.h) for a
// test: set for a scope, the earlier ones put back at its end.

#include "onvif/onvif_client/reading_budget.h"

namespace kq_test {

// How many times slower the SOAP engine runs in this tree than in a plain one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kEngineSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kEngineSlowdown = 10;
#else
constexpr int kEngineSlowdown = 1;
#endif
#else
constexpr int kEngineSlowdown = 1;
#endif

// The product's budgets, times this tree's slowdown.
inline nvc::ReadingBudgets TreeReadingBudgets()
{
    nvc::ReadingBudgets budgets;
    budgets.answer *= kEngineSlowdown;
    budgets.datagram_per_kib *= kEngineSlowdown;
    budgets.datagram_base *= kEngineSlowdown;
    return budgets;
}

class ScopedReadingBudgets
{
public:
    explicit ScopedReadingBudgets(const nvc::ReadingBudgets& budgets)
        : m_earlier(nvc::CurrentReadingBudgets())
    {
        nvc::SetReadingBudgets(budgets);
    }
    ~ScopedReadingBudgets() { nvc::SetReadingBudgets(m_earlier); }
    ScopedReadingBudgets(const ScopedReadingBudgets&) = delete;
    ScopedReadingBudgets& operator=(const ScopedReadingBudgets&) = delete;

private:
    nvc::ReadingBudgets m_earlier;
};

}  // namespace kq_test
