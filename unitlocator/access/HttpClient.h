#pragma once

// The program's client for the devices' HTTP JSON interface (every path under "/API/") and for
// firmware uploads, over libcurl's easy interface.
//
// One client serves one handler run: made, given the device's login data, used for one or more
// POSTs in sequence (the connection stays open between JSON POSTs), deleted. A client is used by
// one thread at a time; clients are made and destroyed on many threads at once.
//
// Request text of a JSON POST: scheme, host, optional ":port", path, then the compact JSON
// document (or nothing), e.g. "http://10.0.0.5:8080/API/AccountRules/Get{"version":"1.0"}".
// A reply counts only when the transfer completed and the HTTP status is 200. The body of a
// completed transfer is kept whatever its status; nothing is kept of one that broke off.

#include "access/UploadWatch.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef void CURL;
struct curl_slist;

// Time limits of a client's transfers. connect and total bound each JSON POST, and the low-speed
// bound ends one that moves fewer than lowSpeedBytes a second for lowSpeedTime. The firmware
// upload has no total limit: the low-speed bound holds for its body only while bytes of it are
// unsent (a device that stops reading); once the device has taken the last byte it checks and
// writes the file before it answers, with no byte moving, and the answer must come within
// uploadAnswer. Running out of any of them is a time-out.
struct HttpTimeouts
{
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds total{10000};
    long lowSpeedBytes = 1;
    std::chrono::seconds lowSpeedTime{60};
    std::chrono::seconds uploadAnswer{600};
};

class HttpClient
{
public:
    // Text left as the last response when a transfer runs out of time.
    static constexpr const char* kTimedOutText = "Connection timed out";
    // Replies larger than this are cut off and count as failed, with nothing of them kept (a
    // device reply is small).
    static constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

    HttpClient();
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetCookie(const std::string& cookie) { m_cookie = cookie; }
    void SetToken(const std::string& token) { m_token = token; }
    void SetHost(const std::string& host) { m_host = host; }
    void SetHttps(bool https) { m_https = https; }
    // Explicit port of the upload; a JSON request carries its port in the request text.
    void SetPort(int port);
    // Called with the upload's whole percent as it goes, on the uploading thread: the share of
    // the body handed to the connection, at most 99 until the device has answered.
    using ProgressCallback = std::function<void(int percent)>;
    void SetProgressCallback(ProgressCallback progress) { m_progress = std::move(progress); }
    // A flag that stops a running upload once it is set (the upload then fails). Null: never
    // stopped; a stalled upload then still ends at the low-speed bound.
    void SetAbortFlag(const std::atomic<bool>* flag) { m_abortFlag = flag; }
    // Time limits of this client's transfers; a new client takes DefaultTimeouts().
    void SetTimeouts(const HttpTimeouts& timeouts) { m_timeouts = timeouts; }
    const HttpTimeouts& Timeouts() const { return m_timeouts; }

    // Time limits every new client starts with: 10 s connect, 10 s total, less than 1 byte a
    // second for 60 s ends a transfer, and an upload's answer may take 10 minutes. Tests
    // shorten them.
    static void SetDefaultTimeouts(const HttpTimeouts& timeouts);
    static HttpTimeouts DefaultTimeouts();
    static void ResetDefaultTimeouts();

    // Cuts a request text into host, port text, path and body. The body runs from the first "{"
    // to the last "}" (to the end when there is no "}"); the rest must start with "http://" or
    // "https://", else false (the body is set all the same). Without a port the port text is
    // "443" when this client uses HTTPS, else "80".
    bool SplitUrl(const std::string& request, std::string& host, std::string& port,
                  std::string& path, std::string& body) const;

    // One JSON POST. True when the transfer completed with HTTP status 200. The body of a
    // completed transfer, whatever its status, is then in LastResponse(); after a transfer that
    // broke off (over kMaxBodyBytes, a dropped connection) LastResponse() is empty, after one
    // that ran out of time it is kTimedOutText.
    bool PostJson(const std::string& request);
    // The same POST with the address ("http[s]://host[:port]/path") and the body apart: the
    // body is sent from where it lies, never copied (a parameter import carries megabytes).
    bool PostJsonTo(const std::string& address, const std::string& body);

    // The firmware upload: POSTs the first `length` bytes of `data` to `url` with the upgrade
    // token, capped at rateFactor x 512 KiB/s (no cap when rateFactor <= 0), reporting progress
    // to the progress callback. A fresh connection, no overall time limit: the low-speed bound
    // while the body goes out, then the answer deadline (see HttpTimeouts). True on status 200.
    // The reply is kept as PostJson keeps it.
    bool PostFile(const std::string& url, const std::string& upgradeToken, const std::string& data,
                  int length, int rateFactor);

    const std::string& LastResponse() const { return m_lastResponse; }
    const std::string& LastUrl() const { return m_lastUrl; }
    int HttpStatus() const { return m_httpStatus; }
    int LastCurlResult() const { return m_lastCurlResult; }
    const std::string& Cookie() const { return m_cookie; }
    const std::string& Token() const { return m_token; }
    const std::string& Host() const { return m_host; }
    bool IsHttps() const { return m_https; }
    bool HasProgressCallback() const { return bool(m_progress); }

    // Receive buffer handed to the write and header callbacks. Its text takes at most `limit`
    // bytes and never holds room (capacity) for more, whatever the sizes of the chunks.
    struct Buffer
    {
        std::string text;
        std::size_t count = 0;
        std::size_t limit = kMaxBodyBytes;
        bool overflowed = false;
    };

    // libcurl callbacks: append size x count bytes to the buffer (0 for a null buffer). Bytes
    // that would take it past its limit are not kept: the buffer is marked overflowed, and the
    // body's callback returns 0 (libcurl ends the transfer), the header's size x count.
    static std::size_t OnBodyData(char* data, std::size_t size, std::size_t count, void* buffer);
    static std::size_t OnHeaderData(char* data, std::size_t size, std::size_t count, void* buffer);
    // Upload progress: hands the whole percent (0 to 99, 100 once the device has answered) to
    // the client's progress callback. Returns 0 (go on), or 1 (abort) once the client's abort
    // flag is set or, during an upload, its body has stalled or its answer is overdue.
    static int OnProgress(void* client, double downloadTotal, double downloadNow,
                          double uploadTotal, double uploadNow);

private:
    // The address part of a request text (no body), as SplitUrl cuts it.
    bool SplitAddress(const std::string& address, std::string& host, std::string& port,
                      std::string& path) const;
    bool PostJsonParts(const std::string& host, const std::string& portText,
                       const std::string& path, const std::string& body);
    bool CheckRequestParts(const std::string& host, const std::string& path,
                           const std::string& extraHeaderValue) const;
    std::string SchemeText() const;
    long PortFor(const std::string& portText) const;
    // The options every request of this client carries: the address, the reply buffers, the
    // header list, no trace and no redirects, and for HTTPS the key exchange policy. False when
    // the handle cannot take that policy: nothing may be sent then.
    bool SetCommonOptions(CURL* curl, curl_slist* headers, long port);
    // How many bytes of the upload's body the device has taken: those handed to the connection
    // less those it has not acknowledged yet (all handed over when that cannot be told).
    long long BodyBytesTaken(long long handedOver) const;
    // The upload's own bounds, checked with every progress call; false once one has run out.
    bool UploadInTime(double uploadNow);
    // Makes the received body the last response after a transfer that ended with `result`
    // (a CURLcode), as PostJson describes.
    void KeepReply(int result);

    std::string m_lastResponse;
    std::string m_lastUrl;
    std::string m_token;
    std::string m_cookie;
    std::string m_host;
    int m_port = 0;
    int m_httpStatus = 0;
    bool m_https = false;
    bool m_sendLoginHeaders = false;
    bool m_portSet = false;
    Buffer m_body;
    Buffer m_headers;
    CURL* m_curl = nullptr;
    CURL* m_upload = nullptr;           // the handle of the upload in progress
    std::intptr_t m_uploadSocket = -1;  // the last socket libcurl made for it
    std::unique_ptr<UploadWatch> m_uploadWatch;
    UploadWatch::Verdict m_uploadVerdict = UploadWatch::Verdict::Going;
    int m_lastCurlResult = 0;
    char m_curlError[256] = {};  // libcurl's words on the last failure (CURL_ERROR_SIZE)
    ProgressCallback m_progress;
    const std::atomic<bool>* m_abortFlag = nullptr;
    HttpTimeouts m_timeouts;
};
