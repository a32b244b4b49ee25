#pragma once

namespace kq_test {

// Creates a process-wide QCoreApplication when none exists yet (GoogleTest programs have no
// Qt main), so tests can post and deliver events. It lives until the process ends.
void EnsureCoreApplication();

// Delivers the events posted so far (including deferred deletes).
void DeliverPostedEvents();

}  // namespace kq_test
