#!/usr/bin/env python3
"""End to end: the program's main window on a namespace LAN with simulated devices.

A namespace LAN made here: the program's host (198.18.0.1) and a host with three simulated
devices that answer the multicast discovery and serve the HTTP JSON interface. The program runs
under Xvfb in its own namespace, through a driver that starts the real main routine and works
the window as a user would (one scenario per run, named by the driver's argument, each in its
own E2eLan<Scenario>Driver.cpp); it saves screenshots. This script checks what reached the
devices: their models over the simulator's control channel, its request log, and the network SDK
stand-in's call log. Nothing is sent outside these namespaces.
"""

import json
import os
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import WindowLanTestCase  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_DRIVER", "")
APP = WindowLanTestCase.app_address
# Found in an order that is not the address order.
DEVICES = ["198.18.1.10", "198.18.1.9", "198.18.1.100"]
SORTED = ["198.18.1.9", "198.18.1.10", "198.18.1.100"]
PASSWORD = "e2e-pass"
START = "198.18.2.50"
# Twenty devices for the batches closed midway, in address order.
BATCH = ["198.18.1.%d" % n for n in range(1, 21)]


def device(index, ip):
    return {"id": "cam%d" % index, "address": ip, "info": {
        "device_type": "IPC-E2E%d" % index, "device_version": "V1.%d" % index,
        "device_name": "camera %d" % index, "mac_addr": "00:1a:2b:00:10:%02x" % index,
        "ip": ip, "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True},
        "http": {"user": "admin", "password": PASSWORD}}


class MainWindowEndToEnd(WindowLanTestCase):
    tool_variable = "KQ_E2E_DRIVER"

    def start_devices(self, protocols=("discovery",)):
        return self.start_simulator(DEVICES, {
            "protocols": list(protocols),
            "devices": [device(i, ip) for i, ip in enumerate(DEVICES)]})

    def run_driver(self, scenario, **extra):
        variables = dict(KQ_E2E_EXPECTED=",".join(SORTED),
                         KQ_E2E_START_ADDRESS=START)
        variables.update(extra)
        result = self.run_window(150, [scenario], **variables)
        output = result.stdout + result.stderr
        print("\n".join(line for line in result.stdout.splitlines()
                        if "listed after" in line or "status texts" in line
                        or "when the page went" in line))
        return output

    def test_three_devices_listed_sorted(self):
        self.start_devices()
        self.run_driver("list")

    def test_network_change_over_http_then_search_again(self):
        sim = self.start_devices(("discovery", "http"))
        self.run_driver("network", KQ_E2E_EXPECTED_AFTER="198.18.1.100,198.18.2.50,198.18.2.51")

        models = {d["id"]: d["info"] for d in sim.call(cmd="devices")["devices"]}
        # The first two rows (cam1 at .9, cam0 at .10) took stepped addresses; the ports that no
        # device can take ("70000", "abc") were refused, and the empty ports kept the devices' own.
        for device_id, address in (("cam1", "198.18.2.50"), ("cam0", "198.18.2.51")):
            info = models[device_id]
            self.assertEqual(info["ip"], address, device_id)
            self.assertEqual(info["netmask"], "255.255.0.0", device_id)
            self.assertEqual(info["gateway"], "198.18.0.1", device_id)
            self.assertFalse(info["dhcp"], device_id)
            self.assertEqual((info["media_port"], info["web_port"]), (9000, 80), device_id)
        # DHCP: none of the typed addresses went out; the device keeps its own.
        dhcp = models["cam2"]
        self.assertTrue(dhcp["dhcp"])
        self.assertEqual((dhcp["ip"], dhcp["gateway"], dhcp["netmask"]),
                         ("198.18.1.100", "198.18.0.254", "255.254.0.0"))
        self.assertEqual((dhcp["media_port"], dhcp["web_port"]), (9100, 80))
        sent = sim.call(cmd="http_state", device="cam2")
        self.assertNotIn("198.18.9.", json.dumps(sent))

        log = sim.call(cmd="log")["log"]
        searches = [e for e in log if e.get("protocol") == "discovery" and "source" in e
                    and e["source"].startswith(APP + ":")]
        self.assertEqual(len(searches), 2, "one search at start and one on the button")
        changes = [e for e in log if e.get("protocol") == "http"
                   and e.get("target") == "/API/NetworkConfig/NetBase/Set"]
        self.assertEqual(sorted(e["device"] for e in changes), ["cam0", "cam1", "cam2"])

    def test_network_change_on_network_sdk_road_without_login(self):
        call_log = os.path.join(self.workdir, "kqnet-calls.jsonl")
        devices = os.path.join(self.workdir, "kqnet-devices.json")
        with open(devices, "w", encoding="utf-8") as f:
            json.dump({"devices": [{"ip": ip, "password": PASSWORD, "mac addr":
                                    "00:1A:2B:00:20:%02X" % i} for i, ip in enumerate(DEVICES)]},
                      f)
        # Edition 20 has only the network SDK's road and starts restored. The changed rows keep
        # their places and show their new addresses.
        self.run_driver("kqnet_change", KQ_PROGRAM_DIR=self.program_folder(20),
                        KQNET_SIM_DEVICES=devices, KQNET_SIM_CALL_LOG=call_log,
                        KQ_E2E_RESTORED=1,
                        KQ_E2E_EXPECTED_CHANGED="198.18.2.50,198.18.2.51,198.18.1.100")
        calls = self.read_calls(call_log)
        names = [c["call"] for c in calls]
        self.assertIn("KQNetSearchDev", names)
        changes = [c for c in calls if c["call"] == "KQNetSetNewDevInfoEx"]
        self.assertEqual(len(changes), 2, names)
        self.assertTrue(all(c.get("result") for c in changes), changes)
        self.assertNotIn("KQNetConnectionStartEx", names, "the change needs no login")
        self.check_release_order(names)

    def test_closing_during_search_exits_cleanly(self):
        self.start_devices()
        self.run_driver("close_search")
        call_log = os.path.join(self.workdir, "kqnet-calls.jsonl")
        devices = os.path.join(self.workdir, "kqnet-devices.json")
        with open(devices, "w", encoding="utf-8") as f:
            json.dump({"devices": [{"ip": ip} for ip in DEVICES]}, f)
        # The search outlasts any start-up a loaded machine can take, so the close always
        # comes while it runs.
        self.run_driver("close_search", KQ_PROGRAM_DIR=self.program_folder(20),
                        KQNET_SIM_DEVICES=devices, KQNET_SIM_CALL_LOG=call_log,
                        KQ_E2E_KQNET_SEARCH_DELAY_MS=6000)
        names = [c["call"] for c in self.read_calls(call_log)]
        self.assertIn("KQNetSearchDev", names)
        self.check_release_order(names)

    def test_closing_during_network_sdk_batch_exits_cleanly(self):
        # Twenty devices whose network change takes six seconds on the network SDK road: the
        # window closes while the workers are inside the calls, which end after the main routine
        # has stopped waiting (three seconds) and destroyed the pages.
        call_log = os.path.join(self.workdir, "kqnet-calls.jsonl")
        devices = os.path.join(self.workdir, "kqnet-devices.json")
        with open(devices, "w", encoding="utf-8") as f:
            json.dump({"devices": [{"ip": ip, "password": PASSWORD, "mac addr": "00:1A:2B:00:30:%02X" % i}
                                   for i, ip in enumerate(BATCH)]}, f)
        output = self.run_driver("close_batch", KQ_PROGRAM_DIR=self.program_folder(20),
                                 KQNET_SIM_DEVICES=devices, KQNET_SIM_CALL_LOG=call_log,
                                 KQ_E2E_KQNET_CHANGE_DELAY_MS=6000, KQ_E2E_EXPECTED=",".join(BATCH))
        self.assertIn("devices in work when the page went", output)
        names = [c["call"] for c in self.read_calls(call_log)]
        self.assertGreaterEqual(names.count("KQNetSetNewDevInfoEx"), 1, names)
        self.check_release_order(names)

    def test_closing_during_http_batch_exits_cleanly(self):
        # The same on the HTTP road, where the logins run on the SDK wrapper's threads and the
        # change follows on the GUI thread: twenty devices that take six seconds to answer the
        # login, so the window closes while the logins wait, and they end after the pages (and
        # the devices) are gone.
        slow = {"http_delay": 6, "http_paths": ["/API/Web/Login"]}
        sim = self.start_simulator(BATCH, {
            "protocols": ["discovery", "http"],
            "devices": [dict(device(i, ip), faults=slow) for i, ip in enumerate(BATCH)]})
        # The driver lingers past the devices' answers: a late login reply must find nothing.
        output = self.run_driver("close_batch", KQ_E2E_EXPECTED=",".join(BATCH), KQ_E2E_LINGER_MS=2000)
        self.assertIn("devices in work when the page went", output)
        log = sim.call(cmd="log")["log"]
        http = [e for e in log if e.get("protocol") == "http"]
        logins = [e for e in http if e.get("target") == "/API/Web/Login"]
        self.assertGreaterEqual(len(logins), 1, http[:5])
        # The window went before any login ended: no change went out after it.
        changes = [e for e in http if e.get("target") == "/API/NetworkConfig/NetBase/Set"]
        self.assertEqual(changes, [])

    def read_calls(self, path):
        with open(path, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.strip()]
        return sorted(calls, key=lambda c: c["seq"])

    def check_release_order(self, names):
        # Start-up initialises the network SDK first; it is released once, after every other
        # call into it.
        self.assertEqual(names[0], "KQNetInit", names)
        self.assertEqual(names[-1], "KQNetRelease", names)
        self.assertEqual(names.count("KQNetRelease"), 1, names)


if __name__ == "__main__":
    unittest.main()
