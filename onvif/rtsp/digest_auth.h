#pragma once

// HTTP Digest answers for RTSP requests (RFC 7616, which covers the RFC 2617 and RFC 2069
// forms), with MD5 or SHA-256, and the process-wide state they share: the nonce table (client
// nonce and nonce count per nonce in use) and the set of hosts that offered Digest.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

namespace rtsp {
namespace client {

// Digest parameters: "scheme", every parameter of the challenge under its name as received,
// and "username", "pwd", "cnonce", "nc".
using digest_params = std::unordered_map<std::string, std::string>;

// Challenge text (scheme and parameters, RFC 7235 grammar) into `params`; false when invalid.
bool parse_challenge(const std::string& challenge, digest_params& params);

// Lower-case hexadecimal digests (32 and 64 digits); "" when the digest call fails.
std::string md5_hex(const std::string& data);
std::string sha256_hex(const std::string& data);

// True when the text holds a control character (below 0x20, or 0x7F): such credentials are
// refused, never altered.
bool has_control_char(const std::string& text);

// The client nonce source: fills the text, false on failure. The default draws 32 bytes with
// RAND_bytes and writes them as 64 lower-case hexadecimal digits. Tests set a fixed one; an
// empty function restores the default.
using cnonce_source = std::function<bool(std::string& cnonce)>;
void set_cnonce_source(cnonce_source source);

// Nonce table. An entry lives while a session state holds its key.
// Registers the nonce of `params` under key_prefix + nonce with a fresh client nonce and the
// count 0, releasing `nonce_key`'s old entry; false without a nonce or a client nonce.
bool register_nonce(digest_params& params, const std::string& key_prefix, std::string& nonce_key);
// Advances the entry's count (eight hexadecimal digits, wrapping after FFFFFFFF) and copies
// the entry into `params`; false without an entry or with a count that does not read.
bool next_nonce_count(const std::string& nonce_key, digest_params& params);
// One more holder of an entry (a session state that takes over another's key), and one less:
// the entry goes with its last holder.
void hold_nonce(const std::string& nonce_key);
void release_nonce(const std::string& nonce_key);
size_t nonce_table_size();

// Hosts (the nonce key's prefix) that offered a Digest challenge in this process: they are
// never answered in Basic form afterwards.
void note_digest_host(const std::string& host);
bool host_offered_digest(const std::string& host);
// Empties the set: for tests and fuzz targets that start each case as a fresh process would.
void forget_digest_hosts();

// The answer to a Digest challenge. With a non-empty challenge text the challenge is parsed
// and its nonce registered (`nonce_key` updated); then the next count of `nonce_key`'s entry
// is taken and the header value written to `out`. `md5_mode` is the session's MD5 switch: it
// decides how a qop list without "auth" is answered. False, with `out` untouched, on any
// failure, and for credentials with control characters.
bool digest_authorization(const std::string& challenge, const std::string& user,
                          const std::string& password, const std::string& key_prefix,
                          const std::string& uri, const std::string& method, std::string& out,
                          std::string& nonce_key, bool md5_mode);

// Steps of digest_authorization, open for tests.
std::string digest_username(const digest_params& params);
// The qop this answer uses ("" for the RFC 2069 form without qop, cnonce and nc).
std::string chosen_qop(const digest_params& params, bool md5_mode);
std::string digest_response(const digest_params& params, const std::string& method,
                            const std::string& uri, const std::string& qop);
std::string build_digest_header(const digest_params& params, const std::string& uri,
                                const std::string& qop, const std::string& response);

}  // namespace client
}  // namespace rtsp
