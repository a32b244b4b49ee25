#!/usr/bin/env python3
"""End to end: the ONVIF search road of the program's main window on a namespace LAN.

A namespace LAN made here: the program's host (198.18.0.1) and a host with three simulated
devices that answer WS-Discovery probes (and the own multicast discovery, which some editions
search with first). The program runs under Xvfb in its own namespace through
E2eOnvifSearchDriver.cpp, which takes the ONVIF road as a user would for one edition: device
protocol from the title bar's menu where needed, then the tool bar's protocol box on ONVIF. It
checks the ONVIF table (order, hidden columns) and saves a screenshot; this script checks what
the devices saw. Nothing is sent outside these namespaces.
"""

import json
import os
import shutil
import sys
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import LanTestCase  # noqa: E402
from kqsim.netlan import SimulatorProcess  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_ONVIF_DRIVER", "")
PROGRAM_DIR = os.environ.get("KQ_PROGRAM_DIR", "")
APP = "198.18.0.1"
# (address, MAC): the library hands them over by MAC, highest first, which is neither the
# address order nor the text order of the addresses.
DEVICES = [("198.18.1.10", "00:1a:2b:00:30:0a"), ("198.18.1.9", "00:1a:2b:00:30:01"),
           ("198.18.1.100", "00:1a:2b:00:30:ff")]
SORTED = ["198.18.1.9", "198.18.1.10", "198.18.1.100"]

# Columns the ONVIF table hides, by edition, and the English labels of those it shows.
HIDDEN = {
    13: [2, 4, 6, 7, 8, 9, 11, 12],      # any edition without its own set
    20: [2, 3, 5, 7, 8, 9, 10, 12, 13],  # 20 and 42
    34: [3, 8, 9, 10, 11, 12, 13],
}
COMMON_LABELS = ["No.", "IP Address", "Web Port", "Device Name", "MAC Address", "Status"]
SHOWN_LABELS = {
    13: COMMON_LABELS,
    20: COMMON_LABELS,
    34: ["No.", "IP Address", "Status", "Web Port", "Channels", "Device Name", "Device Type"],
}


def device(index, ip, mac):
    return {"id": "cam%d" % index, "address": ip, "info": {
        # Scope values end at a space, so the names carry none.
        "device_type": "IPC-ONVIF%d" % index, "device_version": "V2.%d" % index,
        "device_name": "onvif-camera-%d" % index, "mac_addr": mac,
        "ip": ip, "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True}}


class OnvifSearchEndToEnd(LanTestCase):
    tool_variable = "KQ_E2E_ONVIF_DRIVER"

    def setUp(self):
        super().setUp()
        if not PROGRAM_DIR:
            self.fail("KQ_PROGRAM_DIR does not name the program folder")
        if not shutil.which("xvfb-run"):
            self.fail("xvfb-run is missing")
        self.lan.add_host("app", [APP])
        self.lan.add_host("sim", [ip for ip, _ in DEVICES])
        self.sim = SimulatorProcess(self.lan, "sim", {
            "protocols": ["discovery", "wsdd"],
            "devices": [device(i, ip, mac) for i, (ip, mac) in enumerate(DEVICES)]}, self.workdir)
        self.addCleanup(self.sim.close)

    def program_folder(self, edition):
        """A copy of the program folder whose config.xml names another edition."""
        folder = os.path.join(self.workdir, "program-%d" % edition)
        shutil.copytree(os.path.join(PROGRAM_DIR, "Language"), os.path.join(folder, "Language"))
        tree = ElementTree.parse(os.path.join(PROGRAM_DIR, "config.xml"))
        tree.getroot().find("Company").text = str(edition)
        tree.write(os.path.join(folder, "config.xml"), encoding="UTF-8", xml_declaration=True)
        return folder

    def run_driver(self, edition, first_rows, restored=False, **extra):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb",
                   KQ_PROGRAM_DIR=self.program_folder(edition),
                   KQ_E2E_FIRST_EXPECTED=",".join(first_rows),
                   KQ_E2E_EXPECTED=",".join(SORTED),
                   KQ_E2E_PROTOCOL="1",
                   KQ_E2E_HIDDEN=",".join(str(c) for c in HIDDEN[edition]),
                   KQ_E2E_RESTORED="1" if restored else "0")
        env.update(extra)
        result = self.lan.run("app", ["xvfb-run", "-a", "-s", "-screen 0 1600x900x24", DRIVER],
                              env=env, capture_output=True, text=True, timeout=150)
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, output[-6000:])
        return result

    def probe_sources(self):
        probes = [e for e in self.sim.call(cmd="log")["log"]
                  if e.get("protocol") == "wsdd" and "valid" in e]
        self.assertTrue(all(p["valid"] for p in probes), probes)
        return [p["source"].split(":")[0] for p in probes]

    def run_edition(self, edition, first_rows, restored=False):
        result = self.run_driver(edition, first_rows, restored)
        print("\n".join(line for line in result.stdout.splitlines() if "ONVIF table after" in line))

        # What the ONVIF table shows, row by row from the top: the devices' own WS-Discovery
        # answers (MAC from the endpoint, names from the scopes, port from the XAddrs).
        rows = [json.loads(line.split("ONVIF row: ", 1)[1])
                for line in result.stdout.splitlines() if line.startswith("ONVIF row: ")]
        by_ip = {ip: (i, mac) for i, (ip, mac) in enumerate(DEVICES)}
        expected_rows = [{"ip": ip, "mac": by_ip[ip][1].replace(":", "-"),
                          "name": "onvif-camera-%d" % by_ip[ip][0],
                          "type": "IPC-ONVIF%d" % by_ip[ip][0], "web_port": 80} for ip in SORTED]
        self.assertEqual(rows, expected_rows)
        headers = [line.split("ONVIF headers: ", 1)[1].split("|")
                   for line in result.stdout.splitlines() if line.startswith("ONVIF headers: ")]
        self.assertEqual(headers, [SHOWN_LABELS[edition]])

        # One ONVIF search, started by the box, probed from the program's one address; the
        # searches on the other roads sent no probe.
        self.assertEqual(self.probe_sources(), [APP])

    def test_edition_with_only_the_network_sdk_protocol(self):
        # Edition 20 offers only device protocol 1 and starts restored, on the network SDK's
        # road (which finds nothing here).
        self.run_edition(20, first_rows=[], restored=True)

    def test_edition_34_after_choosing_the_second_device_protocol(self):
        # Starts on device protocol 0: the multicast search lists the devices first.
        self.run_edition(34, first_rows=SORTED)

    def test_edition_with_the_common_hidden_columns(self):
        self.run_edition(13, first_rows=SORTED)

    def test_closing_the_window_during_the_onvif_search_exits_cleanly(self):
        # The page stops the library's search, whose probe threads are still waiting for
        # answers, before it goes; no answer may reach the freed page.
        self.run_driver(20, first_rows=[], restored=True, KQ_E2E_CLOSE_DURING_SEARCH="1")
        self.assertEqual(self.probe_sources(), [APP])


if __name__ == "__main__":
    unittest.main()
