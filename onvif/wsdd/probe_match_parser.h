#pragma once

// Reading WS-Discovery answers into discovery records. Everything here works on byte buffers
// and texts only (no I/O), and every input may be arbitrary bytes from the network.

#include "onvif/wsdd/discovery_record.h"

#include <cstddef>
#include <cstdint>

namespace kq_onvifs {

enum class probe_match_status {
    parsed,             // a record was filled
    not_xml,            // the envelope did not parse
    not_probe_matches,  // a well-formed message of another kind
    no_xaddrs,          // no ProbeMatch with XAddrs
    bad_address,        // the XAddrs did not give a usable device address
    refused,  // read no further: past the start tag scan's bounds (start_tag_scan.h), or past
              // the datagram's CPU budget (reading_budget.h)
};

// The address part of an XAddrs list: host, IPv6 host, port, HTTPS flag and service path. False
// (record left partly filled) when the list gives no usable address.
bool parse_xaddrs(const char* xaddrs, discovery_record* record);

// Scope values: vender, name, hardware; for the maker's own devices also software, devicetype,
// mediaport, gateway, netmask and DNS.
void parse_scopes(const char* scopes, discovery_record* record);

// The MAC from the tail of an endpoint address ("...-001a2b3c4d5e" -> "00-1a-2b-3c-4d-5e");
// left empty without a "-" or with fewer than twelve characters behind the last one.
void parse_endpoint_mac(const char* endpoint, discovery_record* record);

// One received datagram: the first ProbeMatch with XAddrs of a ProbeMatches message. The record
// is cleared first and filled completely on success ("test" included). A datagram passes the
// start tag scan of the ONVIF client's answers, with its bounds, before the engine reads it, and
// the engine reads it within its CPU budget.
probe_match_status parse_probe_matches(const uint8_t* data, size_t size, discovery_record* record);

}  // namespace kq_onvifs
