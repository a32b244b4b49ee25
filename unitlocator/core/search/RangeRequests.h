#pragma once

// The two requests of an address-range search: the network SDK's 396-byte range record and the
// SDK wrapper's JSON request. Pure functions, so their bytes can be checked without an SDK.

#include "sdk/kqnet/KQNet.h"

#include <QString>

#include <string>

// The "oem type" of every JSON range request, whatever the edition.
constexpr const char* kRangeSearchOemType = "Q71";

// The JSON request {"oem type", "start ip", "stop ip"} as jsoncpp's StreamWriterBuilder writes it
// with its default settings (members in key order, tab indentation); the texts in Latin-1.
std::string RangeJsonRequest(const QString& start, const QString& stop);

// The network SDK's range record, zero-filled: the callback and user, kind 7 and both texts in
// Latin-1, NUL-terminated (at most 15 characters each; the rest is cut).
KQNetRangeSearchRecord RangeSearchRecord(const QString& start, const QString& stop,
                                         KQNetSearchCallback callback, void* user);
