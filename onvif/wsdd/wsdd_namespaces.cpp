/*
 * Holds the namespace table for the probe context, built from the shared ONVIF rows plus the
 * WS-Addressing and discovery binding prefixes.
 */
#include "onvif/wsdd/wsdd_namespaces.h"

#include "onvif/onvif_client/nvc_namespace_rows.h"

#include <stdsoap2.h>

namespace kq_onvifs {

namespace rows = nvc::namespace_rows;

// The order of rows sets the prefixes; rows::kEnd closes the table.
const Namespace wsdd_namespaces[] = {
    rows::kSoapEnvelope,
    rows::kSoapEncoding,
    rows::kXsi,
    rows::kXsd,
    // Answers using WS-Addressing 2005/08 are read as well.
    {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing",
     "http://www.w3.org/2005/08/addressing", nullptr},
    {"dndl", "http://www.onvif.org/ver10/network/wsdl/DiscoveryLookupBinding", nullptr, nullptr},
    {"dnrd", "http://www.onvif.org/ver10/network/wsdl/RemoteDiscoveryBinding", nullptr, nullptr},
    rows::kWsdd,
    rows::kDn,
    rows::kEnd,
};

}  // namespace kq_onvifs
