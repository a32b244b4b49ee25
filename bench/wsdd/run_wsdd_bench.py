#!/usr/bin/env python3
"""found/N and time of the ONVIF discovery search next to the npm "onvif" package's discovery,
against the same simulated WS-Discovery devices in one run (root needed for the namespace LAN):

    run_wsdd_bench.py <kq_wsdd_search_cli> <folder holding node_modules/onvif> [rounds]

Install the peer outside the source tree, e.g.
    mkdir -p build/npm-onvif && cd build/npm-onvif && npm install onvif@0.7

Our search runs with the program's settings (2, 2, 2 seconds); the peer collects for 2 seconds.
Each device answers after a random delay of 0 to 500 ms, as real devices do.
"""

import json
import os
import statistics
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim.netlan import Lan, SimulatorProcess  # noqa: E402

COUNTS = (100, 500, 1000)


def last_json(text, key):
    lines = [line[line.find("{\""):] for line in text.splitlines() if "{\"" in line]
    return [json.loads(line) for line in lines if key in line][-1]


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    cli = os.path.abspath(argv[1])
    modules = os.path.join(os.path.abspath(argv[2]), "node_modules")
    rounds = int(argv[3]) if len(argv) > 3 else 3
    peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "onvif_npm_probe.js")
    devices = [{"id": "cam%d" % i, "address": "198.18.1.1",
                "info": {"device_type": "IPC-B", "mac_addr": "02:00:00:00:%02x:%02x" % (i // 256, i % 256)},
                "wsdd": {"xaddrs": "http://10.9.%d.%d/onvif/device_service" % (i // 256, i % 256)}}
               for i in range(max(COUNTS))]
    with Lan() as lan, tempfile.TemporaryDirectory() as workdir:
        lan.add_host("app", ["198.18.0.1"])
        lan.add_host("sim", ["198.18.1.1"])
        # The peer sends by the routing table; ours names its interface itself.
        lan.run("app", ["ip", "route", "add", "224.0.0.0/4", "dev", "eth0"], check=True)
        sim = SimulatorProcess(lan, "sim", {"protocols": ["wsdd"], "devices": devices}, workdir)
        print("%-6s %-22s %8s %10s" % ("N", "client", "found/N", "seconds"))
        for count in COUNTS:
            sim.call(cmd="set_active", count=count)
            results = {"KQOnvifs search": [], "npm onvif 0.7": []}
            for _ in range(rounds):
                ours = lan.run("app", [cli, "--timeouts", "2", "2", "2"], capture_output=True,
                               text=True, timeout=120)
                results["KQOnvifs search"].append(last_json(ours.stdout, "\"end\""))
                theirs = lan.run("app", ["node", peer, modules, "2000", "eth0"], capture_output=True,
                                 text=True, timeout=120)
                results["npm onvif 0.7"].append(last_json(theirs.stdout, "\"found\""))
            for client, runs in results.items():
                found = statistics.mean(r["found"] for r in runs) / count
                seconds = statistics.mean(r["seconds"] for r in runs)
                print("%-6d %-22s %8.3f %10.3f" % (count, client, found, seconds), flush=True)
        sim.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
