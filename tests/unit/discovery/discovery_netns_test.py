#!/usr/bin/env python3
"""The multicast search against simulated devices, across network namespaces made here.

The program side (kq_multisearch_cli) runs in one namespace, the simulated devices in another,
both on one bridge in 198.18.0.0/15. Nothing is sent outside these namespaces. Where namespaces
cannot be made the tests fail; they never pass silently.

Run one case: discovery_netns_test.py DiscoveryInNamespaces.test_fault_table
"""

import json
import os
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import LanTestCase  # noqa: E402

CLI = os.environ.get("KQ_MULTISEARCH_CLI", "")

APP = "198.18.0.1"
SIM = "198.18.1.1"


def healthy_info(index):
    return {
        "device_type": "IPC-H%d" % index, "device_name": "cam %d" % index,
        "mac_addr": "00:00:00:00:00:%02x" % index, "ip": "198.18.1.%d" % (index + 1),
        "web_port": 80, "media_port": 9000, "activated": True,
    }


def junk_ready_info(index):
    """Texts sized so that offset 42 of the plaintext falls on a field boundary (the two length
    headers take two bytes each once the description is 128 bytes or more)."""
    return {
        "device_type": "IPC-JNK-%02d" % index,           # 10 bytes: offsets 6 to 17
        "device_version": "V1.0.0.build-2024-0101",      # 22 bytes: offsets 18 to 41
        "device_name": "junk camera %d" % index,
        "mac_addr": "00:00:00:00:00:%02x" % index,
        "host_name": "junk-camera-%d.example" % index,
        "manufacture": "Maker of things and cameras",
        "ip": "198.18.1.1", "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True,
    }


class DiscoveryInNamespaces(LanTestCase):
    tool_variable = "KQ_MULTISEARCH_CLI"

    def start_sim(self, devices, addresses=(SIM,)):
        return self.start_simulator(list(addresses), {"devices": devices})

    def search(self, *args, role="app"):
        result = self.lan.run(role, [CLI, *args], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines, "no end line; stderr: %s" % result.stderr)
        end = json.loads(lines[-1])
        records = [json.loads(line) for line in lines[:-1]]
        self.assertEqual(end, {"end": True, "found": len(records)})
        return records, result.stderr.splitlines()

    def test_two_devices_with_every_field(self):
        # An IPv6 address beside the IPv4 one: still exactly one socket and one request.
        self.lan.add_host("app", [APP, "2001:db8::1"])
        sim = self.start_sim([
            {"id": "a", "address": "198.18.1.1", "info": {
                "device_type": "IPC-D4140", "device_version": "V5.6.2 build 230501",
                "device_name": "Lobby", "mac_addr": "00:1a:2b:00:00:01", "host_name": "lobby-cam",
                "manufacture": "Maker One", "p2p_id": "P2PA0001", "channel_number": 1,
                "value_9": 9, "device_type_id": 0, "flag_11": True, "activated": True,
                "ip": "198.018.001.001", "netmask": "255.254.000.000",
                "gateway": "198.18.0.254", "dns1": "198.18.0.53", "dns2": "198.18.0.54",
                "web_port": 80, "data_20": "x", "dhcp": True, "flag_22": True,
                "media_port": 9000, "value_101": 5}},
            {"id": "b", "address": "198.18.1.2", "info": {
                "device_type": "NVR-" + "T" * 30, "device_version": "V1",
                "device_name": "N" * 40, "mac_addr": "00:1a:2b:00:00:02",
                "host_name": "h" * 50, "manufacture": "Maker Two", "p2p_id": "-not-shown",
                "channel_number": 16, "device_type_id": 1, "activated": False, "dhcp": False,
                "ip": "198.18.1.2", "netmask": "fe80::1", "gateway": "", "web_port": 8080,
                "media_port": 34567}},
        ], addresses=["198.18.1.1", "198.18.1.2"])
        records, _ = self.search()
        by_mac = {r["mac addr"]: r for r in records}
        self.assertEqual(len(records), 2, records)
        zeros = {"device id": 0, "version": 0, "net interface": 0, "rtsp port": 0,
                 "second channels": 0, "year": 0, "month": 0, "day": 0, "input pin count": 0,
                 "output pin count": 0, "support two way talk": 0}
        self.assertEqual(by_mac["00:1a:2b:00:00:01"], dict(zeros, **{
            "ip": "198.18.1.1", "host name": "lobby-cam", "netmask": "255.254.0.0",
            "gateway": "198.18.0.254", "dns1": "198.18.0.53", "dns2": "198.18.0.54",
            "media port": 9000, "web port": 80, "network mode": 0, "device type": "IPC-D4140",
            "device type ull": 0, "device version": "V5.6.2 build 230501",
            "device name": "Lobby", "mac addr": "00:1a:2b:00:00:01", "channel number": 1,
            "p2p id": "P2PA0001", "manufacture": "Maker One", "is first login": 0}))
        self.assertEqual(by_mac["00:1a:2b:00:00:02"], dict(zeros, **{
            "ip": "198.18.1.2", "host name": "h" * 35, "netmask": "fe80::1", "gateway": "",
            "dns1": "", "dns2": "", "media port": 34567, "web port": 8080, "network mode": 2,
            "device type": ("NVR-" + "T" * 30)[:27], "device type ull": 1,
            "device version": "V1", "device name": "N" * 35, "mac addr": "00:1a:2b:00:00:02",
            "channel number": 16, "p2p id": "-not-shown", "manufacture": "Maker Two",
            "is first login": 1}))
        requests = [e for e in sim.call(cmd="log")["log"] if "valid" in e]
        self.assertEqual(len(requests), 1)
        self.assertTrue(requests[0]["valid"], requests[0])
        self.assertEqual(requests[0]["size"], 54)
        self.assertTrue(requests[0]["source"].startswith(APP + ":"))

    def test_names_beyond_latin1_arrive_whole(self):
        # Device texts travel as UTF-8. A name longer than the record's 35 bytes loses whole
        # characters only: eleven three-byte characters fit, the twelfth would be cut in two.
        self.lan.add_host("app", [APP])
        hall = "\u5927\u5385 \u6444\u50cf\u673a"
        long_name = "\u6444\u50cf\u673a" * 4 + "\u95e8"   # 39 bytes
        emoji = "Caf\u00e9 " + "\U0001F4F7" * 9                # 42 bytes
        names = {"00:00:00:00:00:01": (hall, hall),
                 "00:00:00:00:00:02": (long_name, long_name[:11]),
                 "00:00:00:00:00:03": (emoji, emoji[:12])}
        devices = []
        for index, (mac, (name, _)) in enumerate(sorted(names.items()), start=1):
            info = healthy_info(index)
            info.update({"device_name": name, "mac_addr": mac})
            devices.append({"id": "n%d" % index, "address": SIM, "info": info})
        self.start_sim(devices)
        records, _ = self.search()
        # The tool prints every byte of a text as one character: back to bytes, then UTF-8.
        shown = {r["mac addr"]: r["device name"].encode("latin-1").decode("utf-8")
                 for r in records}
        self.assertEqual(shown, {mac: expected for mac, (_, expected) in names.items()})

    def test_reply_window(self):
        self.lan.add_host("app", [APP])
        self.start_sim([
            {"id": "early", "address": SIM, "info": healthy_info(1), "faults": {"delay": 2.5}},
            {"id": "late", "address": SIM, "info": healthy_info(2), "faults": {"delay": 3.5}},
        ])
        records, _ = self.search()
        self.assertEqual([r["device name"] for r in records], ["cam 1"])

    def test_fault_table(self):
        # fault switches -> records the device yields
        table = [
            ({}, 1),
            ({"duplicate": True}, 2),
            ({"corrupt_tag": True}, 0),
            ({"wrong_prefix": True}, 0),
            ({"wrong_body": True}, 0),
            ({"short_payload": True}, 0),
            ({"missing_key": True}, 0),
            ({"oversize": True}, 0),
            ({"garbage": True}, 0),
            ({"truncated": True}, 0),
            ({"other_result": True}, 0),
            ({"silent": True}, 0),
            ({"junk_at_42": 31}, 1),
            ({"junk_at_42": 12}, 1),
            ({"junk_at_42": 1}, 1),
        ]
        devices = []
        for index, (faults, _) in enumerate(table, start=1):
            junk = "junk_at_42" in faults
            info = junk_ready_info(index) if junk else healthy_info(index)
            devices.append({"id": "d%d" % index, "address": SIM, "info": info, "faults": faults})
        devices.append({"id": "blank", "address": SIM, "info": healthy_info(99),
                        "faults": {"no_device_info": True}})
        self.lan.add_host("app", [APP])
        self.start_sim(devices)
        records, log = self.search()

        # Counted by device type. Junk of fewer than 31 bytes costs the device some of its
        # fields (the retry removes 31 bytes, junk and all), so those records are counted as
        # the ones left over, together with the one of the empty description.
        found = {}
        for record in records:
            found[record["device type"]] = found.get(record["device type"], 0) + 1
        damaged = 0
        for index, (faults, expected) in enumerate(table, start=1):
            if 0 < faults.get("junk_at_42", 0) < 31:
                damaged += expected
                continue
            device_type = devices[index - 1]["info"]["device_type"]
            self.assertEqual(found.pop(device_type, 0), expected, "faults %r" % faults)
        self.assertGreaterEqual(found.get("", 0), 1, records)
        self.assertEqual(sum(found.values()), damaged + 1, found)
        self.assertEqual(len(records), sum(e for _, e in table) + 1)
        # Junk of exactly 31 bytes loses nothing.
        junk31 = [r for r in records if r["device type"] == "IPC-JNK-13"][0]
        self.assertEqual(junk31["device name"], "junk camera 13")
        self.assertEqual(junk31["mac addr"], "00:00:00:00:00:0d")
        self.assertEqual(junk31["host name"], "junk-camera-13.example")
        self.assertEqual(junk31["netmask"], "255.254.0.0")
        self.assertEqual(junk31["media port"], 9000)
        self.assertIn("Unknown msg type", log)
        self.assertIn("Wrong search msg format.", log)
        self.assertFalse([line for line in log if line.startswith("Wrong msg is")], log)

    def test_app_without_ipv4_address(self):
        self.lan.add_host("app", [])
        sim = self.start_sim([{"id": "a", "address": SIM, "info": healthy_info(1)}])
        records, log = self.search()
        self.assertEqual(records, [])
        self.assertFalse([line for line in log if line.startswith("Wrong msg is")], log)
        self.assertEqual([e for e in sim.call(cmd="log")["log"] if "valid" in e], [])

    def test_two_app_addresses_send_one_request_each(self):
        self.lan.add_host("app", [APP, "198.18.0.2"])
        sim = self.start_sim([{"id": "a", "address": SIM, "info": healthy_info(1)}])
        records, _ = self.search()
        requests = [e for e in sim.call(cmd="log")["log"] if "valid" in e]
        sources = sorted(e["source"].split(":")[0] for e in requests)
        self.assertEqual(sources, [APP, "198.18.0.2"])
        self.assertTrue(all(e["valid"] for e in requests))
        # The device answers each request: one record per socket.
        self.assertEqual([r["device name"] for r in records], ["cam 1", "cam 1"])

    def test_bind_failure_ends_the_search_and_the_next_works(self):
        self.lan.add_host("app", [APP])
        self.start_sim([{"id": "a", "address": SIM, "info": healthy_info(1)}])
        records, log = self.search("--address", "198.18.9.9")
        self.assertEqual(records, [])
        self.assertTrue([line for line in log if line.startswith("Wrong msg is bind")], log)
        records, log = self.search()
        self.assertEqual([r["device name"] for r in records], ["cam 1"])

    def test_five_hundred_devices_in_one_burst(self):
        count = 500
        self.lan.add_host("app", [APP])
        sim = self.start_sim([{"id": "d{i}", "count": count, "address": SIM, "info": {
            "device_type": "IPC-{i}", "device_name": "cam {i}", "mac_addr": "02:00:00:00:{i}",
            "device_version": "V5.6.2 build 230501", "manufacture": "Maker",
            "ip": "198.18.1.1", "web_port": 80, "media_port": 9000, "activated": True}}])
        records, _ = self.search()
        macs = {r["mac addr"] for r in records}
        self.assertEqual(len(macs), count)
        self.assertEqual(len(records), count)
        counters = self.lan.udp_counters("app")
        self.assertEqual(counters["RcvbufErrors"], 0, counters)
        sent = sum(e.get("sent", 0) for e in sim.call(cmd="log")["log"])
        self.assertEqual(sent, count)


if __name__ == "__main__":
    unittest.main(verbosity=2)
