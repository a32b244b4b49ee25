#include "access/ApiClient.h"

#include "access/JsonReply.h"

#include <json/writer.h>

#include <cstring>

std::string CompactJson(const Json::Value& document)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, document);
}

namespace {

// How a byte goes into a JSON string: the escape RFC 8259 requires for the quotation mark, the
// reverse solidus and the controls below U+0020, written to `escape`, with its length; 0 for a
// byte that goes as it is (UTF-8 among them).
int JsonEscape(unsigned char c, char (&escape)[6])
{
    static const char kHex[] = "0123456789abcdef";
    char shortForm = 0;
    switch (c) {
    case '"': shortForm = '"'; break;
    case '\\': shortForm = '\\'; break;
    case '\b': shortForm = 'b'; break;
    case '\f': shortForm = 'f'; break;
    case '\n': shortForm = 'n'; break;
    case '\r': shortForm = 'r'; break;
    case '\t': shortForm = 't'; break;
    default:
        if (c >= 0x20) {
            return 0;
        }
        std::memcpy(escape, "\\u00", 4);
        escape[4] = kHex[c >> 4];
        escape[5] = kHex[c & 0x0F];
        return 6;
    }
    escape[0] = '\\';
    escape[1] = shortForm;
    return 2;
}

// The bytes `text` takes as a JSON string, quotes included.
std::size_t JsonStringSize(const char* text, std::size_t size)
{
    std::size_t bytes = size + 2;
    char escape[6];
    for (std::size_t i = 0; i < size; ++i) {
        const int length = JsonEscape(static_cast<unsigned char>(text[i]), escape);
        bytes += length > 0 ? std::size_t(length) - 1 : 0;
    }
    return bytes;
}

void AppendJsonString(std::string& out, const char* text, std::size_t size)
{
    out += '"';
    std::size_t plain = 0;  // where the bytes that go as they are begin
    char escape[6];
    for (std::size_t i = 0; i < size; ++i) {
        const int length = JsonEscape(static_cast<unsigned char>(text[i]), escape);
        if (length > 0) {
            out.append(text + plain, i - plain);
            out.append(escape, std::size_t(length));
            plain = i + 1;
        }
    }
    out.append(text + plain, size - plain);
    out += '"';
}

}  // namespace

std::string CompactJsonWithText(const Json::Value& document, const char* object, const char* name,
                                const char* text, std::size_t size)
{
    // The document apart from `object`, and `object` itself, each in jsoncpp's compact form; the
    // member is put before the closing brace of the second.
    Json::Value rest = document;
    Json::Value inner(Json::objectValue);
    if (rest.isObject() && rest.isMember(object)) {
        rest.removeMember(object, &inner);
    }
    if (!rest.isObject()) {
        rest = Json::Value(Json::objectValue);
    }
    if (!inner.isObject()) {
        inner = Json::Value(Json::objectValue);
    }
    inner.removeMember(name);                          // the member is written once, with the text
    const std::string restText = CompactJson(rest);    // "{...}" or "{}"
    const std::string innerText = CompactJson(inner);  // "{...}" or "{}"
    const std::size_t objectSize = std::strlen(object);
    const std::size_t nameSize = std::strlen(name);
    std::string out;
    out.reserve(restText.size() + innerText.size() + JsonStringSize(object, objectSize) +
                JsonStringSize(name, nameSize) + JsonStringSize(text, size) + 8);
    out += '{';
    AppendJsonString(out, object, objectSize);
    out += ':';
    out.append(innerText, 0, innerText.size() - 1);
    if (!inner.empty()) {
        out += ',';
    }
    AppendJsonString(out, name, nameSize);
    out += ':';
    AppendJsonString(out, text, size);
    out += '}';
    if (!rest.empty()) {
        out += ',';
        out.append(restText, 1, std::string::npos);
    } else {
        out += '}';
    }
    return out;
}

std::string ApiAddress(const ApiEndpoint& endpoint, const char* path)
{
    return std::string(endpoint.https ? "https://" : "http://") + endpoint.address + ":" +
           std::to_string(endpoint.port) + path;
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
    return m_client->PostJsonTo(ApiAddress(m_endpoint, path), documentText);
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
