#pragma once

// Type-checked reading of the JSON replies of devices and SDKs. Replies come from the network:
// a member of the wrong type reads as missing instead of making jsoncpp throw, and a reply
// that is not a JSON object is not a reply.

#include <json/value.h>

#include <cstddef>
#include <string>

// Parses with jsoncpp's default reader settings. True only for a JSON object; a text beyond the
// bounds of JsonBounds.h is refused before any tree is built.
bool ParseJsonObject(const char* text, std::size_t size, Json::Value& root);
bool ParseJsonObject(const std::string& text, Json::Value& root);

// The member of an object; a null value when `object` is not an object or lacks the member.
const Json::Value& JsonMember(const Json::Value& object, const char* name);

// Member values by type; a missing or wrongly typed member gives "", false or 0.
std::string JsonString(const Json::Value& object, const char* name);
bool JsonBool(const Json::Value& object, const char* name);
int JsonInt(const Json::Value& object, const char* name);

// The result test of the HTTP JSON interface: "result" is the string "success".
bool IsSuccessResult(const Json::Value& root);
