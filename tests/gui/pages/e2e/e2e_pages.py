#!/usr/bin/env python3
"""End to end: the batch pages of the program's main window on a namespace LAN.

A namespace LAN made here: the program's host (198.18.0.1) and a host with three simulated
devices that answer the multicast discovery and serve the HTTP JSON interface (edition 0), or the
network SDK stand-in's devices from a device file (edition 20). The program runs under Xvfb in
its own namespace, through a driver that starts the real main routine and works the pages as a
user would, one scenario per run (the driver's argument; each scenario is its own
E2e<Scenario>Driver.cpp). This script checks what reached the devices. Nothing is sent outside
these namespaces.
"""

import json
import os
import sys
import unittest

SOURCE_DIR = os.environ.get("KQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sim"))

from kqsim.lantest import WindowLanTestCase  # noqa: E402

DRIVER = os.environ.get("KQ_E2E_PAGES_DRIVER", "")
DEVICES = ["198.18.1.10", "198.18.1.9", "198.18.1.100"]
SORTED = ["198.18.1.9", "198.18.1.10", "198.18.1.100"]
PASSWORD = "e2e-pass"
# Eight characters at most: what the network SDK's short user record holds.
NEW_PASSWORD = "N3w-e2e1"
NEW_PASSWORD2 = "N3w-e2e2"
# The stream page's set copies the settings of this device, whose row the driver clicks; the
# last device of the list is of its type, the one between of another.
STREAM_SOURCE = DEVICES[0]


def device(index, ip):
    return {"id": "cam%d" % index, "address": ip, "info": {
        "device_type": "IPC-E2E%d" % (index % 2), "device_version": "V1.%d" % index,
        "device_name": "camera %d" % index, "mac_addr": "00:1a:2b:00:10:%02x" % index,
        "ip": ip, "netmask": "255.254.0.0", "gateway": "198.18.0.254",
        "web_port": 80, "media_port": 9000, "activated": True, "channel_number": 1},
        "http": {"user": "admin", "password": PASSWORD,
                 # Each streams at its own rate, so the stream set shows in every device.
                 "streams": {"MainStream": {"fps": 10 + index}}}}


class BatchPagesEndToEnd(WindowLanTestCase):
    tool_variable = "KQ_E2E_PAGES_DRIVER"

    def start_devices(self, devices=None, protocols=("discovery", "http")):
        return self.start_simulator(DEVICES, {
            "protocols": list(protocols),
            "devices": devices or [device(i, ip) for i, ip in enumerate(DEVICES)]})

    def standin_devices(self, addresses, mac, refusing=None):
        """The network SDK stand-in's devices at `addresses` (MACs from the format `mac`), the
        one at `refusing` refusing the network change. Returns the variables that hand them
        and a call log to the driver."""
        devices = os.path.join(self.workdir, "kqnet-devices.json")
        self.call_log = os.path.join(self.workdir, "kqnet-calls.jsonl")
        with open(devices, "w", encoding="utf-8") as f:
            json.dump({"devices": [dict({"ip": ip, "password": PASSWORD, "mac addr": mac % i},
                                        **({"results": {"KQNetSetNewDevInfoEx": 0}}
                                           if ip == refusing else {}))
                                   for i, ip in enumerate(addresses)]}, f)
        return dict(KQNET_SIM_DEVICES=devices, KQNET_SIM_CALL_LOG=self.call_log)

    def standin_calls(self):
        """The calls the stand-in logged, in their order, and the log's text."""
        with open(self.call_log, encoding="utf-8") as f:
            text = f.read()
        calls = sorted((json.loads(line) for line in text.splitlines() if line.strip()),
                       key=lambda c: c["seq"])
        return calls, text

    def run_driver(self, scenario, **extra):
        variables = dict(KQ_E2E_EXPECTED=",".join(SORTED), KQ_E2E_PASSWORD=PASSWORD,
                         KQ_E2E_NEW_PASSWORD=NEW_PASSWORD, KQ_E2E_NEW_PASSWORD2=NEW_PASSWORD2)
        variables.update(extra)
        result = self.run_window(240, [scenario], **variables)
        output = result.stdout + result.stderr
        print("\n".join(line for line in result.stdout.splitlines()
                        if "status texts" in line or "when the window closed" in line))
        return output

    def check_stream_columns(self, output, held):
        """The stream columns the driver read after the query show each device's own stream."""
        columns = {}
        for line in output.splitlines():
            if line.startswith("stream columns: "):
                address, texts = line[len("stream columns: "):].split(" = ", 1)
                columns[address] = [text.strip() for text in texts.split("|")]
        self.assertEqual(sorted(columns), sorted(DEVICES), output[-3000:])
        for ip, stream in held.items():
            custom = stream["bitrate_mode"] == "UserDefined"
            bitrate = stream["custom_bitrate"] if custom else stream["bitrate"]
            self.assertEqual(columns[ip], [stream["resolution"], str(stream["fps"]),
                                           stream["video_encode_type"], str(bitrate)],
                             (ip, columns))

    def test_edition_0_on_simulated_http_devices(self):
        sim = self.start_devices()
        held = {ip: sim.call(cmd="http_state", device="cam%d" % i)["state"]["streams"]["MainStream"]
                for i, ip in enumerate(DEVICES)}
        output = self.run_driver("batch_pages", KQ_PROGRAM_DIR=self.program_folder(0),
                                 KQ_E2E_STREAM_SOURCE=STREAM_SOURCE)
        self.check_stream_columns(output, held)
        for i in range(len(DEVICES)):
            state = sim.call(cmd="http_state", device="cam%d" % i)["state"]
            uploads = state["uploads"]
            self.assertEqual(len(uploads), 1, "cam%d" % i)
            self.assertTrue(uploads[0]["ok"], uploads[0])
            self.assertEqual(uploads[0]["size"], 256 * 1024)
            # The device opened both new passwords; the second change was proven with the first.
            changes = [bytes.fromhex(c["password_hex"]).decode("latin-1")
                       for c in state["user_changes"]]
            self.assertEqual(changes, [NEW_PASSWORD, NEW_PASSWORD2], "cam%d" % i)
            # The OSD set delivered the edits' values and the name.
            self.assertEqual(state["osd"]["CH1"], {"name": "gate", "name_pos": [100, 551],
                                                   "date_pos": [486, 20]}, "cam%d" % i)
        # The stream set gave every device the main stream of the clicked one: the device of its
        # type that the click moved behind it, and the one of another type.
        source = held[STREAM_SOURCE]
        self.assertEqual(len({stream["fps"] for stream in held.values()}), len(DEVICES), held)
        for i in range(len(DEVICES)):
            stream = sim.call(cmd="http_state", device="cam%d" % i)["state"]["streams"]
            self.assertEqual(stream["MainStream"], source, "cam%d" % i)

    def test_edition_20_on_network_sdk_devices(self):
        # The last row's device refuses the network change: the batch still ends, its row
        # showing the refusal (checked by the driver).
        refusing = SORTED[-1]
        self.run_driver("batch_pages", KQ_PROGRAM_DIR=self.program_folder(20),
                        KQ_E2E_NETWORK_REFUSES=refusing, KQ_E2E_STREAM_SOURCE=STREAM_SOURCE,
                        **self.standin_devices(DEVICES, "00:1A:2B:00:20:%02X", refusing))
        calls, text = self.standin_calls()
        names = [c["call"] for c in calls]
        self.assertEqual(names.count("KQNetStartRemoteUpgrade"), len(DEVICES), names)
        sets = [c for c in calls if c["call"] == "KQNetSetParam"]
        # Two password changes, the stream set and the OSD set on each device.
        self.assertEqual(len(sets), 4 * len(DEVICES), names)
        self.assertTrue(all(c.get("result") for c in sets), sets)
        self.assertEqual(names[-1], "KQNetRelease", names)
        # The call log never carries a password.
        for secret in (PASSWORD, NEW_PASSWORD, NEW_PASSWORD2):
            self.assertNotIn(secret, text)

    def test_closing_during_twenty_device_upgrade_exits_cleanly(self):
        # Twenty stand-in devices whose upgrade steps come slowly: the window closes while the
        # upgrades run, and they end after the pages are gone.
        batch = ["198.18.1.%d" % n for n in range(1, 21)]
        output = self.run_driver("close_upgrade", KQ_PROGRAM_DIR=self.program_folder(20),
                                 KQ_E2E_EXPECTED=",".join(batch), KQ_E2E_KQNET_UPGRADE_DELAY_MS=700,
                                 **self.standin_devices(batch, "00:1A:2B:00:30:%02X"))
        self.assertIn("devices in work when the window closed", output)
        names = [c["call"] for c in self.standin_calls()[0]]
        self.assertGreaterEqual(names.count("KQNetStartRemoteUpgrade"), 1, names)
        self.assertEqual(names[-1], "KQNetRelease", names)

    # The address-range search: two devices inside the typed range, one outside it.
    RANGE_START = "198.18.1.1"
    RANGE_STOP = "198.18.1.50"
    RANGE_FOUND = ["198.18.1.9", "198.18.1.10"]

    def run_range_search(self, **extra):
        return self.run_driver("range_search", KQ_E2E_RANGE_START=self.RANGE_START,
                               KQ_E2E_RANGE_STOP=self.RANGE_STOP,
                               KQ_E2E_RANGE_EXPECTED=",".join(self.RANGE_FOUND), **extra)

    def test_range_search_edition_0_probes_simulated_http_devices(self):
        # Edition 0 sweeps the range with the SDK wrapper's HTTP probe; the 48 other addresses
        # of the range are silent.
        self.start_devices()
        output = self.run_range_search(KQ_PROGRAM_DIR=self.program_folder(0))
        self.assertIn("range search found: " + ",".join(self.RANGE_FOUND), output)

    def test_range_search_edition_42_on_network_sdk_devices(self):
        output = self.run_range_search(KQ_PROGRAM_DIR=self.program_folder(42),
                                       **self.standin_devices(DEVICES, "00:1A:2B:00:42:%02X"))
        self.assertIn("range search found: " + ",".join(self.RANGE_FOUND), output)
        names = [c["call"] for c in self.standin_calls()[0]]
        self.assertEqual(names.count("KQNetSearchDevPoint2Point"), 1, names)
        self.assertEqual(names[-1], "KQNetRelease", names)

    def test_maintenance_pages_rename_and_reboot_on_simulated_http_devices(self):
        # The rename (name box only) and the reboot reach every device; the developer switches
        # are read; the five maintenance pages are read back from their screenshots.
        sim = self.start_devices()
        output = self.run_driver("maintenance", KQ_PROGRAM_DIR=self.program_folder(0))
        self.assertIn("rename status texts", output)
        for i in range(len(DEVICES)):
            state = sim.call(cmd="http_state", device="cam%d" % i)["state"]
            self.assertEqual(state["device_name"], "lobby-cam", "cam%d" % i)
            self.assertEqual(state["reboots"], 1, "cam%d" % i)
            # The rename and the reboot carried verified authentication blocks, none refused.
            self.assertTrue(state["auth_blocks"], "cam%d" % i)
            self.assertTrue(all(block["ok"] for block in state["auth_blocks"]),
                            state["auth_blocks"])
            # Nothing of the other pages was run: no reset, no password change.
            self.assertEqual(state["resets"], [], "cam%d" % i)
            self.assertEqual(state["user_changes"], [], "cam%d" % i)

    def test_export_of_checked_devices_to_a_workbook(self):
        # Edition 37 shows the export page's tab in its row. Every listed device is checked and
        # exported through the program's save dialog, answered with a path here.
        import openpyxl  # noqa: E402 (the export's reader; only this test needs it)
        self.start_devices()
        target = os.path.join(self.workdir, "devices.xlsx")
        output = self.run_driver("export", KQ_PROGRAM_DIR=self.program_folder(37),
                                 KQ_E2E_EXPORT_FILE=target)
        self.assertIn("export status texts", output)
        # Only the workbook is left beside the target: no temporary file.
        self.assertEqual(sorted(n for n in os.listdir(self.workdir) if n.endswith(".xlsx")
                                or n.startswith("devices")), ["devices.xlsx"])
        book = openpyxl.load_workbook(target)
        self.assertEqual(len(book.worksheets), 1)
        rows = [[cell.value for cell in row] for row in book.worksheets[0].iter_rows()]
        self.assertEqual(len(rows), 1 + len(DEVICES), rows)
        # The rows in view order: each holds its device's address, MAC, version and name, the
        # ports and the channel count as numbers.
        by_ip = {ip: (i, ip) for i, ip in enumerate(DEVICES)}
        self.assertEqual([next(v for v in row if v in SORTED) for row in rows[1:]], SORTED, rows)
        for row in rows[1:]:
            index = by_ip[next(v for v in row if v in SORTED)][0]
            for text in ("00:1a:2b:00:10:%02x" % index, "V1.%d" % index, "camera %d" % index):
                self.assertTrue(any(isinstance(v, str) and v.lower() == text.lower() for v in row),
                                (text, row))
            numbers = [v for v in row if isinstance(v, (int, float)) and not isinstance(v, bool)]
            for number in (80, 9000, 1):
                self.assertIn(number, numbers, row)
        self.assertTrue(all(isinstance(v, str) and v for v in rows[0]), rows[0])

    def test_edition_34_restore_chooser_of_both_sets(self):
        # The restore-defaults chooser of each group set over the edition 34 window: its boxes
        # drawn with text readable on the dark dialog. Only shown, so nothing is reset.
        sim = self.start_devices()
        self.run_driver("chooser_34", KQ_PROGRAM_DIR=self.program_folder(34))
        for i in range(len(DEVICES)):
            state = sim.call(cmd="http_state", device="cam%d" % i)["state"]
            self.assertEqual(state["resets"], [], "cam%d" % i)

    def test_initialise_page_lists_devices_waiting_for_first_password(self):
        # Edition 43's tables show the activation state. Two of the three simulated devices
        # wait for their first password: the initialise page lists exactly those two, and its
        # screenshot shows each row with its address where the model has it.
        waiting = [DEVICES[1], DEVICES[2]]
        devices = [device(i, ip) for i, ip in enumerate(DEVICES)]
        for entry in devices:
            entry["info"]["activated"] = entry["address"] not in waiting
            entry["http"]["first_login"] = entry["address"] in waiting
        sim = self.start_devices(devices)
        output = self.run_driver("initialise_activation", KQ_PROGRAM_DIR=self.program_folder(43),
                                 KQ_E2E_INITIAL_EXPECTED=",".join(waiting))
        listed = next(line for line in output.splitlines() if "initialise lists: " in line)
        self.assertEqual(sorted(listed.split(": ", 1)[1].split(",")), sorted(waiting), listed)
        # Only shown: no first password reached a device.
        for i in range(len(DEVICES)):
            state = sim.call(cmd="http_state", device="cam%d" % i)["state"]
            self.assertEqual(state["first_passwords"], [], "cam%d" % i)

    def test_edition_22_time_server_switch_from_the_device_information_page(self):
        # Edition 22 finds its devices by the multicast search and logs in over the network SDK:
        # the simulated devices answer the search, the stand-in's devices of the same addresses
        # the logins. Its device information page holds only the time-server switch.
        self.start_devices(protocols=("discovery",))
        output = self.run_driver("device_info_22", KQ_PROGRAM_DIR=self.program_folder(22),
                                 **self.standin_devices(DEVICES, "00:1a:2b:00:10:%02x"))
        # The driver read each device's switch from the stand-in, in view order.
        switched = [line[len("time server: "):] for line in output.splitlines()
                    if line.startswith("time server: ")]
        self.assertEqual(switched, ["%s = 1" % ip for ip in SORTED], output[-3000:])
        # Each row showed the main stream its stand-in device holds (the stand-in's default
        # stream: 1080p at 25 frames, H.264, 1024 kbit/s), read through the model at its row.
        columns = [line[len("stream columns: "):] for line in output.splitlines()
                   if line.startswith("stream columns: ")]
        self.assertEqual(columns, ["%s = 1920*1080 | 25 | H264 | 1024" % ip for ip in SORTED],
                         output[-3000:])
        calls, text = self.standin_calls()
        names = [c["call"] for c in calls]
        # One login per device for the stream query and one for the switch, each accepted;
        # the switch reads the general settings and writes them back once per device.
        logins = [c for c in calls if c["call"] == "KQNetConnectionStartEx"]
        self.assertEqual(sorted(c["address"] for c in logins), sorted(DEVICES * 2), names)
        self.assertTrue(all(c["result"] for c in logins), logins)
        sets = [c for c in calls if c["call"] == "KQNetSetParam"]
        self.assertEqual(len(sets), len(DEVICES), names)
        self.assertTrue(all(c["result"] == 1 for c in sets), sets)
        # Nothing else was changed: no network change, no identity, no defaults.
        for other in ("KQNetSetNewDevInfoEx", "KQNetSetParamEx", "KQNetPTZControl"):
            self.assertNotIn(other, names)
        self.assertEqual(names[-1], "KQNetRelease", names)
        self.assertNotIn(PASSWORD, text)


if __name__ == "__main__":
    unittest.main()
