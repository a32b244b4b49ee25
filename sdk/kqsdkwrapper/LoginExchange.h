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
    // "protocol" "auto": a device that serves its interface only over HTTPS is logged in there.
    // "http": plain HTTP only.
    bool httpsAllowed = true;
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
    bool https = false;  // the login that answered went over HTTPS
    int port = 0;        // the port of the login that answered
};

// Judges the device's answer: the HTTP status (0 when none came), the body and the values of
// its "Set-Cookie" headers.
LoginOutcome JudgeDeviceAnswer(long httpStatus, const char* body, std::size_t bodySize,
                               const std::vector<std::string>& setCookies);

// The HTTPS port a redirect of the plain login sends the client to, when it is one that may be
// taken: a redirect status (301, 302, 303, 307, 308) whose "Location" (the header's value) is
// an absolute https URL naming exactly `host`, without user information. The port is the
// Location's, or 443 when it names none. Null for anything else: no redirect is followed to
// another host or scheme.
std::optional<int> HttpsRedirectPort(long httpStatus, const std::string& location,
                                     const std::string& host);

// The JSON text for the reply callback.
std::string MakeReply(const LoginOutcome& outcome, bool https, int port);

}  // namespace kqsdkwrapper
