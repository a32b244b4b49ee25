/*
 * Builds the SDK wrapper's JSON login document and reads its login reply into an SdkLoginReply.
 * Only a "success" reply has its "info" member read; every other status returns with the remaining
 * members left empty, false or 0.
 */
#include "access/SdkLogin.h"

#include "access/JsonReply.h"
#include "base/edition/RoadEdition.h"

#include <json/json.h>

#include <cstring>

const char* SdkOemType(int editionId)
{
    return RoadEditionFor(editionId).sdkOemType;
}

std::string MakeSdkLoginDocument(const std::string& address, const std::string& user,
                                 const std::string& password, int port, int editionId)
{
    Json::Value document(Json::objectValue);
    document["ip or id"] = address;
    document["user"] = user;
    document["password"] = password;
    document["ddns id server addr"] = "";
    document["p2p type"] = "ip";
    document["oem type"] = SdkOemType(editionId);
    document["protocol"] = "auto";
    document["port"] = port;
    Json::StreamWriterBuilder writer;
    return Json::writeString(writer, document);
}

SdkLoginReply ReadSdkLoginReply(const char* text, std::size_t size)
{
    SdkLoginReply reply;
    Json::Value root;
    if (!ParseJsonObject(text, size, root)) {
        return reply;
    }
    const std::string status = JsonString(root, "status");
    // Status is compared exactly; text that cannot be parsed returns earlier and keeps the
    // struct's Unreadable default.
    if (status == "success") {
        reply.status = SdkLoginReply::Success;
    } else if (status == "login_failed_or_block") {
        reply.status = SdkLoginReply::Refused;
        return reply;
    } else if (status == "close") {
        reply.status = SdkLoginReply::Closed;
        return reply;
    } else {
        reply.status = SdkLoginReply::Other;
        return reply;
    }

    const Json::Value& info = JsonMember(root, "info");
    reply.cookie = JsonString(info, "cookie");
    reply.token = JsonString(info, "token");
    const Json::Value& https = JsonMember(info, kSdkReplyHttpsMember);
    // The "isHttps" spelling wins when it is a bool; otherwise the "is_https" member is read.
    reply.https = https.isBool() ? https.asBool() : JsonBool(info, kSdkReplyHttpsAltMember);
    const int port = JsonInt(info, "port");
    // A port outside 0 to 65535, such as 70000 or -1, reads as 0.
    reply.port = (port >= 0 && port <= 65535) ? port : 0;
    return reply;
}

SdkLoginReply ReadSdkLoginReply(const char* text)
{
    // A null text is read with size 0.
    return ReadSdkLoginReply(text, text == nullptr ? 0 : std::strlen(text));
}
