"""WS-Discovery front end: answers ONVIF Probes for every simulated device.

Joins 239.255.255.250:3702 on the devices' addresses, checks each Probe (SOAP 1.2 envelope,
WS-Discovery 2005/04 body, Types naming dn:NetworkVideoTransmitter with the prefix declared) and
answers every active device by unicast to the Probe's source, each after its own random delay of
0 to `max_delay` seconds, as real devices do. A device's answer comes from its "wsdd" settings:
"xaddrs", "scopes" and "endpoint" (defaults from its address and info).

Commands: {"cmd": "wsdd_max_delay", "seconds": s}; {"cmd": "wsdd_hold", "hold": true} keeps the
answers to every Probe from then on, {"cmd": "wsdd_hold", "hold": false} sends the kept ones
(each after its own delay, counted from then) and answers at once again; it reports how many
answers it released.
"""

import random
import time
import uuid
import xml.etree.ElementTree as ET
from io import BytesIO
from xml.sax.saxutils import escape

from . import netio

GROUP = "239.255.255.250"
PORT = 3702

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSDD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
DN = "http://www.onvif.org/ver10/network/wsdl"
PROBE_ACTION = WSDD + "/Probe"
PROBE_MATCHES_ACTION = WSDD + "/ProbeMatches"

# Fault switches this front end understands.
FAULTS = {
    "wsdd_silent",          # no answer
    "wsdd_malformed",       # the answer cut off inside an element
    "wsdd_wrong_type",      # a Hello message instead of ProbeMatches
    "wsdd_hostname",        # XAddrs naming a host name instead of an address
    "wsdd_ipv6_only",       # XAddrs with only an IPv6 address
    "wsdd_big_port",        # XAddrs with port 70000
    "wsdd_long_port",       # XAddrs with a port of twelve digits
    "wsdd_short_endpoint",  # endpoint address with fewer than twelve characters after its last "-"
    "wsdd_oversize",        # scopes padded so the answer is about 30,000 bytes
    "wsdd_duplicate",       # the answer sent twice
    "wsdd_no_xaddrs",       # a ProbeMatch without XAddrs
}


def parse_probe(datagram):
    """{"valid": bool, "message_id", "types", "reason"} for a received datagram."""
    result = {"valid": False, "size": len(datagram)}
    prefixes = {}
    try:
        events = ET.iterparse(BytesIO(datagram), events=("start-ns",))
        for _, (prefix, uri) in events:
            prefixes.setdefault(prefix, uri)
        root = events.root
    except ET.ParseError as error:
        result["reason"] = "not xml: %s" % error
        return result
    if root.tag != "{%s}Envelope" % SOAP12:
        result["reason"] = "not a SOAP 1.2 envelope"
        return result
    header = root.find("{%s}Header" % SOAP12)
    if header is not None:
        result["message_id"] = (header.findtext("{%s}MessageID" % WSA) or "").strip()
        result["action"] = (header.findtext("{%s}Action" % WSA) or "").strip()
        result["to"] = (header.findtext("{%s}To" % WSA) or "").strip()
    probe = root.find("{%s}Body/{%s}Probe" % (SOAP12, WSDD))
    if probe is None:
        result["reason"] = "no Probe in the body"
        return result
    types = (probe.findtext("{%s}Types" % WSDD) or "").split()
    result["types"] = types
    resolved = []
    for qname in types:
        prefix, _, local = qname.rpartition(":")
        if prefix not in prefixes:
            result["reason"] = "prefix %r not declared" % prefix
            return result
        resolved.append("{%s}%s" % (prefixes[prefix], local))
    if types and "{%s}NetworkVideoTransmitter" % DN not in resolved:
        result["reason"] = "not probing for network video transmitters"
        return result
    result["scopes_present"] = probe.find("{%s}Scopes" % WSDD) is not None
    result["valid"] = True
    return result


def device_settings(device):
    settings = dict(device.wsdd)
    mac = device.info.get("mac_addr", "")
    tail = mac.replace(":", "").replace("-", "").lower() or uuid.uuid4().hex[:12]
    settings.setdefault("endpoint", "urn:uuid:4e564d53-696d-4465-7669-%s" % tail[:12].rjust(12, "0"))
    settings.setdefault("xaddrs", "http://%s/onvif/device_service" % device.address)
    settings.setdefault("scopes", " ".join([
        "onvif://www.onvif.org/type/video_encoder",
        "onvif://www.onvif.org/name/%s" % device.info.get("device_type", "IPC"),
        "onvif://www.onvif.org/hardware/%s" % device.info.get("device_name", "HW"),
        "onvif://www.onvif.org/location/country/none"]))
    return settings


def build_answer(device, relates_to):
    """The datagrams one device answers a Probe with (empty for none)."""
    faults = device.faults
    if faults.get("wsdd_silent"):
        return []
    settings = device_settings(device)
    xaddrs, scopes, endpoint = settings["xaddrs"], settings["scopes"], settings["endpoint"]
    if faults.get("wsdd_hostname"):
        xaddrs = "http://camera-%s.local/onvif/device_service" % device.id
    if faults.get("wsdd_ipv6_only"):
        xaddrs = "http://[fe80::1]:80/onvif/device_service"
    if faults.get("wsdd_big_port"):
        xaddrs = "http://%s:70000/onvif/device_service" % device.address
    if faults.get("wsdd_long_port"):
        xaddrs = "http://%s:800000000080/onvif/device_service" % device.address
    if faults.get("wsdd_short_endpoint"):
        endpoint = "urn:uuid:ab-12"
    if faults.get("wsdd_oversize"):
        scopes += " onvif://www.onvif.org/extra/" + "x" * 30000
    action = PROBE_MATCHES_ACTION
    body_name = "ProbeMatches"
    match_name = "ProbeMatch"
    if faults.get("wsdd_wrong_type"):
        action, body_name, match_name = WSDD + "/Hello", "Hello", None
    match = ("<wsa:EndpointReference><wsa:Address>%s</wsa:Address></wsa:EndpointReference>"
             "<wsdd:Types>dn:NetworkVideoTransmitter</wsdd:Types>"
             "<wsdd:Scopes>%s</wsdd:Scopes>%s"
             "<wsdd:MetadataVersion>1</wsdd:MetadataVersion>"
             % (escape(endpoint), escape(scopes),
                "" if faults.get("wsdd_no_xaddrs") else
                "<wsdd:XAddrs>%s</wsdd:XAddrs>" % escape(xaddrs)))
    if match_name:
        body = "<wsdd:%s><wsdd:%s>%s</wsdd:%s></wsdd:%s>" % (body_name, match_name, match,
                                                             match_name, body_name)
    else:
        body = "<wsdd:%s>%s</wsdd:%s>" % (body_name, match, body_name)
    text = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:wsa="%s" xmlns:wsdd="%s" xmlns:dn="%s">'
            '<SOAP-ENV:Header>'
            '<wsa:MessageID>urn:uuid:%s</wsa:MessageID>'
            '<wsa:RelatesTo>%s</wsa:RelatesTo>'
            '<wsa:To SOAP-ENV:mustUnderstand="true">%s/role/anonymous</wsa:To>'
            '<wsa:Action SOAP-ENV:mustUnderstand="true">%s</wsa:Action>'
            '<wsdd:AppSequence InstanceId="1" MessageNumber="1"/>'
            '</SOAP-ENV:Header>'
            '<SOAP-ENV:Body>%s</SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % (SOAP12, WSA, WSDD, DN, uuid.uuid4(), escape(relates_to or ""), WSA, action, body))
    datagram = text.encode("utf-8")
    if faults.get("wsdd_malformed"):
        datagram = datagram[:len(datagram) * 2 // 3]
    return [datagram, datagram] if faults.get("wsdd_duplicate") else [datagram]


class WsddResponder:
    def __init__(self, sim, port=PORT, group=GROUP, max_delay=0.5):
        self.sim = sim
        self.port = port
        self.group = group
        self.max_delay = float(max_delay)
        self.configured_max_delay = self.max_delay
        self.listener = None
        self.senders = {}
        self.random = random.Random()
        self.held = None  # answers kept while holding: (device, datagrams, destination, delay)

    def start(self):
        listener, self.senders = netio.multicast_endpoints(
            self.port, self.group, [device.address for device in self.sim.devices])
        self.listener = listener
        self.sim.loop.add_reader(listener, self._on_readable)

    def reset(self):
        """The configured answer delay; answers held until now are dropped."""
        self.max_delay = self.configured_max_delay
        self.held = None

    def handle_command(self, command):
        if command.get("cmd") == "wsdd_max_delay":
            self.max_delay = float(command["seconds"])
            return {"ok": True}
        if command.get("cmd") == "wsdd_hold":
            released = 0
            if command.get("hold"):
                if self.held is None:
                    self.held = []
            elif self.held is not None:
                held, self.held = self.held, None
                now = time.monotonic()
                for device, datagrams, destination, delay in held:
                    self.sim.loop.call_at(now + delay,
                                          lambda d=device, g=datagrams, t=destination: self._send(d, g, t))
                released = len(held)
            return {"ok": True, "released": released}
        return None

    def _on_readable(self, sock):
        try:
            datagram, source = sock.recvfrom(65536)
        except BlockingIOError:
            return
        received = time.monotonic()
        probe = parse_probe(datagram)
        entry = {"protocol": "wsdd", "source": "%s:%d" % source, "time": received}
        entry.update(probe)
        self.sim.log(entry)
        if not probe["valid"]:
            return
        for device in self.sim.active_devices():
            datagrams = build_answer(device, probe.get("message_id"))
            if not datagrams:
                continue
            delay = device.faults.get("delay")
            if delay is None:
                delay = self.random.uniform(0.0, self.max_delay)
            if self.held is not None:
                self.held.append((device, datagrams, source, float(delay)))
                continue
            self.sim.loop.call_at(received + float(delay),
                                  lambda d=device, g=datagrams: self._send(d, g, source))

    def _send(self, device, datagrams, destination):
        netio.send_datagrams(self.senders[device.address], datagrams, destination,
                             lambda error: self.sim.log({"protocol": "wsdd",
                                                         "send_error": str(error),
                                                         "device": device.id}))
