/*
 * Turns a caller's login document into a checked LoginRequest, reads a device's redirect for a
 * same-host HTTPS port, judges the device's login answer and writes the reply text. Every JSON
 * input goes through one parser that accepts only objects and bounds nesting. Host names, cookies
 * and tokens are limited to characters that cannot change a URL or a header. The transport feeds
 * HttpsRedirectPort and JudgeDeviceAnswer what it received, and MakeReply turns the resulting
 * outcome into the callback's JSON.
 */
#include "sdk/kqsdkwrapper/LoginExchange.h"

#include <json/json.h>

#include <exception>
#include <memory>

#include <strings.h>

namespace kqsdkwrapper {

namespace {

// False for null or empty input, a parse error, or a valid document whose top level is not an
// object, such as [1] or 42.
bool ParseJson(const char* data, std::size_t size, Json::Value& root)
{
    if (data == nullptr || size == 0) {
        return false;
    }
    Json::CharReaderBuilder builder;
    // Bounds nesting depth, so deeply nested input fails instead of recursing without limit.
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string error;
    try {
        return reader->parse(data, data + size, &root, &error) && root.isObject();
    } catch (const std::exception&) {
        // jsoncpp throws on nesting beyond its stack limit.
        return false;
    }
}

bool IsIpv4(const std::string& text)
{
    int parts = 0;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t digits = 0;
        int value = 0;
        // Stops after four digits so value cannot overflow on a long digit run; four digits then
        // fail the check below.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        ++parts;
        if (i == text.size()) {
            break;
        }
        if (text[i] != '.') {
            return false;
        }
        ++i;
    }
    return parts == 4;
}

// Only host names made of letters, digits, dots and hyphens reach a URL: nothing in the
// document can add a scheme, a user part, a path or a query.
bool IsHostName(const std::string& text)
{
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-') {
        return false;
    }
    // Digits and dots alone must be a full dotted quad, never a shorthand address.
    if (text.find_first_not_of("0123456789.") == std::string::npos) {
        return false;
    }
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Header values go back into request headers later: printable ASCII only.
bool IsHeaderSafe(const std::string& text)
{
    // An empty text passes; CR, LF, other control bytes and non-ASCII bytes fail.
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string CookieFrom(const std::vector<std::string>& setCookies)
{
    std::string cookie;
    for (const std::string& header : setCookies) {
        // Keeps the name=value before the first ';' and drops the attributes; entries with no '=',
        // an empty name or unsafe bytes are skipped, duplicates kept. " sid=ab; Path=/", "bad", "
        // t=1" give sid=ab; t=1.
        const std::string pair = Trim(header.substr(0, header.find(';')));
        if (pair.empty() || pair.find('=') == std::string::npos || pair.front() == '=' ||
            !IsHeaderSafe(pair)) {
            continue;
        }
        if (!cookie.empty()) {
            cookie += "; ";
        }
        cookie += pair;
    }
    return cookie;
}

}  // namespace

std::optional<LoginRequest> ParseLoginDocument(const char* data, std::size_t size)
{
    Json::Value root;
    if (!ParseJson(data, size, root)) {
        return std::nullopt;
    }
    const Json::Value& host = root["ip or id"];
    const Json::Value& port = root["port"];
    const Json::Value& user = root["user"];
    const Json::Value& password = root["password"];
    // Each field must have its JSON type, so a port written as the string "80" is refused; the
    // password may be empty, the user may not.
    if (!host.isString() || !port.isInt() || !user.isString() || !password.isString()) {
        return std::nullopt;
    }
    LoginRequest request;
    request.host = host.asString();
    request.port = port.asInt();
    request.user = user.asString();
    request.password = password.asString();
    if (!(IsIpv4(request.host) || IsHostName(request.host)) || request.port < 1 ||
        request.port > 65535 || request.user.empty()) {
        return std::nullopt;
    }
    const Json::Value& p2p = root["p2p type"];
    // "p2p type" may be absent or "ip"; any other value refuses the document.
    if (!p2p.isNull() && !(p2p.isString() && p2p.asString() == "ip")) {
        return std::nullopt;
    }
    const Json::Value& protocol = root["protocol"];
    if (!protocol.isNull() && !(protocol.isString() &&
                                (protocol.asString() == "auto" || protocol.asString() == "http"))) {
        return std::nullopt;
    }
    // An absent "protocol" counts as "auto": only an explicit "http" forbids the HTTPS login.
    request.httpsAllowed = !(protocol.isString() && protocol.asString() == "http");
    return request;
}

std::optional<int> HttpsRedirectPort(long httpStatus, const std::string& location,
                                     const std::string& host)
{
    // Only redirect statuses can name an HTTPS port; any other status gives none, whatever the
    // Location says.
    if (httpStatus != 301 && httpStatus != 302 && httpStatus != 303 && httpStatus != 307 &&
        httpStatus != 308) {
        return std::nullopt;
    }
    // The header value still carries its line ending, so it is cut at the first CR or LF and
    // trimmed before use.
    const std::string text = Trim(location.substr(0, location.find_first_of("\r\n")));
    static const char kScheme[] = "https://";
    constexpr std::size_t kSchemeLength = sizeof kScheme - 1;
    if (text.size() <= kSchemeLength || strncasecmp(text.c_str(), kScheme, kSchemeLength) != 0) {
        return std::nullopt;
    }
    const std::string rest = text.substr(kSchemeLength);
    // The authority ends at the first /, ? or #; a user part (any '@') or a host other than the
    // request's, ignoring case, gives no port.
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t colon = authority.find(':');
    const std::string named = authority.substr(0, colon);
    if (named.size() != host.size() || strncasecmp(named.c_str(), host.c_str(), host.size()) != 0 ||
        authority.find('@') != std::string::npos) {
        return std::nullopt;
    }
    if (colon == std::string::npos) {
        return 443;
    }
    const std::string portText = authority.substr(colon + 1);
    if (portText.empty()) {
        return 443;
    }
    // At most five digits keeps std::stoi within int range before the 1 to 65535 check.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(portText);
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

LoginOutcome JudgeDeviceAnswer(long httpStatus, const char* body, std::size_t bodySize,
                               const std::vector<std::string>& setCookies)
{
    LoginOutcome outcome;
    // 401 and 403 refuse before the body is read; any other non-200 status or a body that is no
    // JSON object leaves the outcome closed, and a 200 whose "result" is not "success" refuses.
    if (httpStatus == 401 || httpStatus == 403) {
        outcome.kind = LoginOutcome::Kind::Refused;
        return outcome;
    }
    Json::Value root;
    if (httpStatus != 200 || !ParseJson(body, bodySize, root)) {
        return outcome;  // closed
    }
    const Json::Value& result = root["result"];
    if (!result.isString() || result.asString() != "success") {
        outcome.kind = LoginOutcome::Kind::Refused;
        return outcome;
    }
    const Json::Value& data = root["data"];
    // A success needs no data object: a missing or mistyped token or device type keeps its
    // default, and a token with unsafe bytes is dropped.
    if (data.isObject()) {
        const Json::Value& token = data["token"];
        if (token.isString() && IsHeaderSafe(token.asString())) {
            outcome.token = token.asString();
        }
        const Json::Value& type = data["device_type"];
        if (type.isInt()) {
            outcome.deviceType = type.asInt();
        }
    }
    outcome.cookie = CookieFrom(setCookies);
    outcome.kind = LoginOutcome::Kind::Success;
    return outcome;
}

std::string MakeReply(const LoginOutcome& outcome, bool https, int port)
{
    Json::Value reply;
    switch (outcome.kind) {
    case LoginOutcome::Kind::Success:
        reply["status"] = "success";
        reply["info"]["cookie"] = outcome.cookie;
        reply["info"]["token"] = outcome.token;
        reply["info"]["isHttps"] = https;
        reply["info"]["port"] = port;
        break;
    case LoginOutcome::Kind::Refused: reply["status"] = "login_failed_or_block"; break;
    case LoginOutcome::Kind::Closed: reply["status"] = "close"; break;
    }
    Json::StreamWriterBuilder writer;
    // Empty indentation gives compact one-line JSON; refused and closed replies carry only the
    // status.
    writer["indentation"] = "";
    return Json::writeString(writer, reply);
}

}  // namespace kqsdkwrapper
