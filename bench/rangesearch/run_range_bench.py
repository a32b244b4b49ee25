#!/usr/bin/env python3
"""Runs the range-sweep benchmarks inside a namespace LAN (root needed):

    run_range_bench.py <path to bench_range_search> [benchmark arguments...]

The program side runs in one namespace (198.18.0.1); 20 simulated devices, each on an address
of its own in 198.18.5.0/24, answer from another; every other address of the /24 is silent
(nobody answers its ARP). Both sweeps cover 198.18.5.1 to 198.18.5.254.
"""

import os
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim.netlan import Lan, SimulatorProcess  # noqa: E402

# Spread over the /24, first and last usable addresses included.
HOSTS = [1, 2, 17, 30, 31, 45, 64, 77, 90, 100, 101, 128, 150, 163, 190, 200, 222, 240, 253, 254]


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    bench = os.path.abspath(argv[1])
    addresses = ["198.18.5.%d" % host for host in HOSTS]
    devices = [{"id": "d%d" % host, "address": address,
                "info": {"device_type": "IPC", "device_name": "cam %d" % host,
                         "mac_addr": "02:00:00:00:05:%02x" % host, "ip": address,
                         "netmask": "255.254.0.0", "web_port": 80, "media_port": 9000},
                "http": {"port": 80, "https": False}}
               for host, address in zip(HOSTS, addresses)]
    with Lan() as lan, tempfile.TemporaryDirectory() as workdir:
        lan.add_host("app", ["198.18.0.1"])
        lan.add_host("sim", addresses)
        sim = SimulatorProcess(lan, "sim", {"protocols": ["http"], "devices": devices}, workdir)
        env = dict(os.environ, KQ_RANGE_START="198.18.5.1", KQ_RANGE_STOP="198.18.5.254",
                   KQ_RANGE_DEVICES=str(len(HOSTS)))
        result = lan.run("app", [bench, *argv[2:]], env=env, timeout=900)
        sim.close()
        return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
