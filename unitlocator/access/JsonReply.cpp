/*
 * Parses a device or SDK reply into a jsoncpp tree only after JsonWithinBounds has measured it,
 * and hands back only a JSON object. The member readers then turn a missing or wrongly typed
 * member into a shared null value or a default, so a reply of unexpected shape reads as empty
 * values instead of reaching jsoncpp's throwing conversions.
 */
#include "access/JsonReply.h"

#include "access/JsonBounds.h"

#include <json/reader.h>

#include <exception>
#include <memory>

bool ParseJsonObject(const char* text, std::size_t size, Json::Value& root)
{
    // Empty input and text beyond the bounds are refused before any tree is built.
    if (text == nullptr || size == 0 || !JsonWithinBounds(text, size)) {
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    try {
        // Deep nesting makes the reader throw instead of failing.
        if (!reader->parse(text, text + size, &parsed, &errors) || !parsed.isObject()) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Parsing into a local and swapping leaves root untouched whenever the parse fails or the root
    // is not an object.
    root.swap(parsed);
    return true;
}

bool ParseJsonObject(const std::string& text, Json::Value& root)
{
    return ParseJsonObject(text.data(), text.size(), root);
}

const Json::Value& JsonMember(const Json::Value& object, const char* name)
{
    // A function-local static, so the returned reference outlives the call for every missing
    // member.
    static const Json::Value kNull;
    if (!object.isObject()) {
        return kNull;
    }
    // find returns null for a missing member and adds nothing to the object.
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    return member != nullptr ? *member : kNull;
}

std::string JsonString(const Json::Value& object, const char* name)
{
    const Json::Value& member = JsonMember(object, name);
    return member.isString() ? member.asString() : std::string();
}

bool JsonBool(const Json::Value& object, const char* name)
{
    const Json::Value& member = JsonMember(object, name);
    return member.isBool() && member.asBool();
}

int JsonInt(const Json::Value& object, const char* name)
{
    const Json::Value& member = JsonMember(object, name);
    // isInt is false for a number with a fraction or outside int range, so such a value reads as
    // 0.
    return member.isInt() ? member.asInt() : 0;
}

bool IsSuccessResult(const Json::Value& root)
{
    return JsonString(root, "result") == "success";
}
