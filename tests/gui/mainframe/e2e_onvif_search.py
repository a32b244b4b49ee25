#!/usr/bin/env python3
"""End to end: the ONVIF search road of the program's main window on a namespace LAN.

A namespace LAN made here: the program's host (198.18.0.1) and a host with three simulated devices
that answer WS-Discovery probes (and the own multicast discovery, which some editions search with
first). The program runs under Xvfb in its own namespace through a driver that runs the scenario
its argument names (each in its own E2eOnvif<Scenario>Driver.cpp) and takes the ONVIF road as a
user would for one edition: device protocol from the title bar's menu where needed, then the tool
bar's protocol box on ONVIF. It checks the ONVIF table (order, hidden columns) and saves a
screenshot; this script checks what the devices saw. The devices also serve ONVIF SOAP on port 80,
the port their WS-Discovery answers name; one of them refuses the credentials the user types.
OnvifNetworkChangeEndToEnd changes the network of devices through the ONVIF table and checks their
models and the request log afterwards. Nothing is sent outside these namespaces.
"""

import json
import os
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import WindowLanTestCase  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_ONVIF_DRIVER", "")
APP = WindowLanTestCase.app_address
# (address, MAC): the library hands them over by MAC, highest first, which is neither the
# address order nor the text order of the addresses.
DEVICES = [("198.18.1.10", "00:1a:2b:00:30:0a"), ("198.18.1.9", "00:1a:2b:00:30:01"),
           ("198.18.1.100", "00:1a:2b:00:30:ff")]
SORTED = ["198.18.1.9", "198.18.1.10", "198.18.1.100"]
# The credentials the user types; the last device wants another password and answers 401.
USER = "admin"
PASSWORD = "e2e-onvif-S3cr3t"
REFUSING = "cam2"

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


class OnvifLan(WindowLanTestCase):
    """The namespace LAN, the simulated devices and the driver's run; no tests of its own."""

    tool_variable = "KQ_E2E_ONVIF_DRIVER"

    def setUp(self):
        super().setUp()
        self.sim = self.start_simulator([ip for ip, _ in DEVICES], {
            "protocols": ["discovery", "wsdd", "onvif"],
            "devices": [device(i, ip, mac) for i, (ip, mac) in enumerate(DEVICES)],
            "onvif": {"defaults": {"port": 80, "auth": "digest", "user": USER,
                                   "password": PASSWORD},
                      "devices": {REFUSING: {"password": "another-S3cr3t"}}}})

    def run_driver(self, edition, first_rows, restored=False, scenario="search", **extra):
        variables = dict(KQ_PROGRAM_DIR=self.program_folder(edition),
                         KQ_E2E_FIRST_EXPECTED=",".join(first_rows),
                         KQ_E2E_EXPECTED=",".join(SORTED),
                         KQ_E2E_PROTOCOL="1",
                         KQ_E2E_HIDDEN=",".join(str(c) for c in HIDDEN[edition]),
                         KQ_E2E_RESTORED="1" if restored else "0")
        variables.update(extra)
        return self.run_window(150, [scenario], **variables)

    def probe_sources(self):
        probes = [e for e in self.sim.call(cmd="log")["log"]
                  if e.get("protocol") == "wsdd" and "valid" in e]
        self.assertTrue(all(p["valid"] for p in probes), probes)
        return [p["source"].split(":")[0] for p in probes]

    def onvif_log(self, device_id):
        return [e for e in self.sim.call(cmd="log")["log"]
                if e.get("protocol") == "onvif" and e.get("device") == device_id]

    def onvif_network(self, device_id):
        return self.sim.call(cmd="onvif_model", device=device_id)["model"]["network"]


class OnvifSearchEndToEnd(OnvifLan):
    """The ONVIF search road by edition, and a window closed during the search."""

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
        self.run_driver(20, first_rows=[], restored=True, scenario="close_search")
        self.assertEqual(self.probe_sources(), [APP])


class OnvifNetworkChangeEndToEnd(OnvifLan):
    """The network change of ONVIF devices through the ONVIF table."""

    def test_network_change_of_checked_devices(self):
        by_ip = {ip: "cam%d" % i for i, (ip, _) in enumerate(DEVICES)}
        query_ip = "198.18.1.9"
        dhcp_ip = "198.18.1.10"
        batch = ["198.18.1.9", "198.18.1.10"]
        refused_ip = "198.18.1.100"
        # The stepped addresses go to the checked devices in the table's order.
        new_ips = {"198.18.1.9": "198.18.2.1", "198.18.1.10": "198.18.2.2"}
        changed = [new_ips.get(ip, ip) for ip in SORTED]
        result = self.run_driver(
            13, first_rows=SORTED, scenario="change", KQ_E2E_USER=USER,
            KQ_E2E_PASSWORD=PASSWORD, KQ_E2E_QUERY_ADDRESS=query_ip, KQ_E2E_DHCP_ADDRESS=dhcp_ip,
            KQ_E2E_BATCH_ADDRESSES=",".join(batch), KQ_E2E_START_ADDRESS="198.18.2.1",
            KQ_E2E_NETMASK="255.255.0.0", KQ_E2E_GATEWAY="198.18.2.254", KQ_E2E_WEB_PORT="8080",
            KQ_E2E_REFUSED_ADDRESS=refused_ip, KQ_E2E_EXPECTED_CHANGED=",".join(changed))
        output = result.stdout + result.stderr
        self.assertNotIn(PASSWORD, output, "a typed password reached the output")

        steps = {}
        for line in result.stdout.splitlines():
            if line.startswith("ONVIF change ") and ": " in line:
                step, row = line[len("ONVIF change "):].split(": ", 1)
                steps.setdefault(step, []).append(json.loads(row))
        self.assertEqual(set(steps), {"query", "dhcp", "batch", "end"}, output[-4000:])

        # 0. The query of one row: it shows the device's own network settings.
        query_rows = {row["ip"]: row for row in steps["query"]}
        self.assertEqual(sorted(query_rows), sorted(SORTED))
        self.assertEqual((query_rows[query_ip]["status"], query_rows[query_ip]["netmask"],
                          query_rows[query_ip]["gateway"], query_rows[query_ip]["web_port"],
                          query_rows[query_ip]["mode"]),
                         (20, "255.255.255.0", "192.168.1.1", 80, 2), query_rows[query_ip])

        # 1. DHCP for one row: its mode changes, its address and port stay.
        dhcp_rows = {row["ip"]: row for row in steps["dhcp"]}
        self.assertEqual(sorted(dhcp_rows), sorted(SORTED))
        self.assertEqual(dhcp_rows[dhcp_ip]["status"], 5, dhcp_rows[dhcp_ip])
        self.assertEqual(dhcp_rows[dhcp_ip]["mode"], 0)
        self.assertEqual(dhcp_rows[dhcp_ip]["web_port"], 80)
        for ip in SORTED:
            if ip != dhcp_ip:
                self.assertNotEqual(dhcp_rows[ip]["status"], 5, ip)
                self.assertEqual(dhcp_rows[ip]["mode"], 2, ip)

        # 2. The stepped static change: both rows show what their devices were given.
        batch_rows = {row["ip"]: row for row in steps["batch"]}
        for ip in batch:
            row = batch_rows.get(new_ips[ip])
            self.assertIsNotNone(row, steps["batch"])
            self.assertEqual((row["status"], row["mode"], row["netmask"], row["gateway"],
                              row["web_port"], row["shown_ip"]),
                             (5, 2, "255.255.0.0", "198.18.2.254", 8080, new_ips[ip]), row)

        # 3. The refusing device: its row shows the failed login, the others keep their change.
        end_rows = [row["shown_ip"] for row in steps["end"]]
        self.assertEqual(end_rows, changed)
        refused_row = next(row for row in steps["end"] if row["ip"] == refused_ip)
        self.assertEqual(refused_row["status"], 3, refused_row)
        self.assertTrue(refused_row["status_text"])
        done_texts = {row["status_text"] for row in steps["end"] if row["ip"] != refused_ip}
        self.assertEqual(len(done_texts), 1)
        self.assertNotIn(refused_row["status_text"], done_texts)
        def network_of(row):
            return (row["ip"], row["netmask"], row["gateway"], row["web_port"], row["mode"])
        self.assertEqual(network_of(refused_row), network_of(dhcp_rows[refused_ip]))
        self.assertEqual(refused_row["web_port"], 80)

        # The devices' models: static addresses, netmask, gateway and HTTP port as typed.
        for ip in batch:
            network = self.onvif_network(by_ip[ip])
            interface = network["interfaces"][0]
            self.assertFalse(interface["dhcp"], ip)
            self.assertEqual(interface["manual"], [{"address": new_ips[ip], "prefix": 16}], ip)
            self.assertEqual(network["gateway"], ["198.18.2.254"], ip)
            http = next(p for p in network["protocols"] if p["name"] == "HTTP")
            self.assertEqual(http["ports"], [8080], ip)

        # What each device was asked to change, in order. DHCP leaves the interface alone (the
        # device keeps to DHCP): only the HTTP port and the gateway are written, the ones it had.
        # The static change then writes the interface with its manual address.
        def changes(device_id):
            return [(e["op"], e.get("fields") or {}) for e in self.onvif_log(device_id)
                    if str(e.get("op", "")).startswith("Set") and e.get("status") == 200]
        static_ops = ["SetNetworkProtocols", "SetNetworkDefaultGateway", "SetNetworkInterfaces"]
        for ip in batch:
            asked = changes(by_ip[ip])
            expected_ops = static_ops
            if ip == dhcp_ip:
                expected_ops = ["SetNetworkProtocols", "SetNetworkDefaultGateway"] + static_ops
                self.assertEqual(asked[0][1].get("NetworkProtocols/Port"), "80", asked)
            self.assertEqual([op for op, _ in asked], expected_ops, ip)
            interface = asked[-1][1]
            self.assertEqual((interface.get("NetworkInterface/IPv4/DHCP"),
                              interface.get("NetworkInterface/IPv4/Manual/Address"),
                              interface.get("NetworkInterface/IPv4/Manual/PrefixLength")),
                             ("false", new_ips[ip], "16"), ip)

        # The refusing device answered 401 and was asked to change nothing.
        refused_log = self.onvif_log(REFUSING)
        self.assertTrue(any(e.get("status") == 401 for e in refused_log), refused_log[:5])
        self.assertEqual([e["op"] for e in refused_log if str(e.get("op", "")).startswith("Set")],
                         [])
        network = self.onvif_network(REFUSING)
        self.assertEqual(network["interfaces"][0]["manual"],
                         [{"address": refused_ip, "prefix": 24}])
        self.assertEqual(network["gateway"], ["192.168.1.1"])


if __name__ == "__main__":
    unittest.main()
