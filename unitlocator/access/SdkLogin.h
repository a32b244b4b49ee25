#pragma once

// The JSON login document that a login by the SDK wrapper sends, and the JSON reply that its
// reply callback receives. The device session and the device record both log in this way and
// read the reply with the same rules.

#include <cstddef>
#include <string>

// Reply member that carries the HTTPS flag; older wrappers spell it kSdkReplyHttpsAltMember.
constexpr const char* kSdkReplyHttpsMember = "isHttps";
constexpr const char* kSdkReplyHttpsAltMember = "is_https";

// "oem type" of the login document, from the edition's road record ("default" for editions
// without one of their own).
const char* SdkOemType(int editionId);

// The login document: "ip or id", "user", "password", "ddns id server addr" "", "p2p type"
// "ip", "oem type" by edition, "protocol" "auto" and "port" as an integer. Texts are UTF-8.
std::string MakeSdkLoginDocument(const std::string& address, const std::string& user,
                                 const std::string& password, int port, int editionId);

// A login reply as read. Members of a wrong JSON type count as missing; missing members read
// as empty, false or 0. A port outside 0 to 65535 reads as 0.
struct SdkLoginReply
{
    enum Status {
        Unreadable,  // not JSON, or not a JSON object
        Success,     // "status" "success"
        Refused,     // "status" "login_failed_or_block"
        Closed,      // "status" "close"
        Other,       // any other or no "status"
    };
    Status status = Unreadable;
    std::string cookie;
    std::string token;
    bool https = false;
    int port = 0;
};

SdkLoginReply ReadSdkLoginReply(const char* text, std::size_t size);
SdkLoginReply ReadSdkLoginReply(const char* text);
