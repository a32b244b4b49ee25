#include "access/ApiClient.h"

#include "access/JsonReply.h"

#include <json/writer.h>

std::string CompactJson(const Json::Value& document)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, document);
}

std::string ApiRequestText(const ApiEndpoint& endpoint, const char* path,
                           const std::string& documentText)
{
    return std::string(endpoint.https ? "https://" : "http://") + endpoint.address + ":" +
           std::to_string(endpoint.port) + path + documentText;
}

ApiClient::ApiClient(const ApiEndpoint& endpoint)
    : m_endpoint(endpoint), m_client(std::make_unique<HttpClient>())
{
    m_client->SetCookie(endpoint.cookie);
    m_client->SetToken(endpoint.token);
    m_client->SetHttps(endpoint.https);
    m_client->SetHost(endpoint.address);
}

ApiClient::~ApiClient() = default;

bool ApiClient::Post(const char* path, const Json::Value& document)
{
    return PostText(path, CompactJson(document));
}

bool ApiClient::PostText(const char* path, const std::string& documentText)
{
    return m_client->PostJson(ApiRequestText(m_endpoint, path, documentText));
}

bool ApiClient::Post(const char* path)
{
    return PostText(path, std::string());
}

const std::string& ApiClient::LastResponse() const
{
    return m_client->LastResponse();
}

bool ApiClient::ParseLastResponse(Json::Value& root) const
{
    return ParseJsonObject(m_client->LastResponse(), root);
}
