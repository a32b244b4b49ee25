#pragma once

// Rows that several of our gSOAP namespace tables share, each URI written once. A table is its
// rows in its own order: the order is the order of the xmlns declarations on the wire.

#include <stdsoap2.h>

namespace nvc::namespace_rows {

constexpr Namespace kSoapEnvelope = {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope",
                                     "http://schemas.xmlsoap.org/soap/envelope/", nullptr};
constexpr Namespace kSoapEncoding = {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding",
                                     "http://schemas.xmlsoap.org/soap/encoding/", nullptr};
constexpr Namespace kXsi = {"xsi", "http://www.w3.org/2001/XMLSchema-instance",
                            "http://www.w3.org/*/XMLSchema-instance", nullptr};
constexpr Namespace kXsd = {"xsd", "http://www.w3.org/2001/XMLSchema",
                            "http://www.w3.org/*/XMLSchema", nullptr};
constexpr Namespace kWsdd = {"wsdd", "http://schemas.xmlsoap.org/ws/2005/04/discovery", nullptr,
                             nullptr};
constexpr Namespace kWsu = {
    "wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
    nullptr, nullptr};
constexpr Namespace kWsnt = {"wsnt", "http://docs.oasis-open.org/wsn/b-2", nullptr, nullptr};
constexpr Namespace kTt = {"tt", "http://www.onvif.org/ver10/schema", nullptr, nullptr};
constexpr Namespace kDn = {"dn", "http://www.onvif.org/ver10/network/wsdl", nullptr, nullptr};
constexpr Namespace kTds = {"tds", "http://www.onvif.org/ver10/device/wsdl", nullptr, nullptr};
constexpr Namespace kEnd = {nullptr, nullptr, nullptr, nullptr};

}  // namespace nvc::namespace_rows
