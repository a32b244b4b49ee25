#pragma once

// The core of the procedural ONVIF client: opening and closing a device handle, the SOAP context
// of one operation, the WS-Security token, the certificate check and the small helpers the
// operations share. Results follow one convention: 0 success, -1 a missing argument or
// precondition, otherwise the SOAP engine's error (its own code or the HTTP status), 401 when the
// device says the caller is not authorised.

#include "onvif/onvif_client/nvc_types.h"

#include <openssl/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <netinet/in.h>

struct soap;

// Opens a handle and reads the device's capabilities. Null on failure; when the capability query
// failed its code is written to *error.
nvc_dev_handle* nvc_dev_open(const nvc_dev_param* param, int* error);
// Releases the handle and everything it owns. A null handle is accepted. Returns 0.
int nvc_dev_close(nvc_dev_handle* dev);

// Namespace tables of creat_soap.
constexpr int nvc_namespaces_full = 0;
constexpr int nvc_namespaces_short = 2;

// A fresh SOAP context for one operation on the handle, or null. Release it with
// nvc_release_soap when the operation ends.
struct soap* creat_soap(nvc_dev_handle* dev, int table);
void nvc_release_soap(struct soap* soap);

// Puts a WS-Security UsernameToken (PasswordDigest) and a Timestamp into the next request of the
// context. The creation time follows the device's clock. `id` is accepted and not used.
int nvc_set_wsse_token(struct soap* soap, const char* id, const char* user, const char* password,
                       nvc_dev_handle* dev, bool skip_time_query);

// True when the last fault says the caller is not authorised.
bool nvc_is_not_authorized(struct soap* soap);

// Rebuilds a service address onto the handle's scheme, host and port (the device's own host and
// port in the address are replaced); an address without a path gets an empty path, so no
// request of the handle ever leaves the host the caller connected to. 0, or -1 (and `out`
// empty) for an address without "://" or a null argument.
int nvc_make_service_url(const char* address, char out[256], nvc_dev_handle* dev);
// The device-service address of the handle.
void nvc_device_service_url(const nvc_dev_handle* dev, char out[256]);

// OpenSSL certificate verification callback of the handle's TLS contexts; `arg` is the handle's
// hl::app_verify_arg. Reports pin mismatches and verification codes; always returns 1.
int nvc_tls_verify_callback(X509_STORE_CTX* ctx, void* arg);
// SHA-256 of the public key in OpenSSL's readable text form: the digest the pin compares.
std::string nvc_public_key_digest(X509* cert);

// Text helpers (no I/O; every input may be arbitrary bytes).
const char* nvc_stristr(const char* text, const char* pattern);
// Reads "%a, %d %b %Y %H:%M:%S %Z" with English names whatever the process locale; returns the
// first character after the parsed part, or null.
const char* nvc_parse_http_date(const char* text, struct tm* out);
int nvc_inet_aton(const char* text, in_addr_t* out);
int nvc_url_path(const char* address, char* out, int size);
int nvc_http_header_value(const char* text, const char* name, std::string* out);
int nvc_prefix_to_mask(uint8_t mask[4], int prefix);
// Tests a snapshot address: http:// or https://, a dotted IPv4 host, an optional port (1 to
// 65535; default 80, or 443 for https) and a path. 0 with host, port and path in `out`, else -1.
int nvc_snapshot_address_check(const char* address, nvc_snapshot_ctx* out);
// An xsd:duration ("PT4.5S", "P1DT2H", ...) in milliseconds; 0 on success, else -1.
int nvc_parse_duration_ms(const char* text, int64_t* out);

// libcurl transfers. The credentials go only to an address on the handle's own host, by HTTP
// digest, or in Basic form to a peer (host and port) that offered no Digest challenge in any
// transfer of the process; a transfer that would send Basic otherwise ends. A time-out of 0 or
// less is the library's default. The download returns 0 or libcurl's error (-1 for null
// arguments); the upload 0, or -1 also when the device answers with an HTTP status of 400 or
// more.
int nvc_curl_get(nvc_snapshot_ctx* ctx, nvc_dev_handle* dev);
int nvc_curl_upload_file(nvc_dev_handle* dev, nvc_upgrade_request* request, const std::string& url);
