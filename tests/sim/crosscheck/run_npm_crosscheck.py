#!/usr/bin/env python3
"""Has the npm "onvif" package (an ONVIF client written by others) read the simulated device's
media and media2 profiles, stream and snapshot addresses, OSD items and presets, and compares
what it read with the simulator's model. Root is needed for the namespace LAN:

    run_npm_crosscheck.py <folder holding node_modules/onvif>

Install the package outside the source tree, e.g.
    mkdir -p build/npm-onvif && cd build/npm-onvif && npm install onvif@0.7
Exits non-zero when the package cannot read the device or reads something else than it holds.
"""

import json
import os
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim.netlan import Lan, SimulatorProcess  # noqa: E402

DEVICE = "198.18.1.1"
USER, PASSWORD = "admin", "Cross-check1"


def expected(model, port):
    def profiles(items):
        return [{"token": p["token"], "name": p["name"],
                 "encoding": p["video_encoder"]["encoding"],
                 "stream": "rtsp://%s:554/stream/%s" % (DEVICE, p["token"]),
                 "snapshot": "http://%s:%d/snapshot.jpg" % (DEVICE, port)} for p in items]

    return {
        "media": profiles(model["profiles"]),
        "media2": profiles(model["media2_profiles"]),
        "osds": [{"token": o["token"], "source": o["source"], "type": o["type"],
                  "position": o["position"], "plain_text": o["plain_text"]} for o in model["osds"]],
        "presets": {p["name"]: p["token"] for p in model["presets"]},
    }


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    modules = os.path.join(os.path.abspath(argv[1]), "node_modules")
    reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "onvif_npm_read.js")
    model = {
        "media2_profiles": [
            {"token": "token:1/0/0/0/1/main", "name": "main2",
             "video_source": {"token": "VideoSourceConfig_1", "name": "VideoSourceConfig",
                              "source_token": "VideoSource_1"},
             "video_encoder": {"token": "VE2_1", "name": "VE2_1", "encoding": "H265",
                               "width": 2560, "height": 1440, "frame_rate": 25, "bitrate": 6144},
             "ptz": {"token": "PTZConfig_1", "name": "PTZ", "node_token": "PTZNode_1"}}],
        "osds": [{"token": "OSD_1", "source": "VideoSourceConfig_1", "type": "Text",
                  "position": "UpperLeft", "x": -1.0, "y": 1.0, "text_type": "Plain",
                  "date_format": None, "time_format": None, "font_size": 30,
                  "font_color": [0.0, 0.0, 0.0], "font_transparent": 0, "background": None,
                  "background_transparent": 0, "plain_text": "Gate 3"},
                 {"token": "OSD_2", "source": "VideoSourceConfig_1", "type": "Text",
                  "position": "LowerRight", "x": 0.0, "y": 0.0, "text_type": "DateAndTime",
                  "date_format": "yyyy-MM-dd", "time_format": "HH:mm:ss", "font_size": 30,
                  "font_color": None, "font_transparent": 0, "background": None,
                  "background_transparent": 0, "plain_text": None}],
    }
    config = {"protocols": ["onvif"], "devices": [{"id": "cam", "address": DEVICE}],
              "onvif": {"devices": {"cam": {"user": USER, "password": PASSWORD, "auth": "wsse",
                                            "model": model}}}}
    with Lan() as lan, tempfile.TemporaryDirectory() as workdir:
        lan.add_host("app", ["198.18.0.1"])
        lan.add_host("sim", [DEVICE])
        sim = SimulatorProcess(lan, "sim", config, workdir)
        try:
            port = sim.call(cmd="onvif_ports")["ports"]["cam"]["http"]
            held = sim.call(cmd="onvif_model", device="cam")["model"]
            run = lan.run("app", ["node", reader, modules, DEVICE, str(port), USER, PASSWORD],
                          capture_output=True, text=True, timeout=60)
        finally:
            sim.close()
    if run.returncode != 0:
        print("the npm package could not read the device:", run.stderr.strip())
        return 1
    read = json.loads(run.stdout.strip().splitlines()[-1])
    want = expected(held, port)
    failures = 0
    for key in ("media", "media2", "osds", "presets"):
        status = "ok" if read[key] == want[key] else "DIFFERS"
        failures += status != "ok"
        print("%-8s %s" % (key, status))
        if status != "ok":
            print("  read: %s\n  held: %s" % (json.dumps(read[key]), json.dumps(want[key])))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
