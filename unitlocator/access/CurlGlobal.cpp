#include "access/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace {

std::mutex& CurlGlobalMutex()
{
    // Never destroyed: clients may still be released while static objects go away at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

bool AcquireCurlGlobal()
{
    std::lock_guard<std::mutex> lock(CurlGlobalMutex());
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void ReleaseCurlGlobal()
{
    std::lock_guard<std::mutex> lock(CurlGlobalMutex());
    curl_global_cleanup();
}
