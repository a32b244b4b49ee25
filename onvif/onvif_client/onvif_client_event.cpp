// Event service operations: capabilities, WS-BaseNotification subscription, renewal and
// cancellation, the pull point and its synchronisation point. Every attempt of every call carries
// the same WS-Addressing header, with one message id per operation.

#include "onvif/onvif_client/onvif_client_event.h"

#include "onvif/onvif_client/notify_server.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "soapH.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include <sys/socket.h>

namespace {

// Every header's ReplyTo carries this address.
const char kAnonymous[] = "http://www.w3.org/2005/08/addressing/anonymous";
const char kGetCapAction[] =
    "http://www.onvif.org/ver10/events/wsdl/EventPortType/GetServiceCapabilitiesRequest";
const char kSubscribeAction[] =
    "http://docs.oasis-open.org/wsn/bw-2/NotificationProducer/SubscribeRequest";
const char kUnsubscribeAction[] =
    "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest";
const char kRenewAction[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";
const char kPullPointAction[] =
    "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest";
const char kSyncPointAction[] =
    "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/SetSynchronizationPointRequest";
const char kPullMessagesAction[] =
    "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";
// Seconds added to a pull's receive time-out when dev->timeout is not positive.
constexpr int kDefaultHandleTimeout = 5;

// The MessageID is cut to 99 characters, while Action and To are cut to kMaxAddressing (1023).
constexpr size_t kMaxMessageId = 99;
// The term (seconds) a renewal asks for when neither the caller nor the device named one: a
// renewal for no time would end the subscription at once.
constexpr int kDefaultRenewalSeconds = 60;
constexpr size_t kMaxAddressing = 1023;

// "urn:uuid:" and a random (version 4) UUID: one per operation, kept for its retries.
std::string NewMessageId()
{
    unsigned char bytes[16] = {};
    // When RAND_bytes fails, the first 8 bytes come from the time XORed with the array's address,
    // and the last 8 stay zero apart from the version and variant bits.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        const uint64_t fallback = uint64_t(std::time(nullptr)) ^ uint64_t(uintptr_t(bytes));
        std::memcpy(bytes, &fallback, sizeof(fallback));
    }
    // These set version nibble 4 and variant bits 10. The text is 9 + 36 = 45 characters, which
    // fits in `text`.
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    char text[64];
    std::snprintf(text, sizeof(text),
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                  bytes[15]);
    return text;
}

// A copy in the context's memory, cut at `limit` characters.
char* CutCopy(struct soap* soap, const char* text, size_t limit)
{
    // Stops at a terminator or at `limit` characters, whichever comes first. soap_strdup places
    // the copy in the context's memory.
    return soap_strdup(soap, std::string(text, strnlen(text, limit)).c_str());
}

// The WS-Addressing header step of one operation, run before each attempt.
struct Addressing
{
    // `to` and `action` are borrowed, so they must outlive every attempt of the operation.
    const char* to;
    const char* action;
    // Made once when the Addressing is built, so every attempt carries the same id.
    std::string message_id = NewMessageId();

    void operator()(struct soap* soap) const
    {
        nvc_set_wsa_header(soap, to, action, message_id.c_str());
    }
};

// The preamble every event operation shares once its context is open: the target rebuilt onto
// the handle, and one WS-Addressing header for all attempts, addressed To `to` (the rebuilt
// target when null). False, with nothing sent, when the target cannot be rebuilt.
bool Aim(nvc::Operation& op, const char* address, const char* action, const char* to = nullptr)
{
    if (!op.Target(address)) {
        return false;
    }
    // With `to` null, the header is addressed to op.Url(), the target just rebuilt.
    op.BeforeEachAttempt(Addressing{to != nullptr ? to : op.Url(), action});
    return true;
}

void PrintDevInvalid(const char* operation, int line)
{
    nvc::PrintInvalidParameter(operation, line);
}

void PrintNoPullDevice(const char* operation, int line, const void* dev)
{
    std::printf("[%s][%d] ##### no suche dev, dev:%p\n", operation, line, dev);
}

bool HasAddress(const char* text)
{
    // An address counts as present at two or more characters, so an empty or one-character buffer
    // means none. The text must be terminated.
    return std::strlen(text) >= 2;
}

// The term a device granted, when its answer names both its time and the termination.
int GrantedSeconds(const time_t* current, const time_t* termination)
{
    // Example: current 1000 and termination 1060 give 60. A termination at or before current gives
    // 0, and a difference above INT_MAX is capped.
    if (current == nullptr || termination == nullptr || *termination <= *current) {
        return 0;
    }
    const long long seconds = static_cast<long long>(*termination - *current);
    return seconds > INT_MAX ? INT_MAX : int(seconds);
}

// The subscription address of a Subscribe answer: the reference's address, else the text from
// "http" up to the next "<" inside the reference's first extension element. False when neither.
bool SubscriptionAddress(const wsa5__EndpointReferenceType& reference, char (&out)[256])
{
    if (reference.Address != nullptr && reference.Address[0] != '\0') {
        nvc::CopyText(out, reference.Address);
        return true;
    }
    if (reference.__size < 1 || reference.__any == nullptr || reference.__any[0] == nullptr) {
        return false;
    }
    const char* element = reference.__any[0];
    const char* start = std::strstr(element, "http");
    if (start == nullptr) {
        return false;
    }
    const char* end = std::strchr(start, '<');
    if (end == nullptr) {
        return false;
    }
    // The copy is bounded by the 256 bytes of `out`.
    nvc::CopyText(out, sizeof(out), start, size_t(end - start));
    return true;
}

// "PT5S", or "PT0.250S" for a time that is no whole number of seconds.
std::string PullDuration(int milliseconds)
{
    char text[32];
    // Example: 5000 gives "PT5S", 250 gives "PT0.250S", and 1500 gives "PT1.500S".
    if (milliseconds % 1000 == 0) {
        std::snprintf(text, sizeof(text), "PT%dS", milliseconds / 1000);
    } else {
        std::snprintf(text, sizeof(text), "PT%d.%03dS", milliseconds / 1000, milliseconds % 1000);
    }
    return text;
}

}  // namespace

int nvc_set_wsa_header(struct soap* soap, const char* to, const char* action,
                       const char* message_id)
{
    if (soap == nullptr) {
        return -1;
    }
    soap_header(soap);
    SOAP_ENV__Header* header = soap->header;
    if (header == nullptr) {
        return -1;
    }
    // A retry of the ladder carries its WS-Security block; everything else starts afresh.
    _wsse__Security* security = header->wsse__Security;
    soap_default_SOAP_ENV__Header(soap, header);
    header->wsse__Security = security;

    if (message_id != nullptr) {
        header->wsa__MessageID = CutCopy(soap, message_id, kMaxMessageId);
    }
    if (action != nullptr) {
        header->wsa__Action = CutCopy(soap, action, kMaxAddressing);
    }
    // To is set only for text starting with "http". Any other value leaves the header without a
    // To.
    if (to != nullptr && std::strncmp(to, "http", 4) == 0) {
        header->wsa__To = CutCopy(soap, to, kMaxAddressing);
    }
    wsa__EndpointReferenceType* replyTo = soap_new_wsa__EndpointReferenceType(soap);
    if (replyTo == nullptr) {
        return -1;
    }
    soap_default_wsa__EndpointReferenceType(soap, replyTo);
    replyTo->Address = soap_strdup(soap, kAnonymous);
    header->wsa__ReplyTo = replyTo;
    return 0;
}

int NVC_Event_GetCap(nvc_dev_handle* dev, unsigned char* subscription_policy,
                     unsigned char* pull_point)
{
    // The outputs are zeroed only after these checks pass, so any later failure leaves them at 0.
    if (dev == nullptr || subscription_policy == nullptr || pull_point == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    *subscription_policy = 0;
    *pull_point = 0;
    if (!dev->capa || !HasAddress(dev->capa->events.address)) {
        PrintDevInvalid(__func__, __LINE__);
        return -1;
    }
    // Missing support is only printed, and the request is still sent.
    if (dev->capa->events.ws_subscription_policy_support == 0) {
        std::printf("[%s][%d]--- ####WSSubscriptionPolicySupport == 0\n ", __func__, __LINE__);
    }
    nvc::Operation op(dev, {__func__, __LINE__});
    _tev__GetServiceCapabilities request;
    _tev__GetServiceCapabilitiesResponse response;
    if (!op.Open(nvc_namespaces_full) || !Aim(op, dev->capa->events.address, kGetCapAction) ||
        !op.Call(__LINE__, soap_call___tev__GetServiceCapabilities, request, response)) {
        return op.FailureCode();
    }
    if (const tev__Capabilities* caps = response.Capabilities) {
        // An absent or false answer leaves the output at 0.
        if (caps->WSSubscriptionPolicySupport != nullptr && *caps->WSSubscriptionPolicySupport) {
            *subscription_policy = 1;
        }
        if (caps->WSPullPointSupport != nullptr && *caps->WSPullPointSupport) {
            *pull_point = 1;
        }
    }
    return 0;
}

int NVC_Event_SubscribeProcess(nvc_dev_handle* dev, const nvc_subscribe_param* param)
{
    if (dev == nullptr || param == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    if (!dev->capa || !HasAddress(dev->capa->events.address)) {
        PrintDevInvalid(__func__, __LINE__);
        return -1;
    }
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!op.Open(nvc_namespaces_full) || !Aim(op, dev->capa->events.address, kSubscribeAction)) {
        return op.FailureCode();
    }

    char consumer[256];
    // consumer_host is read up to its array size, so it need not be terminated.
    const std::string host(param->consumer_host,
                           strnlen(param->consumer_host, sizeof(param->consumer_host)));
    std::snprintf(consumer, sizeof(consumer), "http://%s:%d/onvif_notify_server", host.c_str(),
                  param->consumer_port);
    _wsnt__Subscribe request;
    request.ConsumerReference.Address = consumer;
    std::string termination;
    // A zero or negative term sends no InitialTerminationTime. Example: 120 sends "PT120S".
    if (param->initial_termination > 0) {
        termination = "PT" + std::to_string(param->initial_termination) + "S";
        request.InitialTerminationTime = &termination;
    }
    _wsnt__SubscribeResponse response;
    if (!op.Call(__LINE__, soap_call___tev__Subscribe, request, response)) {
        return op.FailureCode();
    }
    char address[256] = {};
    // Without an address this returns -1, and the handle's earlier subscription fields stay.
    if (!SubscriptionAddress(response.SubscriptionReference, address)) {
        std::printf("[%s][%d]--->>> the subscribe answer names no subscription address\n", __func__,
                    __LINE__);
        return -1;
    }
    std::memcpy(dev->subscription_address, address, sizeof(address));
    const int granted = GrantedSeconds(response.CurrentTime, response.TerminationTime);
    // Asked 0 with device times 1000 and 1600 gives 600 for both fields. Asked 120 stores 120 as
    // the term and whatever was granted separately.
    dev->subscription_seconds =
        param->initial_termination > 0 ? param->initial_termination : granted;
    dev->subscription_granted = granted;
    return 0;
}

int NVC_Event_Renew(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    // Without a subscription this returns -1 before any context is opened.
    if (!HasAddress(dev->subscription_address)) {
        return -1;
    }
    nvc::Operation op(dev, {__func__, __LINE__});
    // To names the subscription as the device wrote it.
    if (!op.Open(nvc_namespaces_short) ||
        !Aim(op, dev->subscription_address, kRenewAction, dev->subscription_address)) {
        return op.FailureCode();
    }

    // The subscription's own term, else the default one: a zero duration would end it at once.
    const int seconds =
        dev->subscription_seconds > 0 ? dev->subscription_seconds : kDefaultRenewalSeconds;
    std::string termination = "PT" + std::to_string(seconds) + "S";
    _wsnt__Renew request;
    request.TerminationTime = &termination;
    _wsnt__RenewResponse response;
    if (!op.Call(__LINE__, soap_call___tev__Renew, request, response)) {
        return op.FailureCode();
    }
    // A device that does not name its time is taken to grant what was asked.
    dev->subscription_granted =
        response.CurrentTime != nullptr
            ? GrantedSeconds(response.CurrentTime, &response.TerminationTime)
            : seconds;
    return 0;
}

int NVC_Event_UnSubscribe(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    if (!HasAddress(dev->subscription_address)) {
        return -1;
    }
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!op.Open(nvc_namespaces_short)) {
        return -1;
    }
    _wsnt__Unsubscribe request;
    _wsnt__UnsubscribeResponse response;
    const bool sent =
        Aim(op, dev->subscription_address, kUnsubscribeAction, dev->subscription_address) &&
        op.Call(__LINE__, soap_call___tev__Unsubscribe, request, response);
    if (sent) {
        std::printf("<%s>:(%d), ------------unsubscribe success\n", __func__, __LINE__);
    }
    // The code is taken before the subscription fields are cleared.
    const int result = sent ? 0 : op.FailureCode();
    // Asked to end either way: a later renewal or cancellation of it sends nothing.
    std::memset(dev->subscription_address, 0, sizeof(dev->subscription_address));
    dev->subscription_seconds = 0;
    dev->subscription_granted = 0;
    return result;
}

int NVC_Event_PullPointSubscription(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        PrintNoPullDevice(__func__, __LINE__, dev);
        return -1;
    }
    if (!dev->capa || !HasAddress(dev->capa->events.address)) {
        PrintDevInvalid(__func__, __LINE__);
        return -1;
    }
    // Missing support is only printed, and the request is still sent.
    if (dev->capa->events.ws_pull_point_support == 0) {
        std::printf("[%s][%d] ####WSPullsupport== 0\n ", __func__, __LINE__);
    }
    nvc::Operation op(dev, {__func__, __LINE__});
    _tev__CreatePullPointSubscription request;
    _tev__CreatePullPointSubscriptionResponse response;
    if (!op.Open(nvc_namespaces_full) || !Aim(op, dev->capa->events.address, kPullPointAction) ||
        !op.Call(__LINE__, soap_call___tev__CreatePullPointSubscription, request, response)) {
        return op.FailureCode();
    }
    const char* address = response.SubscriptionReference.Address;
    // An answer without an address returns 0 and leaves the earlier subscription fields as they
    // were.
    if (address != nullptr && address[0] != '\0') {
        nvc::CopyText(dev->subscription_address, address);
        // Here both times are plain members, so they are always passed and a missing pair gives 0.
        dev->subscription_seconds =
            GrantedSeconds(&response.wsnt__CurrentTime, &response.wsnt__TerminationTime);
        dev->subscription_granted = dev->subscription_seconds;
    }
    return 0;
}

int NVC_Event_SetSynchronizationPoint(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        PrintNoPullDevice(__func__, __LINE__, dev);
        return -1;
    }
    // Needs a subscription address from an earlier pull-point or subscribe call.
    if (!dev->capa || !HasAddress(dev->subscription_address)) {
        PrintDevInvalid(__func__, __LINE__);
        return -1;
    }
    nvc::Operation op(dev, {__func__, __LINE__});
    _tev__SetSynchronizationPoint request;
    _tev__SetSynchronizationPointResponse response;
    if (!op.Open(nvc_namespaces_full) ||
        !Aim(op, dev->subscription_address, kSyncPointAction, dev->subscription_address) ||
        !op.Call(__LINE__, soap_call___tev__SetSynchronizationPoint, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

struct soap* nvc_pull_soap_new(nvc_dev_handle* dev)
{
    return creat_soap(dev, nvc_namespaces_full);
}

void nvc_pull_soap_interrupt(struct soap* soap)
{
    nvc::InterruptCalls(soap);
}

int NVC_Event_PullMsg_Method(nvc_dev_handle* dev, struct soap* soap, const char* address,
                             kq_onvifs::event_sink* sink, int timeout_ms)
{
    // A negative time-out is refused. Zero is allowed and sends "PT0S".
    if (dev == nullptr || soap == nullptr || address == nullptr || sink == nullptr ||
        timeout_ms < 0) {
        return -1;
    }
    _tev__PullMessagesResponse response;
    {
        // The sink takes its own locks: the handle's is let go before the messages go out.
        nvc::Operation op(dev, {__func__, __LINE__});
        // The caller's context and address are used. The header's To names
        // dev->subscription_address instead.
        op.UseContext(soap, address);
        // The shared buffer is cleared before the context is reused.
        std::memset(soap->buf, 0, sizeof(soap->buf));
        // The device answers when the time-out ends: the answer is awaited beyond it.
        const int margin = dev->timeout > 0 ? dev->timeout : kDefaultHandleTimeout;
        // Example: 2500 ms with dev->timeout 0 gives ceil(2.5) = 3, plus 5, for an 8-second
        // receive time-out.
        soap->recv_timeout = (timeout_ms + 999) / 1000 + margin;
        nvc::ExtendExchangeTime(soap, timeout_ms);

        op.BeforeEachAttempt(Addressing{dev->subscription_address, kPullMessagesAction});
        _tev__PullMessages request;
        request.Timeout = PullDuration(timeout_ms);
        request.MessageLimit = nvc_pull_message_limit;
        if (!op.Call(__LINE__, soap_call___tev__PullMessages, request, response)) {
            return op.FailureCode();
        }
    }
    const auto& messages = response.wsnt__NotificationMessage;
    // Messages go to the sink in reverse order of the answer. Entries missing a topic or message
    // text are skipped.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const wsnt__NotificationMessageHolderType* holder = *it;
        if (holder == nullptr || holder->Topic == nullptr || holder->Topic->__mixed == nullptr ||
            holder->Message.__any == nullptr) {
            continue;
        }
        const char* topic = holder->Topic->__mixed;
        const char* message = holder->Message.__any;
        // Lengths come from strlen, so each text ends at its first NUL.
        sink->on_event_topic(topic, std::strlen(topic), message, std::strlen(message));
    }
    return 0;
}
