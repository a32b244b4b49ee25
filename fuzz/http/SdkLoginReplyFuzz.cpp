// The SDK wrapper's login reply as it reaches the reply callback: any bytes.

#include "access/JsonReply.h"
#include "access/SdkLogin.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const SdkLoginReply reply = ReadSdkLoginReply(text, size);
    if (reply.status != SdkLoginReply::Success &&
        !(reply.cookie.empty() && reply.token.empty() && !reply.https && reply.port == 0)) {
        __builtin_trap();  // only a successful reply carries login data
    }
    if (reply.port < 0 || reply.port > 65535) {
        __builtin_trap();
    }
    Json::Value root;
    if (ParseJsonObject(text, size, root)) {
        IsSuccessResult(root);
        JsonInt(JsonMember(root, "data"), "code");
    }
    return 0;
}
