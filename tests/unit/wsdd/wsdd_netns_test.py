#!/usr/bin/env python3
"""The ONVIF discovery search against simulated WS-Discovery devices, across network namespaces
made here.

The search (kq_wsdd_search_cli, through the library's exports) runs in one namespace, the
simulated devices in another, both on one bridge in 198.18.0.0/15. Nothing is sent outside these
namespaces. Where namespaces cannot be made the tests fail; they never pass silently.

Run one case: wsdd_netns_test.py WsddSearchInNamespaces.test_fault_table
"""

import json
import os
import subprocess
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import LanTestCase  # noqa: E402

CLI = os.environ.get("KQ_WSDD_SEARCH_CLI", "")
FLOODER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdd_flooder.py")

APP = "198.18.0.1"
APP2 = "198.18.0.2"
SIM = "198.18.1.1"
FLOOD = "198.18.2.1"
SOCKET_TIMEOUT = 2  # the program's settings
WINDOW = 2
QUICK = ["--timeouts", str(SOCKET_TIMEOUT), "2", str(WINDOW)]


def camera(index, **wsdd):
    device = {"id": "cam%d" % index, "address": SIM,
              "info": {"mac_addr": "00:11:22:33:44:%02x" % index,
                       "device_type": "IPC-%d" % index, "device_name": "HW-%d" % index},
              "wsdd": {"xaddrs": "http://198.18.1.%d/onvif/device_service" % (index + 10)}}
    device["wsdd"].update(wsdd)
    return device


class WsddSearchInNamespaces(LanTestCase):
    tool_variable = "KQ_WSDD_SEARCH_CLI"

    def start_sim(self, devices, **wsdd_options):
        return self.start_simulator([SIM], {"protocols": ["wsdd"], "devices": devices,
                                            "wsdd": wsdd_options})

    def search(self, *args, role="app", timeout=90):
        result = self.lan.run(role, [CLI, *args], capture_output=True, text=True, timeout=timeout)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.output = result.stdout
        # The library's own diagnostic lines share the standard output.
        lines = [line[line.find("{\""):] for line in result.stdout.splitlines() if "{\"" in line]
        records = [json.loads(line) for line in lines if line.startswith("{\"ip\"")]
        ends = [json.loads(line) for line in lines if line.startswith("{\"end\"")]
        self.assertEqual(len(ends), 1, result.stdout)
        self.assertEqual(ends[0]["found"], len(records))
        self.assertEqual(ends[0]["end_calls"], 1, "exactly one null record")
        return records, ends[0]

    def probes(self, sim):
        return [e for e in sim.call(cmd="log")["log"] if e.get("protocol") == "wsdd" and "valid" in e]

    def test_two_probes_reach_one_responder_and_each_device_is_delivered_once(self):
        self.lan.add_host("app", [APP, APP2])
        sim = self.start_sim([camera(i) for i in range(3)])
        records, _ = self.search(*QUICK)
        self.assertEqual(sorted(r["mac"] for r in records),
                         ["00-11-22-33-44-00", "00-11-22-33-44-01", "00-11-22-33-44-02"])
        probes = self.probes(sim)
        self.assertEqual(sorted(p["source"].split(":")[0] for p in probes), [APP, APP2])
        for probe in probes:
            # One well-formed datagram that declares the prefix of the probed type, small
            # enough not to be fragmented on an Ethernet link.
            self.assertTrue(probe["valid"], probe)
            self.assertEqual(probe["types"], ["dn:NetworkVideoTransmitter"])
            self.assertTrue(probe["scopes_present"])
            self.assertLess(probe["size"], 1400)
            self.assertTrue(probe["message_id"].startswith("urn:uuid:"))
            self.assertEqual(probe["action"], "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe")
            self.assertEqual(probe["to"], "urn:schemas-xmlsoap-org:ws:2005:04:discovery")
        self.assertNotEqual(probes[0]["message_id"], probes[1]["message_id"])

    def test_records_sorted_by_mac_descending_with_their_fields(self):
        self.lan.add_host("app", [APP])
        devices = [
            {"id": "low", "address": SIM, "info": {"mac_addr": "00:00:00:00:00:01"},
             "wsdd": {"xaddrs": "http://198.18.1.21:0/onvif/device_service",
                      "scopes": "onvif://www.onvif.org/name/IPC onvif://www.onvif.org/hardware/N42"}},
            {"id": "high", "address": SIM, "info": {"mac_addr": "aa:00:00:00:00:02"},
             "wsdd": {"xaddrs": "https://198.18.1.22:8443/onvif/device_service"}},
            {"id": "mid", "address": SIM, "info": {"mac_addr": "9f:00:00:00:00:03"},
             "wsdd": {"xaddrs": "http://[fe80::1]:8080/onvif/device_service "
                                "http://198.18.1.23/onvif/device_service"}},
        ]
        self.start_sim(devices)
        records, _ = self.search(*QUICK)
        self.assertEqual([r["mac"] for r in records],
                         ["aa-00-00-00-00-02", "9f-00-00-00-00-03", "00-00-00-00-00-01"])
        high, mid, low = records
        self.assertEqual((high["ip"], high["web_port"]), ("198.18.1.22", 8443))
        self.assertEqual((mid["ip"], mid["web_port"]), ("198.18.1.23", 8080))
        self.assertEqual((low["ip"], low["web_port"]), ("198.18.1.21", 80), "port 0 is delivered as 80")
        self.assertEqual((low["device_type"], low["device_name"]), ("IPC", "N42"))
        for record in records:
            self.assertEqual(record["channels"], 1)
            self.assertEqual((record["media_port"], record["network_mode"]), (0, 0))
            self.assertEqual((record["host_name"], record["netmask"], record["gateway"], record["dns1"]),
                             ("", "", "", ""))

    def test_device_answering_with_a_probe_address_is_left_out_by_that_probe_only(self):
        self.lan.add_host("app", [APP, APP2])
        self.start_sim([camera(1, xaddrs="http://%s/onvif/device_service" % APP), camera(2)])
        records, _ = self.search(*QUICK)
        # The probe from APP2 still reports it.
        self.assertEqual(sorted(r["ip"] for r in records), [APP, "198.18.1.12"])

    def test_device_answering_with_the_only_probe_address_is_not_delivered(self):
        self.lan.add_host("app", [APP])
        self.start_sim([camera(1, xaddrs="http://%s/onvif/device_service" % APP), camera(2)])
        records, _ = self.search(*QUICK)
        self.assertEqual([r["ip"] for r in records], ["198.18.1.12"])

    def test_stop_right_after_start_returns_after_the_null_record(self):
        self.lan.add_host("app", [APP, APP2])
        self.start_sim([camera(i) for i in range(2)])
        records, end = self.search(*QUICK, "--stop-at-once")
        self.assertTrue(end["end_before_stop_returned"])
        self.assertTrue(end["handle_cleared"])
        self.assertEqual(len(records), 2, "results of a stopped search are still delivered")

    def test_host_without_ipv4_address_gets_only_the_null_record(self):
        self.lan.add_host("app", [])
        sim = self.start_sim([camera(0)])
        records, end = self.search(*QUICK)
        self.assertEqual(records, [])
        self.assertLess(end["seconds"], 1.0, "delivered by the start itself, no probe waited")
        self.assertEqual(self.probes(sim), [])

    def test_fault_table(self):
        self.lan.add_host("app", [APP])
        faults = {
            # fault -> what the search delivers for that device
            "wsdd_malformed": None,
            "wsdd_wrong_type": None,
            "wsdd_hostname": None,
            "wsdd_big_port": None,
            "wsdd_long_port": None,
            "wsdd_no_xaddrs": None,
            "wsdd_silent": None,
            "wsdd_ipv6_only": {"ip": ""},
            "wsdd_short_endpoint": {"mac": ""},
            "wsdd_oversize": {"device_type": "IPC-{index}"},
            "wsdd_duplicate": {},
        }
        devices = []
        for index, fault in enumerate(sorted(faults), start=20):
            device = camera(index)
            device["faults"] = {fault: True}
            devices.append(device)
        healthy = [camera(i) for i in range(2)]
        self.start_sim(devices + healthy)
        records, _ = self.search(*QUICK)
        by_ip = {}
        for record in records:
            by_ip.setdefault(record["ip"], []).append(record)
        for index, fault in enumerate(sorted(faults), start=20):
            ip = "198.18.1.%d" % (index + 10)
            expected = faults[fault]
            with self.subTest(fault=fault):
                if fault == "wsdd_ipv6_only":
                    found = [r for r in records if r["mac"] == "00-11-22-33-44-%02x" % index]
                    self.assertEqual(len(found), 1)
                    self.assertEqual(found[0]["ip"], "")
                elif expected is None:
                    self.assertNotIn(ip, by_ip)
                else:
                    self.assertEqual(len(by_ip.get(ip, [])), 1, by_ip.get(ip))
                    for key, value in expected.items():
                        self.assertEqual(by_ip[ip][0][key], value.replace("{index}", str(index)))
        for index in range(2):
            self.assertEqual(len(by_ip["198.18.1.%d" % (index + 10)]), 1, "healthy devices are found")

    def flood_case(self, kind, delay, rate=0):
        """A host floods the probe's port for longer than the search (at `rate` datagrams a
        second, 0: as fast as it can): the search still ends (one end record, stop returns)
        while the flood goes on, finds the devices and keeps its memory bounded."""
        self.lan.add_host("app", [APP])
        self.lan.add_host("flood", [FLOOD])
        self.start_sim([camera(i) for i in range(3)], max_delay=0.3)
        flooder = self.lan.popen("flood", ["/usr/bin/python3", FLOODER, FLOOD, kind, str(delay), "40",
                                           "--rate", str(rate)],
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(flooder.kill)
        self.assertEqual(flooder.stdout.readline().strip(), "ready")
        records, end = self.search(*QUICK)
        self.assertIsNone(flooder.poll(), "the flood was still going on when the search ended")
        flooder.kill()
        out, _ = flooder.communicate()
        self.assertIn("probe %s" % APP, out, "the flooder saw the Probe")
        self.assertEqual(sorted(r["mac"] for r in records),
                         ["00-11-22-33-44-00", "00-11-22-33-44-01", "00-11-22-33-44-02"])
        self.assertLess(end["max_rss_kb"], 160 * 1024, "memory stays bounded")
        return end

    def test_flood_of_junk_on_the_probe_port(self):
        self.flood_case("junk", 0)

    def test_flood_of_answer_lookalikes_on_the_probe_port(self):
        # These fill the probe's store up to its caps; the devices answered before.
        self.flood_case("lookalike", 1.0)

    def test_flood_of_attribute_storms_on_the_probe_port(self):
        # From the Probe on, among the devices' answers: every datagram one start tag of about
        # 7,700 attribute names, which the probe drops unread. A probe ends at most one socket
        # time-out after its window, so the devices come then, not after seconds of reading.
        # The rate leaves the probe's receive buffer room for the devices' answers.
        end = self.flood_case("storm", 0, rate=2000)
        self.assertLess(end["seconds"], WINDOW + SOCKET_TIMEOUT, end)
        # However many were dropped, the probe says so once.
        drops = [line for line in self.output.splitlines() if "answers dropped:" in line]
        self.assertEqual(len(drops), 1, drops)

    def test_flood_of_declaration_storms_on_the_probe_port(self):
        # From the Probe on, among the devices' answers: answers naming a device at the flooding
        # host whose elements declare 2,000 namespaces in scope, which the probe drops unread.
        end = self.flood_case("declarations", 0, rate=2000)
        self.assertLess(end["seconds"], WINDOW + SOCKET_TIMEOUT, end)
        drops = [line for line in self.output.splitlines() if "answers dropped:" in line]
        self.assertEqual(len(drops), 1, drops)

    def test_thousand_devices_all_found_on_default_timeouts(self):
        self.lan.add_host("app", [APP])
        devices = []
        for i in range(1000):
            devices.append({"id": "load%d" % i, "address": SIM,
                            "info": {"device_type": "IPC-L", "mac_addr": "02:00:00:00:%02x:%02x" % (i // 256, i % 256)},
                            "wsdd": {"xaddrs": "http://10.9.%d.%d/onvif/device_service" % (i // 256, i % 256)}})
        self.start_sim(devices)
        records, end = self.search()
        self.assertEqual(len(records), 1000, "found/N = %d/1000" % len(records))
        self.assertEqual(len({r["mac"] for r in records}), 1000)


if __name__ == "__main__":
    unittest.main()
