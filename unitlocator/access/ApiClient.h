#pragma once

// One handler run's conversation with a device's HTTP JSON interface: the device's address,
// web port and login data (cookie, token, HTTPS flag), an HttpClient made with them, and POSTs of
// compact JSON documents to paths under "/API/". The device record and the login bar's session
// both describe their device as an ApiEndpoint (EndpointOf, in the device core), so every
// routine built on this serves both.

#include "access/ApiEndpoint.h"
#include "access/HttpClient.h"

#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

// Compact JSON text of a request document (no line breaks, texts passed as UTF-8).
std::string CompactJson(const Json::Value& document);

// The compact text of `document` with one more text member: `name`, whose value is the UTF-8
// `text`, last in the document's object member `object` (made when the document has none). The
// text is escaped straight into the result, which is the only copy of it made: jsoncpp's writer
// would make two more of a text that may run to megabytes.
std::string CompactJsonWithText(const Json::Value& document, const char* object, const char* name,
                                const char* text, std::size_t size);

// "http[s]://address:port" + path.
std::string ApiAddress(const ApiEndpoint& endpoint, const char* path);

class ApiClient
{
public:
    explicit ApiClient(const ApiEndpoint& endpoint);
    ~ApiClient();

    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // One POST; true when the transfer ended with HTTP status 200 (the transport test).
    bool Post(const char* path, const Json::Value& document);
    // The document's text is sent from where it lies, never copied.
    bool PostText(const char* path, const std::string& documentText);
    // A POST without a document (empty body).
    bool Post(const char* path);

    // Body of the last completed reply whatever its status, the time-out text, or nothing after
    // a transfer that broke off (HttpClient::PostJson).
    const std::string& LastResponse() const;
    // The last reply parsed as a JSON object within the bounds of every reply (the parse test);
    // false otherwise.
    bool ParseLastResponse(Json::Value& root) const;

    const ApiEndpoint& Endpoint() const { return m_endpoint; }
    HttpClient& Http() { return *m_client; }

private:
    ApiEndpoint m_endpoint;
    std::unique_ptr<HttpClient> m_client;
};
