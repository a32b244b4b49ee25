// The SOAP context of one ONVIF operation: namespaces, time-outs, TLS with the certificate
// check, HTTP digest, the authentication ladder and the WS-Security UsernameToken.

#include "httpda.h"
#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_namespace_rows.h"
#include "onvif/onvif_client/nvc_transport.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>

namespace rows = nvc::namespace_rows;

// The table the gSOAP runtime falls back to; every context of ours sets its own.
SOAP_NMAC struct Namespace namespaces[] = {
    rows::kSoapEnvelope,
    rows::kSoapEncoding,
    rows::kXsi,
    rows::kXsd,
    {"wsa5", "http://www.w3.org/2005/08/addressing",
     "http://schemas.xmlsoap.org/ws/2004/08/addressing", nullptr},
    {"wsa", "http://www.w3.org/2005/08/addressing",
     "http://schemas.xmlsoap.org/ws/2004/08/addressing", nullptr},
    rows::kWsdd,
    {"chan", "http://schemas.microsoft.com/ws/2005/02/duplex", nullptr, nullptr},
    {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#", nullptr, nullptr},
    {"ds", "http://www.w3.org/2000/09/xmldsig#", nullptr, nullptr},
    {"saml1", "urn:oasis:names:tc:SAML:1.0:assertion", nullptr, nullptr},
    {"saml2", "urn:oasis:names:tc:SAML:2.0:assertion", nullptr, nullptr},
    rows::kWsu,
    {"xenc", "http://www.w3.org/2001/04/xmlenc#", nullptr, nullptr},
    {"wsc", "http://docs.oasis-open.org/ws-sx/ws-secureconversation/200512",
     "http://schemas.xmlsoap.org/ws/2005/02/sc", nullptr},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
     "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd", nullptr},
    {"xmime", "http://www.w3.org/2005/05/xmlmime", nullptr, nullptr},
    {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
    rows::kWsnt,
    rows::kTt,
    {"tns1", "http://www.onvif.org/ver10/topics", nullptr, nullptr},
    {"wsrfbf", "http://docs.oasis-open.org/wsrf/bf-2", nullptr, nullptr},
    {"wstop", "http://docs.oasis-open.org/wsn/t-1", nullptr, nullptr},
    {"wsrfr", "http://docs.oasis-open.org/wsrf/r-2", nullptr, nullptr},
    rows::kDn,
    {"tan", "http://www.onvif.org/ver20/analytics/wsdl", nullptr, nullptr},
    rows::kTds,
    {"tev", "http://www.onvif.org/ver10/events/wsdl", nullptr, nullptr},
    {"timg", "http://www.onvif.org/ver20/imaging/wsdl", nullptr, nullptr},
    {"tmd", "http://www.onvif.org/ver10/deviceIO/wsdl", nullptr, nullptr},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl", nullptr, nullptr},
    {"tr2", "http://www.onvif.org/ver20/media/wsdl", nullptr, nullptr},
    {"trc", "http://www.onvif.org/ver10/recording/wsdl", nullptr, nullptr},
    {"trp", "http://www.onvif.org/ver10/replay/wsdl", nullptr, nullptr},
    {"trt", "http://www.onvif.org/ver10/media/wsdl", nullptr, nullptr},
    {"tse", "http://www.onvif.org/ver10/search/wsdl", nullptr, nullptr},
    rows::kEnd,
};

namespace {

const Namespace kShortNamespaces[] = {
    rows::kSoapEnvelope,
    rows::kSoapEncoding,
    rows::kTt,
    {"wsa", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    rows::kWsu,
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
     nullptr, nullptr},
    rows::kTds,
    rows::kWsnt,
    rows::kXsd,
    rows::kXsi,
    rows::kEnd,
};

constexpr int kDefaultTimeout = 5;
// ONVIF answers are small; a device that sends more is not answering.
constexpr ULONG64 kMaxResponseBytes = 8u * 1024u * 1024u;
// How much of the last response the context keeps for the Date header and the server test.
constexpr size_t kRawResponseKeep = 64 * 1024;

const char kPasswordDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char kBase64EncodingType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// ---- Writing to a peer that has gone must not end the host program ----

// Blocks SIGPIPE on this thread for the guard's life and swallows one that the guarded call
// raised. TLS writes go through OpenSSL's socket layer, which MSG_NOSIGNAL does not reach.
class SigpipeGuard
{
public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
        m_wasPending = IsPending();
    }
    ~SigpipeGuard()
    {
        if (!m_wasPending && IsPending()) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    static bool IsPending()
    {
        sigset_t pending;
        sigemptyset(&pending);
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_old;
    bool m_wasPending = false;
};

// ---- A small plugin: keeps the raw last response and guards the socket calls ----

const char kTransportPluginId[] = "KQ-NVC-TRANSPORT/1.0";

struct TransportPlugin
{
    std::string raw;
    bool lengthRefused = false;  // the last answer announced more than the cap
    int (*post)(struct soap*, const char*, const char*, int, const char*, const char*, ULONG64);
    int (*posthdr)(struct soap*, const char*, const char*);
    int (*parsehdr)(struct soap*, const char*, const char*);
    SOAP_SOCKET (*open)(struct soap*, const char*, const char*, int);
    int (*close)(struct soap*);
    int (*send)(struct soap*, const char*, size_t);
    size_t (*recv)(struct soap*, char*, size_t);
};

TransportPlugin* FindTransport(struct soap* soap)
{
    return static_cast<TransportPlugin*>(soap_lookup_plugin(soap, kTransportPluginId));
}

// SOAP calls never send a password in Basic form: the engine writes "Authorization: Basic" when
// credentials are set without a digest challenge to answer; that header is left out here.
int TransportPostHeader(struct soap* soap, const char* key, const char* value)
{
    if (key != nullptr && value != nullptr &&
        (strcasecmp(key, "Authorization") == 0 || strcasecmp(key, "Proxy-Authorization") == 0) &&
        strncasecmp(value, "Basic", 5) == 0) {
        return SOAP_OK;
    }
    return FindTransport(soap)->posthdr(soap, key, value);
}

// True when a Content-Length value announces more than an answer may hold. Read as the engine
// reads it (blanks, a sign, then digits), so a value it would take as huge is caught here.
bool AnnouncesTooMuch(const char* value)
{
    if (value == nullptr) {
        return false;
    }
    while (*value == ' ' || *value == '\t') {
        ++value;
    }
    if (*value == '-') {
        return true;  // the engine's unsigned reading turns it into a huge length
    }
    if (*value == '+') {
        ++value;
    }
    ULONG64 length = 0;
    for (; *value >= '0' && *value <= '9'; ++value) {
        length = length * 10 + ULONG64(*value - '0');
        if (length > kMaxResponseBytes) {
            return true;
        }
    }
    return false;
}

// The engine allocates what Content-Length announces before it reads the body (a refusal's
// body included): an announced size beyond the answer cap ends the exchange first.
int TransportParseHeader(struct soap* soap, const char* key, const char* value)
{
    if (key != nullptr && strcasecmp(key, "Content-Length") == 0 && AnnouncesTooMuch(value)) {
        FindTransport(soap)->lengthRefused = true;
        return soap_set_receiver_error(soap, "answer too long",
                                       "Content-Length above the answer limit", SOAP_LENGTH);
    }
    return FindTransport(soap)->parsehdr(soap, key, value);
}

int TransportPost(struct soap* soap, const char* endpoint, const char* host, int port,
                  const char* path, const char* action, ULONG64 count)
{
    TransportPlugin* plugin = FindTransport(soap);
    plugin->raw.clear();  // a new exchange: the next response is the last one
    plugin->lengthRefused = false;
    return plugin->post(soap, endpoint, host, port, path, action, count);
}

SOAP_SOCKET TransportOpen(struct soap* soap, const char* endpoint, const char* host, int port)
{
    SigpipeGuard guard;
    return FindTransport(soap)->open(soap, endpoint, host, port);
}

int TransportClose(struct soap* soap)
{
    SigpipeGuard guard;
    return FindTransport(soap)->close(soap);
}

int TransportSend(struct soap* soap, const char* data, size_t size)
{
    SigpipeGuard guard;
    return FindTransport(soap)->send(soap, data, size);
}

size_t TransportRecv(struct soap* soap, char* data, size_t size)
{
    TransportPlugin* plugin = FindTransport(soap);
    size_t received;
    {
        SigpipeGuard guard;
        received = plugin->recv(soap, data, size);
    }
    if (received > 0 && plugin->raw.size() < kRawResponseKeep) {
        plugin->raw.append(data, std::min(received, kRawResponseKeep - plugin->raw.size()));
    }
    return received;
}

void TransportDelete(struct soap*, struct soap_plugin* p)
{
    delete static_cast<TransportPlugin*>(p->data);
}

int TransportCreate(struct soap* soap, struct soap_plugin* p, void*)
{
    auto* plugin = new (std::nothrow) TransportPlugin;
    if (plugin == nullptr) {
        return SOAP_EOM;
    }
    plugin->post = soap->fpost;
    plugin->posthdr = soap->fposthdr;
    plugin->parsehdr = soap->fparsehdr;
    plugin->open = soap->fopen;
    plugin->close = soap->fclose;
    plugin->send = soap->fsend;
    plugin->recv = soap->frecv;
    soap->fpost = TransportPost;
    soap->fposthdr = TransportPostHeader;
    soap->fparsehdr = TransportParseHeader;
    soap->fopen = TransportOpen;
    soap->fclose = TransportClose;
    soap->fsend = TransportSend;
    soap->frecv = TransportRecv;
    p->id = kTransportPluginId;
    p->data = plugin;
    p->fcopy = nullptr;
    p->fdelete = TransportDelete;
    return SOAP_OK;
}

// Closing never calls shutdown(): the engine goes straight to closing the socket.
int NoShutdown(struct soap*, SOAP_SOCKET, int)
{
    return SOAP_EOF;
}

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// "urn:uuid:" and a random (version 4) UUID.
void MakeMessageId(char out[64])
{
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        const uint64_t fallback = uint64_t(std::time(nullptr)) ^ uint64_t(uintptr_t(out));
        std::memcpy(bytes, &fallback, sizeof(fallback));
    }
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    std::snprintf(
        out, 64, "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
        bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
        bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

void FormatCreated(char out[64], int year, int month, int day, int hour, int minute, int second)
{
    std::snprintf(out, 64, "%d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
}

void LocalUtcCreated(char out[64])
{
    const time_t now = std::time(nullptr);
    struct tm utc = {};
    gmtime_r(&now, &utc);
    FormatCreated(out, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
}

// The creation time of a token: the device's clock, from the Date header of its last answer,
// else from a time query, else the local clock (UTC).
void MakeCreated(struct soap* soap, nvc_dev_handle* dev, bool skipTimeQuery, char out[64])
{
    std::string date;
    const std::string raw = nvc::LastResponse(soap);
    if (nvc_http_header_value(raw.c_str(), "Date: ", &date) == 0) {
        struct tm parsed = {};
        if (nvc_parse_http_date(date.c_str(), &parsed) != nullptr) {
            FormatCreated(out, parsed.tm_year + 1900, parsed.tm_mon + 1, parsed.tm_mday,
                          parsed.tm_hour, parsed.tm_min, parsed.tm_sec);
            return;
        }
    }
    if (!skipTimeQuery && dev != nullptr) {
        kq_onvifs::date_time_info clock = {};
        bool answered = false;
        if (nvc::QueryDeviceTime(dev, &clock, &answered) == 0 && answered) {
            FormatCreated(out, clock.year + 2000, clock.month, clock.day, clock.hour, clock.minute,
                          clock.second);
            return;
        }
    }
    LocalUtcCreated(out);
}

}  // namespace

namespace nvc {

std::string LastResponse(struct soap* soap)
{
    if (soap == nullptr) {
        return {};
    }
    if (const TransportPlugin* plugin = FindTransport(soap)) {
        return plugin->raw;
    }
    // A context made elsewhere: what its receive buffer still holds.
    return std::string(soap->buf, std::min(soap->buflen, sizeof(soap->buf)));
}

SoapSession::SoapSession(nvc_dev_handle* dev, int table) : m_soap(creat_soap(dev, table)) {}

SoapSession::~SoapSession()
{
    nvc_release_soap(m_soap);
}

static bool OffersDigest(struct soap* soap)
{
    // The digest plugin keeps the nonce of a Digest challenge it can answer; the raw answer
    // tells that this challenge came with the last response and not with an earlier one.
    const auto* digest = static_cast<const http_da_data*>(soap_lookup_plugin(soap, HTTP_DA_ID));
    if (digest == nullptr || digest->nonce == nullptr || soap->authrealm == nullptr) {
        return false;
    }
    const std::string raw = LastResponse(soap);
    const size_t headEnd = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, headEnd);
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const size_t start = line + 2;
        line = head.find("\r\n", start);
        const std::string field =
            head.substr(start, line == std::string::npos ? std::string::npos : line - start);
        const size_t colon = field.find(':');
        if (colon == std::string::npos ||
            strcasecmp(field.substr(0, colon).c_str(), "WWW-Authenticate") != 0) {
            continue;
        }
        const size_t value = field.find_first_not_of(" \t", colon + 1);
        if (value != std::string::npos && strncasecmp(field.c_str() + value, "Digest", 6) == 0) {
            return true;
        }
    }
    return false;
}

// Every attempt starts from an empty SOAP header: the engine keeps the last answer's header
// (a fault's WS-Addressing fields) in the context and would send it back.
static void ClearHeader(struct soap* soap)
{
    soap->header = nullptr;
}

// The engine reports an answer whose announced length was refused by its HTTP status; it is the
// length error, and no further attempt is made on it.
static bool LengthRefused(struct soap* soap)
{
    const TransportPlugin* plugin = FindTransport(soap);
    if (plugin == nullptr || !plugin->lengthRefused) {
        return false;
    }
    soap->error = SOAP_LENGTH;
    return true;
}

int CallWithLadder(struct soap* soap, nvc_dev_handle* dev, const std::function<int()>& call)
{
    ClearHeader(soap);
    int error = call();
    if (LengthRefused(soap)) {
        return SOAP_LENGTH;
    }
    // HTTP digest only for a Digest challenge; anything else goes on to WS-Security, so a
    // password never crosses in Basic form.
    if (error == 401 && OffersDigest(soap)) {
        http_da_info info = {};
        http_da_save(soap, &info, OrEmpty(soap->authrealm), dev->user, dev->password);
        ClearHeader(soap);
        error = call();
        http_da_release(soap, &info);
        if (LengthRefused(soap)) {
            return SOAP_LENGTH;
        }
    }
    if (error == 401 || (error != SOAP_OK && nvc_is_not_authorized(soap))) {
        char messageId[64];
        MakeMessageId(messageId);
        ClearHeader(soap);
        nvc_set_wsse_token(soap, messageId, dev->user, dev->password, dev, false);
        error = call();
        if (LengthRefused(soap)) {
            return SOAP_LENGTH;
        }
    }
    return error;
}

int ReportFailure(struct soap* soap, const char* operation, int line)
{
    const int error = soap->error;
    std::printf("[%s][%s][Line:%d]--->>> soap error: %d, %s, %s\n", "onvif_client", operation, line,
                error, OrEmpty(soap->fault != nullptr ? soap_fault_string(soap) : nullptr),
                OrEmpty(soap->fault != nullptr ? soap_fault_detail(soap) : nullptr));
    return nvc_is_not_authorized(soap) ? 401 : error;
}

void PrintNoDevice(const char* operation, int number, const void* dev, bool spaced)
{
    if (spaced) {
        std::printf("[%s]-[%d]: Error: no suche dev, dev:%p\n", operation, number, dev);
    } else {
        std::printf("[%s]-[%d]: Error: no suche dev,dev:%p\n", operation, number, dev);
    }
}

void PrintInvalidParameter(const char* operation, int number)
{
    std::printf("[%s][%d]--->>>Error: Invaild parameter! dev_handle\n", operation, number);
}

}  // namespace nvc

struct soap* creat_soap(nvc_dev_handle* dev, int table)
{
    if (dev == nullptr) {
        return nullptr;
    }
    static std::once_flag sslInit;
    std::call_once(sslInit, [] { soap_ssl_init(); });

    // A transport of the handle's own goes below the plugin that keeps the raw response.
    struct soap* soap = nvc::NewContext(dev->transport);
    if (soap == nullptr) {
        std::printf("[%s][%s][Line: %d]Error: soap = NULL\n", "onvif_client", "creat_soap",
                    __LINE__);
        return nullptr;
    }
    if (soap_register_plugin_arg(soap, TransportCreate, nullptr) != SOAP_OK) {
        nvc::FreeContext(soap);
        return nullptr;
    }
    // A closed connection is reset rather than lingering.
    soap->connect_flags = SO_LINGER;
    soap->linger_time = 0;
    soap->socket_flags = MSG_NOSIGNAL;
    soap->recv_maxlength = kMaxResponseBytes;

    soap_set_namespaces(soap, table == nvc_namespaces_short ? kShortNamespaces : namespaces);

    const int timeout = dev->timeout > 0 ? dev->timeout : kDefaultTimeout;
    soap->recv_timeout = timeout;
    soap->send_timeout = timeout;
    soap->connect_timeout = timeout;

    soap_set_imode(soap, SOAP_C_UTFSTRING);
    soap_set_omode(soap, SOAP_C_UTFSTRING);

    soap->fshutdownsocket = NoShutdown;

    if (dev->https) {
        const char* caFile = dev->ca_file[0] != '\0' ? dev->ca_file : nullptr;
        if (soap_ssl_client_context(soap, SOAP_SSL_CLIENT | SOAP_SSL_SKIP_HOST_CHECK, nullptr,
                                    nullptr, caFile, nullptr, nullptr) != SOAP_OK) {
            std::printf("[%s][%s][Line:%d]--->>> soap error: %d, %s, %s %s\n", "onvif_client",
                        "creat_soap", __LINE__, soap->error, OrEmpty(soap_fault_string(soap)),
                        OrEmpty(soap_fault_detail(soap)), OrEmpty(soap_fault_subcode(soap)));
            nvc::FreeContext(soap);
            return nullptr;
        }
        // Devices present self-signed certificates: the check reports, it does not refuse.
        SSL_CTX_set_cert_verify_callback(soap->ctx, nvc_tls_verify_callback, dev->verify.get());
        X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(soap->ctx), dev->host);
    }

    if (soap_register_plugin(soap, http_da) != SOAP_OK) {
        soap->error = SOAP_EOM;
        std::printf("error: %s %d\n", "creat_soap", __LINE__);
        soap_print_fault(soap, stderr);
        nvc::FreeContext(soap);
        return nullptr;
    }
    return soap;
}

void nvc_release_soap(struct soap* soap)
{
    if (soap != nullptr) {
        nvc::FreeContext(soap);
    }
}

bool nvc_is_not_authorized(struct soap* soap)
{
    if (soap == nullptr || soap->fault == nullptr) {
        return false;
    }
    const char* subcode = soap_fault_subcode(soap);
    if (subcode != nullptr && nvc_stristr(subcode, "NotAuthorized") != nullptr) {
        return true;
    }
    const char* reason = soap_fault_string(soap);
    return reason != nullptr && nvc_stristr(reason, "Authorized") != nullptr;
}

int nvc_set_wsse_token(struct soap* soap, const char* /*id*/, const char* user,
                       const char* password, nvc_dev_handle* dev, bool skip_time_query)
{
    if (soap == nullptr) {
        return -1;
    }
    user = OrEmpty(user);
    password = OrEmpty(password);

    soap_header(soap);
    if (soap->header == nullptr) {
        return -1;
    }
    _wsse__Security* security = soap->header->wsse__Security;
    if (security == nullptr) {
        security = soap_new__wsse__Security(soap);
        if (security == nullptr) {
            return -1;
        }
        soap->header->wsse__Security = security;
    }

    char created[64];
    MakeCreated(soap, dev, skip_time_query, created);

    // Nonce: the time, then sixteen random bytes.
    unsigned char nonce[20];
    const uint32_t now = uint32_t(std::time(nullptr));
    std::memcpy(nonce, &now, sizeof(now));
    if (RAND_bytes(nonce + 4, 16) != 1) {
        return -1;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool digested = md != nullptr && EVP_DigestInit_ex(md, EVP_sha1(), nullptr) == 1 &&
                          EVP_DigestUpdate(md, nonce, sizeof(nonce)) == 1 &&
                          EVP_DigestUpdate(md, created, std::strlen(created)) == 1 &&
                          EVP_DigestUpdate(md, password, std::strlen(password)) == 1 &&
                          EVP_DigestFinal_ex(md, digest, &digestSize) == 1;
    EVP_MD_CTX_free(md);
    if (!digested) {
        return -1;
    }

    _wsse__UsernameToken* token = soap_new__wsse__UsernameToken(soap);
    _wsse__Password* passwordDigest = soap_new__wsse__Password(soap);
    wsse__EncodedString* nonceText = soap_new_wsse__EncodedString(soap);
    _wsu__Timestamp* timestamp = soap_new__wsu__Timestamp(soap);
    if (token == nullptr || passwordDigest == nullptr || nonceText == nullptr ||
        timestamp == nullptr) {
        return -1;
    }
    char* createdText = soap_strdup(soap, created);
    passwordDigest->__item = soap_s2base64(soap, digest, nullptr, int(digestSize));
    passwordDigest->Type = soap_strdup(soap, kPasswordDigestType);
    nonceText->__item = soap_s2base64(soap, nonce, nullptr, sizeof(nonce));
    nonceText->EncodingType = soap_strdup(soap, kBase64EncodingType);
    token->wsu__Id = soap_strdup(soap, "Username");
    token->Username = soap_strdup(soap, user);
    token->Password = passwordDigest;
    token->Nonce = nonceText;
    token->wsu__Created = createdText;
    timestamp->Created = createdText;
    if (createdText == nullptr || passwordDigest->__item == nullptr ||
        nonceText->__item == nullptr || token->Username == nullptr) {
        return -1;
    }
    security->UsernameToken = token;
    security->wsu__Timestamp = timestamp;
    return 0;
}
