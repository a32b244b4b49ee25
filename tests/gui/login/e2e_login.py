#!/usr/bin/env python3
"""End to end: the program's login page on a namespace LAN with simulated devices.

A namespace LAN made here: the program's host (198.18.0.1) and a host with simulated devices. The
program runs under Xvfb in its own namespace, through a driver that starts the real main routine
and works the window as a user would (the scenario its argument names, each in its own
E2e<Scenario>Driver.cpp); it saves and checks screenshots. This script checks what reached the
devices: the simulator's request log and the network SDK stand-in's call log. Nothing is sent
outside these namespaces.
"""

import json
import os
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import WindowLanTestCase  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_LOGIN_DRIVER", "")
APP = WindowLanTestCase.app_address
DEVICES = ["198.18.1.10", "198.18.1.9"]
TARGET = "198.18.1.9"
PASSWORD = "e2e-login-pass"
NEW_PASSWORD = "Fresh-e2e-1st"
MEDIAPORT = "/new-cgi-bin/mediaport.cgi"


def device(index, ip, first_login=False):
    return {"id": "cam%d" % index, "address": ip, "info": {
        "device_type": "IPC-E2E%d" % index, "device_version": "V1.%d" % index,
        "device_name": "camera %d" % index, "mac_addr": "00:1a:2b:00:40:%02x" % index,
        "ip": ip, "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True},
        "http": {"user": "admin", "password": PASSWORD, "first_login": first_login}}


class LoginPageEndToEnd(WindowLanTestCase):
    tool_variable = "KQ_E2E_LOGIN_DRIVER"

    def start_devices(self, protocols, first_login=False):
        return self.start_simulator(DEVICES, {
            "protocols": list(protocols),
            "devices": [device(i, ip, first_login) for i, ip in enumerate(DEVICES)]})

    def run_driver(self, scenario, **extra):
        variables = dict(KQ_E2E_TARGET=TARGET,
                         KQ_E2E_PASSWORD=PASSWORD, KQ_E2E_NEW_PASSWORD=NEW_PASSWORD)
        variables.update(extra)
        result = self.run_window(150, [scenario], **variables)
        output = result.stdout + result.stderr
        print("\n".join(line for line in result.stdout.splitlines()
                        if "screenshots" in line or "pixels changed" in line))
        return output

    def http_log(self, sim):
        return [e for e in sim.call(cmd="log")["log"] if e.get("protocol") == "http"]

    def test_http_device_logs_in_from_the_login_page(self):
        sim = self.start_devices(("discovery", "http"))
        self.run_driver("http_login", KQ_E2E_PORT=80)
        http = self.http_log(sim)
        logins = [e for e in http if e.get("target") == "/API/Web/Login"]
        self.assertTrue(logins, http[:5])
        self.assertEqual({e["device"] for e in logins}, {"cam1"})
        # Edition 0 asks the device whether it waits for its first password when the page shows
        # and again on the Login click.
        probes = [e for e in http if e.get("target") == MEDIAPORT]
        self.assertGreaterEqual(len(probes), 1)
        self.assertEqual({e["device"] for e in probes}, {"cam1"})

    def test_new_device_gets_its_first_password(self):
        call_log = os.path.join(self.workdir, "kqnet-calls.jsonl")
        devices = os.path.join(self.workdir, "kqnet-devices.json")
        with open(devices, "w", encoding="utf-8") as f:
            json.dump({"devices": [{"ip": ip, "password": "", "is first login": 1,
                                    "media port": 9000, "web port": 80,
                                    "mac addr": "00:1A:2B:00:50:%02X" % i}
                                   for i, ip in enumerate(DEVICES)]}, f)
        # Edition 20 has only the network SDK's road; its devices answer the query over HTTP.
        sim = self.start_devices(("http",), first_login=True)
        self.run_driver("first_password", KQ_PROGRAM_DIR=self.program_folder(20),
                        KQNET_SIM_DEVICES=devices, KQNET_SIM_CALL_LOG=call_log, KQ_E2E_PORT=9000)
        with open(call_log, encoding="utf-8") as f:
            calls = sorted((json.loads(line) for line in f if line.strip()),
                           key=lambda c: c["seq"])
        saves = [c for c in calls if c["call"] == "KQNetStartSavePasword"]
        self.assertEqual(len(saves), 1, [c["call"] for c in calls])
        self.assertEqual(saves[0].get("address"), TARGET, saves[0])
        self.assertEqual(saves[0].get("args"), [9000], saves[0])
        self.assertNotIn(NEW_PASSWORD, json.dumps(calls))
        probes = [e for e in self.http_log(sim) if e.get("target") == MEDIAPORT]
        self.assertEqual({e["device"] for e in probes}, {"cam1"})
        self.assertTrue(all(e.get("peer", "").startswith(APP) for e in probes), probes)


if __name__ == "__main__":
    unittest.main()
