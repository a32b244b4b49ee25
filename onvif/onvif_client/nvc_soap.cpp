// The SOAP context of one ONVIF operation: namespaces, time-outs, TLS with the certificate
// check, HTTP digest, the authentication ladder and the WS-Security UsernameToken.

#include "httpda.h"
#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/log_text.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_namespace_rows.h"
#include "onvif/onvif_client/nvc_transport.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/reading_budget.h"
#include "onvif/onvif_client/start_tag_scan.h"
#include "platform/KqTlsPolicy.h"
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

// ---- A small plugin: keeps the raw last response, guards the socket calls and refuses the
// answers that would make the engine reserve more than the cap, read a start tag longer than
// the client takes, hold more attributes, names, ids, Detail elements, Body elements after the
// answer or namespace declarations in scope than the client takes, or spend more CPU time
// than the answer's budget ----

const char kTransportPluginId[] = "KQ-NVC-TRANSPORT/1.0";

struct TransportPlugin
{
    std::string raw;
    std::string endpoint;        // the address of the last request
    bool answerRefused = false;  // the last answer is not read on (see RefuseAnswer)
    bool inBody = false;         // the engine has read the head of the last answer
    nvc::StartTagScan scan;      // of the last answer's body
    nvc::ReadingClock clock;     // of the last answer, from its first block
    int (*post)(struct soap*, const char*, const char*, int, const char*, const char*, ULONG64);
    int (*posthdr)(struct soap*, const char*, const char*);
    int (*parsehdr)(struct soap*, const char*, const char*);
    int (*parse)(struct soap*);
    int (*preparerecv)(struct soap*, const char*, size_t);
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

// Ends the exchange of an answer the client does not take. The call reports it as the length
// error and makes no further attempt on it.
int RefuseAnswer(struct soap* soap, const char* detail)
{
    FindTransport(soap)->answerRefused = true;
    return soap_set_receiver_error(soap, "answer refused", detail, SOAP_LENGTH);
}

// The engine reserves memory by sizes an answer announces before their bytes have come: the body
// of Content-Length (a refusal's body included), and each DIME attachment. Both are held at the
// head, by what the engine itself read from it: the length it stored, whatever spelling of the
// field and form of the value it took (a "-" wraps to a huge length), and the DIME mode that
// the content type "application/dime" set. A multipart answer is refused there too: no answer
// the client reads carries attachments (snapshots and firmware go over HTTP of their own), and
// the engine keeps a record of every part, as many as the device sends, also in a refusal it
// only reports. Answers why the head read so far is refused, null when it is not.
const char* HeadRefusal(const struct soap* soap)
{
    if (soap->length > kMaxResponseBytes) {
        return "Content-Length above the answer limit";
    }
    if ((soap->imode & SOAP_ENC_DIME) != 0) {
        return "DIME answer";
    }
    if ((soap->imode & SOAP_ENC_MIME) != 0) {
        return "multipart answer";
    }
    return nullptr;
}

int TransportParseHeader(struct soap* soap, const char* key, const char* value)
{
    const int error = FindTransport(soap)->parsehdr(soap, key, value);
    const char* refusal = error == SOAP_OK ? HeadRefusal(soap) : nullptr;
    if (refusal == nullptr) {
        return error;
    }
    // After a refused head the engine reads nothing more (TransportPrepareRecv), but it would
    // still act on the length and the mode it took from the head: neither is left to it.
    soap->length = 0;
    soap->imode &= ~(SOAP_ENC_DIME | SOAP_ENC_MIME | SOAP_ENC_MTOM);
    return RefuseAnswer(soap, refusal);
}

// The body starts where the engine has read the head.
int TransportParse(struct soap* soap)
{
    TransportPlugin* plugin = FindTransport(soap);
    const int error = plugin->parse(soap);
    plugin->inBody = true;
    return error;
}

// Why the scan refused a body, as the refusal's detail.
const char* ScanRefusal(nvc::StartTagScan::Refusal why)
{
    using Refusal = nvc::StartTagScan::Refusal;
    switch (why) {
    case Refusal::Attributes: return "attributes above the answer's limit";
    case Refusal::AttributeNames: return "attribute names above the answer's limit";
    case Refusal::IdElements: return "elements with an id above the answer's limit";
    case Refusal::NameWalks: return "name walks above the answer's limit";
    case Refusal::DetailElements: return "elements in a fault's Detail above the answer's limit";
    case Refusal::LaterBodyElements:
        return "Body elements after the answer above the answer's limit";
    case Refusal::Declarations: return "namespace declarations in scope above the answer's limit";
    default: return "start tag above the limit";
    }
}

// The engine hands over every block of the answer as it will read it (chunks joined, inflated)
// before it reads the block. Nothing more of a refused answer is read, and a body whose start
// tag grows past the limit, or whose attributes, attribute names, elements with an id, the
// engine's walks over those names, elements in a fault's Detail, Body elements after the answer
// or namespace declarations in scope pass theirs (start_tag_scan.h), is refused before the
// engine reads that tag. So is an answer whose blocks so far have taken the engine more CPU time
// than the answer's budget (reading_budget.h), whatever its form.
int TransportPrepareRecv(struct soap* soap, const char* data, size_t size)
{
    TransportPlugin* plugin = FindTransport(soap);
    if (plugin->answerRefused) {
        return SOAP_LENGTH;
    }
    if (!plugin->clock.Started()) {
        plugin->clock.Start(nvc::CurrentReadingBudgets().answer);
    } else if (plugin->clock.Spent()) {
        return RefuseAnswer(soap, "the answer took more than its CPU time to read");
    }
    if (plugin->inBody && !plugin->scan.Feed(data, size)) {
        return RefuseAnswer(soap, ScanRefusal(plugin->scan.Why()));
    }
    return plugin->preparerecv != nullptr ? plugin->preparerecv(soap, data, size) : SOAP_OK;
}

// A DIME answer can also come as the root part of a MIME answer, which the head does not tell:
// its attachments are refused before the engine reserves the size each one announces.
void* RefuseDimeAttachment(struct soap* soap, const char*, const char*, const char*)
{
    RefuseAnswer(soap, "DIME attachment");
    return nullptr;
}

int TransportPost(struct soap* soap, const char* endpoint, const char* host, int port,
                  const char* path, const char* action, ULONG64 count)
{
    TransportPlugin* plugin = FindTransport(soap);
    plugin->raw.clear();  // a new exchange: the next response is the last one
    plugin->endpoint = endpoint != nullptr ? endpoint : "";
    plugin->answerRefused = false;
    plugin->inBody = false;
    plugin->scan.Reset();
    plugin->clock.Stop();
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

// The engine is handed small blocks, each read against the answer's budget.
size_t TransportRecv(struct soap* soap, char* data, size_t size)
{
    TransportPlugin* plugin = FindTransport(soap);
    size_t received;
    {
        SigpipeGuard guard;
        received = plugin->recv(soap, data, std::min(size, nvc::kAnswerBlockBytes));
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
    plugin->parse = soap->fparse;
    plugin->preparerecv = soap->fpreparerecv;
    plugin->open = soap->fopen;
    plugin->close = soap->fclose;
    plugin->send = soap->fsend;
    plugin->recv = soap->frecv;
    soap->fpost = TransportPost;
    soap->fposthdr = TransportPostHeader;
    soap->fparsehdr = TransportParseHeader;
    soap->fparse = TransportParse;
    soap->fpreparerecv = TransportPrepareRecv;
    soap->fopen = TransportOpen;
    soap->fclose = TransportClose;
    soap->fsend = TransportSend;
    soap->frecv = TransportRecv;
    soap->fdimewriteopen = RefuseDimeAttachment;
    p->id = kTransportPluginId;
    p->data = plugin;
    p->fcopy = nullptr;
    p->fdelete = TransportDelete;
    return SOAP_OK;
}

// The engine's fault print on `out`, in its form, with the fault's texts as log lines take them.
void PrintFault(struct soap* soap, FILE* out)
{
    if (soap->error == SOAP_OK) {
        return;
    }
    const char** code = soap_faultcode(soap);
    if (*code == nullptr) {
        soap_set_fault(soap);
        code = soap_faultcode(soap);
    }
    const char* subcode = soap->version == 2 ? soap_fault_subcode(soap) : nullptr;
    const char* reason = soap_fault_string(soap);
    const char* detail = soap_fault_detail(soap);
    std::fprintf(out, "%s%d fault %s [%s]\n\"%s\"\nDetail: %s\n",
                 soap->version != 0 ? "SOAP 1." : "Error ",
                 soap->version != 0 ? int(soap->version) : soap->error, nvc::LogText(*code).c_str(),
                 subcode != nullptr ? nvc::LogText(subcode).c_str() : "no subcode",
                 reason != nullptr ? nvc::LogText(reason).c_str() : "[no reason]",
                 detail != nullptr ? nvc::LogText(detail).c_str() : "[no detail]");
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

void FormatCreated(char out[64], int year, int month, int day, int hour, int minute, int second)
{
    std::snprintf(out, 64, "%d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
}

void CreatedAt(time_t when, char out[64])
{
    struct tm utc = {};
    gmtime_r(&when, &utc);
    FormatCreated(out, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
}

// The device clock from the Date header of the context's last answer.
bool DateOfLastAnswer(struct soap* soap, struct tm* out)
{
    std::string date;
    const std::string raw = nvc::LastResponse(soap);
    return nvc_http_header_value(raw.c_str(), "Date: ", &date) == 0 &&
           nvc_parse_http_date(date.c_str(), out) != nullptr;
}

// The creation time of a token: the device's clock, from the Date header of its last answer,
// else from a time query, else the local clock (UTC). `offset` receives the device clock less
// the local one (0 for the local clock).
void MakeCreated(struct soap* soap, nvc_dev_handle* dev, bool skipTimeQuery, char out[64],
                 long long* offset)
{
    *offset = 0;
    struct tm parsed = {};
    if (DateOfLastAnswer(soap, &parsed)) {
        FormatCreated(out, parsed.tm_year + 1900, parsed.tm_mon + 1, parsed.tm_mday, parsed.tm_hour,
                      parsed.tm_min, parsed.tm_sec);
        *offset = static_cast<long long>(timegm(&parsed)) - std::time(nullptr);
        return;
    }
    if (!skipTimeQuery && dev != nullptr) {
        kq_onvifs::date_time_info clock = {};
        bool answered = false;
        if (nvc::QueryDeviceTime(dev, &clock, &answered) == 0 && answered) {
            FormatCreated(out, clock.year + 2000, clock.month, clock.day, clock.hour, clock.minute,
                          clock.second);
            struct tm device = {};
            device.tm_year = clock.year + 100;
            device.tm_mon = clock.month - 1;
            device.tm_mday = clock.day;
            device.tm_hour = clock.hour;
            device.tm_min = clock.minute;
            device.tm_sec = clock.second;
            *offset = static_cast<long long>(timegm(&device)) - std::time(nullptr);
            return;
        }
    }
    CreatedAt(std::time(nullptr), out);
}

int PutUsernameToken(struct soap* soap, const char* user, const char* password,
                     const char created[64]);

// The WS-Security header with a token whose creation time is the device's clock (MakeCreated).
int SetUsernameToken(struct soap* soap, nvc_dev_handle* dev, bool skipTimeQuery,
                     long long* clockOffset)
{
    char created[64];
    MakeCreated(soap, dev, skipTimeQuery, created, clockOffset);
    return PutUsernameToken(soap, dev != nullptr ? dev->user : nullptr,
                            dev != nullptr ? dev->password : nullptr, created);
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

namespace {

using Challenge = nvc_auth_memory::challenge;

// The Digest challenge of the last answer that the digest plugin can answer (the first one
// whose algorithm it knows), read from the answer's head.
bool LastDigestChallenge(struct soap* soap, Challenge* out)
{
    const std::string raw = LastResponse(soap);
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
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
        if (value == std::string::npos || strncasecmp(field.c_str() + value, "Digest ", 7) != 0) {
            continue;
        }
        const std::string params = field.substr(value + 7);
        // The engine answers the attribute in a buffer of its own: each is copied at once.
        const auto attribute = [&](const char* name, std::string* text) {
            const char* found = soap_http_header_attribute(soap, params.c_str(), name);
            if (found != nullptr) {
                *text = found;
            }
            return found != nullptr;
        };
        Challenge challenge;
        challenge.has_algorithm = attribute("algorithm", &challenge.algorithm);
        if (challenge.has_algorithm &&
            soap_tag_cmp(challenge.algorithm.c_str(), "SHA-512-256*") == 0) {
            continue;
        }
        if (!attribute("realm", &challenge.realm) || !attribute("nonce", &challenge.nonce)) {
            continue;
        }
        challenge.has_opaque = attribute("opaque", &challenge.opaque);
        challenge.has_qop = attribute("qop", &challenge.qop);
        *out = challenge;
        return true;
    }
    return false;
}

const char* CopyOrNull(struct soap* soap, bool has, const std::string& text)
{
    return has ? soap_strdup(soap, text.c_str()) : nullptr;
}

// Arms the digest plugin to answer `challenge` with the handle's credentials, the first request
// with nonce count `count`. Answers the plugin's state, null when it is missing.
http_da_data* ArmDigest(struct soap* soap, const nvc_dev_handle* dev, const Challenge& challenge,
                        unsigned long count)
{
    auto* data = static_cast<http_da_data*>(soap_lookup_plugin(soap, HTTP_DA_ID));
    if (data == nullptr) {
        return nullptr;
    }
    soap->authrealm = soap_strdup(soap, challenge.realm.c_str());
    soap->userid = dev->user;
    soap->passwd = dev->password;
    data->nonce = soap_strdup(soap, challenge.nonce.c_str());
    data->opaque = const_cast<char*>(CopyOrNull(soap, challenge.has_opaque, challenge.opaque));
    data->qop = const_cast<char*>(CopyOrNull(soap, challenge.has_qop, challenge.qop));
    data->alg = const_cast<char*>(CopyOrNull(soap, challenge.has_algorithm, challenge.algorithm));
    data->nc = count;
    return data;
}

void DisarmDigest(struct soap* soap, http_da_data* data)
{
    soap->authrealm = nullptr;
    soap->userid = nullptr;
    soap->passwd = nullptr;
    if (data != nullptr) {
        data->nonce = nullptr;
        data->opaque = nullptr;
        data->qop = nullptr;
        data->alg = nullptr;
    }
}

// Where a call to the device starts: what the last one learned, a nonce count of its own when
// that is a Digest challenge.
struct Start
{
    nvc_auth_memory::step_kind step = nvc_auth_memory::none;
    Challenge challenge;
    unsigned long count = 0;
    long long clock_offset = 0;
};

Start StartOf(nvc_dev_handle* dev)
{
    std::lock_guard<std::mutex> lock(dev->auth.mutex);
    Start start;
    start.step = dev->auth.step;
    start.clock_offset = dev->auth.clock_offset;
    if (start.step == nvc_auth_memory::digest) {
        start.challenge = dev->auth.last_challenge;
        start.count = dev->auth.nonce_count++;
    }
    return start;
}

}  // namespace

// Every attempt starts from an empty SOAP header: the engine keeps the last answer's header
// (a fault's WS-Addressing fields) in the context and would send it back.
static void ClearHeader(struct soap* soap)
{
    soap->header = nullptr;
}

// An answer the transport refused is the length error however the engine reports it (a refusal
// at the head comes back as the answer's HTTP status); no further attempt is made on it.
static bool AnswerRefused(struct soap* soap)
{
    const TransportPlugin* plugin = FindTransport(soap);
    if (plugin == nullptr || !plugin->answerRefused) {
        return false;
    }
    soap->error = SOAP_LENGTH;
    return true;
}

int CallWithLadder(struct soap* soap, nvc_dev_handle* dev, const std::function<int()>& call)
{
    using Step = nvc_auth_memory::step_kind;
    // Once a device has let a call in, the next one starts with what worked: a fresh token, or
    // the last Digest challenge with the next nonce count. Whatever that first exchange meets,
    // the ladder goes on from there, within its three exchanges.
    const Start start = StartOf(dev);
    Step used = Step::plain;
    Challenge answered;
    unsigned long nextCount = 0;
    long long clockOffset = start.clock_offset;

    ClearHeader(soap);
    int error;
    if (start.step == Step::digest) {
        http_da_data* data = ArmDigest(soap, dev, start.challenge, start.count);
        error = call();
        nextCount = data != nullptr ? data->nc : 0;
        DisarmDigest(soap, data);
        used = Step::digest;
        answered = start.challenge;
    } else if (start.step == Step::wsse) {
        char created[64];
        CreatedAt(std::time(nullptr) + time_t(start.clock_offset), created);
        PutUsernameToken(soap, dev->user, dev->password, created);
        error = call();
        used = Step::wsse;
    } else {
        error = call();
    }
    if (AnswerRefused(soap)) {
        return SOAP_LENGTH;
    }
    // HTTP digest only for a Digest challenge; anything else goes on to WS-Security, so a
    // password never crosses in Basic form.
    Challenge challenge;
    if (error == 401 && LastDigestChallenge(soap, &challenge)) {
        // The host offered Digest: no transfer of the process offers it Basic from now on.
        if (const TransportPlugin* plugin = FindTransport(soap)) {
            NoteDigestChallenge(plugin->endpoint.c_str());
        }
        ClearHeader(soap);
        http_da_data* data = ArmDigest(soap, dev, challenge, 1);
        error = call();
        nextCount = data != nullptr ? data->nc : 0;
        DisarmDigest(soap, data);
        if (AnswerRefused(soap)) {
            return SOAP_LENGTH;
        }
        used = Step::digest;
        answered = challenge;
    }
    if (error == 401 || (error != SOAP_OK && nvc_is_not_authorized(soap))) {
        ClearHeader(soap);
        SetUsernameToken(soap, dev, false, &clockOffset);
        error = call();
        if (AnswerRefused(soap)) {
            return SOAP_LENGTH;
        }
        used = Step::wsse;
    }

    std::lock_guard<std::mutex> lock(dev->auth.mutex);
    if (error == SOAP_OK) {
        dev->auth.step = used;
        if (used == Step::digest) {
            // Calls running at once share a nonce: its count only grows.
            if (dev->auth.last_challenge.nonce == answered.nonce) {
                dev->auth.nonce_count = std::max(dev->auth.nonce_count, nextCount);
            } else {
                dev->auth.last_challenge = answered;
                dev->auth.nonce_count = nextCount;
            }
        } else if (used == Step::wsse) {
            struct tm date = {};
            dev->auth.clock_offset =
                DateOfLastAnswer(soap, &date)
                    ? static_cast<long long>(timegm(&date)) - std::time(nullptr)
                    : clockOffset;
        }
    } else if (error == 401 || nvc_is_not_authorized(soap)) {
        // Refused: the next call climbs the whole ladder again.
        dev->auth.step = Step::none;
    }
    return error;
}

std::string FaultReason(struct soap* soap)
{
    return LogText(soap->fault != nullptr ? soap_fault_string(soap) : nullptr);
}

std::string FaultDetail(struct soap* soap)
{
    return LogText(soap->fault != nullptr ? soap_fault_detail(soap) : nullptr);
}

int ReportFailure(struct soap* soap, const char* operation, int line)
{
    const int error = soap->error;
    std::printf("[%s][%s][Line:%d]--->>> soap error: %d, %s, %s\n", "onvif_client", operation, line,
                error, FaultReason(soap).c_str(), FaultDetail(soap).c_str());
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
    // The guard wraps both: its deadline and interrupt bound everything below.
    if (soap_register_plugin_arg(soap, TransportCreate, nullptr) != SOAP_OK ||
        nvc::GuardCalls(soap, dev) != SOAP_OK) {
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
    // Answers are document/literal: an answer's references are read as plain attributes. The
    // engine would keep every reference it has not resolved and walk them all for each item it
    // adds to a list.
    soap_set_imode(soap, SOAP_XML_TREE);

    soap->fshutdownsocket = NoShutdown;

    if (dev->https) {
        const char* caFile = dev->ca_file[0] != '\0' ? dev->ca_file : nullptr;
        if (soap_ssl_client_context(soap, SOAP_SSL_CLIENT | SOAP_SSL_SKIP_HOST_CHECK, nullptr,
                                    nullptr, caFile, nullptr, nullptr) != SOAP_OK) {
            std::printf("[%s][%s][Line:%d]--->>> soap error: %d, %s, %s %s\n", "onvif_client",
                        "creat_soap", __LINE__, soap->error,
                        nvc::LogText(soap_fault_string(soap)).c_str(),
                        nvc::LogText(soap_fault_detail(soap)).c_str(),
                        nvc::LogText(soap_fault_subcode(soap)).c_str());
            nvc::FreeContext(soap);
            return nullptr;
        }
        if (!kq_platform::ApplyTlsClientPolicy(soap->ctx)) {
            std::printf("[%s][%s][Line:%d]--->>> tls policy refused\n", "onvif_client",
                        "creat_soap", __LINE__);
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
        PrintFault(soap, stderr);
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
    char created[64];
    long long offset = 0;
    MakeCreated(soap, dev, skip_time_query, created, &offset);
    return PutUsernameToken(soap, user, password, created);
}

namespace {

int PutUsernameToken(struct soap* soap, const char* user, const char* password,
                     const char created[64])
{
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

}  // namespace
