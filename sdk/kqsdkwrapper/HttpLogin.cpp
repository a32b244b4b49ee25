#include "sdk/kqsdkwrapper/HttpLogin.h"

#include <curl/curl.h>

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
    bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user)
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
        received->body.clear();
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

}  // namespace

void PrepareTransport()
{
    GlobalInit();
}

LoginOutcome PerformLogin(const LoginRequest& request, const LoginTimeouts& timeouts,
                          const std::atomic<bool>& cancel)
{
    GlobalInit();
    LoginOutcome closed;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!easy || !multi) {
        return closed;
    }
    const std::string url =
        "http://" + request.host + ":" + std::to_string(request.port) + kLoginPath;
    static const char kBody[] = "{\"version\":\"1.0\",\"data\":{}}";
    Received received;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           curl_slist_free_all);

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Digest only: the password itself never goes on the wire.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    curl_easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(sizeof kBody - 1));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &received);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        return closed;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !cancel) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done && curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), e);
    if (!done || cancel || result != CURLE_OK || received.tooLarge) {
        return closed;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return JudgeDeviceAnswer(status, received.body.data(), received.body.size(),
                             received.setCookies);
}

}  // namespace kqsdkwrapper
