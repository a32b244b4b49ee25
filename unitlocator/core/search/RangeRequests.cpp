/*
 * Builds the two range-search requests from the start and stop address texts: a JSON object
 * written by jsoncpp for the SDK wrapper, and a fixed-size record for the network SDK with both
 * texts copied into its char arrays.
 */
#include "core/search/RangeRequests.h"

#include <QByteArray>

#include <json/json.h>

#include <algorithm>
#include <cstring>

namespace {

template <std::size_t N>
void PutText(char (&field)[N], const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // At most N - 1 bytes are copied, so the terminator always fits: a 20-character text in a
    // 16-byte field keeps its first 15.
    const std::size_t length = std::min<std::size_t>(std::size_t(bytes.size()), N - 1);
    std::memcpy(field, bytes.constData(), length);
    field[length] = '\0';
}

}  // namespace

std::string RangeJsonRequest(const QString& start, const QString& stop)
{
    Json::Value request(Json::objectValue);
    request["oem type"] = kRangeSearchOemType;
    const QByteArray startText = start.toLatin1();
    const QByteArray stopText = stop.toLatin1();
    request["start ip"] = std::string(startText.constData(), std::size_t(startText.size()));
    request["stop ip"] = std::string(stopText.constData(), std::size_t(stopText.size()));
    return Json::writeString(Json::StreamWriterBuilder(), request);
}

KQNetRangeSearchRecord RangeSearchRecord(const QString& start, const QString& stop,
                                         KQNetSearchCallback callback, void* user)
{
    KQNetRangeSearchRecord record;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&record, 0, sizeof record);
    record.pfnCallback = callback;
    record.pUser = user;
    record.byKind = KQNET_SEARCH_RANGE;
    PutText(record.szStartIp, start);
    PutText(record.szStopIp, stop);
    return record;
}
