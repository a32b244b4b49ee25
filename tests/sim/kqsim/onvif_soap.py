"""ONVIF SOAP 1.2 written by hand from the ONVIF standard: requests are read with ElementTree,
answers are written as text. Independent of the client's generated serializers on purpose, so a
namespace mistake on one side cannot cancel out on the other.
"""

import base64
import copy
import datetime
import hashlib
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from .onvif_model import device_utc

NS = {
    "env": "http://www.w3.org/2003/05/soap-envelope",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
    "trt": "http://www.onvif.org/ver10/media/wsdl",
    "tr2": "http://www.onvif.org/ver20/media/wsdl",
    "tt": "http://www.onvif.org/ver10/schema",
    "ter": "http://www.onvif.org/ver10/error",
    "wsse": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "wsu": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
}
# The prefix of each namespace, for routing requests.
PREFIX_OF = {uri: prefix for prefix, uri in NS.items()}
WSA = "http://www.w3.org/2005/08/addressing"
SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
PASSWORD_DIGEST = ("http://docs.oasis-open.org/wss/2004/01/"
                   "oasis-200401-wss-username-token-profile-1.0#PasswordDigest")


class BadSoap(ValueError):
    pass


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def text(value):
    return escape(str(value))


def boolean(value):
    return "true" if value else "false"


# ---- requests ----

class SoapRequest:
    def __init__(self, root):
        self.root = root
        env = root.tag.split("}")[0][1:] if root.tag.startswith("{") else ""
        if env not in (NS["env"], SOAP11_ENV):
            raise BadSoap("not a SOAP envelope")
        self.header = root.find("{%s}Header" % env)
        body = root.find("{%s}Body" % env)
        if body is None or len(body) == 0:
            raise BadSoap("empty body")
        self.element = body[0]
        tag = self.element.tag
        self.namespace, self.operation = tag[1:].split("}", 1) if tag.startswith("{") else ("", tag)

    def find_text(self, path, default=None):
        found = self.element.find(path, NS)
        return default if found is None or found.text is None else found.text.strip()


def parse_request(body):
    try:
        root = ET.fromstring(body)
    except ET.ParseError as error:
        raise BadSoap(str(error))
    return SoapRequest(root)


def username_token(request):
    """The UsernameToken fields of the Security header, or None."""
    if request.header is None:
        return None
    security = request.header.find("wsse:Security", NS)
    if security is None:
        return None
    token = security.find("wsse:UsernameToken", NS)
    if token is None:
        return {"present": False, "timestamp": security.find("wsu:Timestamp", NS) is not None}

    def child(path):
        found = token.find(path, NS)
        return found

    password = child("wsse:Password")
    nonce = child("wsse:Nonce")
    created = child("wsu:Created")
    timestamp = security.find("wsu:Timestamp/wsu:Created", NS)
    return {
        "present": True,
        "user": (child("wsse:Username").text or "") if child("wsse:Username") is not None else None,
        "password": (password.text or "") if password is not None else None,
        "type": password.get("Type") if password is not None else None,
        "nonce": (nonce.text or "") if nonce is not None else None,
        "nonce_encoding": nonce.get("EncodingType") if nonce is not None else None,
        "created": (created.text or "") if created is not None else None,
        "timestamp_created": timestamp.text if timestamp is not None else None,
    }


def check_username_token(token, user, password, device_now, window):
    """Verifies a PasswordDigest token: digest, user, and a creation time within `window`
    seconds of the device clock. Returns (ok, reason)."""
    if token is None or not token.get("present"):
        return False, "no token"
    if token.get("type") != PASSWORD_DIGEST:
        return False, "not a password digest"
    if token.get("user") != user:
        return False, "wrong user"
    try:
        nonce = base64.b64decode(token.get("nonce") or "", validate=True)
    except ValueError:
        return False, "bad nonce"
    created = token.get("created") or ""
    expected = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode())
                                .digest()).decode()
    if expected != token.get("password"):
        return False, "wrong digest"
    when = None
    # xsd:dateTime in UTC, with or without fractional seconds.
    for form in ("%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%dT%H:%M:%S.%fZ"):
        try:
            when = datetime.datetime.strptime(created, form).replace(tzinfo=datetime.timezone.utc)
            break
        except ValueError:
            pass
    if when is None:
        return False, "bad creation time"
    if abs((when - device_now).total_seconds()) > window:
        return False, "creation time off the device clock"
    return True, "ok"


# ---- answers ----

def envelope(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<env:Envelope xmlns:env="%s" xmlns:tds="%s" xmlns:trt="%s" xmlns:tr2="%s" '
            'xmlns:tt="%s" xmlns:ter="%s"><env:Body>%s</env:Body></env:Envelope>'
            % (NS["env"], NS["tds"], NS["trt"], NS["tr2"], NS["tt"], NS["ter"], body)).encode()


def with_fault_header(envelope_bytes):
    """The envelope with a SOAP header of WS-Addressing fields, as some devices put on their
    faults."""
    header = ('<env:Header><wsa:MessageID xmlns:wsa="%s">urn:uuid:0f0f0f0f-1111-4222-8333-'
              '444444444444</wsa:MessageID><wsa:RelatesTo xmlns:wsa="%s">urn:uuid:'
              'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee</wsa:RelatesTo><wsa:Action xmlns:wsa="%s">'
              'http://www.w3.org/2005/08/addressing/soap/fault</wsa:Action></env:Header>'
              % ((WSA,) * 3)).encode()
    return envelope_bytes.replace(b"<env:Body>", header + b"<env:Body>", 1)


def header_names(request):
    """The local names of the request's SOAP header elements, in order."""
    if request.header is None:
        return []
    return [child.tag.split("}", 1)[-1] for child in request.header]


def fault(code, subcode, reason):
    return ('<env:Fault><env:Code><env:Value>env:%s</env:Value><env:Subcode>'
            '<env:Value>ter:%s</env:Value></env:Subcode></env:Code><env:Reason>'
            '<env:Text xml:lang="en">%s</env:Text></env:Reason></env:Fault>'
            % (code, subcode, text(reason)))


def not_authorized():
    return fault("Sender", "NotAuthorized", "Sender not Authorized")


class Answer:
    def __init__(self, body, status=200):
        self.body = body
        self.status = status


def _flag(name, value):
    return "<tt:%s>%s</tt:%s>" % (name, boolean(value), name)


def _capabilities(model, base, categories):
    caps = model["capabilities"]
    wanted = set(categories) if categories and "All" not in categories else None

    def want(name):
        return caps.get(name) is not None and (wanted is None or name in wanted)

    def xaddr(section):
        # "xaddr" replaces the whole address (one without a path or a scheme, say).
        address = section.get("xaddr") or base + section["path"]
        return "<tt:XAddr>%s</tt:XAddr>" % text(address)

    parts = []
    if want("Analytics"):
        a = caps["Analytics"]
        parts.append("<tt:Analytics>%s%s%s</tt:Analytics>" % (
            xaddr(a), _flag("RuleSupport", a["RuleSupport"]),
            _flag("AnalyticsModuleSupport", a["AnalyticsModuleSupport"])))
    if want("Device"):
        d = caps["Device"]
        inner = xaddr(d)
        if d.get("Network") is not None:
            inner += "<tt:Network>%s</tt:Network>" % "".join(
                _flag(k, d["Network"][k]) for k in ("IPFilter", "ZeroConfiguration", "IPVersion6",
                                                    "DynDNS") if k in d["Network"])
        if d.get("System") is not None:
            s = d["System"]
            inner += ("<tt:System>%s<tt:SupportedVersions><tt:Major>2</tt:Major>"
                      "<tt:Minor>60</tt:Minor></tt:SupportedVersions>%s</tt:System>" % (
                          "".join(_flag(k, s[k]) for k in (
                              "DiscoveryResolve", "DiscoveryBye", "RemoteDiscovery",
                              "SystemBackup", "SystemLogging", "FirmwareUpgrade")),
                          "<tt:Extension>%s</tt:Extension>" % _flag("HttpFirmwareUpgrade",
                                                                    s["HttpFirmwareUpgrade"])
                          if "HttpFirmwareUpgrade" in s else ""))
        if d.get("IO") is not None:
            inner += "<tt:IO>%s</tt:IO>" % "".join(
                "<tt:%s>%d</tt:%s>" % (k, d["IO"][k], k) for k in ("InputConnectors",
                                                                    "RelayOutputs")
                if k in d["IO"])
        if d.get("Security") is not None:
            sec = d["Security"]
            inner += ("<tt:Security>%s%s%s</tt:Security>" % (
                _flag("TLS1.1", sec["TLS1.1"]) + _flag("TLS1.2", sec["TLS1.2"]),
                "".join(_flag(k, False) for k in ("OnboardKeyGeneration", "AccessPolicyConfig",
                                                  "X.509Token", "SAMLToken", "KerberosToken",
                                                  "RELToken")),
                "<tt:Extension>%s</tt:Extension>" % _flag("TLS1.0", sec["TLS1.0"])))
        parts.append("<tt:Device>%s</tt:Device>" % inner)
    if want("Events"):
        e = caps["Events"]
        parts.append("<tt:Events>%s%s</tt:Events>" % (xaddr(e), "".join(
            _flag(k, e[k]) for k in ("WSSubscriptionPolicySupport", "WSPullPointSupport",
                                     "WSPausableSubscriptionManagerInterfaceSupport"))))
    if want("Imaging"):
        parts.append("<tt:Imaging>%s</tt:Imaging>" % xaddr(caps["Imaging"]))
    if want("Media"):
        m = caps["Media"]
        parts.append("<tt:Media>%s<tt:StreamingCapabilities>%s</tt:StreamingCapabilities>"
                     "</tt:Media>" % (xaddr(m), "".join(
                         _flag(k, m[k]) for k in ("RTPMulticast", "RTP_TCP", "RTP_RTSP_TCP"))))
    if want("PTZ"):
        parts.append("<tt:PTZ>%s</tt:PTZ>" % xaddr(caps["PTZ"]))
    extension = ""
    if wanted is None and caps.get("DeviceIO") is not None:
        io = caps["DeviceIO"]
        extension += "<tt:DeviceIO>%s%s</tt:DeviceIO>" % (xaddr(io), "".join(
            "<tt:%s>%d</tt:%s>" % (k, io[k], k) for k in (
                "VideoSources", "VideoOutputs", "AudioSources", "AudioOutputs", "RelayOutputs")))
    if wanted is None and caps.get("Search") is not None:
        extension += "<tt:Search>%s%s</tt:Search>" % (xaddr(caps["Search"]),
                                                      _flag("MetadataSearch", False))
    if extension:
        parts.append("<tt:Extension>%s</tt:Extension>" % extension)
    return ("<tds:GetCapabilitiesResponse><tds:Capabilities>%s</tds:Capabilities>"
            "</tds:GetCapabilitiesResponse>" % "".join(parts))


def _services(model, base):
    items = []
    services = list(model["services"])
    for index in range(int(model.get("extra_services", 0))):
        services.append({"namespace": "http://example.com/extra/%d/wsdl" % index,
                         "path": "onvif/extra_%d" % index})
    for service in services:
        capabilities = ""
        if service.get("capabilities"):
            capabilities = "<tds:Capabilities>%s</tds:Capabilities>" % service["capabilities"]
        items.append("<tds:Service><tds:Namespace>%s</tds:Namespace><tds:XAddr>%s</tds:XAddr>%s"
                     "<tds:Version><tt:Major>2</tt:Major><tt:Minor>60</tt:Minor></tds:Version>"
                     "</tds:Service>" % (text(service["namespace"]),
                                         text(base + service["path"]), capabilities))
    return "<tds:GetServicesResponse>%s</tds:GetServicesResponse>" % "".join(items)


def _prefixed(entry):
    return ("<tt:Address>%s</tt:Address><tt:PrefixLength>%d</tt:PrefixLength>"
            % (text(entry["address"]), int(entry["prefix"])))


def _interfaces(model):
    items = []
    for iface in model["network"]["interfaces"]:
        link = iface.get("link")
        link_xml = ""
        if link is not None:
            settings = ("<tt:AutoNegotiation>%s</tt:AutoNegotiation><tt:Speed>%d</tt:Speed>"
                        "<tt:Duplex>%s</tt:Duplex>" % (boolean(link["AutoNegotiation"]),
                                                       link["Speed"], link["Duplex"]))
            link_xml = ("<tt:Link><tt:AdminSettings>%s</tt:AdminSettings><tt:OperSettings>%s"
                        "</tt:OperSettings><tt:InterfaceType>6</tt:InterfaceType></tt:Link>"
                        % (settings, settings))
        ipv4 = ""
        if iface.get("ipv4_enabled") is not None:
            config = "".join("<tt:Manual>%s</tt:Manual>" % _prefixed(m) for m in iface["manual"])
            if iface.get("from_dhcp"):
                config += "<tt:FromDHCP>%s</tt:FromDHCP>" % _prefixed(iface["from_dhcp"])
            config += "<tt:DHCP>%s</tt:DHCP>" % boolean(iface["dhcp"])
            ipv4 = "<tt:IPv4><tt:Enabled>%s</tt:Enabled><tt:Config>%s</tt:Config></tt:IPv4>" % (
                boolean(iface["ipv4_enabled"]), config)
        items.append('<tds:NetworkInterfaces token=%s><tt:Enabled>%s</tt:Enabled><tt:Info>'
                     '<tt:Name>%s</tt:Name><tt:HwAddress>%s</tt:HwAddress><tt:MTU>%d</tt:MTU>'
                     '</tt:Info>%s%s</tds:NetworkInterfaces>'
                     % (quoteattr(iface["token"]), boolean(iface["enabled"]), text(iface["name"]),
                        text(iface["hw_address"]), iface["mtu"], link_xml, ipv4))
    return "<tds:GetNetworkInterfacesResponse>%s</tds:GetNetworkInterfacesResponse>" % "".join(items)


def _set_interfaces(model, request):
    token = request.find_text("tds:InterfaceToken")
    for iface in model["network"]["interfaces"]:
        if iface["token"] != token:
            continue
        config = request.element.find("tds:NetworkInterface", NS)
        if config is None:
            return Answer(fault("Sender", "InvalidArgVal", "no interface configuration"), 400)
        enabled = config.find("tt:Enabled", NS)
        if enabled is not None:
            iface["enabled"] = enabled.text == "true"
        mtu = config.find("tt:MTU", NS)
        if mtu is not None:
            iface["mtu"] = int(mtu.text)
        ipv4 = config.find("tt:IPv4", NS)
        if ipv4 is not None:
            ipv4_enabled = ipv4.find("tt:Enabled", NS)
            if ipv4_enabled is not None:
                iface["ipv4_enabled"] = ipv4_enabled.text == "true"
            manual = [{"address": m.findtext("tt:Address", "", NS),
                       "prefix": int(m.findtext("tt:PrefixLength", "0", NS))}
                      for m in ipv4.findall("tt:Manual", NS)]
            dhcp = ipv4.find("tt:DHCP", NS)
            if dhcp is not None:
                iface["dhcp"] = dhcp.text == "true"
            if iface["dhcp"]:
                # The DHCP server's lease replaces the manual address.
                iface["manual"] = []
                iface["from_dhcp"] = copy.deepcopy(model["network"]["dhcp_lease"])
            elif manual:
                iface["manual"] = manual
                iface["from_dhcp"] = None
        return Answer("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>%s</tds:RebootNeeded>"
                      "</tds:SetNetworkInterfacesResponse>"
                      % boolean(model["network"].get("reboot_needed")))
    return Answer(fault("Sender", "InvalidNetworkInterface", "no such interface"), 400)


def _date_time(model):
    now = device_utc(model)
    clock = model["time"]

    def stamp(when):
        return ("<tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d"
                "</tt:Day></tt:Date>" % (when.hour, when.minute, when.second, when.year,
                                         when.month, when.day))

    return ("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>%s"
            "</tt:DateTimeType><tt:DaylightSavings>%s</tt:DaylightSavings><tt:TimeZone><tt:TZ>%s"
            "</tt:TZ></tt:TimeZone><tt:UTCDateTime>%s</tt:UTCDateTime><tt:LocalDateTime>%s"
            "</tt:LocalDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>"
            % (clock["type"], boolean(clock["daylight_saving"]), text(clock["tz"]), stamp(now),
               stamp(now)))


def _set_date_time(model, request):
    clock = model["time"]
    clock["type"] = request.find_text("tds:DateTimeType", clock["type"])
    clock["daylight_saving"] = request.find_text("tds:DaylightSavings", "false") == "true"
    clock["tz"] = request.find_text("tds:TimeZone/tt:TZ", clock["tz"])
    utc = request.element.find("tds:UTCDateTime", NS)
    if utc is not None:
        values = [int(utc.findtext(path, "0", NS)) for path in (
            "tt:Date/tt:Year", "tt:Date/tt:Month", "tt:Date/tt:Day", "tt:Time/tt:Hour",
            "tt:Time/tt:Minute", "tt:Time/tt:Second")]
        wanted = datetime.datetime(*values, tzinfo=datetime.timezone.utc)
        clock["fixed_utc"] = None
        clock["clock_offset"] = (wanted - datetime.datetime.now(datetime.timezone.utc)
                                 ).total_seconds()
    return Answer("<tds:SetSystemDateAndTimeResponse/>")


def _configuration(tag, config, inner=""):
    if config is None:
        return ""
    return ('<tt:%s token=%s><tt:Name>%s</tt:Name><tt:UseCount>%d</tt:UseCount>%s</tt:%s>'
            % (tag, quoteattr(config["token"]), text(config["name"]),
               int(config.get("use_count", 1)), inner, tag))


def _profiles(model):
    items = []
    for profile in model["profiles"]:
        parts = ""
        vs = profile.get("video_source")
        if vs is not None:
            parts += _configuration("VideoSourceConfiguration", vs,
                                    '<tt:SourceToken>%s</tt:SourceToken><tt:Bounds x="0" y="0" '
                                    'width="1920" height="1080"/>' % text(vs["source_token"]))
        aus = profile.get("audio_source")
        if aus is not None:
            parts += _configuration("AudioSourceConfiguration", aus,
                                    "<tt:SourceToken>%s</tt:SourceToken>" % text(aus["source_token"]))
        ve = profile.get("video_encoder")
        if ve is not None:
            parts += _configuration(
                "VideoEncoderConfiguration", ve,
                "<tt:Encoding>%s</tt:Encoding><tt:Resolution><tt:Width>%d</tt:Width><tt:Height>%d"
                "</tt:Height></tt:Resolution><tt:Quality>4</tt:Quality><tt:RateControl>"
                "<tt:FrameRateLimit>%d</tt:FrameRateLimit><tt:EncodingInterval>1"
                "</tt:EncodingInterval><tt:BitrateLimit>%d</tt:BitrateLimit></tt:RateControl>"
                "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0"
                "</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>0</tt:TTL>"
                "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S"
                "</tt:SessionTimeout>" % (ve["encoding"], ve["width"], ve["height"],
                                          ve["frame_rate"], ve["bitrate"]))
        ae = profile.get("audio_encoder")
        if ae is not None:
            parts += _configuration(
                "AudioEncoderConfiguration", ae,
                "<tt:Encoding>%s</tt:Encoding><tt:Bitrate>64</tt:Bitrate><tt:SampleRate>8"
                "</tt:SampleRate><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>"
                "0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>0</tt:TTL>"
                "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S"
                "</tt:SessionTimeout>" % ae["encoding"])
        ptz = profile.get("ptz")
        if ptz is not None:
            parts += _configuration("PTZConfiguration", ptz,
                                    "<tt:NodeToken>%s</tt:NodeToken>" % text(ptz["node_token"]))
        meta = profile.get("metadata")
        if meta is not None:
            parts += _configuration("MetadataConfiguration", meta,
                                    "<tt:SessionTimeout>PT60S</tt:SessionTimeout>")
        items.append('<trt:Profiles token=%s fixed="true"><tt:Name>%s</tt:Name>%s</trt:Profiles>'
                     % (quoteattr(profile["token"]), text(profile["name"]), parts))
    return "<trt:GetProfilesResponse>%s</trt:GetProfilesResponse>" % "".join(items)


def answer(model, request, base):
    """The answer to one request (an Answer), after applying what it changes to the model.
    `base` is "scheme://host:port/" for the service addresses."""
    op = request.operation
    # Services share element names (GetServiceCapabilities, GetProfiles, ...): an operation is
    # known by its namespace and its name together.
    route = (PREFIX_OF.get(request.namespace), op)
    net = model["network"]
    if route == ("tds", "GetCapabilities"):
        categories = [c.text for c in request.element.findall("tds:Category", NS)]
        return Answer(_capabilities(model, base, categories))
    if route == ("tds", "GetServices"):
        return Answer(_services(model, base))
    if route == ("tds", "GetDeviceInformation"):
        info = model["device_info"]
        return Answer("<tds:GetDeviceInformationResponse>%s</tds:GetDeviceInformationResponse>"
                      % "".join("<tds:%s>%s</tds:%s>" % (k, text(info[k]), k) for k in (
                          "Manufacturer", "Model", "FirmwareVersion", "SerialNumber",
                          "HardwareId")))
    if route == ("tds", "GetNetworkInterfaces"):
        return Answer(_interfaces(model))
    if route == ("tds", "SetNetworkInterfaces"):
        return _set_interfaces(model, request)
    if route == ("tds", "GetDNS"):
        dns = net["dns"]
        return Answer("<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>%s</tt:FromDHCP>%s"
                      "</tds:DNSInformation></tds:GetDNSResponse>" % (boolean(dns["from_dhcp"]), "".join(
                          "<tt:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>%s</tt:IPv4Address>"
                          "</tt:DNSManual>" % text(a) for a in dns["manual"])))
    if route == ("tds", "SetDNS"):
        net["dns"]["from_dhcp"] = request.find_text("tds:FromDHCP", "false") == "true"
        net["dns"]["manual"] = [e.findtext("tt:IPv4Address", "", NS)
                                for e in request.element.findall("tds:DNSManual", NS)]
        return Answer("<tds:SetDNSResponse/>")
    if route == ("tds", "GetHostname"):
        host = net["hostname"]
        return Answer("<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>%s"
                      "</tt:FromDHCP><tt:Name>%s</tt:Name></tds:HostnameInformation>"
                      "</tds:GetHostnameResponse>" % (boolean(host["from_dhcp"]), text(host["name"])))
    if route == ("tds", "SetHostname"):
        net["hostname"]["name"] = request.find_text("tds:Name", "")
        return Answer("<tds:SetHostnameResponse/>")
    if route == ("tds", "GetNetworkDefaultGateway"):
        return Answer("<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway>%s"
                      "</tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>" % "".join(
                          "<tt:IPv4Address>%s</tt:IPv4Address>" % text(a) for a in net["gateway"]))
    if route == ("tds", "SetNetworkDefaultGateway"):
        net["gateway"] = [e.text or "" for e in request.element.findall("tds:IPv4Address", NS)]
        return Answer("<tds:SetNetworkDefaultGatewayResponse/>")
    if route == ("tds", "GetNetworkProtocols"):
        return Answer("<tds:GetNetworkProtocolsResponse>%s</tds:GetNetworkProtocolsResponse>"
                      % "".join("<tds:NetworkProtocols><tt:Name>%s</tt:Name><tt:Enabled>%s"
                                "</tt:Enabled>%s</tds:NetworkProtocols>"
                                % (p["name"], boolean(p["enabled"]),
                                   "".join("<tt:Port>%d</tt:Port>" % port for port in p["ports"]))
                                for p in net["protocols"]))
    if route == ("tds", "SetNetworkProtocols"):
        for item in request.element.findall("tds:NetworkProtocols", NS):
            name = item.findtext("tt:Name", "", NS)
            for protocol in net["protocols"]:
                if protocol["name"] == name:
                    protocol["enabled"] = item.findtext("tt:Enabled", "false", NS) == "true"
                    protocol["ports"] = [int(p.text) for p in item.findall("tt:Port", NS)]
        return Answer("<tds:SetNetworkProtocolsResponse/>")
    if route == ("tds", "GetSystemDateAndTime"):
        return Answer(_date_time(model))
    if route == ("tds", "SetSystemDateAndTime"):
        return _set_date_time(model, request)
    if route == ("tds", "SystemReboot"):
        model["reboots"] += 1
        return Answer("<tds:SystemRebootResponse><tds:Message>Rebooting in 30 seconds"
                      "</tds:Message></tds:SystemRebootResponse>")
    if route == ("tds", "SetSystemFactoryDefault"):
        model["factory_defaults"].append(request.find_text("tds:FactoryDefault", ""))
        return Answer("<tds:SetSystemFactoryDefaultResponse/>")
    if route == ("trt", "GetProfiles"):
        return Answer(_profiles(model))
    return Answer(fault("Receiver", "ActionNotSupported", "%s is not supported" % op), 500)
