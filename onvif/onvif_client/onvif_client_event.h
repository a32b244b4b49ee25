#pragma once

// ONVIF event operations on one device handle (see nvc_api.h for the result convention): the
// service capabilities, WS-BaseNotification subscription, renewal and cancellation, the pull
// point and its synchronisation point. Every call carries a WS-Addressing header.

#include "onvif/onvif_client/nvc_types.h"

struct soap;

// Fills the WS-Addressing header of the context's next request (each text may be null):
// MessageID (at most 99 characters), Action (at most 1023), To (at most 1023, and only when the
// target begins with "http") and an anonymous ReplyTo. Any other header entry is cleared, except
// the WS-Security block. Returns 0, or -1 without a context or memory.
int nvc_set_wsa_header(struct soap* soap, const char* to, const char* action, const char* message_id);

// Both outputs become 0, then 1 for each support the event service's capabilities announce.
int NVC_Event_GetCap(nvc_dev_handle* dev, unsigned char* subscription_policy,
                     unsigned char* pull_point);
// Subscribes the consumer "http://<host>:<port>/onvif_notify_server"; stores the subscription
// address and the term later renewals ask for.
int NVC_Event_SubscribeProcess(nvc_dev_handle* dev, const nvc_subscribe_param* param);
// Renews the stored subscription for its own term, or for 60 seconds when no term is known.
int NVC_Event_Renew(nvc_dev_handle* dev);
// Ends the stored subscription; the stored address is cleared.
int NVC_Event_UnSubscribe(nvc_dev_handle* dev);
// Creates a pull point; its address becomes the stored subscription address.
int NVC_Event_PullPointSubscription(nvc_dev_handle* dev);
int NVC_Event_SetSynchronizationPoint(nvc_dev_handle* dev);
