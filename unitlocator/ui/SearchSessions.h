#pragma once

// The searches whose results may still reach a search page. Every search gets a token; the
// SDK callbacks carry the token instead of the page, and a delivery reaches the page only while
// the token is open. A page closes its token when it starts its next search and when it is
// destroyed, so late deliveries of an earlier search, or of a search whose page is gone, are
// dropped instead of touching stale lists or a freed page.

#include <QtGlobal>

#include "sdk/common/SearchDevRsp.h"

class SearchFrame;

class SearchSessions
{
public:
    // A new open token for a search of the page (never 0).
    static quint64 Open(SearchFrame* page);
    // Closes the token. Returns after any delivery under this token has ended.
    static void Close(quint64 token);
    // Hands the record (null: the end marker) to the page of an open token, on the calling
    // thread. False when the token is closed or unknown.
    static bool Deliver(quint64 token, const SearchDevRsp* record);
    static bool IsOpen(quint64 token);
};
