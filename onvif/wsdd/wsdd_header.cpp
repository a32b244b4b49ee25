#include "onvif/wsdd/wsdd_header.h"

#include <new>

// The ONVIF code's header type carries the WS-Addressing 2004/08 members. This file must not
// see the WS-Discovery module's headers, which hide the shared header type.
#include "soapStub.h"

namespace kq_onvifs {

bool set_probe_header(soap* ctx, const char* message_id, const char* action, const char* to)
{
    void* storage = soap_malloc(ctx, sizeof(SOAP_ENV__Header));
    if (storage == nullptr) {
        return false;
    }
    auto* header = new (storage) SOAP_ENV__Header();
    header->wsa__MessageID = soap_strdup(ctx, message_id);
    header->wsa__Action = soap_strdup(ctx, action);
    header->wsa__To = soap_strdup(ctx, to);
    ctx->header = header;
    return true;
}

const char* probe_message_id(const soap* ctx)
{
    const SOAP_ENV__Header* header = ctx != nullptr ? ctx->header : nullptr;
    return header != nullptr && header->wsa__MessageID != nullptr ? header->wsa__MessageID : "";
}

}  // namespace kq_onvifs
