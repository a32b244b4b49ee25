/*
 * Reads key exchange replies and supplies each request's path and fixed document.
 * ReadKeyExchangeReply parses the JSON, takes the "Key_lists" entries in the order the request
 * asked for, and fills a local DeviceKeys through the salt and public key readers. Those readers
 * check every network value with the decoders before marking it present. The caller's keys change
 * only once every asked entry has passed.
 */
#include "access/KeyExchange.h"

#include "access/JsonReply.h"
#include "base/crypto/Base64.h"

namespace {

// The members of one "Key_lists" entry; false when a member is missing or of the wrong type.
bool ReadEntry(const Json::Value& entry, bool withIterations, std::string& key, int& seq,
               int& iterations)
{
    const Json::Value& keyValue = JsonMember(entry, "key");
    const Json::Value& seqValue = JsonMember(entry, "seq");
    // Both members must have the exact type; a seq sent as a string counts as malformed.
    if (!keyValue.isString() || !seqValue.isInt()) {
        return false;
    }
    key = keyValue.asString();
    seq = seqValue.asInt();
    if (withIterations) {
        const Json::Value& iterValue = JsonMember(entry, "iter");
        if (!iterValue.isInt()) {
            return false;
        }
        iterations = iterValue.asInt();
    }
    return true;
}

KeyExchangeError ReadSaltEntry(const Json::Value& entry, DeviceKeys& keys)
{
    // Decoded straight into keys, which is the local copy made by ReadKeyExchangeReply.
    if (!ReadEntry(entry, true, keys.saltText, keys.saltSeq, keys.iterations)) {
        return KeyExchangeError::Malformed;
    }
    if (!DecodeSaltText(keys.saltText, keys.salt)) {
        return KeyExchangeError::BadSalt;
    }
    // Bounds the count before any PBKDF2 run: 0 or 1000001 gives BadIterations, 1 and 1000000
    // pass.
    if (keys.iterations < 1 || keys.iterations > kMaxAuthIterations) {
        return KeyExchangeError::BadIterations;
    }
    keys.hasSalt = true;
    return KeyExchangeError::None;
}

KeyExchangeError ReadPublicKeyEntry(const Json::Value& entry, DeviceKeys& keys)
{
    std::string text;
    int ignored = 0;
    // A public key entry carries no "iter"; ignored receives nothing.
    if (!ReadEntry(entry, false, text, keys.publicKeySeq, ignored)) {
        return KeyExchangeError::Malformed;
    }
    // The first character names the key's format; the key itself follows.
    if (text.size() < 2) {
        // A one-character text would leave no key after the format character.
        return KeyExchangeError::BadPublicKey;
    }
    // The format character is dropped unread; the rest must decode to exactly
    // kDevicePublicKeyBytes.
    keys.publicKeyText = text.substr(1);
    if (!DecodePublicKeyText(keys.publicKeyText, keys.publicKey)) {
        return KeyExchangeError::BadPublicKey;
    }
    keys.hasPublicKey = true;
    return KeyExchangeError::None;
}

}  // namespace

const char* KeyRequestPath(KeyRequest request)
{
    // Only the login request uses the login path; both maintenance requests share the other.
    return request == KeyRequest::LoginPublicKey ? "/API/Login/TransKey/Get"
                                                 : "/API/Maintenance/TransKey/Get";
}

const char* KeyRequestDocument(KeyRequest request)
{
    switch (request) {
    case KeyRequest::Salt: return "{\"data\":{\"type\":[\"base_salt\"]}}";
    case KeyRequest::SaltAndPublicKey:
        return "{\"data\":{\"type\":[\"base_salt\",\"base_x_public\"]}}";
    // LoginPublicKey falls out of the switch to the document below, the only one that carries a
    // version.
    case KeyRequest::LoginPublicKey: break;
    }
    return "{\"version\":\"1.0\",\"data\":{\"type\":[\"base_x_public\"]}}";
}

bool DecodeSaltText(const std::string& text, std::string& salt)
{
    const auto decoded = kq_crypto::Base64Decode(text);
    // Refuses an empty decoded salt as well as one over kMaxSaltBytes.
    if (!decoded || decoded->empty() || decoded->size() > kMaxSaltBytes) {
        return false;
    }
    salt = *decoded;
    return true;
}

bool DecodePublicKeyText(const std::string& text, std::string& key)
{
    const auto decoded = kq_crypto::Base64Decode(text);
    if (!decoded || decoded->size() != kDevicePublicKeyBytes) {
        return false;
    }
    key = *decoded;
    return true;
}

KeyExchangeError ReadKeyExchangeReply(const char* text, std::size_t size, KeyRequest request,
                                      DeviceKeys& keys)
{
    Json::Value root;
    if (!ParseJsonObject(text, size, root)) {
        return KeyExchangeError::NotJson;
    }
    const Json::Value& list = JsonMember(JsonMember(root, "data"), "Key_lists");
    // SaltAndPublicKey needs two entries, salt first; entries past the needed ones are ignored.
    const Json::ArrayIndex needed = request == KeyRequest::SaltAndPublicKey ? 2 : 1;
    if (!list.isArray() || list.size() < needed) {
        return KeyExchangeError::Malformed;
    }
    // A fresh DeviceKeys, so a bad second entry leaves the caller's keys without a half-read salt.
    DeviceKeys read;
    KeyExchangeError error = KeyExchangeError::None;
    switch (request) {
    case KeyRequest::Salt: error = ReadSaltEntry(list[0], read); break;
    case KeyRequest::SaltAndPublicKey:
        error = ReadSaltEntry(list[0], read);
        if (error == KeyExchangeError::None) {
            error = ReadPublicKeyEntry(list[1], read);
        }
        break;
    case KeyRequest::LoginPublicKey: error = ReadPublicKeyEntry(list[0], read); break;
    }
    if (error == KeyExchangeError::None) {
        // Replaced whole: after a Salt request, hasPublicKey from an earlier exchange is cleared
        // to false.
        keys = read;
    }
    return error;
}
