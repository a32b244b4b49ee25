#pragma once

// How a setting or query reply of the HTTP JSON interface is judged: a reply that is not a JSON
// object cannot be read, a "result" member other than the string "success" is the device refusing,
// and any other JSON object is taken.

#include <json/value.h>

#include <cstddef>

enum class ReplyVerdict {
    Accepted,  // a JSON object without a refusing "result" member
    Refused,   // "result" is present and is not the string "success"
    NotJson,   // not a JSON object
};

// Reads a reply body (no I/O). `root` receives the parsed object unless the verdict is NotJson.
ReplyVerdict JudgeReply(const char* text, std::size_t size, Json::Value& root);
