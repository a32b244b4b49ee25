#!/usr/bin/env python3
"""One WS-Discovery probe (kq_wsdd_probe_tool) flooded by hostile hosts of a namespace LAN made
here, with the probe's answer store set small. The simulated devices hold their answers until
every flooder has sent several times more look-alike answers than the store holds (they wait on
the flooders' counts, not on a clock); then every device's record must still be delivered, and
the store's counters show the flood was cut.

Nothing is sent outside these namespaces. Where namespaces cannot be made the tests fail.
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

TOOL = os.environ.get("KQ_WSDD_PROBE_TOOL", "")
FLOODER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdd_flooder.py")

APP = "198.18.0.1"
SIM = "198.18.1.1"
KEPT = 64  # the probe's store, in answers
# What each flooder sends before the devices may answer, and how fast it goes on afterwards (a
# bound that leaves the probe's receive buffer room for the devices' answers on a busy machine).
FLOOD_BEFORE = 4 * KEPT
FLOOD_RATE = 20000
WINDOW = 6  # seconds the probe collects; the flood goes on past its end
MACS = ["00-11-22-33-44-00", "00-11-22-33-44-01", "00-11-22-33-44-02"]


def camera(index):
    return {"id": "cam%d" % index, "address": SIM,
            "info": {"mac_addr": "00:11:22:33:44:%02x" % index, "device_type": "IPC-%d" % index},
            "wsdd": {"xaddrs": "http://198.18.1.%d/onvif/device_service" % (index + 10)}}


class FloodedProbe(LanTestCase):
    tool_variable = "KQ_WSDD_PROBE_TOOL"

    def flood(self, flooders):
        """flooders: (address, kind) per hostile host. Returns the probe's records and counts."""
        self.lan.add_host("app", [APP])
        sim = self.start_simulator([SIM], {"protocols": ["wsdd"],
                                           "devices": [camera(i) for i in range(3)],
                                           "wsdd": {"max_delay": 0.3}})
        self.assertEqual(sim.call(cmd="wsdd_hold", hold=True)["ok"], True)

        running = []
        for index, (address, kind) in enumerate(flooders):
            role = "flood%d" % index
            self.lan.add_host(role, [address])
            process = self.lan.popen(role, ["/usr/bin/python3", FLOODER, address, kind, "0", "60",
                                            "--report-after", str(FLOOD_BEFORE),
                                            "--rate", str(FLOOD_RATE), "--size", "700"],
                                     stdout=subprocess.PIPE, text=True)
            self.addCleanup(process.kill)
            self.assertEqual(process.stdout.readline().strip(), "ready")
            running.append(process)

        probe = self.lan.popen("app", [TOOL, APP, "3", str(WINDOW), str(KEPT)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(probe.kill)
        for process in running:
            self.assertTrue(process.stdout.readline().startswith("probe %s " % APP))
            line = process.stdout.readline().strip()
            self.assertTrue(line.startswith("flooded "), line)
            self.assertGreaterEqual(int(line.split()[1]), FLOOD_BEFORE)
        # Every flooder has passed the store's size several times over: now the devices answer.
        released = sim.call(cmd="wsdd_hold", hold=False)
        self.assertEqual(released["released"], 3, "the devices had the Probe and held their answers")

        out, err = probe.communicate(timeout=120)
        self.assertEqual(probe.returncode, 0, err)
        for process in running:
            self.assertIsNone(process.poll(), "the flood went on until the probe had ended")
        lines = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        records = [line for line in lines if "ip" in line]
        ends = [line for line in lines if line.get("end")]
        self.assertEqual(len(ends), 1, out)
        return records, ends[0]

    def check_devices_found_and_flood_cut(self, records, counts, flooders):
        self.assertEqual(sorted(r["mac"] for r in records), MACS, counts)
        self.assertEqual(counts["result"], 0)
        self.assertLessEqual(counts["kept"], KEPT)
        self.assertEqual(counts["received"], counts["kept"] + counts["dropped"])
        # Far more look-alikes came than the store holds, and they were cut.
        self.assertGreater(counts["dropped"], flooders * FLOOD_BEFORE - KEPT, counts)

    def test_one_host_flooding_lookalikes_keeps_only_its_share(self):
        records, counts = self.flood([("198.18.2.1", "lookalike")])
        self.check_devices_found_and_flood_cut(records, counts, 1)
        # The devices' answers took places of the flooder's.
        self.assertGreaterEqual(counts["evicted"], 3, counts)

    def test_hosts_flooding_lookalikes_and_copied_message_ids_leave_room_for_the_devices(self):
        # One of them read the Probe and names its MessageID in every look-alike.
        flooders = [("198.18.2.1", "lookalike"), ("198.18.2.2", "related"),
                    ("198.18.2.3", "lookalike"), ("198.18.2.4", "related")]
        records, counts = self.flood(flooders)
        self.check_devices_found_and_flood_cut(records, counts, len(flooders))


if __name__ == "__main__":
    unittest.main()
