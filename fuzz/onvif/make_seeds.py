#!/usr/bin/env python3
"""Writes seed inputs for the ONVIF targets: make_seeds.py <corpus-root>. The device answers are
those of the simulated ONVIF device (tests/sim), one per operation, each led by the byte that
picks the operation in the target."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim import onvif_soap  # noqa: E402
from kqsim.onvif_model import default_model  # noqa: E402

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
    7: ("tr2", "GetProfiles", "<tr2:Type>All</tr2:Type>"),
    8: ("trt", "GetStreamUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>"),
    9: ("tr2", "GetStreamUri", "<tr2:Protocol>RTSP</tr2:Protocol>"
                               "<tr2:ProfileToken>Profile_1</tr2:ProfileToken>"),
    10: ("trt", "GetOSDs", ""),
    11: ("trt", "GetSnapshotUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>"),
    12: ("tptz", "GetPresets", ""),
    13: ("tptz", "GetPresetTours", ""),
    14: ("tds", "GetNetworkProtocols", ""),
    15: ("tds", "StartFirmwareUpgrade", ""),
    16: ("trt", "GetServiceCapabilities", ""),
    17: ("tptz", "GetPresetTours", ""),
}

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
    (7, "tr2", "GetProfiles", "", media2_model(4)),
    (7, "tr2", "GetProfiles", "", media2_model(64)),
    (8, "trt", "GetStreamUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>",
     dict(default_model("127.0.0.1"), stream_uri_missing=["Profile_1"])),
    (13, "tptz", "GetPresetTours", "", tour_model()),
    (17, "tptz", "GetPresetTours", "", tour_model()),
    (17 + 18 * 4, "tptz", "GetPresetTours", "", tour_model()),
]


def answer(prefix, operation, inner, model=None):
    request = ('<s:Envelope xmlns:s="%s" xmlns:%s="%s"><s:Body><%s:%s>%s</%s:%s>'
               '</s:Body></s:Envelope>' % (onvif_soap.NS["env"], prefix, PREFIXES[prefix],
                                           prefix, operation, inner, prefix, operation))
    parsed = onvif_soap.parse_request(request.encode())
    result = onvif_soap.answer(model or default_model("127.0.0.1"), parsed,
                               "http://127.0.0.1:80/")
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
    for target, items in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for index, seed in enumerate(items):
            with open(os.path.join(folder, "seed-%02d" % index), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
