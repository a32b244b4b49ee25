#pragma once

// The searches whose results may still reach a search engine (and so its page). Every search
// gets a token; the SDK callbacks carry the token instead of the engine, and a delivery reaches
// the engine only while the token is open. An engine closes its token when it starts its next
// search and when it is destroyed with its page, so late deliveries of an earlier search, or of
// a search whose page is gone, are dropped instead of touching stale lists or a freed engine.

#include "sdk/common/SearchDevRsp.h"

#include <QtGlobal>

#include <cstddef>

class LanSearchEngine;

class SearchSessions
{
public:
    // A new open token for a search of the engine (never 0).
    static quint64 Open(LanSearchEngine* engine);
    // Closes the token. Returns after any delivery under this token has ended.
    static void Close(quint64 token);
    // Hands the record (null: the end marker) to the engine of an open token, on the calling
    // thread. False when the token is closed or unknown.
    static bool Deliver(quint64 token, const SearchDevRsp* record);
    // As Deliver with the end marker, for a search that dropped `droppedReplies` replies.
    static bool DeliverEnd(quint64 token, std::size_t droppedReplies);
    static bool IsOpen(quint64 token);
};
