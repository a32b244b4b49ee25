#include "access/HttpClient.h"

#include "access/CurlGlobal.h"
#include "platform/KqSocketQueue.h"
#include "platform/KqTlsCurlPolicy.h"

#include <QDebug>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* kUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";
constexpr long kUploadRateUnit = 524288;  // bytes per second per rate factor step
// The header lines of the replies are kept but never read; a bound keeps a chatty peer small.
constexpr std::size_t kMaxHeaderBytes = 1024u * 1024u;

std::atomic<long long> g_connectTimeoutMs{10000};
std::atomic<long long> g_totalTimeoutMs{10000};
std::atomic<long> g_lowSpeedBytes{HttpTimeouts{}.lowSpeedBytes};
std::atomic<long long> g_lowSpeedSeconds{HttpTimeouts{}.lowSpeedTime.count()};
std::atomic<long long> g_uploadAnswerSeconds{HttpTimeouts{}.uploadAnswer.count()};

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Appends one line; false when libcurl could not take it.
bool Append(HeaderList& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        return false;
    }
    list.release();
    list.reset(grown);
    return true;
}

bool AppendAll(HeaderList& list, std::initializer_list<std::string> lines)
{
    for (const std::string& line : lines) {
        if (!Append(list, line)) {
            return false;
        }
    }
    return true;
}

// Header values and URL parts go into the request as they are: a CR, LF or NUL would end a
// header line early and let the text add headers or a second request of its own.
// "Name: value", or "Name;" for an empty value: libcurl drops a "Name:" line without a value
// instead of sending it empty.
std::string HeaderLine(const char* name, const std::string& value)
{
    return value.empty() ? std::string(name) + ";" : std::string(name) + ": " + value;
}

bool IsHeaderValueSafe(const std::string& value)
{
    for (unsigned char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

// A host is a dotted address or a plain name: nothing that could add a user part, a port or a
// path to the URL.
bool IsHostSafe(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsPathSafe(const std::string& path)
{
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

int XferInfo(void* client, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
             curl_off_t uploadNow)
{
    return HttpClient::OnProgress(client, double(downloadTotal), double(downloadNow),
                                  double(uploadTotal), double(uploadNow));
}

// Notes the socket libcurl has just made for the upload (one per attempt; the last one carries
// the transfer).
int NoteSocket(void* target, curl_socket_t socket, curlsocktype /*purpose*/)
{
    *static_cast<std::intptr_t*>(target) = std::intptr_t(socket);
    return CURL_SOCKOPT_OK;
}

// Makes room for `needed` bytes (at most `limit`) in `text`, never more room than `limit`. A
// string grows by doubling (its reserve too, once it holds bytes), which would take a reply cut
// at the cap to nearly twice the cap; a fresh string's reserve takes the size asked. Room past
// half the limit is the whole limit at once, so the copy a growth makes beside the old text is
// never more than half the limit and a reply cut at the cap costs the cap.
void MakeRoom(std::string& text, std::size_t needed, std::size_t limit)
{
    if (needed <= text.capacity()) {
        return;
    }
    std::size_t room = std::max(needed, 2 * text.capacity());
    if (room > limit / 2) {
        room = limit;
    }
    std::string grown;
    grown.reserve(room);
    grown.append(text);
    text.swap(grown);
}

std::size_t AppendToBuffer(char* data, std::size_t size, std::size_t count, void* target,
                           bool failWhenFull)
{
    auto* buffer = static_cast<HttpClient::Buffer*>(target);
    if (buffer == nullptr) {
        return 0;
    }
    const std::size_t n = size * count;
    if (n > buffer->limit || buffer->text.size() > buffer->limit - n) {
        buffer->overflowed = true;
        return failWhenFull ? 0 : n;
    }
    MakeRoom(buffer->text, buffer->text.size() + n, buffer->limit);
    buffer->text.append(data, n);
    buffer->count += n;
    return n;
}

void WriteErrorLine(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

HttpClient::HttpClient() : m_timeouts(DefaultTimeouts())
{
    m_headers.limit = kMaxHeaderBytes;
    AcquireCurlGlobal();
}

HttpClient::~HttpClient()
{
    if (m_curl != nullptr) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
    ReleaseCurlGlobal();
}

void HttpClient::SetPort(int port)
{
    m_port = port;
    m_portSet = true;
}

void HttpClient::SetDefaultTimeouts(const HttpTimeouts& timeouts)
{
    g_connectTimeoutMs.store(timeouts.connect.count());
    g_totalTimeoutMs.store(timeouts.total.count());
    g_lowSpeedBytes.store(timeouts.lowSpeedBytes);
    g_lowSpeedSeconds.store(timeouts.lowSpeedTime.count());
    g_uploadAnswerSeconds.store(timeouts.uploadAnswer.count());
}

HttpTimeouts HttpClient::DefaultTimeouts()
{
    HttpTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(g_connectTimeoutMs.load());
    timeouts.total = std::chrono::milliseconds(g_totalTimeoutMs.load());
    timeouts.lowSpeedBytes = g_lowSpeedBytes.load();
    timeouts.lowSpeedTime = std::chrono::seconds(g_lowSpeedSeconds.load());
    timeouts.uploadAnswer = std::chrono::seconds(g_uploadAnswerSeconds.load());
    return timeouts;
}

void HttpClient::ResetDefaultTimeouts()
{
    SetDefaultTimeouts(HttpTimeouts{});
}

bool HttpClient::SplitUrl(const std::string& request, std::string& host, std::string& port,
                          std::string& path, std::string& body) const
{
    const std::size_t open = request.find('{');
    if (open == std::string::npos) {
        body.clear();
        return SplitAddress(request, host, port, path);
    }
    const std::size_t close = request.rfind('}');
    if (close == std::string::npos || close < open) {
        body = request.substr(open);
    } else {
        body = request.substr(open, close - open + 1);
    }
    // Only the part before the body is copied: a request may carry a large document.
    return SplitAddress(request.substr(0, open), host, port, path);
}

bool HttpClient::SplitAddress(const std::string& address, std::string& host, std::string& port,
                              std::string& path) const
{
    std::size_t start = 0;
    if (address.compare(0, 7, "http://") == 0) {
        start = 7;
    } else if (address.compare(0, 8, "https://") == 0) {
        start = 8;
    } else {
        return false;
    }
    const std::string rest = address.substr(start);
    const std::size_t slash = rest.find('/');
    path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    const std::string hostPort = rest.substr(0, slash);
    const std::size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    } else {
        host = hostPort;
        port = m_https ? "443" : "80";
    }
    return true;
}

std::string HttpClient::SchemeText() const
{
    return m_https ? "https://" : "http://";
}

// The port of a request: the explicit one when set, else the port text read as a decimal
// number (no digits give 0, the scheme's default). -1 for a value no port can have.
long HttpClient::PortFor(const std::string& portText) const
{
    if (m_portSet) {
        return (m_port >= 0 && m_port <= 65535) ? m_port : -1;
    }
    long value = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > 65535) {
            return -1;
        }
    }
    return value;
}

bool HttpClient::CheckRequestParts(const std::string& host, const std::string& path,
                                   const std::string& extraHeaderValue) const
{
    return IsHostSafe(host) && IsPathSafe(path) && IsHeaderValueSafe(m_cookie) &&
           IsHeaderValueSafe(m_token) && IsHeaderValueSafe(extraHeaderValue);
}

bool HttpClient::SetCommonOptions(CURL* curl, curl_slist* headers, long port)
{
    static_assert(sizeof m_curlError >= CURL_ERROR_SIZE, "libcurl's error text must fit");
    if (m_https) {
        // Devices present self-signed certificates: the peer cannot be verified.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 1L);
        if (!kq_platform::UseTlsClientPolicy(curl)) {
            WriteErrorLine("Request refused: no TLS key exchange policy\n");
            m_lastCurlResult = CURLE_SSL_CIPHER;
            return false;
        }
    }
    m_curlError[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_curlError);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, m_lastUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::OnBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeaderData);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &m_headers);
    // No verbose trace (it would print the login headers) and no redirects (they would carry
    // the login headers to another host).
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PORT, port);
    // Straight to the device: a proxy named in the environment would get the login headers
    // and the firmware, and could not reach a device on the installer's LAN anyway.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    return true;
}

bool HttpClient::PostJson(const std::string& request)
{
    std::string host;
    std::string portText;
    std::string path;
    std::string body;
    SplitUrl(request, host, portText, path, body);
    return PostJsonParts(host, portText, path, body);
}

bool HttpClient::PostJsonTo(const std::string& address, const std::string& body)
{
    std::string host;
    std::string portText;
    std::string path;
    SplitAddress(address, host, portText, path);
    return PostJsonParts(host, portText, path, body);
}

bool HttpClient::PostJsonParts(const std::string& host, const std::string& portText,
                               const std::string& path, const std::string& body)
{
    m_sendLoginHeaders = true;
    m_body.text.clear();
    m_body.count = 0;
    m_body.overflowed = false;

    if (m_curl == nullptr) {
        m_curl = curl_easy_init();
        if (m_curl == nullptr) {
            WriteErrorLine("Failed to init curl \n");
            return false;
        }
    }

    const long port = PortFor(portText);
    m_lastUrl = SchemeText() + host + path;
    m_httpStatus = 0;
    if (!CheckRequestParts(host, path, std::string()) || port < 0) {
        WriteErrorLine("Request refused: unusable address or header value\n");
        m_lastCurlResult = CURLE_BAD_FUNCTION_ARGUMENT;
        m_lastResponse.clear();
        return false;
    }

    HeaderList headers(nullptr, curl_slist_free_all);
    bool listed = AppendAll(
        headers, {"Accept: */*", kUserAgent, "Host: " + host,
                  "Content-Length: " + std::to_string(body.size()), "Connection: Keep-Alive",
                  "Cache-Control: no-cache", "Content-Type: application/json",
                  "X-Requested-With: XMLHttpRequest", "Accept-Encoding: gzip,deflate"});
    if (listed && m_sendLoginHeaders) {
        listed = AppendAll(headers,
                           {HeaderLine("X-csrftoken", m_token), HeaderLine("Cookie", m_cookie)});
    }
    // An empty "Expect:" keeps libcurl from adding its own header to larger bodies.
    if (!listed || !Append(headers, "Expect:")) {
        WriteErrorLine("Failed to init curl \n");
        return false;
    }

    CURL* curl = m_curl;
    if (!SetCommonOptions(curl, headers.get(), port)) {
        m_lastResponse.clear();
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeouts.connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_timeouts.total.count()));
    // A peer that stops taking or sending bytes ends the exchange, whatever its total limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_timeouts.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_timeouts.lowSpeedTime.count()));
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());

    const CURLcode result = curl_easy_perform(curl);
    m_lastCurlResult = result;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_httpStatus = int(status);
    // The options keep pointers into this call's texts: drop them before those go.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    KeepReply(result);
    return result == CURLE_OK && m_httpStatus == 200;
}

bool HttpClient::PostFile(const std::string& url, const std::string& upgradeToken,
                          const std::string& data, int length, int rateFactor)
{
    std::string host;
    std::string portText;
    std::string path;
    std::string ignoredBody;
    SplitUrl(url, host, portText, path, ignoredBody);
    m_sendLoginHeaders = true;
    m_body.text.clear();
    m_body.count = 0;
    m_body.overflowed = false;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        WriteErrorLine("Failed to init curl \n");
        return false;
    }

    const long port = PortFor(portText);
    m_lastUrl = SchemeText() + host + path;
    m_httpStatus = 0;
    // Only bytes that exist are sent: a length beyond the data would read past it.
    if (!CheckRequestParts(host, path, upgradeToken) || port < 0 || length < 0 ||
        std::size_t(length) > data.size()) {
        WriteErrorLine("Request refused: unusable address, header value or length\n");
        m_lastCurlResult = CURLE_BAD_FUNCTION_ARGUMENT;
        m_lastResponse.clear();
        return false;
    }

    HeaderList headers(nullptr, curl_slist_free_all);
    bool listed = AppendAll(headers, {"Accept: application/json,text/plain,*/*", kUserAgent,
                                      "Host: " + host, "Content-Length: " + std::to_string(length),
                                      "Referer: " + SchemeText() + host + "/",
                                      "Connection: Keep-Alive", "Cache-Control: no-cache",
                                      "Content-Type: application/x-www-form-urlencoded",
                                      "Accept-Encoding: gzip,deflate"});
    if (listed && m_sendLoginHeaders) {
        listed = AppendAll(headers,
                           {HeaderLine("X-csrftoken", m_token), HeaderLine("Cookie", m_cookie)});
    }
    if (!listed || !Append(headers, HeaderLine("X-Upgrade-Token", upgradeToken)) ||
        !Append(headers, "Expect:")) {
        WriteErrorLine("Failed to init curl \n");
        return false;
    }

    CURL* curl = handle.get();
    if (!SetCommonOptions(curl, headers.get(), port)) {
        m_lastResponse.clear();
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    const curl_off_t rate = rateFactor > 0 ? curl_off_t(rateFactor) * kUploadRateUnit : 0;
    curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, rate);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &XferInfo);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.data());
    // libcurl's low-speed bound would also run while the device writes its flash and nothing
    // moves: the progress calls (about one a second even then) watch the upload instead.
    m_uploadSocket = -1;
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &NoteSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &m_uploadSocket);
    m_uploadWatch =
        std::make_unique<UploadWatch>(length, m_timeouts.lowSpeedBytes, m_timeouts.lowSpeedTime,
                                      m_timeouts.uploadAnswer, UploadWatch::Clock::now());
    m_uploadVerdict = UploadWatch::Verdict::Going;

    m_upload = curl;
    CURLcode result = curl_easy_perform(curl);
    m_upload = nullptr;
    m_uploadWatch.reset();
    if (result == CURLE_ABORTED_BY_CALLBACK && m_uploadVerdict != UploadWatch::Verdict::Going) {
        qDebug() << (m_uploadVerdict == UploadWatch::Verdict::Stalled
                         ? "upload stalled before the device took the whole file"
                         : "the device took the whole file and did not answer in time");
        result = CURLE_OPERATION_TIMEDOUT;
    }
    m_lastCurlResult = result;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_httpStatus = int(status);
    handle.reset();

    KeepReply(result);
    if (result == CURLE_OPERATION_TIMEDOUT) {
        return false;
    }
    if (result != CURLE_OK) {
        // A transfer that broke off is a failed upload, whatever status line came first.
        qDebug() << "Curl error" << int(result);
        return false;
    }
    return m_httpStatus == 200;
}

void HttpClient::KeepReply(int result)
{
    if (result == CURLE_SSL_CONNECT_ERROR) {
        // OpenSSL's reason, such as a device that offers no key exchange the client takes.
        qDebug() << "TLS handshake failed:" << m_curlError;
    }
    if (result == CURLE_OK) {
        m_lastResponse = std::move(m_body.text);
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        m_lastResponse = kTimedOutText;
    } else {
        // Cut at the cap or broken off: what arrived is no reply, and a parse of it would only
        // cost memory and time.
        m_lastResponse.clear();
    }
    // A large reply's buffer is not kept for the next one.
    m_body.text = std::string();
}

std::size_t HttpClient::OnBodyData(char* data, std::size_t size, std::size_t count, void* buffer)
{
    return AppendToBuffer(data, size, count, buffer, true);
}

std::size_t HttpClient::OnHeaderData(char* data, std::size_t size, std::size_t count, void* buffer)
{
    return AppendToBuffer(data, size, count, buffer, false);
}

int HttpClient::OnProgress(void* client, double /*downloadTotal*/, double /*downloadNow*/,
                           double uploadTotal, double uploadNow)
{
    auto* self = static_cast<HttpClient*>(client);
    // libcurl calls this about once a second even while nothing moves, so a stalled upload
    // ends soon after the flag is set.
    if (self != nullptr && self->m_abortFlag != nullptr && self->m_abortFlag->load()) {
        return 1;
    }
    if (self != nullptr && !self->UploadInTime(uploadNow)) {
        return 1;
    }
    if (self == nullptr || !self->m_progress || !(uploadTotal > 0.0)) {
        return 0;
    }
    int percent = int(uploadNow / uploadTotal * 100.0);
    if (percent < 0 || percent > 100) {
        return 0;
    }
    // Bytes handed to the connection are not yet taken by the device: all of them sent is not
    // done until the device has answered.
    long status = 0;
    if (percent > 99 &&
        (self->m_upload == nullptr ||
         curl_easy_getinfo(self->m_upload, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
         status == 0)) {
        percent = 99;
    }
    self->m_progress(percent);
    return 0;
}

long long HttpClient::BodyBytesTaken(long long handedOver) const
{
    // The socket is asked only while it is the transfer's own: a socket libcurl has closed may
    // have been reused for something else.
    long port = -1;
    if (m_upload == nullptr || m_uploadSocket < 0 ||
        curl_easy_getinfo(m_upload, CURLINFO_LOCAL_PORT, &port) != CURLE_OK || port <= 0 ||
        kq_platform::LocalPort(m_uploadSocket) != int(port)) {
        return handedOver;
    }
    const long long unacknowledged = kq_platform::UnacknowledgedBytes(m_uploadSocket);
    if (unacknowledged < 0) {
        return handedOver;
    }
    return handedOver > unacknowledged ? handedOver - unacknowledged : 0;
}

bool HttpClient::UploadInTime(double uploadNow)
{
    if (!m_uploadWatch) {
        return true;
    }
    const UploadWatch::Verdict verdict = m_uploadWatch->Check(
        BodyBytesTaken(static_cast<long long>(uploadNow)), UploadWatch::Clock::now());
    if (verdict == UploadWatch::Verdict::Going) {
        return true;
    }
    m_uploadVerdict = verdict;
    return false;
}
