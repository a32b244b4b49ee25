/*
 * Builds HTTP Digest Authorization values: it parses a challenge, registers the nonce in a
 * process-wide table under a caller-chosen key, increments its nonce count once per request, and
 * hashes the response with MD5 or SHA-256. The table is shared by reference counts (hold_nonce and
 * release_nonce), so several users of one key share one nonce count. A call with a challenge
 * registers the nonce; later calls with an empty challenge reuse the stored parameters through
 * nonce_key. All shared state sits behind one mutex, and a separate set records hosts that offered
 * digest.
 */
#include "onvif/rtsp/digest_auth.h"

#include "onvif/rtsp/text_utils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace rtsp {
namespace client {

namespace {

// The challenge length bounds are checked only when a challenge is given; kMaxItem caps the
// scheme, each name and each value after unescaping.
constexpr size_t kMaxChallenge = 1024;
constexpr size_t kMinChallenge = 6;
constexpr size_t kMaxItem = 1024;

// The separator characters of the HTTP token grammar; together with is_visible they define a token
// character.
bool is_separator(char c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}': return true;
    default: return false;
    }
}

// Space, DEL and the control characters are not visible.
bool is_visible(char c)
{
    return c > 0x20 && c < 0x7F;
}

bool is_token_char(char c)
{
    return is_visible(c) && !is_separator(c);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Lower-case hex, two characters per byte, so MD5 gives 32 characters and SHA-256 gives 64. It
// returns an empty string when md is null or hashing fails, and digest_response treats that as
// failure.
std::string hex_digest(const EVP_MD* md, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (md == nullptr || EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr) != 1) {
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

// A missing parameter reads as empty, so it never equals "true" or "SHA-256".
std::string get(const digest_params& params, const std::string& name)
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// H of the challenge: SHA-256 when the algorithm is exactly "SHA-256", MD5 otherwise (the
// session variants are hashed without their session step).
std::string hash(const digest_params& params, const std::string& data)
{
    return get(params, "algorithm") == "SHA-256" ? sha256_hex(data) : md5_hex(data);
}

// A quoted string of RFC 7616: backslash before '"' and '\'.
std::string quoted(const std::string& value)
{
    std::string out = "\"";
    // For example, a"b becomes "a\"b".
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Turns 32 random bytes into 64 hex characters; on failure cnonce is left as it was.
bool random_cnonce(std::string& cnonce)
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fputs("RAND_bytes failed\n", stdout);
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    cnonce.clear();
    for (unsigned char b : bytes) {
        cnonce.push_back(kHex[b >> 4]);
        cnonce.push_back(kHex[b & 15]);
    }
    return true;
}

// The parameters stored for one key (credentials, cnonce and current nc) and the number of holders
// of that key.
struct nonce_entry
{
    digest_params params;
    int holders = 0;
};

// Process-wide state; every accessor takes the mutex, and a set source replaces random_cnonce for
// new registrations.
struct shared_state
{
    std::mutex mutex;
    std::unordered_map<std::string, nonce_entry> nonces;
    std::set<std::string> digest_hosts;
    cnonce_source source;
};

shared_state& state()
{
    static shared_state instance;
    return instance;
}

// The caller holds the mutex. An unknown key is ignored, and an entry is erased once its holders
// drop to zero.
void release_locked(shared_state& s, const std::string& key)
{
    const auto it = s.nonces.find(key);
    if (it != s.nonces.end() && --it->second.holders <= 0) {
        s.nonces.erase(it);
    }
}

}  // namespace

// Grammar: a scheme token, then name=value pairs separated by commas; a value is either quoted or
// runs to the next comma. Results are merged into params only on success, so a failure leaves
// params untouched. A success overwrites names that are already there and keeps the others. At
// least one pair is required.
bool parse_challenge(const std::string& text, digest_params& params)
{
    digest_params parsed;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && is_blank(text[i])) {
        ++i;
    }
    const size_t scheme_start = i;
    // The scheme ends at the first blank, so "Digest,realm=x" fails because a comma is not a token
    // character.
    while (i < n && !is_blank(text[i])) {
        if (!is_token_char(text[i])) {
            return false;
        }
        ++i;
    }
    if (i == scheme_start || i - scheme_start > kMaxItem) {
        return false;
    }
    // A later parameter literally named scheme overwrites this entry.
    parsed["scheme"] = text.substr(scheme_start, i - scheme_start);
    bool any = false;
    while (true) {
        while (i < n && is_blank(text[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const size_t name_start = i;
        while (i < n && is_token_char(text[i])) {
            ++i;
        }
        const size_t name_length = i - name_start;
        if (name_length == 0 || name_length > kMaxItem) {
            return false;
        }
        const std::string name = text.substr(name_start, name_length);
        while (i < n && is_blank(text[i])) {
            ++i;
        }
        if (i >= n || text[i] != '=') {
            return false;
        }
        ++i;
        while (i < n && is_blank(text[i])) {
            ++i;
        }
        std::string value;
        if (i < n && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = text[i];
                if (c == '"') {
                    ++i;
                    closed = true;
                    break;
                }
                // A backslash takes the next character literally; a trailing backslash rejects the
                // challenge.
                if (c == '\\') {
                    if (++i >= n) {
                        return false;
                    }
                    c = text[i];
                }
                if (!is_visible(c) && !is_blank(c)) {
                    return false;
                }
                value.push_back(c);
                ++i;
            }
            if (!closed) {
                return false;
            }
        } else {
            // Blanks are kept in an unquoted value: "algorithm=SHA-256 ,x=1" yields "SHA-256 ",
            // which hash then treats as MD5.
            while (i < n && text[i] != ',') {
                const char c = text[i];
                if (!is_token_char(c) && !is_blank(c)) {
                    return false;
                }
                value.push_back(c);
                ++i;
            }
        }
        if (value.size() > kMaxItem) {
            return false;
        }
        // If a name repeats, the last value wins.
        parsed[name] = value;
        any = true;
        while (i < n && is_blank(text[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        // After a quoted value only blanks and then a comma or the end may follow.
        if (text[i] != ',') {
            return false;
        }
        ++i;
    }
    if (!any) {
        return false;
    }
    for (auto& item : parsed) {
        params[item.first] = std::move(item.second);
    }
    return true;
}

std::string md5_hex(const std::string& data)
{
    return hex_digest(EVP_md5(), data);
}

std::string sha256_hex(const std::string& data)
{
    return hex_digest(EVP_sha256(), data);
}

// The unsigned cast means bytes of 0x80 and above pass; only C0 controls and DEL are reported.
bool has_control_char(const std::string& text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// An empty function brings back the random cnonce.
void set_cnonce_source(cnonce_source source)
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.source = std::move(source);
}

// The nc is reset to 00000000, so the first next_nonce_count yields 00000001. The key is the
// prefix plus the nonce. The caller's previous key is released first. Registering an existing key
// overwrites its stored parameters, including nc, for every holder. On failure nonce_key is
// unchanged and no hold is taken.
bool register_nonce(digest_params& params, const std::string& key_prefix, std::string& nonce_key)
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto nonce = params.find("nonce");
    if (nonce == params.end()) {
        return false;
    }
    std::string cnonce;
    if (!(s.source ? s.source(cnonce) : random_cnonce(cnonce))) {
        return false;
    }
    params["cnonce"] = cnonce;
    params["nc"] = "00000000";
    const std::string key = key_prefix + nonce->second;
    if (!nonce_key.empty()) {
        release_locked(s, nonce_key);
    }
    nonce_key = key;
    nonce_entry& entry = s.nonces[key];
    entry.params = params;
    ++entry.holders;
    return true;
}

// Reads nc as hex and stores count plus one as 8 upper-case digits (00000009 becomes 0000000A;
// FFFFFFFF wraps to 00000000). It then copies the whole stored set, credentials included, into
// params.
bool next_nonce_count(const std::string& nonce_key, digest_params& params)
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.nonces.find(nonce_key);
    if (it == s.nonces.end()) {
        return false;
    }
    unsigned int count = 0;
    if (std::sscanf(get(it->second.params, "nc").c_str(), "%x", &count) != 1) {
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned int>(count + 1u));
    it->second.params["nc"] = text;
    params = it->second.params;
    return true;
}

// An unknown key is ignored; no entry is created.
void hold_nonce(const std::string& nonce_key)
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.nonces.find(nonce_key);
    if (it != s.nonces.end()) {
        ++it->second.holders;
    }
}

void release_nonce(const std::string& nonce_key)
{
    if (nonce_key.empty()) {
        return;
    }
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    release_locked(s, nonce_key);
}

// The number of registered keys, which returns to its earlier value once every hold is released.
size_t nonce_table_size()
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nonces.size();
}

void note_digest_host(const std::string& host)
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.digest_hosts.insert(host);
}

// The match is on the exact host string.
bool host_offered_digest(const std::string& host)
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.digest_hosts.count(host) != 0;
}

void forget_digest_hosts()
{
    shared_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.digest_hosts.clear();
}

// With userhash=true the sent name is H(user:realm) rather than the plain user.
std::string digest_username(const digest_params& params)
{
    const std::string user = get(params, "username");
    if (get(params, "userhash") == "true") {
        return hash(params, user + ":" + get(params, "realm"));
    }
    return user;
}

// Returns "auth" if any comma-separated item, trimmed of blanks, is exactly "auth" (so "auth-int,
// auth" gives "auth"). Otherwise, in md5_mode, it returns an empty qop, and outside it the raw qop
// text.
std::string chosen_qop(const digest_params& params, bool md5_mode)
{
    const std::string qop = get(params, "qop");
    if (qop.empty()) {
        return std::string();
    }
    for (const std::string& item : split_text(qop, ',')) {
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos && item.compare(first, last - first + 1, "auth") == 0) {
            return "auth";
        }
    }
    return md5_mode ? std::string() : qop;
}

// HA1 always uses the plain username, even with userhash. Without qop the response is
// H(HA1:nonce:HA2); with qop, nc, cnonce and qop are inserted. An empty result means hashing
// failed.
std::string digest_response(const digest_params& params, const std::string& method,
                            const std::string& uri, const std::string& qop)
{
    const std::string ha1 = hash(params, get(params, "username") + ":" + get(params, "realm") +
                                             ":" + get(params, "pwd"));
    const std::string ha2 = hash(params, method + ":" + uri);
    if (ha1.empty() || ha2.empty()) {
        return std::string();
    }
    if (qop.empty()) {
        return hash(params, ha1 + ":" + get(params, "nonce") + ":" + ha2);
    }
    return hash(params, ha1 + ":" + get(params, "nonce") + ":" + get(params, "nc") + ":" +
                            get(params, "cnonce") + ":" + qop + ":" + ha2);
}

// qop is left unquoted only when it is "auth", and nc is never quoted. cnonce and nc are sent only
// with a qop, and algorithm is sent only when the challenge carried it.
std::string build_digest_header(const digest_params& params, const std::string& uri,
                                const std::string& qop, const std::string& response)
{
    std::string out = "Digest username=" + quoted(digest_username(params));
    if (get(params, "userhash") == "true") {
        out += ",userhash=\"true\"";
    }
    out += ",realm=" + quoted(get(params, "realm"));
    out += ",nonce=" + quoted(get(params, "nonce"));
    out += ",uri=" + quoted(uri);
    if (!qop.empty()) {
        out += ",qop=" + (qop == "auth" ? qop : quoted(qop));
        out += ",cnonce=" + quoted(get(params, "cnonce"));
        out += ",nc=" + get(params, "nc");
    }
    const auto algorithm = params.find("algorithm");
    if (algorithm != params.end()) {
        out += ",algorithm=" + algorithm->second;
    }
    out += ",response=" + quoted(response);
    return out;
}

// With an empty challenge, the credentials stored under nonce_key are used, and user and password
// are only checked for control characters. out is written only on success.
bool digest_authorization(const std::string& challenge, const std::string& user,
                          const std::string& password, const std::string& key_prefix,
                          const std::string& uri, const std::string& method, std::string& out,
                          std::string& nonce_key, bool md5_mode)
{
    if (has_control_char(user) || has_control_char(password)) {
        return false;
    }
    digest_params params;
    if (!challenge.empty()) {
        if (challenge.size() < kMinChallenge || challenge.size() > kMaxChallenge) {
            return false;
        }
        if (!parse_challenge(challenge, params)) {
            return false;
        }
        // The credentials are ours: a challenge parameter of the same name does not replace them.
        params["username"] = user;
        params["pwd"] = password;
        if (!register_nonce(params, key_prefix, nonce_key)) {
            return false;
        }
    }
    // The first request after a registration sends nc 00000001; each later call sends the next
    // value.
    if (!next_nonce_count(nonce_key, params)) {
        return false;
    }
    const std::string qop = chosen_qop(params, md5_mode);
    const std::string response = digest_response(params, method, uri, qop);
    if (response.empty()) {
        return false;
    }
    out = build_digest_header(params, uri, qop, response);
    return true;
}

}  // namespace client
}  // namespace rtsp
