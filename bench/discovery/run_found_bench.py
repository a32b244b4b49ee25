#!/usr/bin/env python3
"""Runs the Found/N benchmarks inside a namespace LAN (root needed):

    run_found_bench.py <path to bench_discovery> [benchmark arguments...]

The program side runs in one namespace; 1000 simulated devices behind one address answer from
another, in one burst; the benchmark chooses how many of them answer (N = 100, 500, 1000).
"""

import os
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim.netlan import Lan, SimulatorProcess  # noqa: E402


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    bench = os.path.abspath(argv[1])
    with Lan() as lan, tempfile.TemporaryDirectory() as workdir:
        lan.add_host("app", ["198.18.0.1"])
        lan.add_host("sim", ["198.18.1.1"])
        sim = SimulatorProcess(lan, "sim", {"devices": [{
            "id": "d{i}", "count": 1000, "address": "198.18.1.1", "info": {
                "device_type": "IPC-{i}", "device_name": "cam {i}", "mac_addr": "02:00:00:{i}",
                "device_version": "V5.6.2 build 230501", "manufacture": "Maker",
                "host_name": "cam-{i}", "ip": "198.18.1.1", "netmask": "255.254.0.0",
                "gateway": "198.18.0.254", "web_port": 80, "media_port": 9000,
                "activated": True}}]}, workdir)
        env = dict(os.environ, KQ_SIM_CONTROL=sim.control_path)
        result = lan.run("app", [bench, "--benchmark_filter=Found", *argv[2:]], env=env,
                         timeout=600)
        sim.close()
        return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
