#!/usr/bin/env python3
"""Writes seed inputs for the ONVIF targets: make_seeds.py <corpus-root>. The device answers are
those of the simulated ONVIF device (tests/sim), one per operation, each led by the byte that
picks the operation in the target."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim import onvif_events, onvif_soap  # noqa: E402
from kqsim.onvif_model import default_model, merge  # noqa: E402

TEXT_SEEDS = [
    b"\x00Sat, 12 Dec 2026 20:08:10 GMT",
    b"\x01192.168.1.20",
    b"\x010x7f.1",
    b"\x02http://192.168.1.20:8080/onvif/media_service\x00\xff",
    b"\x03HTTP/1.1 200 OK\r\nDate: Sat, 12 Dec 2026 20:08:10 GMT\r\n\x00Date: ",
    b"\x04Server: Standard-Vellum\x00standard-vellum",
    b"\x05\x18",
    b"\x06http://192.168.1.20:8080/onvif/snapshot.jpg?channel=1",
    b"\x06https://10.0.0.5/snap",
    b"\x06http://camera.local/snapshot.jpg",
    b"\x06http://10.0.0.5:0/snapshot.jpg",
    b"\x07PT4.5S",
    b"\x07P1DT2H3M0.999S",
]

# Operation selector -> the request whose answer the target reads.
OPERATIONS = {
    0: ("tds", "GetCapabilities", "<tds:Category>All</tds:Category>"),
    1: ("tds", "GetServices", "<tds:IncludeCapability>true</tds:IncludeCapability>"),
    2: ("trt", "GetProfiles", ""),
    3: ("tds", "GetDeviceInformation", ""),
    4: ("tds", "GetNetworkProtocols", ""),
    5: ("tds", "GetSystemDateAndTime", ""),
    6: ("tds", "GetNetworkInterfaces", ""),
    15: ("tr2", "GetProfiles", "<tr2:Type>All</tr2:Type>"),
    16: ("trt", "GetStreamUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>"),
    17: ("tr2", "GetStreamUri", "<tr2:Protocol>RTSP</tr2:Protocol>"
                               "<tr2:ProfileToken>Profile_1</tr2:ProfileToken>"),
    18: ("trt", "GetOSDs", ""),
    19: ("trt", "GetSnapshotUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>"),
    20: ("tptz", "GetPresets", ""),
    21: ("tptz", "GetPresetTours", ""),
    22: ("tds", "GetNetworkProtocols", ""),
    23: ("tds", "StartFirmwareUpgrade", ""),
    24: ("trt", "GetServiceCapabilities", ""),
    25: ("tptz", "GetPresetTours", ""),
}

# Selector -> the event, search or replay request (and the model changes) whose answer it reads.
EVENT_OPERATIONS = [
    (7, "tev", "GetServiceCapabilities", "", {}),
    (8, "wsnt", "Subscribe", "<wsnt:InitialTerminationTime>PT60S</wsnt:InitialTerminationTime>",
     {}),
    (8, "wsnt", "Subscribe", "", {"events": {"subscribe_style": "extension"}}),
    (8, "wsnt", "Subscribe", "", {"events": {"subscribe_style": "extension_attribute"}}),
    (9, "tev", "CreatePullPointSubscription", "", {}),
    (10, "tse", "GetRecordingSummary", "", {}),
    (11, "tse", "FindRecordings", "", {}),
    (12, "tse", "GetRecordingSearchResults", "<tse:SearchToken>SearchToken_1</tse:SearchToken>",
     {}),
    (12, "tse", "GetRecordingSearchResults", "<tse:SearchToken>SearchToken_1</tse:SearchToken>",
     {"recordings": {"searching": 1}}),
    (14, "trp", "GetReplayUri", "<trp:RecordingToken>Recording_1</trp:RecordingToken>", {}),
]

PREFIXES = {"tds": onvif_soap.NS["tds"], "trt": onvif_soap.NS["trt"], "tr2": onvif_soap.NS["tr2"],
            "tptz": "http://www.onvif.org/ver20/ptz/wsdl"}


def media2_model(count):
    """A device with `count` media2 profiles encoded H265."""
    model = default_model("127.0.0.1")
    profiles = []
    for index in range(count):
        profile = dict(model["profiles"][index % 2], token="token:1/0/0/0/%d/m%d" % (index % 4 + 1, index),
                       name="media2 %d" % index)
        profile["video_encoder"] = dict(profile["video_encoder"], encoding="H265")
        profiles.append(profile)
    model["media2_profiles"] = profiles
    return model


def tour_model():
    model = default_model("127.0.0.1")
    model["tours"] = [{"token": "Tour_1", "name": "Night", "auto_start": True, "state": "Touring",
                       "spots": [{"preset": "Preset_1", "pan": 0.5, "tilt": 0.5, "zoom": 0,
                                  "stay_ms": 4500},
                                 {"preset": "Gone", "stay_ms": 999}]}]
    return model


# Seeds beyond one per operation: (selector, prefix, operation, inner, model).
EXTRA = [
    (15, "tr2", "GetProfiles", "", media2_model(4)),
    (15, "tr2", "GetProfiles", "", media2_model(64)),
    (16, "trt", "GetStreamUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>",
     dict(default_model("127.0.0.1"), stream_uri_missing=["Profile_1"])),
    (21, "tptz", "GetPresetTours", "", tour_model()),
    (25, "tptz", "GetPresetTours", "", tour_model()),
    (25 + 26 * 4, "tptz", "GetPresetTours", "", tour_model()),
]


def answer(prefix, operation, inner, model=None):
    request = ('<s:Envelope xmlns:s="%s" xmlns:%s="%s"><s:Body><%s:%s>%s</%s:%s>'
               '</s:Body></s:Envelope>' % (onvif_soap.NS["env"], prefix, PREFIXES[prefix],
                                           prefix, operation, inner, prefix, operation))
    parsed = onvif_soap.parse_request(request.encode())
    result = onvif_soap.answer(model or default_model("127.0.0.1"), parsed,
                               "http://127.0.0.1:80/")
    return onvif_soap.envelope(result.body)


def event_answer(prefix, operation, inner, changes):
    namespaces = {"tev": onvif_events.TEV, "wsnt": onvif_events.WSNT, "tse": onvif_events.TSE,
                  "trp": onvif_events.TRP}
    request = ('<s:Envelope xmlns:s="%s" xmlns:%s="%s"><s:Body><%s:%s>%s</%s:%s></s:Body>'
               '</s:Envelope>' % (onvif_soap.NS["env"], prefix, namespaces[prefix], prefix,
                                  operation, inner, prefix, operation))
    model = default_model("127.0.0.1")
    merge(model, changes)
    parsed = onvif_soap.parse_request(request.encode())
    if operation == "GetRecordingSearchResults":
        model["recordings"]["searches"]["SearchToken_1"] = model["recordings"]["searching"]
    result = onvif_events.answer(model, parsed, "/", "http://127.0.0.1:80/", "127.0.0.1")
    return onvif_soap.envelope(result.body)


def main():
    root = sys.argv[1]
    seeds = {"fuzz_onvif_TextHelpers": TEXT_SEEDS, "fuzz_onvif_DeviceAnswer": []}
    for selector, (prefix, operation, inner) in OPERATIONS.items():
        seeds["fuzz_onvif_DeviceAnswer"].append(bytes([selector]) + answer(prefix, operation, inner))
    for selector, prefix, operation, inner, model in EXTRA:
        seeds["fuzz_onvif_DeviceAnswer"].append(bytes([selector]) +
                                                answer(prefix, operation, inner, model))
    seeds["fuzz_onvif_DeviceAnswer"].append(b"\x02" + onvif_soap.envelope(onvif_soap.not_authorized()))
    for selector, prefix, operation, inner, changes in EVENT_OPERATIONS:
        seeds["fuzz_onvif_DeviceAnswer"].append(
            bytes([selector]) + event_answer(prefix, operation, inner, changes))
    for target, items in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for index, seed in enumerate(items):
            with open(os.path.join(folder, "seed-%02d" % index), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
