"""The simulator: devices, their protocol front ends and the control channel in one process."""

import argparse
import json
import os
import signal
import sys

from .control import ControlServer
from .discovery import DiscoveryResponder
from .http_front import HttpFrontEnd
from .loop import Loop
from .onvif_front import OnvifFrontEnd
from .rtsp_front import RtspFrontEnd
from .wsdd_front import WsddResponder
from .model import load_devices


def _exit_on_signal(*_):
    raise SystemExit(0)


def _send_output_to_stderr():
    """After the ready line nobody reads the pipe on stdout: whatever the simulator prints from
    then on goes to stderr, which it shares with the test program, so that the output the test
    leaves (and the scan for printed secrets) holds the simulator's too. The first line says so."""
    sys.stdout.flush()
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    sys.stderr.write("[sim] simulated devices ready; their output follows on stderr\n")
    sys.stderr.flush()


class Simulator:
    def __init__(self, config):
        self.config = config
        self.devices = load_devices(config)
        self.loop = Loop()
        self.entries = []
        self.active_count = None
        self.front_ends = []
        protocols = config.get("protocols", ["discovery"])
        if "discovery" in protocols:
            self.front_ends.append(DiscoveryResponder(self, **config.get("discovery", {})))
        if "http" in protocols:
            self.front_ends.append(HttpFrontEnd(self, **config.get("http", {})))
        if "onvif" in protocols:
            self.front_ends.append(OnvifFrontEnd(self, **config.get("onvif", {})))
        if "wsdd" in protocols:
            self.front_ends.append(WsddResponder(self, **config.get("wsdd", {})))
        if "rtsp" in protocols:
            self.front_ends.append(RtspFrontEnd(self, **config.get("rtsp", {})))

    def log(self, entry):
        self.entries.append(entry)

    def active_devices(self):
        if self.active_count is None:
            return self.devices
        return self.devices[:self.active_count]

    def find(self, device_id):
        matches = [d for d in self.devices if device_id in ("*", d.id)]
        if not matches:
            raise KeyError("no device %r" % device_id)
        return matches

    def handle_command(self, command):
        name = command.get("cmd")
        if name == "ping":
            return {"ok": True, "devices": len(self.devices)}
        if name == "log":
            return {"ok": True, "log": self.entries}
        if name == "clear_log":
            self.entries = []
            return {"ok": True}
        if name == "devices":
            return {"ok": True, "devices": [d.to_json() for d in self.devices]}
        if name == "set_faults":
            for device in self.find(command["device"]):
                device.set_faults(command.get("faults", {}))
            return {"ok": True}
        if name == "clear_faults":
            for device in self.find(command["device"]):
                device.clear_faults()
            return {"ok": True}
        if name == "reset":
            self.reset()
            return {"ok": True}
        if name == "set_active":
            count = command.get("count")
            self.active_count = None if count is None else int(count)
            return {"ok": True}
        if name == "quit":
            self.loop.stop()
            return {"ok": True}
        for front_end in self.front_ends:
            answer = getattr(front_end, "handle_command", lambda _: None)(command)
            if answer is not None:
                return answer
        return {"ok": False, "error": "unknown command %r" % name}

    def reset(self):
        """Takes the devices back to how they started, so that tests sharing one simulator
        count only what they did themselves: configured fields, no fault switches, every device
        answering, an empty log, and each front end's per-device state (records, counters,
        sessions, changed settings) as at the start."""
        for device in self.devices:
            device.reset()
        self.active_count = None
        for front_end in self.front_ends:
            getattr(front_end, "reset", lambda: None)()
        self.entries = []

    def run(self, control_path):
        control = ControlServer(self, control_path)
        for front_end in self.front_ends:
            front_end.start()
        control.start()
        signal.signal(signal.SIGTERM, _exit_on_signal)
        print("READY", flush=True)
        _send_output_to_stderr()
        try:
            self.loop.run()
        finally:
            control.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Simulated network video devices")
    parser.add_argument("--config", required=True, help="JSON file: devices and protocols")
    parser.add_argument("--control", required=True, help="path of the control socket")
    args = parser.parse_args(argv)
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    Simulator(config).run(args.control)
    return 0


if __name__ == "__main__":
    sys.exit(main())
