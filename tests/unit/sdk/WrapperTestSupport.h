#pragma once

// Helpers of the SDK wrapper's tests: its replies recorded in a delivery log, read as JSON.

#include "SdkTestSupport.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"

#include <json/json.h>

#include <memory>
#include <string>

namespace sdk_test {

// The wrapper's reply callback: each reply (or "<null>" for the null text that ends a
// delivery) goes into the DeliveryLog passed as user data.
inline void KQ_CALL RecordReply(const char* reply, void* user)
{
    Delivery d{0, 0, user};
    d.text = reply ? reply : "<null>";
    static_cast<DeliveryLog*>(user)->Add(d);
}

// A reply read as JSON (null when it is not JSON).
inline Json::Value Parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    reader->parse(text.data(), text.data() + text.size(), &root, &error);
    return root;
}

}  // namespace sdk_test
