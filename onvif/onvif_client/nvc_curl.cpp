// The two libcurl transfers of the ONVIF client: a snapshot download and a firmware upload.
// Both addresses come from the device, so the credentials go along only when the address names
// the host the caller connected to, and only HTTP and HTTPS are spoken. The password goes out
// by HTTP digest; in Basic form only to a peer that offered no Digest challenge, and never once
// that peer has offered one, in this transfer, any earlier one or any SOAP call of the process.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_transport.h"
#include "platform/KqTlsCurlPolicy.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

namespace {

// A device that sends more than this is not sending a picture.
constexpr size_t kMaxSnapshotBytes = 32u * 1024u * 1024u;
// The library's time-out (seconds) for a transfer asked to run with none: libcurl's 0 would
// let a stalled device hold the caller forever.
constexpr long kDefaultTimeoutSeconds = 5;

struct EasyFree
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileClose
{
    void operator()(FILE* file) const { std::fclose(file); }
};
struct UrlFree
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The peers ("host:port", the host in lower case) that offered a Digest challenge in any transfer
// or SOAP call of this process: none of them is offered Basic again.
struct DigestPeers
{
    std::mutex mutex;
    std::set<std::string> peers;
};

DigestPeers& DigestPeerSet()
{
    static DigestPeers* set = new DigestPeers;  // never destroyed: transfers may run at exit
    return *set;
}

void NoteDigestPeer(const std::string& peer)
{
    if (peer.empty()) {
        return;
    }
    DigestPeers& set = DigestPeerSet();
    std::lock_guard<std::mutex> lock(set.mutex);
    set.peers.insert(peer);
}

bool PeerOfferedDigest(const std::string& peer)
{
    if (peer.empty()) {
        return false;
    }
    DigestPeers& set = DigestPeerSet();
    std::lock_guard<std::mutex> lock(set.mutex);
    return set.peers.count(peer) != 0;
}

// "host:port" of an http or https `url` (the scheme's port when it names none); empty when the
// address does not read.
std::string PeerOf(const std::string& url)
{
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::string();
    }
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
        return std::string();
    }
    std::string peer(host);
    curl_free(host);
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK ||
        port == nullptr) {
        return std::string();
    }
    for (char& c : peer) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    peer += ':';
    peer += port;
    curl_free(port);
    return peer;
}

// True when `url` is http or https and its host is the handle's host.
bool NamesDeviceHost(const std::string& url, const nvc_dev_handle* dev)
{
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
        return false;
    }
    std::string name(host);
    curl_free(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    return strcasecmp(name.c_str(), dev->host) == 0;
}

// Watches the challenges of one transfer. libcurl, offered digest and basic, answers a Digest
// challenge with digest; but a peer that refuses the digest answer with a Basic challenge alone
// would get the password in Basic form on the next round. The transfer ends there instead. A
// peer that offered Digest is noted for the transfers after this one, and one noted before
// counts as having offered it in this transfer.
struct Challenges
{
    std::string peer;             // "host:port" of the transfer's address
    bool digestOffered = false;   // this peer offered Digest, in this transfer or an earlier one
    bool inUnauthorized = false;  // the response being read is a 401
    bool digestNow = false;       // ... and it offers Digest
    bool basicNow = false;        // ... and it offers Basic
    bool refusedDowngrade = false;
};

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

size_t WatchHeader(char* data, size_t size, size_t count, void* user)
{
    auto* challenges = static_cast<Challenges*>(user);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (StartsWithNoCase(line, "HTTP/")) {
        const size_t space = line.find(' ');
        challenges->inUnauthorized =
            space != std::string::npos && line.compare(space + 1, 3, "401") == 0;
        challenges->digestNow = false;
        challenges->basicNow = false;
    } else if (StartsWithNoCase(line, "WWW-Authenticate:")) {
        const size_t value = line.find_first_not_of(" \t", 17);
        const std::string scheme = value == std::string::npos ? std::string() : line.substr(value);
        if (StartsWithNoCase(scheme, "Digest")) {
            challenges->digestNow = true;
            if (!challenges->digestOffered) {
                challenges->digestOffered = true;
                NoteDigestPeer(challenges->peer);
            }
        } else if (StartsWithNoCase(scheme, "Basic")) {
            challenges->basicNow = true;
        }
    } else if (line.empty() && challenges->inUnauthorized && challenges->basicNow &&
               !challenges->digestNow && challenges->digestOffered) {
        challenges->refusedDowngrade = true;
        return 0;  // ends the transfer before libcurl answers with Basic
    }
    return bytes;
}

long TimeoutOrDefault(int timeout)
{
    return timeout > 0 ? long(timeout) : kDefaultTimeoutSeconds;
}

// A handle with a transport of its own: the transfer's connections are the transport's, on a
// loopback port, whatever host the address names; no name is looked up and no proxy is asked.
// False when the transport serves no transfers (nothing may go to the network then).
bool RouteThroughTransport(CURL* curl, const nvc_dev_handle* dev, std::string* connectTo,
                           std::unique_ptr<curl_slist, ListFree>* list)
{
    if (dev->transport == nullptr) {
        return true;
    }
    const unsigned short port = dev->transport->StreamPort();
    if (port == 0) {
        return false;
    }
    *connectTo = "::127.0.0.1:" + std::to_string(port);
    list->reset(curl_slist_append(nullptr, connectTo->c_str()));
    if (*list == nullptr) {
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, list->get());
    return true;
}

// False when the handle cannot take the TLS key exchange policy: nothing may be sent then.
bool CommonOptions(CURL* curl, const nvc_dev_handle* dev, const std::string& url, long timeout,
                   Challenges* challenges, char* errorText)
{
    if (!kq_platform::UseTlsClientPolicy(curl)) {
        std::printf("curl tls policy fail\n");
        return false;
    }
    // The failure's own words (OpenSSL's reason for a refused handshake), not only its code.
    errorText[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    // Cameras present self-signed certificates.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    if (NamesDeviceHost(url, dev)) {
        // Digest preferred, Basic only where no Digest is offered and never to a peer that once
        // offered it; no NTLM or Negotiate.
        challenges->peer = PeerOf(url);
        challenges->digestOffered = PeerOfferedDigest(challenges->peer);
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                         challenges->digestOffered ? CURLAUTH_DIGEST
                                                   : CURLAUTH_DIGEST | CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, dev->user);
        curl_easy_setopt(curl, CURLOPT_PASSWORD, dev->password);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WatchHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, challenges);
    }
    return true;
}

const char* FailureText(CURLcode code, const char* errorText)
{
    return errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
}

struct Download
{
    std::vector<uint8_t>* buffer;
    bool overflow = false;
};

size_t AppendBlock(char* data, size_t size, size_t count, void* user)
{
    auto* download = static_cast<Download*>(user);
    const size_t bytes = size * count;
    if (download->buffer->size() + bytes > kMaxSnapshotBytes) {
        download->overflow = true;
        return 0;  // ends the transfer
    }
    download->buffer->insert(download->buffer->end(), data, data + bytes);
    return bytes;
}

size_t AppendText(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (answer->size() + bytes > kMaxSnapshotBytes) {
        return 0;
    }
    answer->append(data, bytes);
    return bytes;
}

size_t ReadBlock(char* data, size_t size, size_t count, void* user)
{
    return std::fread(data, 1, size * count, static_cast<FILE*>(user));
}

// The body is sent again after an authentication challenge: libcurl rewinds it through here.
int SeekBlock(void* user, curl_off_t offset, int origin)
{
    return std::fseek(static_cast<FILE*>(user), long(offset), origin) == 0 ? CURL_SEEKFUNC_OK
                                                                           : CURL_SEEKFUNC_FAIL;
}

}  // namespace

int nvc_curl_get(nvc_snapshot_ctx* ctx, nvc_dev_handle* dev)
{
    if (ctx == nullptr) {
        return -1;
    }
    ctx->buffer = std::make_shared<std::vector<uint8_t>>();
    if (dev == nullptr) {
        return -1;
    }
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) {
        return -1;
    }
    Download download{ctx->buffer.get()};
    Challenges challenges;
    std::string connectTo;
    std::unique_ptr<curl_slist, ListFree> route;
    if (!RouteThroughTransport(curl.get(), dev, &connectTo, &route)) {
        return -1;
    }
    char errorText[CURL_ERROR_SIZE];
    if (!CommonOptions(curl.get(), dev, ctx->address, TimeoutOrDefault(ctx->timeout), &challenges,
                       errorText)) {
        return -1;
    }
    if (!ctx->ca_file.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ctx->ca_file.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBlock);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        std::printf("curl execute fail,%d,%s\n", int(code), FailureText(code, errorText));
    }
    if (download.overflow || challenges.refusedDowngrade) {
        ctx->buffer->clear();  // a cut picture is no picture
    }
    return int(code);
}

int nvc_curl_upload_file(nvc_dev_handle* dev, nvc_upgrade_request* request, const std::string& url)
{
    if (dev == nullptr || request == nullptr) {
        return -1;
    }
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) {
        return -1;
    }
    std::unique_ptr<FILE, FileClose> file(std::fopen(request->file_path.c_str(), "rb"));
    if (!file) {
        return -1;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return -1;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    std::unique_ptr<curl_slist, ListFree> headerList(headers);
    if (headers == nullptr) {
        return -1;
    }
    headers = curl_slist_append(headers, "Expect:");  // no waiting for 100-continue
    if (headers == nullptr) {
        return -1;
    }
    Challenges challenges;
    std::string connectTo;
    std::unique_ptr<curl_slist, ListFree> route;
    if (!RouteThroughTransport(curl.get(), dev, &connectTo, &route)) {
        return -1;
    }
    char errorText[CURL_ERROR_SIZE];
    if (!CommonOptions(curl.get(), dev, url, TimeoutOrDefault(request->timeout), &challenges,
                       errorText)) {
        return -1;
    }
    if (dev->ca_file[0] != '\0') {
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, dev->ca_file);
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, ReadBlock);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, file.get());
    curl_easy_setopt(curl.get(), CURLOPT_SEEKFUNCTION, SeekBlock);
    curl_easy_setopt(curl.get(), CURLOPT_SEEKDATA, file.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &request->answer);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        std::printf("curl execute fail,%d,%s\n", int(code), FailureText(code, errorText));
        return -1;
    }
    // A refusal (401, 500, ...) is no upload, whatever body came with it.
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        std::printf("curl upload refused,%ld\n", status);
        return -1;
    }
    return 0;
}

namespace nvc {

void NoteDigestChallenge(const char* url)
{
    if (url != nullptr) {
        NoteDigestPeer(PeerOf(url));
    }
}

void ForgetDigestChallenges()
{
    DigestPeers& set = DigestPeerSet();
    std::lock_guard<std::mutex> lock(set.mutex);
    set.peers.clear();
}

}  // namespace nvc
