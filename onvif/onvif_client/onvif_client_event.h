#pragma once

// ONVIF event operations on one device handle (see nvc_api.h for the result convention): the
// service capabilities, WS-BaseNotification subscription, renewal and cancellation, the pull
// point and its synchronisation point. Every call carries a WS-Addressing header.

#include "onvif/onvif_client/nvc_types.h"

struct soap;

namespace kq_onvifs {
class event_sink;
}

// Fills the WS-Addressing header of the context's next request (each text may be null):
// MessageID (at most 99 characters), Action (at most 1023), To (at most 1023, and only when the
// target begins with "http") and an anonymous ReplyTo. Any other header entry is cleared, except
// the WS-Security block. Returns 0, or -1 without a context or memory.
int nvc_set_wsa_header(struct soap* soap, const char* to, const char* action,
                       const char* message_id);

// Both outputs become 0, then 1 for each support the event service's capabilities announce.
int NVC_Event_GetCap(nvc_dev_handle* dev, unsigned char* subscription_policy,
                     unsigned char* pull_point);
// Subscribes the consumer "http://<host>:<port>/onvif_notify_server"; stores the subscription
// address and the term later renewals ask for.
int NVC_Event_SubscribeProcess(nvc_dev_handle* dev, const nvc_subscribe_param* param);
// Renews the stored subscription for its own term, or for 60 seconds when no term is known;
// stores the term the device granted.
int NVC_Event_Renew(nvc_dev_handle* dev);
// Ends the stored subscription; the stored address is cleared.
int NVC_Event_UnSubscribe(nvc_dev_handle* dev);
// Creates a pull point; its address becomes the stored subscription address.
int NVC_Event_PullPointSubscription(nvc_dev_handle* dev);
int NVC_Event_SetSynchronizationPoint(nvc_dev_handle* dev);

// A SOAP context for pulling messages (creat_soap's, with the full namespace table) whose
// exchange another thread may end: see nvc_pull_soap_interrupt. Release it with
// nvc_release_soap. Null on failure.
struct soap* nvc_pull_soap_new(nvc_dev_handle* dev);
// Shuts the context's open connection down and refuses every later one, so a pull blocked in it
// returns at once. Any thread may call it while the context lives (nvc::InterruptCalls).
void nvc_pull_soap_interrupt(struct soap* soap);

// How long a pull waits for messages, and how many it asks for.
constexpr int nvc_pull_timeout_ms = 5000;
constexpr int nvc_pull_message_limit = 5;

// One PullMessages exchange on `soap` (from nvc_pull_soap_new) at the pull point `address`: the
// device may hold it up to `timeout_ms` (sent as the request's time-out; the answer is awaited
// that long plus the handle's own time-out). Each notification message that has both a topic and
// a message goes to `sink`, last to first. 0 on success, -1 for a missing argument, 401 when the
// device says the caller is not authorised, else the engine's error.
int NVC_Event_PullMsg_Method(nvc_dev_handle* dev, struct soap* soap, const char* address,
                             kq_onvifs::event_sink* sink, int timeout_ms = nvc_pull_timeout_ms);
