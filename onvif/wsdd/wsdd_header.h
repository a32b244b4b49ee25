#pragma once

struct soap;

namespace kq_onvifs {

// Sets the WS-Addressing header of a Probe on the context (MessageID, Action, To). The header is
// the SOAP header shared by all generated code, allocated in the context and freed with it.
// False when the allocation failed.
bool set_probe_header(soap* ctx, const char* message_id, const char* action, const char* to);

// The MessageID of the Probe header on the context; empty when there is none.
const char* probe_message_id(const soap* ctx);

}  // namespace kq_onvifs
