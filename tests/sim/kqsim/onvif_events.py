"""The event, recording search and replay services of a simulated ONVIF device, written by hand
from the ONVIF and WS-BaseNotification standards like onvif_soap.py.

Subscriptions (notification and pull point) keep the standard's termination time on the model's
event clock ("events"/"clock", seconds), which only the control channel moves: a subscription
whose termination the clock has reached is gone, and a request to its address answers a
ResourceUnknown fault. Renew with a duration sets the termination to clock + duration (a zero
duration ends the subscription at once); an absolute time counts from the clock's start, which
is the device's time when the model was made.

answer(model, request, path, base) gives an Answer for the operations of these services and
None for every other one. Answers carry a "detail" for the request log (what the request asked),
and GetReplayUri of a refused token asks for a 401 challenge ("challenge").
"""

import datetime
import re
from xml.sax.saxutils import quoteattr

from . import onvif_soap as soap
from .onvif_soap import NS, text

TEV = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA = "http://www.w3.org/2005/08/addressing"
WSA_2004 = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TRP = "http://www.onvif.org/ver10/replay/wsdl"
WSRF_RW = "http://docs.oasis-open.org/wsrf/rw-2"
TNS1 = "http://www.onvif.org/ver10/topics"
# The event clock counts from here (UTC) in the absolute times of the answers.
EPOCH = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)

_DURATION = re.compile(r"^P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?$")


class EventAnswer(soap.Answer):
    def __init__(self, body, status=200, detail=None, challenge=False):
        super().__init__(body, status)
        self.detail = detail
        self.challenge = challenge


def addressing(request):
    """The WS-Addressing fields of a request's header ({"namespace", "message_id", "action",
    "to", "reply_to"}), or None when it carries none."""
    if request.header is None:
        return None
    for namespace in (WSA, WSA_2004):
        found = {}
        for name, key in (("MessageID", "message_id"), ("Action", "action"), ("To", "to")):
            element = request.header.find("{%s}%s" % (namespace, name))
            found[key] = (element.text or "").strip() if element is not None else None
        reply = request.header.find("{%s}ReplyTo/{%s}Address" % (namespace, namespace))
        found["reply_to"] = (reply.text or "").strip() if reply is not None else None
        if any(value is not None for value in found.values()):
            found["namespace"] = namespace
            return found
    return None


def parse_term(value, clock):
    """The clock value a termination text names (an xsd:duration from now, or an absolute
    UTC time), or None when it reads as neither."""
    value = (value or "").strip()
    match = _DURATION.match(value)
    if match and value not in ("P", "PT"):
        days, hours, minutes, seconds = match.groups()
        return clock + (int(days or 0) * 86400 + int(hours or 0) * 3600 + int(minutes or 0) * 60
                        + float(seconds or 0))
    try:
        when = datetime.datetime.strptime(value.rstrip("Z"), "%Y-%m-%dT%H:%M:%S")
    except ValueError:
        return None
    return (when.replace(tzinfo=datetime.timezone.utc) - EPOCH).total_seconds()


def stamp(clock):
    when = EPOCH + datetime.timedelta(seconds=clock)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def _expire(events):
    """Drops the subscriptions whose termination the clock has reached."""
    clock = events["clock"]
    for key in [k for k, s in events["subscriptions"].items() if s["termination"] <= clock]:
        del events["subscriptions"][key]


def advance_clock(model, seconds):
    events = model["events"]
    events["clock"] += float(seconds)
    _expire(events)
    return events["clock"]


def drop_subscriptions(model, refuse=0):
    """The device forgets every subscription, and refuses the next `refuse` new ones."""
    events = model["events"]
    events["subscriptions"] = {}
    events["refuse_subscriptions"] = max(0, int(refuse))


def _refused_subscription(events, op):
    """A fault for a new subscription the device refuses for now (it is still starting), or
    None."""
    if events.get("refuse_subscriptions", 0) <= 0:
        return None
    events["refuse_subscriptions"] -= 1
    events["subscriptions_refused"] = events.get("subscriptions_refused", 0) + 1
    return EventAnswer(soap.fault("Receiver", "Action", "the event service is not ready"), 500,
                       {"refused": op})


def _resource_unknown(path):
    return EventAnswer('<env:Fault xmlns:wsrf-rw="%s"><env:Code><env:Value>env:Sender</env:Value>'
                       '<env:Subcode><env:Value>wsrf-rw:ResourceUnknownFault</env:Value>'
                       '</env:Subcode></env:Code><env:Reason><env:Text xml:lang="en">no '
                       'subscription at %s</env:Text></env:Reason></env:Fault>'
                       % (WSRF_RW, text(path)), 400, {"subscription": None})


def _find_subscription(events, path):
    _expire(events)
    for key, subscription in events["subscriptions"].items():
        if subscription["path"] == path:
            return key, subscription
    return None, None


def _new_subscription(model, kind, consumer, term_text, base):
    events = model["events"]
    clock = events["clock"]
    termination = parse_term(term_text, clock) if term_text is not None else None
    if termination is None:
        termination = clock + float(events["default_term"])
    number = events["next_id"]
    events["next_id"] += 1
    address = events["subscription_address"].format(base=base, id=number)
    path = "/" + address.split("://", 1)[-1].split("/", 1)[-1] if "://" in address else address
    events["subscriptions"][str(number)] = {
        "kind": kind, "path": path, "consumer": consumer, "termination": termination,
        "renewals": 0, "sync_points": 0}
    _expire(events)
    return number, address, termination


def _reference(style, address):
    if style == "extension":
        return ("<wsnt:SubscriptionReference><tt:Extension><tt:Address>%s</tt:Address>"
                "</tt:Extension></wsnt:SubscriptionReference>" % text(address))
    if style == "extension_attribute":
        return ("<wsnt:SubscriptionReference><tt:Extension Address=%s/><tt:Other>"
                "http://wrong.example/other</tt:Other></wsnt:SubscriptionReference>"
                % quoteattr(address))
    if style == "none":
        return "<wsnt:SubscriptionReference/>"
    return ("<wsnt:SubscriptionReference><wsa:Address>%s</wsa:Address>"
            "</wsnt:SubscriptionReference>" % text(address))


def _ns(*prefixes):
    uris = {"tev": TEV, "wsnt": WSNT, "wsa": WSA, "tse": TSE, "trp": TRP, "tns1": TNS1,
            "tt": NS["tt"]}
    return " ".join("xmlns:%s=%s" % (p, quoteattr(uris[p])) for p in prefixes)


def _child_text(element, path):
    found = element.find(path, {"wsnt": WSNT, "wsa": WSA, "tev": TEV, "tse": TSE, "trp": TRP,
                                "tt": NS["tt"]})
    return None if found is None else (found.text or "").strip()


def _event_answer(model, request, path, base, hold_over=False):
    op = request.operation
    events = model["events"]
    element = request.element
    if op == "GetServiceCapabilities" and request.namespace == TEV:
        caps = model["capabilities"].get("Events") or {}
        return EventAnswer('<tev:GetServiceCapabilitiesResponse %s><tev:Capabilities '
                           'WSSubscriptionPolicySupport="%s" WSPullPointSupport="%s" '
                           'WSPausableSubscriptionManagerInterfaceSupport="false" '
                           'MaxNotificationProducers="4" MaxPullPoints="4"/>'
                           '</tev:GetServiceCapabilitiesResponse>'
                           % (_ns("tev"), soap.boolean(caps.get("WSSubscriptionPolicySupport")),
                              soap.boolean(caps.get("WSPullPointSupport"))), detail={})
    if (op == "Subscribe" and request.namespace == WSNT) or (
            op == "CreatePullPointSubscription" and request.namespace == TEV):
        refused = _refused_subscription(events, op)
        if refused is not None:
            return refused
    if op == "Subscribe" and request.namespace == WSNT:
        consumer = _child_text(element, "wsnt:ConsumerReference/wsa:Address")
        term = _child_text(element, "wsnt:InitialTerminationTime")
        number, address, termination = _new_subscription(model, "notify", consumer, term, base)
        detail = {"consumer": consumer, "initial_termination": term, "subscription": number,
                  "termination": termination}
        times = ""
        if events.get("subscribe_states_term", True):
            times = ('<wsnt:CurrentTime>%s</wsnt:CurrentTime><wsnt:TerminationTime>%s'
                     '</wsnt:TerminationTime>' % (stamp(events["clock"]), stamp(termination)))
        return EventAnswer('<wsnt:SubscribeResponse %s>%s%s</wsnt:SubscribeResponse>'
                           % (_ns("wsnt", "wsa", "tt"), _reference(events["subscribe_style"],
                                                                    address), times),
                           detail=detail)
    if op == "CreatePullPointSubscription" and request.namespace == TEV:
        term = _child_text(element, "tev:InitialTerminationTime")
        number, address, termination = _new_subscription(model, "pull", None, term, base)
        detail = {"initial_termination": term, "subscription": number,
                  "termination": termination,
                  "filter": element.find("tev:Filter", {"tev": TEV}) is not None}
        return EventAnswer('<tev:CreatePullPointSubscriptionResponse %s><tev:SubscriptionReference>'
                           '<wsa:Address>%s</wsa:Address></tev:SubscriptionReference>'
                           '<wsnt:CurrentTime>%s</wsnt:CurrentTime><wsnt:TerminationTime>%s'
                           '</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>'
                           % (_ns("tev", "wsnt", "wsa"), text(address), stamp(events["clock"]),
                              stamp(termination)), detail=detail)
    if op not in ("Renew", "Unsubscribe", "SetSynchronizationPoint", "PullMessages"):
        return None
    if op in ("Renew", "Unsubscribe") and request.namespace != WSNT:
        return None
    if op in ("SetSynchronizationPoint", "PullMessages") and request.namespace != TEV:
        return None
    key, subscription = _find_subscription(events, path)
    if subscription is None:
        answer = _resource_unknown(path)
        if op == "Renew":
            answer.detail["termination_time"] = _child_text(element, "wsnt:TerminationTime")
        return answer
    number = int(key)
    clock = events["clock"]
    if op == "Renew":
        term = _child_text(element, "wsnt:TerminationTime")
        termination = parse_term(term, clock)
        if termination is None:
            return EventAnswer(soap.fault("Sender", "InvalidArgVal", "unreadable termination time"),
                               400, {"subscription": number, "termination_time": term})
        subscription["termination"] = termination
        subscription["renewals"] += 1
        _expire(events)
        return EventAnswer('<wsnt:RenewResponse %s><wsnt:TerminationTime>%s</wsnt:TerminationTime>'
                           '<wsnt:CurrentTime>%s</wsnt:CurrentTime></wsnt:RenewResponse>'
                           % (_ns("wsnt"), stamp(termination), stamp(clock)),
                           detail={"subscription": number, "termination_time": term,
                                   "termination": termination})
    if op == "Unsubscribe":
        del events["subscriptions"][key]
        return EventAnswer("<wsnt:UnsubscribeResponse %s/>" % _ns("wsnt"),
                           detail={"subscription": number})
    if op == "SetSynchronizationPoint":
        subscription["sync_points"] += 1
        return EventAnswer("<tev:SetSynchronizationPointResponse %s/>" % _ns("tev"),
                           detail={"subscription": number})
    limit = _child_text(element, "tev:MessageLimit")
    count = max(0, int(limit)) if limit and limit.isdigit() else len(events["messages"])
    messages = events["messages"][:count]
    timeout = _child_text(element, "tev:Timeout")
    if not messages and events.get("pull_hold") and not hold_over:
        wait = parse_term(timeout, 0.0)
        if wait is not None and wait > 0:
            answer = EventAnswer(b"", detail={"subscription": number, "timeout": timeout})
            answer.hold = wait
            return answer
    if events.get("pull_once"):
        del events["messages"][:len(messages)]
    items = "".join(notification_message(m, stamp(clock)) for m in messages)
    return EventAnswer('<tev:PullMessagesResponse %s><tev:CurrentTime>%s</tev:CurrentTime>'
                       '<tev:TerminationTime>%s</tev:TerminationTime>%s</tev:PullMessagesResponse>'
                       % (_ns("tev", "wsnt", "tt", "tns1"), stamp(clock),
                          stamp(subscription["termination"]), items),
                       detail={"subscription": number, "messages": len(messages),
                               "timeout": timeout})


def notification_message(message, utc):
    """One wsnt:NotificationMessage of a Notify or a PullMessages answer; `utc` is the UtcTime
    unless the message names its own "time"."""
    source = "".join('<tt:SimpleItem Name=%s Value=%s/>' % (quoteattr(k), quoteattr(str(v)))
                     for k, v in message.get("source", {}).items())
    data = "".join('<tt:SimpleItem Name=%s Value=%s/>' % (quoteattr(k), quoteattr(str(v)))
                   for k, v in message.get("data", {}).items())
    return ('<wsnt:NotificationMessage><wsnt:Topic Dialect="http://www.onvif.org/ver10/'
            'tev/topicExpression/ConcreteSet">%s</wsnt:Topic><wsnt:Message>'
            '<tt:Message UtcTime=%s PropertyOperation="Changed"><tt:Source>%s'
            '</tt:Source><tt:Data>%s</tt:Data></tt:Message></wsnt:Message>'
            '</wsnt:NotificationMessage>' % (text(message["topic"]),
                                             quoteattr(message.get("time") or utc), source, data))


def notify_body(messages, utc):
    """The SOAP envelope of a Notify carrying `messages` (as in the model's "messages")."""
    return ('<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env='
            '"http://www.w3.org/2003/05/soap-envelope" %s><env:Header><wsa:Action>'
            'http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify</wsa:Action>'
            '</env:Header><env:Body><wsnt:Notify>%s</wsnt:Notify></env:Body></env:Envelope>'
            % (_ns("wsnt", "wsa", "tt", "tns1"),
               "".join(notification_message(m, utc) for m in messages))).encode()


def notify_consumers(model):
    """The consumer addresses of the live notification subscriptions, oldest first."""
    events = model["events"]
    _expire(events)
    return [s["consumer"] for _, s in sorted(events["subscriptions"].items(),
                                             key=lambda item: int(item[0]))
            if s["kind"] == "notify" and s["consumer"]]


def recording_tokens(model):
    recordings = model["recordings"]
    if recordings.get("tokens") is not None:
        return list(recordings["tokens"])
    return [recordings["token"].format(i=i) for i in range(1, int(recordings["count"]) + 1)]


def _recording_answer(model, request, host):
    op = request.operation
    recordings = model["recordings"]
    element = request.element
    if request.namespace == TSE and op == "GetRecordingSummary":
        return EventAnswer('<tse:GetRecordingSummaryResponse %s><tse:Summary><tt:DataFrom>%s'
                           '</tt:DataFrom><tt:DataUntil>%s</tt:DataUntil><tt:NumberRecordings>%d'
                           '</tt:NumberRecordings></tse:Summary></tse:GetRecordingSummaryResponse>'
                           % (_ns("tse", "tt"), text(recordings["data_from"]),
                              text(recordings["data_until"]), len(recording_tokens(model))),
                           detail={})
    if request.namespace == TSE and op == "FindRecordings":
        token = "SearchToken_%d" % recordings["next_search"]
        recordings["next_search"] += 1
        recordings["searches"][token] = int(recordings["searching"])
        scope = element.find("tse:Scope", {"tse": TSE})
        detail = {"search_token": token,
                  "scope": None if scope is None else len(list(scope)),
                  "max_matches": _child_text(element, "tse:MaxMatches"),
                  "keep_alive": _child_text(element, "tse:KeepAliveTime")}
        return EventAnswer('<tse:FindRecordingsResponse %s><tse:SearchToken>%s</tse:SearchToken>'
                           '</tse:FindRecordingsResponse>' % (_ns("tse"), text(token)),
                           detail=detail)
    if request.namespace == TSE and op == "GetRecordingSearchResults":
        token = _child_text(element, "tse:SearchToken")
        detail = {"search_token": token, "min_results": _child_text(element, "tse:MinResults"),
                  "max_results": _child_text(element, "tse:MaxResults"),
                  "wait_time": _child_text(element, "tse:WaitTime")}
        if token not in recordings["searches"]:
            return EventAnswer(soap.fault("Sender", "InvalidToken", "no such search"), 400,
                               detail)
        if recordings["searches"][token] > 0:
            recordings["searches"][token] -= 1
            detail["state"] = "Searching"
            return EventAnswer('<tse:GetRecordingSearchResultsResponse %s><tse:ResultList>'
                               '<tt:SearchState>Searching</tt:SearchState></tse:ResultList>'
                               '</tse:GetRecordingSearchResultsResponse>' % _ns("tse", "tt"),
                               detail=detail)
        items = "".join(
            "<tt:RecordingInformation><tt:RecordingToken>%s</tt:RecordingToken><tt:Source>"
            "<tt:SourceId>%s</tt:SourceId><tt:Name>Camera</tt:Name><tt:Location>Gate"
            "</tt:Location><tt:Description>Camera</tt:Description><tt:Address>%s</tt:Address>"
            "</tt:Source><tt:EarliestRecording>%s</tt:EarliestRecording><tt:LatestRecording>%s"
            "</tt:LatestRecording><tt:Content>Recording</tt:Content><tt:RecordingStatus>Stopped"
            "</tt:RecordingStatus></tt:RecordingInformation>"
            % (text(t), text(t), text(host), text(recordings["data_from"]),
               text(recordings["data_until"])) for t in recording_tokens(model))
        detail["state"] = "Completed"
        return EventAnswer('<tse:GetRecordingSearchResultsResponse %s><tse:ResultList>'
                           '<tt:SearchState>Completed</tt:SearchState>%s</tse:ResultList>'
                           '</tse:GetRecordingSearchResultsResponse>' % (_ns("tse", "tt"), items),
                           detail=detail)
    if request.namespace == TRP and op == "GetReplayUri":
        token = _child_text(element, "trp:RecordingToken")
        detail = {"recording_token": token,
                  "stream": _child_text(element, "trp:StreamSetup/tt:Stream"),
                  "protocol": _child_text(element, "trp:StreamSetup/tt:Transport/tt:Protocol"),
                  "tunnel": element.find("trp:StreamSetup/tt:Transport/tt:Tunnel",
                                         {"trp": TRP, "tt": NS["tt"]}) is not None}
        if token in recordings["refused"]:
            return EventAnswer(b"", 401, detail, challenge=True)
        uri = recordings["replay_uri"].format(host=host, token=token)
        return EventAnswer('<trp:GetReplayUriResponse %s><trp:Uri>%s</trp:Uri>'
                           '</trp:GetReplayUriResponse>' % (_ns("trp"), text(uri)),
                           detail=detail)
    return None


def answer(model, request, path, base, host, hold_over=False):
    """The answer of the event, search or replay service to one request, or None when the
    request is none of theirs. `path` is the request's path, `base` "scheme://host:port/",
    `host` the device's own address. A pull the device holds (the model's "pull_hold") answers
    with a "hold" (seconds) instead: ask again with `hold_over` when the messages came or the
    time is up."""
    result = _event_answer(model, request, path, base, hold_over)
    if result is None:
        result = _recording_answer(model, request, host)
    return result
