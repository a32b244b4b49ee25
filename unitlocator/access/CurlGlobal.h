#pragma once

// libcurl's global initialisation and clean-up are not safe to run on several threads at once,
// and HTTP clients are made and destroyed on pool threads, the GUI thread and upload threads
// together. Every client takes and releases its share of the global state through these two
// calls, which one process-wide mutex serialises.

// curl_global_init(CURL_GLOBAL_ALL) under the lock; true when libcurl reported success.
bool AcquireCurlGlobal();

// curl_global_cleanup under the lock; pairs with one AcquireCurlGlobal.
void ReleaseCurlGlobal();
