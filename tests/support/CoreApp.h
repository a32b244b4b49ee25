#pragma once

#include <functional>

namespace kq_test {

// Creates a process-wide QCoreApplication when none exists yet (GoogleTest programs have no
// Qt main), so tests can post and deliver events. It lives until the process ends.
void EnsureCoreApplication();

// Delivers the events posted so far (including deferred deletes).
void DeliverPostedEvents();

// Runs the event loop and delivers posted events until done() holds; false when timeoutMs
// passes first.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for a while: for a quiet spell in which nothing may happen (say so where
// it is called); to wait for something, use PumpUntil.
void PumpFor(int milliseconds);

}  // namespace kq_test
