#pragma once

// The texts of a login: the caller's JSON login document, the device's answer to the login
// request, and the JSON reply handed to the caller. Pure functions over byte buffers.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kqsdkwrapper {

// What the login document asks for.
struct LoginRequest
{
    std::string host;  // a dotted-decimal IPv4 address or a plain host name
    int port = 0;      // 1 to 65535
    std::string user;
    std::string password;
};

// Reads a login document. Null when it is not a usable login: not a JSON object, no or a
// malformed "ip or id", a "port" outside 1 to 65535, an empty "user", or a "p2p type" or
// "protocol" this wrapper does not speak.
std::optional<LoginRequest> ParseLoginDocument(const char* data, std::size_t size);

// The outcome of one login exchange.
struct LoginOutcome
{
    enum class Kind { Success, Refused, Closed };
    Kind kind = Kind::Closed;
    std::string cookie;  // "name=value" pairs joined by "; "
    std::string token;
    int deviceType = 0;
};

// Judges the device's answer: the HTTP status (0 when none came), the body and the values of
// its "Set-Cookie" headers.
LoginOutcome JudgeDeviceAnswer(long httpStatus, const char* body, std::size_t bodySize,
                               const std::vector<std::string>& setCookies);

// The JSON text for the reply callback.
std::string MakeReply(const LoginOutcome& outcome, bool https, int port);

}  // namespace kqsdkwrapper
