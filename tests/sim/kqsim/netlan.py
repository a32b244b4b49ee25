"""A small LAN of network namespaces for tests: hosts joined by veth pairs on one bridge.

Every namespace and interface lives inside namespaces made here; nothing touches the host's own
network. Names carry the creating process id, so parallel runs never collide and namespaces left
behind by a killed run are removed by the next one.
"""

import atexit
import ctypes
import json
import os
import re
import secrets
import select
import signal
import subprocess
import sys
import time

NETNS_DIR = "/run/netns"
_NAME = re.compile(r"^kqlan-(\d+)-[0-9a-f]+-")
_PR_SET_PDEATHSIG = 1


class LanUnavailable(RuntimeError):
    """Network namespaces cannot be made here (not root, or no kernel support)."""


def _ip(*args, check=True):
    result = subprocess.run(["ip", *args], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError("ip %s: %s" % (" ".join(args), result.stderr.strip()))
    return result


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def sweep_stale():
    """Removes namespaces of earlier runs whose process has gone."""
    if not os.path.isdir(NETNS_DIR):
        return
    for name in os.listdir(NETNS_DIR):
        match = _NAME.match(name)
        if match and not _pid_alive(int(match.group(1))):
            _ip("netns", "del", name, check=False)


def _die_with_parent():
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Lan:
    """with Lan() as lan: lan.add_host("app", ["198.18.0.1"]); lan.popen("app", [...])"""

    PREFIX_LEN = 15  # 198.18.0.0/15, the range reserved for benchmarking networks

    def __init__(self):
        if os.geteuid() != 0:
            raise LanUnavailable("network namespaces need root")
        sweep_stale()
        self.tag = "kqlan-%d-%s" % (os.getpid(), secrets.token_hex(3))
        self.hub = self.tag + "-hub"
        self.hosts = {}
        self.processes = []
        self._closed = False
        atexit.register(self.close)
        try:
            _ip("netns", "add", self.hub)
        except RuntimeError as error:
            raise LanUnavailable(str(error))
        _ip("-n", self.hub, "link", "set", "lo", "up")
        _ip("-n", self.hub, "link", "add", "br0", "type", "bridge", "mcast_snooping", "0")
        _ip("-n", self.hub, "link", "set", "br0", "up")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def netns(self, role):
        return self.hosts[role]

    def add_host(self, role, addresses, up=True):
        """A namespace with one interface "eth0" on the bridge carrying `addresses` (may be
        empty: the host then has no IPv4 address)."""
        name = "%s-%s" % (self.tag, role)
        _ip("netns", "add", name)
        self.hosts[role] = name
        index = len(self.hosts)
        _ip("-n", name, "link", "set", "lo", "up")
        _ip("-n", self.hub, "link", "add", "p%d" % index, "type", "veth", "peer", "name", "eth0",
            "netns", name)
        _ip("-n", self.hub, "link", "set", "p%d" % index, "master", "br0")
        _ip("-n", self.hub, "link", "set", "p%d" % index, "up")
        for address in addresses:
            if ":" in address:  # IPv6, for hosts that must also carry one
                _ip("-n", name, "addr", "add", "%s/64" % address, "dev", "eth0", "nodad")
            else:
                _ip("-n", name, "addr", "add", "%s/%d" % (address, self.PREFIX_LEN), "dev",
                    "eth0")
        if up:
            _ip("-n", name, "link", "set", "eth0", "up")
        return name

    def command(self, role, argv):
        return ["ip", "netns", "exec", self.hosts[role], *argv]

    def popen(self, role, argv, **kwargs):
        process = subprocess.Popen(self.command(role, argv), preexec_fn=_die_with_parent,
                                   **kwargs)
        self.processes.append(process)
        return process

    def run(self, role, argv, timeout=60, **kwargs):
        return subprocess.run(self.command(role, argv), timeout=timeout,
                              preexec_fn=_die_with_parent, **kwargs)

    def udp_counters(self, role):
        """The Udp: line of /proc/net/snmp inside the host's namespace, as a dict."""
        text = self.run(role, ["cat", "/proc/net/snmp"], capture_output=True, text=True).stdout
        lines = [line.split() for line in text.splitlines() if line.startswith("Udp:")]
        return dict(zip(lines[0][1:], map(int, lines[1][1:])))

    def close(self):
        if self._closed:
            return
        self._closed = True
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 5
        for process in self.processes:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for name in list(self.hosts.values()) + [self.hub]:
            _ip("netns", "del", name, check=False)


class SimulatorProcess:
    """The device simulator running in one host of a LAN, with its control channel."""

    # How long the simulator may take to say READY.
    START_TIMEOUT = 60

    def __init__(self, lan, role, config, workdir, sim_dir=None):
        from .control import ControlClient

        sim_dir = sim_dir or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.config_path = os.path.join(workdir, "sim-%s.json" % role)
        self.control_path = os.path.join(workdir, "sim-%s.sock" % role)
        with open(self.config_path, "w", encoding="utf-8") as f:
            json.dump(config, f)
        self.process = lan.popen(role, ["/usr/bin/python3", os.path.join(sim_dir, "simdevices.py"),
                                        "--config", self.config_path,
                                        "--control", self.control_path],
                                 stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], self.START_TIMEOUT)
        line = self.process.stdout.readline() if ready else "nothing within %d s" % (
            self.START_TIMEOUT)
        if line.strip() != "READY":
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            raise RuntimeError("simulator did not start (said %r)" % line)
        self.control = ControlClient(self.control_path)

    def call(self, **command):
        return self.control.call(**command)

    def close(self):
        self.control.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                # A loaded machine can hold the simulator's exit past any bound; what the test
                # checked is already judged, so end it the hard way, as the LAN's close does.
                sys.stderr.write("simulator in %s ignored SIGTERM; killed\n" % self.config_path)
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
