#include "sdk/kqsdkwrapper/HttpLogin.h"

#include "platform/KqTlsCurlPolicy.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <strings.h>

namespace kqsdkwrapper {

namespace {

// A device's login answer is small; anything larger is not a login answer.
constexpr std::size_t kMaxBody = 256 * 1024;
// How often a waiting transfer looks at the cancel flag.
constexpr int kPollMs = 20;

struct Received
{
    std::string body;
    std::vector<std::string> setCookies;
    std::string location;
    bool tooLarge = false;
};

size_t OnLoginBody(char* data, size_t size, size_t count, void* user)
{
    auto* received = static_cast<Received*>(user);
    const size_t n = size * count;
    if (received->body.size() + n > kMaxBody) {
        received->tooLarge = true;
        return 0;
    }
    received->body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* received = static_cast<Received*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    // A new response (after the digest challenge) starts its header list again.
    if (line.rfind("HTTP/", 0) == 0) {
        received->setCookies.clear();
        received->location.clear();
        received->body.clear();
    }
    static const char kLocation[] = "location:";
    if (line.size() > sizeof kLocation - 1 &&
        strncasecmp(line.c_str(), kLocation, sizeof kLocation - 1) == 0) {
        received->location = line.substr(sizeof kLocation - 1);
    }
    static const char kSetCookie[] = "set-cookie:";
    if (line.size() > sizeof kSetCookie - 1 &&
        strncasecmp(line.c_str(), kSetCookie, sizeof kSetCookie - 1) == 0) {
        std::string value = line.substr(sizeof kSetCookie - 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
        received->setCookies.push_back(value);
    }
    return n;
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// One login request over one scheme.
struct Attempt
{
    bool done = false;  // the transfer ended (not cut short)
    CURLcode result = CURLE_OK;
    long status = 0;
    Received received;
};

Attempt RunAttempt(const LoginRequest& request, bool https, int port,
                   std::chrono::milliseconds connect, std::chrono::milliseconds total,
                   const std::atomic<bool>& cancel)
{
    Attempt attempt;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!easy || !multi) {
        return attempt;
    }
    const std::string url = std::string(https ? "https://" : "http://") + request.host + ":" +
                            std::to_string(port) + kLoginPath;
    static const char kBody[] = "{\"version\":\"1.0\",\"data\":{}}";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           curl_slist_free_all);

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    if (https) {
        // The program's own client's TLS options: devices present self-signed certificates, so
        // the peer cannot be verified, but the host name is checked against the certificate.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 1L);
        // Nor its key exchange: no finite-field DH, whose cost the device would choose.
        if (!kq_platform::UseTlsClientPolicy(e)) {
            return attempt;
        }
    }
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Straight to the device, never through a proxy the environment names.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // Digest only: the password itself never goes on the wire.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    curl_easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(sizeof kBody - 1));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnLoginBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &attempt.received);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &attempt.received);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        return attempt;
    }
    bool failed = false;
    while (!attempt.done && !cancel && !failed) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            failed = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                attempt.result = message->data.result;
                attempt.done = true;
            }
        }
        if (!attempt.done &&
            curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            failed = true;
        }
    }
    curl_multi_remove_handle(multi.get(), e);
    if (attempt.done) {
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &attempt.status);
    }
    return attempt;
}

// A plain HTTP request that reached a port speaking only TLS: the peer hangs up, resets, or
// answers with bytes that are no HTTP (a TLS alert), or, as some web servers do, with 400.
bool MetTlsOnlyPort(const Attempt& attempt)
{
    switch (attempt.result) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: return true;
    case CURLE_OK: return attempt.status == 400;
    default: return false;
    }
}

}  // namespace

void PrepareTransport()
{
    GlobalInit();
}

LoginOutcome PerformLogin(const LoginRequest& request, const LoginTimeouts& timeouts,
                          const std::atomic<bool>& cancel)
{
    GlobalInit();
    const LoginOutcome closed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeouts.total;

    Attempt plain =
        RunAttempt(request, false, request.port, timeouts.connect, timeouts.total, cancel);
    if (!plain.done || cancel) {
        return closed;
    }
    int httpsPort = 0;
    if (request.httpsAllowed) {
        if (const auto port =
                HttpsRedirectPort(plain.status, plain.received.location, request.host)) {
            httpsPort = *port;
        } else if (MetTlsOnlyPort(plain)) {
            httpsPort = request.port;
        }
    }
    if (httpsPort == 0) {
        if (plain.result != CURLE_OK || plain.received.tooLarge) {
            return closed;
        }
        LoginOutcome outcome =
            JudgeDeviceAnswer(plain.status, plain.received.body.data(), plain.received.body.size(),
                              plain.received.setCookies);
        outcome.port = request.port;
        return outcome;
    }

    // A new login over HTTPS to the same host, within what is left of the time limit. Nothing
    // of the first exchange goes with it.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return closed;
    }
    Attempt secure =
        RunAttempt(request, true, httpsPort, std::min(timeouts.connect, left), left, cancel);
    if (!secure.done || cancel || secure.result != CURLE_OK || secure.received.tooLarge) {
        return closed;
    }
    // A device that redirects again is not followed further.
    LoginOutcome outcome =
        JudgeDeviceAnswer(secure.status, secure.received.body.data(), secure.received.body.size(),
                          secure.received.setCookies);
    outcome.https = true;
    outcome.port = httpsPort;
    return outcome;
}

}  // namespace kqsdkwrapper
