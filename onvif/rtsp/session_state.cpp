/*
 * Holds the state of one RTSP session as a client drives it. Each request is formatted with a CSeq
 * one higher than the last and is base64-wrapped for HTTP and HTTPS tunnelling. Each response head
 * is fed to a fresh header parser before check_cseq, check_status or check_response reads it.
 * DESCRIBE and SETUP answers fill media from the SDP and Session headers. Authorization is built
 * from the challenge that store_challenge saved: Digest keeps per-session nonce state under
 * nonce_key, which the destructor releases and take_over_nonce can move between sessions.
 */
#include "onvif/rtsp/session_state.h"

#include "onvif/rtsp/digest_auth.h"
#include "onvif/rtsp/text_utils.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace rtsp {
namespace client {

namespace {

// Case-insensitive for ASCII letters only, and both strings must have the same length: "digest"
// equals "Digest", but "Digests" does not.
bool iequals(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

// The challenges of a WWW-Authenticate value: the header parser joins repeated headers with
// ";". A ";" inside a quoted string belongs to its challenge.
std::vector<std::string> split_challenges(const std::string& text)
{
    // Starts with one empty item, so text without ";" gives one item and empty text gives a single
    // empty item. A backslash inside quotes keeps the next character, so an escaped quote does not
    // end the quoted string. `Digest realm="a;b"; Basic realm="r"` splits into two items.
    std::vector<std::string> items(1);
    bool in_quotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes && c == '\\' && i + 1 < text.size()) {
            items.back().push_back(c);
            items.back().push_back(text[++i]);
            continue;
        }
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if (c == ';' && !in_quotes) {
            items.emplace_back();
            continue;
        }
        items.back().push_back(c);
    }
    return items;
}

std::string scheme_of(const std::string& challenge)
{
    const size_t start = challenge.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return std::string();
    }
    const size_t end = challenge.find_first_of(" \t", start);
    return challenge.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "SHA-256" (or "MD5") somewhere after the first "algorithm" of the text.
bool names_after_algorithm(const std::string& text, const char* name)
{
    // A plain substring search, so "MD5-sess" also names MD5 and "SHA-256-sess" also names
    // SHA-256.
    const size_t at = text.find("algorithm");
    return at != std::string::npos && text.find(name, at) != std::string::npos;
}

struct selection
{
    std::string chosen;
    bool digest = false;
    bool basic = false;
};

// When a scheme appears more than once, its last candidate wins. A Digest item with no algorithm
// counts as MD5. The MD5 candidate is chosen only in md5_mode; otherwise the SHA-256 one is used,
// so outside md5_mode an MD5-only challenge leaves chosen empty while digest is true.
selection select(const std::string& challenge, bool md5_mode)
{
    selection result;
    std::string md5_candidate;
    std::string sha256_candidate;
    for (const std::string& item : split_challenges(challenge)) {
        const std::string scheme = scheme_of(item);
        if (iequals(scheme, "Basic")) {
            result.basic = true;
            continue;
        }
        if (!iequals(scheme, "Digest")) {
            continue;  // neither NTLM nor Negotiate is answered
        }
        result.digest = true;
        if (item.find("algorithm") == std::string::npos || names_after_algorithm(item, "MD5")) {
            md5_candidate = item;
        }
        if (names_after_algorithm(item, "SHA-256")) {
            sha256_candidate = item;
        }
    }
    result.chosen = md5_mode && !md5_candidate.empty() ? md5_candidate : sha256_candidate;
    return result;
}

// Digits only, within 32 bits.
bool read_uint32(const std::string& text, uint32_t& value)
{
    // The limit of ten characters keeps v within 64 bits. "4294967296" has ten digits but is one
    // above the 32-bit maximum, so it is refused.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

session_state::session_state(const client_param& start, int channel_number, int stream_number)
    : param(start), channel(channel_number), stream(stream_number)
{
    param.path = "rtsp://" + start.host + ":" + start.port + start.path;
    cseq = start.transport == transport_http || start.transport == transport_https ? 1 : 0;
}

session_state::~session_state()
{
    release_nonce(nonce_key);
}

void session_state::format_request(const std::string& method, const header_list& headers,
                                   const std::string& uri)
{
    // The count is raised before the text is built, so cseq holds the number that check_cseq
    // expects in the answer.
    ++cseq;
    std::string text = method + " " + (uri.empty() ? param.path : uri) +
                       " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n";
    for (const auto& header : headers) {
        text += header.first + ": " + header.second + "\r\n";
    }
    text += "\r\n";
    // A tunnelled request is sent whole as base64. A failed encoding is only printed, and the
    // request is still stored.
    if (param.transport == transport_http || param.transport == transport_https) {
        if (!base64_encode(text)) {
            std::fputs("Base64 encode error!!!!\n", stdout);
        }
    }
    request_text.swap(text);
}

int session_state::read_response(const char* data, size_t length)
{
    // A new parser for every response, made even when the call returns -1, so no check ever sees
    // the headers of an earlier answer.
    parser = std::make_shared<rtsp::helper::header_parser>();
    if (data == nullptr || length > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    size_t i = 0;
    rtsp::helper::header_parser::parse_result result = rtsp::helper::header_parser::indeterminate;
    while (i < length) {
        if (++parser->fed > kMaxResponseHead) {
            return -1;
        }
        result = parser->consume(data[i++]);
        if (result != rtsp::helper::header_parser::indeterminate) {
            break;
        }
    }
    if (result != rtsp::helper::header_parser::good) {
        return -1;
    }
    // Bytes after the head become the body. With none, body keeps its earlier content. A
    // Content-Base header replaces param.path, which becomes the default URI of later requests and
    // the base for SDP control URLs.
    if (i < length) {
        const std::string base = parser->get_header("content-base");
        if (!base.empty()) {
            param.path = base;
        }
        body.assign(data + i, length - i);
    }
    return static_cast<int>(length);
}

// Only the leading digits are read: "3" and "3abc" both match a cseq of 3, while an empty or
// non-numeric header never matches. Reading stops once the number passes 32 bits.
bool session_state::check_cseq() const
{
    if (!parser) {
        return false;
    }
    const std::string value = parser->get_header("cseq");
    uint64_t number = 0;
    size_t digits = 0;
    for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        if (number > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(value[digits] - '0');
    }
    return digits > 0 && cseq >= 0 && number == static_cast<uint64_t>(cseq);
}

check_result session_state::check_status() const
{
    return parser && rtsp::helper::header_parser::is_success_status(parser->status_code())
               ? check_result::ok
               : check_result::failed;
}

check_result session_state::check_response(int kind)
{
    // Once a usable video description exists, any later DESCRIBE answer counts as ok without being
    // parsed.
    if ((kind == kind_describe || kind == kind_describe_backchannel) && has_video_description()) {
        return check_result::ok;
    }
    if (!parser) {
        return check_result::failed;
    }
    const std::string code = parser->status_code();
    int status = 0;
    try {
        status = boost::lexical_cast<int>(code);
    } catch (const boost::bad_lexical_cast&) {
        return check_result::failed;
    }
    const bool success = rtsp::helper::header_parser::is_success_status(code);
    switch (kind) {
    case kind_options: {
        if (status == 401) {
            unauthorized = true;
            return check_result::unauthorized;
        }
        if (!success) {
            return check_result::failed;
        }
        // OPTIONS succeeds only when the Public header lists DESCRIBE, PLAY and SETUP.
        const auto methods = split_comma_set(parser->get_header("public"));
        return methods.count("DESCRIBE") && methods.count("PLAY") && methods.count("SETUP")
                   ? check_result::ok
                   : check_result::failed;
    }
    case kind_describe:
    case kind_describe_backchannel:
        if (status == 401) {
            unauthorized = true;
            return check_result::unauthorized;
        }
        if (status == 551) {
            return check_result::option_not_supported;
        }
        if (success) {
            parse_sdp();
            if (has_video_description()) {
                return check_result::ok;
            }
        }
        return check_result::failed;
    case kind_setup_video:
    case kind_setup_audio:
        if (success) {
            parse_session(false);
            if (!media.session_id.empty()) {
                return check_result::ok;
            }
        }
        return check_result::failed;
    case kind_setup_backchannel:
        if (status == 401) {
            unauthorized = true;
            return check_result::unauthorized;
        }
        if (success) {
            parse_session(true);
            if (!talkback_session.empty()) {
                return check_result::ok;
            }
        }
        return check_result::failed;
    case kind_play:
    case kind_pause:
    case kind_play_resume:
    case kind_play_backchannel: return check_status();
    default: return check_result::failed;
    }
}

// A missing Session header clears the media session id and timeout, even for a back-channel SETUP.
// While resuming, the known id is kept but the timeout is still updated.
void session_state::parse_session(bool backchannel)
{
    const std::string value = parser ? parser->get_header("session") : std::string();
    if (value.empty()) {
        media.session_id.clear();
        media.session_timeout = 0;
        return;
    }
    const size_t semicolon = value.find(';');
    if (backchannel) {
        talkback_session = value.substr(0, semicolon);
        return;
    }
    // Without a ";" the whole value is the id and the timeout is 0. A value that starts with ";"
    // is handled the same way.
    if (semicolon == std::string::npos || semicolon == 0) {
        if (!resuming) {
            media.session_id = value;
            media.session_timeout = 0;
        }
        return;
    }
    if (!resuming) {
        media.session_id = value.substr(0, semicolon);
    }
    const size_t at = value.find("timeout=");
    uint32_t timeout = 0;
    // "ab;timeout=30" gives 30. A value with no timeout= gives 60, and so does "ab;timeout=30;x",
    // because "30;x" is not all digits.
    if (at == std::string::npos || !read_uint32(value.substr(at + 8), timeout)) {
        timeout = 60;
    }
    media.session_timeout = timeout;
}

bool session_state::has_video_description() const
{
    // The codec names are compared exactly, so a lower-case "h264" is not usable.
    return !media.video_control.empty() &&
           (media.video_codec == "JPEG" || media.video_codec == "H264" ||
            media.video_codec == "H265");
}

void session_state::parse_sdp()
{
    // The base is param.path: the Content-Base of an answer if one came, else the request URL.
    rtsp::client::parse_sdp(body, param.path, media, talkback_control);
}

void session_state::store_challenge()
{
    challenge = parser ? parser->get_header("www-authenticate") : std::string();
}

std::pair<std::string, bool> session_state::select_challenge() const
{
    const selection chosen = select(challenge, param.md5_swh != 0);
    return {chosen.chosen, !chosen.digest};
}

// Reads the current response's header, not the stored challenge. It is true when no SHA-256
// follows "algorithm", and that includes an empty header.
bool session_state::challenge_needs_md5() const
{
    const std::string value = parser ? parser->get_header("www-authenticate") : std::string();
    return !names_after_algorithm(value, "SHA-256");
}

void session_state::make_authorization(const std::string& method, const std::string& uri)
{
    // Without a stored challenge the existing authorization is kept as it is.
    if (challenge.empty()) {
        return;
    }
    if (has_control_char(param.user) || has_control_char(param.password)) {
        authorization.clear();
        return;
    }
    const selection chosen = select(challenge, param.md5_swh != 0);
    if (chosen.digest) {
        note_digest_host(param.host);
        // An empty choice, such as an MD5-only challenge outside md5_mode, leaves authorization
        // unchanged.
        if (chosen.chosen.empty()) {
            return;
        }
        authorization.clear();
        // The challenge text is passed only while no nonce key is held. Later requests pass an
        // empty text, so the nonce state kept under nonce_key is reused.
        digest_authorization(nonce_key.empty() ? chosen.chosen : std::string(), param.user,
                             param.password, param.host, uri.empty() ? param.path : uri, method,
                             authorization, nonce_key, param.md5_swh != 0);
        return;
    }
    if (host_offered_digest(param.host)) {
        // Never Basic towards a host that offered Digest: whatever answers at its address now
        // does not get the password.
        authorization.clear();
        return;
    }
    // Basic is built only once; an authorization that is already set is kept.
    if (chosen.basic && authorization.empty()) {
        std::string credentials = param.user + ":" + param.password;
        if (base64_encode(credentials)) {
            authorization = "Basic " + credentials;
        }
    }
}

void session_state::take_over_nonce(session_state& from)
{
    // Taking from itself would release its own key, so it returns first.
    if (&from == this) {
        return;
    }
    release_nonce(nonce_key);
    nonce_key.swap(from.nonce_key);
    // Clearing the other object's key leaves this object as the only one whose destructor releases
    // the nonce.
    from.nonce_key.clear();
}

}  // namespace client
}  // namespace rtsp
