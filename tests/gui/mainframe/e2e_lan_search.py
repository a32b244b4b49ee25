#!/usr/bin/env python3
"""End to end: the program's main window lists the LAN's devices, sorted, within 5 s.

A namespace LAN made here: the program's host (198.18.0.1) and a host with three simulated
devices that answer the multicast discovery. The program runs under Xvfb in its own namespace,
through a driver that starts the real main routine and watches the window; it saves a
screenshot. Nothing is sent outside these namespaces.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.netlan import Lan, LanUnavailable, SimulatorProcess  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_DRIVER", "")
APP = "198.18.0.1"
# Found in an order that is not the address order.
DEVICES = ["198.18.1.10", "198.18.1.9", "198.18.1.100"]
SORTED = ["198.18.1.9", "198.18.1.10", "198.18.1.100"]


def device(index, ip):
    return {"id": "cam%d" % index, "address": ip, "info": {
        "device_type": "IPC-E2E%d" % index, "device_version": "V1.%d" % index,
        "device_name": "camera %d" % index, "mac_addr": "00:1a:2b:00:10:%02x" % index,
        "ip": ip, "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True}}


class LanSearchWindow(unittest.TestCase):
    def test_three_devices_listed_sorted(self):
        if not DRIVER or not os.access(DRIVER, os.X_OK):
            self.fail("KQ_E2E_DRIVER does not name the driver")
        if not shutil.which("xvfb-run"):
            self.fail("xvfb-run is missing")
        try:
            lan = Lan()
        except LanUnavailable as error:
            self.fail("cannot make network namespaces here: %s" % error)
        self.addCleanup(lan.close)
        workdir = tempfile.TemporaryDirectory()
        self.addCleanup(workdir.cleanup)

        lan.add_host("app", [APP])
        lan.add_host("sim", DEVICES)
        sim = SimulatorProcess(lan, "sim", {"devices": [device(i, ip) for i, ip in enumerate(DEVICES)]},
                               workdir.name)
        self.addCleanup(sim.close)

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", KQ_E2E_EXPECTED=",".join(SORTED))
        result = lan.run("app", ["xvfb-run", "-a", "-s", "-screen 0 1600x900x24", DRIVER],
                         env=env, capture_output=True, text=True, timeout=120)
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, output[-4000:])
        print([line for line in result.stdout.splitlines() if "listed after" in line])


if __name__ == "__main__":
    unittest.main()
