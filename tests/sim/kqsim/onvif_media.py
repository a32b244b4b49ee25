"""The media, media2, PTZ, imaging and firmware operations of the simulated ONVIF device, written
by hand from the ONVIF standard like onvif_soap.py: profiles of both media services, stream and
snapshot addresses, the video sources the profiles use, OSD items, presets, preset tours, home
position and focus, and the start of a firmware upgrade. Set operations change the model, so a
test reads back what a command meant.

Model members (onvif_model.py merges media_defaults() into the device model):
  "media2_profiles": the media2 profile list (null: the media profiles, "profiles"), each as a
      media profile, the encoder encodings being names such as "H265";
  "stream_uri_missing": profile tokens whose GetStreamUri answer carries no address;
  "stream_uri": the stream address given out, {host} the device's address and {token} the
      profile ("rtsp://{host}:554/stream/{token}");
  "snapshot_uri": the snapshot address given out (null: the device's own /snapshot.jpg);
  "osds": the OSD items; "presets": [{"token", "name"}]; "preset_token_prefix": what the token
      of a new preset starts with ("Preset_", a number follows); "tours": [{"token", "name",
      "auto_start", "state", "spots": [{"preset", "pan", "tilt", "zoom", "stay_ms"}]}];
  "extra_tours": made-up tours appended to the tour list (oversized answers); "hide_tours": the
      tour list is answered empty whatever the device holds;
  "ptz_config", "ptz_last" (the last move, stop or go-to with its fields), "focus";
  "media_caps", "media2_caps"; "upgrade" (the StartFirmwareUpgrade answer; "upload_status" is
      what POST /upgrade answers).
"""

import re
from xml.sax.saxutils import escape, quoteattr

NS_TRT = "http://www.onvif.org/ver10/media/wsdl"
NS_TR2 = "http://www.onvif.org/ver20/media/wsdl"
NS_TPTZ = "http://www.onvif.org/ver20/ptz/wsdl"
NS_TIMG = "http://www.onvif.org/ver20/imaging/wsdl"
NS_TDS = "http://www.onvif.org/ver10/device/wsdl"
NS_TT = "http://www.onvif.org/ver10/schema"
TT = "{%s}" % NS_TT

TOUR_STATES = ["Idle", "Touring", "Paused", "Extended"]


def media_defaults():
    return {
        "media2_profiles": None,
        "stream_uri_missing": [],
        "stream_uri": "rtsp://{host}:554/stream/{token}",
        "snapshot_uri": None,
        "osds": [{
            "token": "OSD_1", "source": "VideoSourceConfig_1", "type": "Text",
            "position": "UpperLeft", "x": 0.0, "y": 0.0, "text_type": "DateAndTime",
            "date_format": "yyyy-MM-dd", "time_format": "HH:mm:ss", "font_size": 32,
            "font_color": [0.0, 0.0, 0.0], "font_transparent": 0,
            "background": None, "background_transparent": 0, "plain_text": None,
        }],
        "presets": [{"token": "Preset_1", "name": "Gate"}, {"token": "Preset_2", "name": "Yard"}],
        "tours": [],
        "extra_tours": 0,
        "hide_tours": False,
        "ptz_config": {"token": "PTZConfig_1", "name": "PTZ", "node_token": "PTZNode_1",
                       "pan": 0.5, "tilt": 0.25, "zoom": 0.02, "timeout": "PT5S"},
        "ptz_last": None,
        "focus": {"moving": False, "speed": 0.0, "source": None},
        "media_caps": {"OSD": True},
        "media2_caps": {"Mask": True, "OSD": False},
        "upgrade": {"upload_path": "upgrade", "delay": "PT2.5S", "down_time": "PT90S",
                    "upload_status": 200},
    }


class MediaAnswer:
    def __init__(self, body, status=200):
        self.body = body
        self.status = status


def _text(value):
    return escape(str(value))


def _bool(value):
    return "true" if value else "false"


def _fault(subcode, reason, status=400):
    return MediaAnswer('<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>'
                       '<env:Value>ter:%s</env:Value></env:Subcode></env:Code><env:Reason>'
                       '<env:Text xml:lang="en">%s</env:Text></env:Reason></env:Fault>'
                       % (subcode, _text(reason)), status)


def parse_duration_ms(text):
    """An xsd:duration such as PT4.5S in milliseconds, or None."""
    match = re.fullmatch(r"\s*P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?\s*",
                         text or "")
    if not match:
        return None
    days, hours, minutes, seconds = match.groups()
    return int(round(((int(days or 0) * 24 + int(hours or 0)) * 60 + int(minutes or 0)) * 60000
                     + float(seconds or 0) * 1000))


def request_fields(element):
    """The fields of a request body as {path: text}, paths of local names from below the
    operation element, "@name" for attributes, "[i]" for repeated elements."""
    fields = {}

    def local(tag):
        return tag.split("}", 1)[1] if tag.startswith("{") else tag

    def walk(node, path):
        for name, value in node.attrib.items():
            fields["%s@%s" % (path, local(name))] = value
        if node.text and node.text.strip():
            fields[path] = node.text.strip()
        counts = {}
        for child in node:
            counts[local(child.tag)] = counts.get(local(child.tag), 0) + 1
        seen = {}
        for child in node:
            name = local(child.tag)
            if counts[name] > 1:
                name = "%s[%d]" % (name, seen.get(name, 0))
                seen[local(child.tag)] = seen.get(local(child.tag), 0) + 1
            walk(child, "%s/%s" % (path, name) if path else name)

    walk(element, "")
    return fields


# ---- profiles ----

def _entity(prefix, tag, config, inner=""):
    if config is None:
        return ""
    return ('<%s:%s token=%s><tt:Name>%s</tt:Name><tt:UseCount>%d</tt:UseCount>%s</%s:%s>'
            % (prefix, tag, quoteattr(config["token"]), _text(config["name"]),
               int(config.get("use_count", 1)), inner, prefix, tag))


def media2_profiles(model):
    profiles = model.get("media2_profiles")
    return model["profiles"] if profiles is None else profiles


def _media2_profiles(model):
    items = []
    for profile in media2_profiles(model):
        parts = ""
        vs = profile.get("video_source")
        if vs is not None:
            parts += _entity("tr2", "VideoSource", vs,
                             '<tt:SourceToken>%s</tt:SourceToken><tt:Bounds x="0" y="0" '
                             'width="1920" height="1080"/>' % _text(vs["source_token"]))
        aus = profile.get("audio_source")
        if aus is not None:
            parts += _entity("tr2", "AudioSource", aus,
                             "<tt:SourceToken>%s</tt:SourceToken>" % _text(aus["source_token"]))
        ve = profile.get("video_encoder")
        if ve is not None:
            parts += _entity("tr2", "VideoEncoder", ve,
                             "<tt:Encoding>%s</tt:Encoding><tt:Resolution><tt:Width>%d</tt:Width>"
                             "<tt:Height>%d</tt:Height></tt:Resolution><tt:RateControl>"
                             "<tt:FrameRateLimit>%s</tt:FrameRateLimit><tt:BitrateLimit>%d"
                             "</tt:BitrateLimit></tt:RateControl><tt:Quality>4</tt:Quality>"
                             % (_text(ve["encoding"]), ve["width"], ve["height"],
                                ve["frame_rate"], ve["bitrate"]))
        ae = profile.get("audio_encoder")
        if ae is not None:
            parts += _entity("tr2", "AudioEncoder", ae,
                             "<tt:Encoding>%s</tt:Encoding><tt:Bitrate>64</tt:Bitrate>"
                             "<tt:SampleRate>8</tt:SampleRate>" % _text(ae["encoding"]))
        ptz = profile.get("ptz")
        if ptz is not None:
            parts += _entity("tr2", "PTZ", ptz,
                             "<tt:NodeToken>%s</tt:NodeToken>" % _text(ptz["node_token"]))
        items.append('<tr2:Profiles token=%s fixed="true"><tr2:Name>%s</tr2:Name>'
                     '<tr2:Configurations>%s</tr2:Configurations></tr2:Profiles>'
                     % (quoteattr(profile["token"]), _text(profile["name"]), parts))
    return MediaAnswer("<tr2:GetProfilesResponse>%s</tr2:GetProfilesResponse>" % "".join(items))


def _host_of(base):
    return base.split("://", 1)[1].rstrip("/").split(":")[0]


def _stream_uri(model, request, base, media2):
    token = request.find_text("%s:ProfileToken" % ("tr2" if media2 else "trt"), "")
    known = {p["token"] for p in (media2_profiles(model) if media2 else model["profiles"])}
    if token not in known:
        return _fault("NoProfile", "no such profile")
    uri = model["stream_uri"].format(host=_host_of(base), token=token)
    if media2:
        inner = "" if token in model["stream_uri_missing"] else "<tr2:Uri>%s</tr2:Uri>" % _text(uri)
        return MediaAnswer("<tr2:GetStreamUriResponse>%s</tr2:GetStreamUriResponse>" % inner)
    inner = "" if token in model["stream_uri_missing"] else (
        "<trt:MediaUri><tt:Uri>%s</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
        "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout>"
        "</trt:MediaUri>" % _text(uri))
    return MediaAnswer("<trt:GetStreamUriResponse>%s</trt:GetStreamUriResponse>" % inner)


def _snapshot_uri(model, base, media2):
    uri = model.get("snapshot_uri") or base + "snapshot.jpg"
    if media2:
        return MediaAnswer("<tr2:GetSnapshotUriResponse><tr2:Uri>%s</tr2:Uri>"
                           "</tr2:GetSnapshotUriResponse>" % _text(uri))
    return MediaAnswer("<trt:GetSnapshotUriResponse><trt:MediaUri><tt:Uri>%s</tt:Uri>"
                       "<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                       "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S"
                       "</tt:Timeout></trt:MediaUri></trt:GetSnapshotUriResponse>" % _text(uri))


def _video_sources(model):
    """One video source per source token the profiles name, in first-use order, with the size
    and rate of the first encoder that uses it."""
    sources = []
    for profile in model["profiles"]:
        source = (profile.get("video_source") or {}).get("source_token")
        if source and source not in [s for s, _ in sources]:
            sources.append((source, profile.get("video_encoder") or {}))
    items = "".join(
        '<trt:VideoSources token=%s><tt:Framerate>%s</tt:Framerate><tt:Resolution><tt:Width>%d'
        '</tt:Width><tt:Height>%d</tt:Height></tt:Resolution></trt:VideoSources>'
        % (quoteattr(source), encoder.get("frame_rate", 25), int(encoder.get("width", 1920)),
           int(encoder.get("height", 1080))) for source, encoder in sources)
    return MediaAnswer("<trt:GetVideoSourcesResponse>%s</trt:GetVideoSourcesResponse>" % items)


def _service_capabilities(model, media2):
    if media2:
        caps = model["media2_caps"]
        return MediaAnswer('<tr2:GetServiceCapabilitiesResponse><tr2:Capabilities '
                           'SnapshotUri="true" Mask="%s" OSD="%s"><tr2:ProfileCapabilities '
                           'MaximumNumberOfProfiles="64"/><tr2:StreamingCapabilities/>'
                           '</tr2:Capabilities></tr2:GetServiceCapabilitiesResponse>'
                           % (_bool(caps.get("Mask")), _bool(caps.get("OSD"))))
    caps = model["media_caps"]
    return MediaAnswer('<trt:GetServiceCapabilitiesResponse><trt:Capabilities SnapshotUri="true" '
                       'OSD="%s"><trt:ProfileCapabilities MaximumNumberOfProfiles="64"/>'
                       '<trt:StreamingCapabilities RTP_RTSP_TCP="true"/></trt:Capabilities>'
                       '</trt:GetServiceCapabilitiesResponse>' % _bool(caps.get("OSD")))


# ---- OSD ----

def _color(tag, color, transparent):
    if color is None:
        return ""
    attribute = ' Transparent="%d"' % transparent if transparent else ""
    return '<tt:%s%s><tt:Color X="%s" Y="%s" Z="%s"/></tt:%s>' % (
        tag, attribute, color[0], color[1], color[2], tag)


def _osd_xml(tag, osd):
    text = "<tt:Type>%s</tt:Type>" % _text(osd.get("text_type") or "Plain")
    for key, name in (("date_format", "DateFormat"), ("time_format", "TimeFormat"),
                      ("font_size", "FontSize")):
        if osd.get(key) not in (None, ""):
            text += "<tt:%s>%s</tt:%s>" % (name, _text(osd[key]), name)
    text += _color("FontColor", osd.get("font_color"), osd.get("font_transparent", 0))
    text += _color("BackgroundColor", osd.get("background"), osd.get("background_transparent", 0))
    if osd.get("plain_text") is not None:
        text += "<tt:PlainText>%s</tt:PlainText>" % _text(osd["plain_text"])
    return ('<%s token=%s><tt:VideoSourceConfigurationToken>%s</tt:VideoSourceConfigurationToken>'
            '<tt:Type>%s</tt:Type><tt:Position><tt:Type>%s</tt:Type><tt:Pos x="%s" y="%s"/>'
            '</tt:Position><tt:TextString>%s</tt:TextString></%s>'
            % (tag, quoteattr(osd["token"]), _text(osd["source"]), _text(osd["type"]),
               _text(osd["position"]), osd["x"], osd["y"], text, tag))


def _osd_from(element):
    """An OSD item of the model from a request's OSD element."""
    def find(path):
        return element.find(path.replace("tt:", TT))

    def color(path):
        node = find(path)
        if node is None:
            return None, 0
        rgb = node.find(TT + "Color")
        values = None if rgb is None else [float(rgb.get(k, 0)) for k in ("X", "Y", "Z")]
        return values, int(node.get("Transparent", 0))

    position = find("tt:Position/tt:Pos")
    font, font_transparent = color("tt:TextString/tt:FontColor")
    background, background_transparent = color("tt:TextString/tt:BackgroundColor")

    def text(path):
        node = find(path)
        return None if node is None else (node.text or "")

    font_size = text("tt:TextString/tt:FontSize")
    return {
        "token": element.get("token", ""),
        "source": text("tt:VideoSourceConfigurationToken") or "",
        "type": text("tt:Type") or "Text",
        "position": text("tt:Position/tt:Type") or "",
        "x": float(position.get("x", 0)) if position is not None else 0.0,
        "y": float(position.get("y", 0)) if position is not None else 0.0,
        "text_type": text("tt:TextString/tt:Type"),
        "date_format": text("tt:TextString/tt:DateFormat"),
        "time_format": text("tt:TextString/tt:TimeFormat"),
        "font_size": int(font_size) if font_size else None,
        "font_color": font, "font_transparent": font_transparent,
        "background": background, "background_transparent": background_transparent,
        "plain_text": text("tt:TextString/tt:PlainText"),
    }


def _osd_answer(model, request, op):
    osds = model["osds"]
    if op == "GetOSDs":
        wanted = request.find_text("trt:ConfigurationToken")
        items = [o for o in osds if wanted is None or o["source"] == wanted]
        return MediaAnswer("<trt:GetOSDsResponse>%s</trt:GetOSDsResponse>"
                           % "".join(_osd_xml("trt:OSDs", o) for o in items))
    if op == "GetOSD":
        token = request.find_text("trt:OSDToken")
        for osd in osds:
            if osd["token"] == token:
                return MediaAnswer("<trt:GetOSDResponse>%s</trt:GetOSDResponse>"
                                   % _osd_xml("trt:OSD", osd))
        return _fault("InvalidArgVal", "no such OSD")
    if op in ("SetOSD", "CreateOSD"):
        element = request.element.find("{%s}OSD" % NS_TRT)
        if element is None:
            return _fault("InvalidArgVal", "no OSD")
        item = _osd_from(element)
        if op == "SetOSD":
            for index, osd in enumerate(osds):
                if osd["token"] == item["token"]:
                    osds[index] = item
                    return MediaAnswer("<trt:SetOSDResponse/>")
            return _fault("InvalidArgVal", "no such OSD")
        number = 1 + max([0] + [int(m.group(1)) for m in
                                (re.fullmatch(r"OSD_(\d+)", o["token"]) for o in osds) if m])
        item["token"] = "OSD_%d" % number
        osds.append(item)
        return MediaAnswer("<trt:CreateOSDResponse><trt:OSDToken>%s</trt:OSDToken>"
                           "</trt:CreateOSDResponse>" % _text(item["token"]))
    if op == "DeleteOSD":
        token = request.find_text("trt:OSDToken")
        for osd in osds:
            if osd["token"] == token:
                osds.remove(osd)
                return MediaAnswer("<trt:DeleteOSDResponse/>")
        return _fault("InvalidArgVal", "no such OSD")
    return None


# ---- PTZ ----

def _tour_xml(tour):
    spots = ""
    for spot in tour.get("spots", []):
        speed = '<tt:Speed><tt:PanTilt x="%s" y="%s"/><tt:Zoom x="%s"/></tt:Speed>' % (
            spot.get("pan", 0), spot.get("tilt", 0), spot.get("zoom", 0))
        stay = ""
        if spot.get("stay_ms") is not None:
            stay = "<tt:StayTime>PT%.3fS</tt:StayTime>" % (spot["stay_ms"] / 1000.0)
        spots += ("<tt:TourSpot><tt:PresetDetail><tt:PresetToken>%s</tt:PresetToken>"
                  "</tt:PresetDetail>%s%s</tt:TourSpot>" % (_text(spot["preset"]), speed, stay))
    name = "<tt:Name>%s</tt:Name>" % _text(tour["name"]) if tour.get("name") else ""
    return ('<tptz:PresetTour token=%s>%s<tt:Status><tt:State>%s</tt:State></tt:Status>'
            '<tt:AutoStart>%s</tt:AutoStart><tt:StartingCondition/>%s</tptz:PresetTour>'
            % (quoteattr(tour["token"]), name, tour.get("state", "Idle"),
               _bool(tour.get("auto_start")), spots))


def _all_tours(model):
    if model.get("hide_tours"):
        return []
    tours = list(model["tours"])
    for index in range(int(model.get("extra_tours", 0))):
        tours.append({"token": "ExtraTour_%d" % index, "name": "extra %d" % index,
                      "spots": [{"preset": "Preset_1", "stay_ms": 1000}]})
    return tours


def _next_token(prefix, items):
    numbers = [int(m.group(1)) for m in
               (re.fullmatch(re.escape(prefix) + r"(\d+)", i["token"]) for i in items) if m]
    return "%s%d" % (prefix, 1 + max([0] + numbers))


def _ptz_answer(model, request, op):
    def ptz(text):
        return request.find_text("{%s}%s" % (NS_TPTZ, text))

    presets = model["presets"]
    tours = model["tours"]
    if op == "GetConfiguration":
        config = model["ptz_config"]
        if ptz("PTZConfigurationToken") != config["token"]:
            return _fault("NoConfig", "no such PTZ configuration")
        return MediaAnswer(
            '<tptz:GetConfigurationResponse xmlns:tptz="%s"><tptz:PTZConfiguration token=%s>'
            '<tt:Name>%s</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>%s</tt:NodeToken>'
            '<tt:DefaultPTZSpeed><tt:PanTilt x="%s" y="%s"/><tt:Zoom x="%s"/></tt:DefaultPTZSpeed>'
            '<tt:DefaultPTZTimeout>%s</tt:DefaultPTZTimeout></tptz:PTZConfiguration>'
            '</tptz:GetConfigurationResponse>'
            % (NS_TPTZ, quoteattr(config["token"]), _text(config["name"]),
               _text(config["node_token"]), config["pan"], config["tilt"], config["zoom"],
               _text(config["timeout"])))
    if op in ("ContinuousMove", "RelativeMove", "Stop", "GotoHomePosition"):
        model["ptz_last"] = {"op": op, "fields": request_fields(request.element)}
        return MediaAnswer('<tptz:%sResponse xmlns:tptz="%s"/>' % (op, NS_TPTZ))
    if op == "GetPresets":
        return MediaAnswer('<tptz:GetPresetsResponse xmlns:tptz="%s">%s</tptz:GetPresetsResponse>'
                           % (NS_TPTZ, "".join('<tptz:Preset token=%s><tt:Name>%s</tt:Name>'
                                               '</tptz:Preset>' % (quoteattr(p["token"]),
                                                                   _text(p["name"]))
                                               for p in presets)))
    if op == "SetPreset":
        name = ptz("PresetName") or ""
        token = ptz("PresetToken")
        preset = next((p for p in presets if p["token"] == token), None) if token else None
        if token and preset is None:
            return _fault("NoToken", "no such preset")
        if preset is None:
            preset = {"token": _next_token(model.get("preset_token_prefix") or "Preset_",
                                           presets), "name": name}
            presets.append(preset)
        elif name:
            preset["name"] = name
        return MediaAnswer('<tptz:SetPresetResponse xmlns:tptz="%s"><tptz:PresetToken>%s'
                           '</tptz:PresetToken></tptz:SetPresetResponse>'
                           % (NS_TPTZ, _text(preset["token"])))
    if op in ("RemovePreset", "GotoPreset"):
        token = ptz("PresetToken")
        preset = next((p for p in presets if p["token"] == token), None)
        if preset is None:
            return _fault("NoToken", "no such preset")
        if op == "RemovePreset":
            presets.remove(preset)
        else:
            model["ptz_last"] = {"op": op, "fields": request_fields(request.element)}
        return MediaAnswer('<tptz:%sResponse xmlns:tptz="%s"/>' % (op, NS_TPTZ))
    if op == "GetPresetTours":
        return MediaAnswer('<tptz:GetPresetToursResponse xmlns:tptz="%s">%s'
                           '</tptz:GetPresetToursResponse>'
                           % (NS_TPTZ, "".join(_tour_xml(t) for t in _all_tours(model))))
    if op == "CreatePresetTour":
        tour = {"token": _next_token("Tour_", tours), "name": "", "auto_start": False,
                "state": "Idle", "spots": []}
        tours.append(tour)
        return MediaAnswer('<tptz:CreatePresetTourResponse xmlns:tptz="%s"><tptz:PresetTourToken>'
                           '%s</tptz:PresetTourToken></tptz:CreatePresetTourResponse>'
                           % (NS_TPTZ, _text(tour["token"])))
    token = ptz("PresetTourToken")
    if op == "ModifyPresetTour":
        element = request.element.find("{%s}PresetTour" % NS_TPTZ)
        token = element.get("token") if element is not None else None
    tour = next((t for t in tours if t["token"] == token), None)
    if op in ("ModifyPresetTour", "RemovePresetTour", "OperatePresetTour") and tour is None:
        return _fault("NoToken", "no such preset tour")
    if op == "ModifyPresetTour":
        name = element.find(TT + "Name")
        if name is not None:
            tour["name"] = name.text or ""
        tour["auto_start"] = element.findtext(TT + "AutoStart", "false") == "true"
        spots = []
        for spot in element.findall(TT + "TourSpot"):
            pan_tilt = spot.find(TT + "Speed/" + TT + "PanTilt")
            zoom = spot.find(TT + "Speed/" + TT + "Zoom")
            spots.append({
                "preset": spot.findtext(TT + "PresetDetail/" + TT + "PresetToken", ""),
                "pan": float(pan_tilt.get("x", 0)) if pan_tilt is not None else 0.0,
                "tilt": float(pan_tilt.get("y", 0)) if pan_tilt is not None else 0.0,
                "zoom": float(zoom.get("x", 0)) if zoom is not None else 0.0,
                "stay_ms": parse_duration_ms(spot.findtext(TT + "StayTime")),
            })
        tour["spots"] = spots
        return MediaAnswer('<tptz:ModifyPresetTourResponse xmlns:tptz="%s"/>' % NS_TPTZ)
    if op == "RemovePresetTour":
        tours.remove(tour)
        return MediaAnswer('<tptz:RemovePresetTourResponse xmlns:tptz="%s"/>' % NS_TPTZ)
    if op == "OperatePresetTour":
        operation = ptz("Operation")
        states = {"Start": "Touring", "Stop": "Idle", "Pause": "Paused"}
        if operation not in states:
            return _fault("InvalidArgVal", "unknown tour operation")
        tour["state"] = states[operation]
        return MediaAnswer('<tptz:OperatePresetTourResponse xmlns:tptz="%s"/>' % NS_TPTZ)
    return None


def _imaging_answer(model, request, op):
    source = request.find_text("{%s}VideoSourceToken" % NS_TIMG)
    if op == "Move":
        speed = request.element.find("{%s}Focus/%sContinuous/%sSpeed" % (NS_TIMG, TT, TT))
        if speed is None:
            return _fault("InvalidArgVal", "only continuous focus moves")
        model["focus"] = {"moving": True, "speed": float(speed.text), "source": source}
        return MediaAnswer('<timg:MoveResponse xmlns:timg="%s"/>' % NS_TIMG)
    if op == "Stop":
        model["focus"] = {"moving": False, "speed": 0.0, "source": source}
        return MediaAnswer('<timg:StopResponse xmlns:timg="%s"/>' % NS_TIMG)
    return None


def answer(model, request, base):
    """The answer of the operations of this module (an object with body and status), or None."""
    op = request.operation
    ns = request.namespace
    if ns == NS_TR2:
        if op == "GetProfiles":
            return _media2_profiles(model)
        if op == "GetStreamUri":
            return _stream_uri(model, request, base, True)
        if op == "GetSnapshotUri":
            return _snapshot_uri(model, base, True)
        if op == "GetServiceCapabilities":
            return _service_capabilities(model, True)
    if ns == NS_TRT:
        if op == "GetStreamUri":
            return _stream_uri(model, request, base, False)
        if op == "GetSnapshotUri":
            return _snapshot_uri(model, base, False)
        if op == "GetServiceCapabilities":
            return _service_capabilities(model, False)
        if op == "GetVideoSources":
            return _video_sources(model)
        return _osd_answer(model, request, op)
    if ns == NS_TPTZ:
        return _ptz_answer(model, request, op)
    if ns == NS_TIMG:
        return _imaging_answer(model, request, op)
    if ns == NS_TDS and op == "StartFirmwareUpgrade":
        upgrade = model["upgrade"]
        return MediaAnswer("<tds:StartFirmwareUpgradeResponse><tds:UploadUri>%s</tds:UploadUri>"
                           "<tds:UploadDelay>%s</tds:UploadDelay><tds:ExpectedDownTime>%s"
                           "</tds:ExpectedDownTime></tds:StartFirmwareUpgradeResponse>"
                           % (_text(base + upgrade["upload_path"]), _text(upgrade["delay"]),
                              _text(upgrade["down_time"])))
    return None
