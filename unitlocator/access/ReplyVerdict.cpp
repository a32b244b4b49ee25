/*
 * Parses a reply and sorts it into the three verdicts; an object without "result" counts as
 * accepted.
 */
#include "access/ReplyVerdict.h"

#include "access/JsonReply.h"

ReplyVerdict JudgeReply(const char* text, std::size_t size, Json::Value& root)
{
    if (!ParseJsonObject(text, size, root)) {
        return ReplyVerdict::NotJson;
    }
    if (root.isMember("result") && !IsSuccessResult(root)) {
        return ReplyVerdict::Refused;
    }
    return ReplyVerdict::Accepted;
}
