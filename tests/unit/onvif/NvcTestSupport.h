#pragma once

// Small helpers shared by the client's tests.

#include "onvif/onvif_client/nvc_api.h"

#include <ctime>
#include <memory>
#include <string>

namespace kq_test {

struct HandleCloser
{
    void operator()(nvc_dev_handle* dev) const { nvc_dev_close(dev); }
};
using Handle = std::unique_ptr<nvc_dev_handle, HandleCloser>;

inline Handle Open(const nvc_dev_param& param, int* error = nullptr)
{
    int ignored = 0;
    return Handle(nvc_dev_open(&param, error != nullptr ? error : &ignored));
}

// Seconds since the epoch of a "YYYY-MM-DDThh:mm:ssZ" text, or -1.
inline long long ParseUtc(const std::string& text)
{
    struct tm parts = {};
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr) {
        return -1;
    }
    return static_cast<long long>(timegm(&parts));
}

constexpr long long kSecondsPerYear = 365LL * 24 * 3600;

}  // namespace kq_test
