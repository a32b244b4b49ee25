#!/usr/bin/env python3
"""End to end: the login page's one-device panel on a namespace LAN with simulated devices.

A namespace LAN made here: the program's host (198.18.0.1) and a host with simulated devices. The
program runs under Xvfb in its own namespace, through a driver that starts the real main routine
and works the panel as a user would (its scenario panel_pages, E2ePanelDriver.cpp): log in, change
the device's password, reboot it, with screenshots of the three pages disabled and enabled. This
script checks what reached the device: the simulator's request log and state. Nothing is sent
outside these namespaces.
"""

import os
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import WindowLanTestCase  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_PANEL_DRIVER", "")
DEVICES = ["198.18.1.10", "198.18.1.9"]
TARGET = "198.18.1.9"
PASSWORD = "e2e-panel-pass"
NEW_PASSWORD = "Panel-new-2x"


def device(index, ip):
    return {"id": "cam%d" % index, "address": ip, "info": {
        "device_type": "IPC-E2E%d" % index, "device_version": "V1.%d" % index,
        "device_name": "camera %d" % index, "mac_addr": "00:1a:2b:00:41:%02x" % index,
        "ip": ip, "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True},
        "http": {"user": "admin", "password": PASSWORD, "first_login": False}}


class PanelEndToEnd(WindowLanTestCase):
    tool_variable = "KQ_E2E_PANEL_DRIVER"

    def test_password_change_and_reboot_from_the_panel(self):
        sim = self.start_simulator(DEVICES, {
            "protocols": ["discovery", "http"],
            "devices": [device(i, ip) for i, ip in enumerate(DEVICES)]})
        result = self.run_window(200, ["panel_pages"], KQ_E2E_TARGET=TARGET,
                                 KQ_E2E_PASSWORD=PASSWORD, KQ_E2E_NEW_PASSWORD=NEW_PASSWORD)
        print("\n".join(line for line in result.stdout.splitlines()
                        if "screenshots" in line or "darkest" in line))

        http = [e for e in sim.call(cmd="log")["log"] if e.get("protocol") == "http"]
        targets = [e["target"] for e in http if e.get("device") == "cam1"]
        self.assertEqual({e["device"] for e in http if e["target"].startswith("/API/")},
                         {"cam1"})
        self.assertIn("/API/Maintenance/Reset/Range", targets)
        change = targets.index("/API/SystemConfig/User/Set")
        self.assertLess(targets.index("/API/SystemConfig/User/Range"), change)
        self.assertLess(change, targets.index("/API/Maintenance/DeviceReboot/Set"))
        state = sim.call(cmd="http_state", device="cam1")["state"]
        self.assertEqual(state["user_changes"],
                         [{"username": "admin", "password_hex": NEW_PASSWORD.encode(
                             "latin-1").hex()}])
        self.assertEqual(state["reboots"], 1)
        self.assertTrue(state["auth_blocks"])
        self.assertTrue(all(block["ok"] for block in state["auth_blocks"]), state["auth_blocks"])
        # The reboot authenticated with the new password: the second login used it.
        self.assertEqual(state["auth_blocks"][-1]["path"], "/API/Maintenance/DeviceReboot/Set")
        logins = [e for e in http if e["target"] == "/API/Web/Login" and e["device"] == "cam1"]
        self.assertGreaterEqual(len(logins), 2)


if __name__ == "__main__":
    unittest.main()
