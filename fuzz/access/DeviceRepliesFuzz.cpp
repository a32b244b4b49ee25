// The readers of the password rules, the user range and the reset range, and the rule check
// itself, on arbitrary reply bytes.

#include "access/DeviceNameApi.h"
#include "access/JsonReply.h"
#include "access/PasswordRules.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    UserRangeFlags flags;
    ReadUserRangeReply(text, flags);
    std::array<bool, kResetRangeGroupCount> offered{};
    ReadResetRangeReply(text, offered);
    Json::Value reply;
    if (ParseJsonObject(text, reply)) {
        const PasswordRules rules = ReadPasswordRules(reply);
        const int length = int(std::min<size_t>(size, 64));
        EvaluatePassword(rules, QStringLiteral("admin"), QString::fromLatin1(text.data(), length));
        MemberText(JsonMember(reply, "data"), "telnet_switch", kTelnetSwitchTextWidth);
    }
    return 0;
}
