#!/usr/bin/env python3
"""Cross-check of the simulated ONVIF device's event, search and replay services with an
independent client, the npm "onvif" package: it reads the pull-point events, the recording
summary and the replay addresses, and each must be what the device's model says.

    onvif_npm_events.py <folder holding node_modules/onvif>

Install the peer outside the source tree, e.g.
    mkdir -p build/npm-onvif && cd build/npm-onvif && npm install onvif@0.7

Runs inside a network namespace of its own with only a loopback interface (needs root); exits
non-zero when the peer cannot read an answer or reads something else.
"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim.control import ControlClient  # noqa: E402
from kqsim.onvif_model import default_model  # noqa: E402
from kqsim import onvif_events  # noqa: E402

USER = "admin"
PASSWORD = "x-Check-7"


def device_settings():
    services = default_model("127.0.0.1")["services"] + [
        {"namespace": onvif_events.TSE, "path": "onvif/search_service"},
        {"namespace": onvif_events.TRP, "path": "onvif/replay_service"}]
    return {"auth": "wsse", "user": USER, "password": PASSWORD,
            "model": {"services": services,
                      "events": {"messages": [
                          {"topic": "tns1:VideoSource/MotionAlarm",
                           "source": {"VideoSourceConfigurationToken": "VideoSourceConfig_1"},
                           "data": {"State": "true"}},
                          {"topic": "tns1:Device/Trigger/DigitalInput",
                           "source": {"InputToken": "DI_1"}, "data": {"LogicalState": "false"}}]},
                      "recordings": {"tokens": ["rec-1", "rec-2"]}}}


def expected(model, port):
    tokens = onvif_events.recording_tokens(model)
    recordings = model["recordings"]
    return {
        "subscription": "http://127.0.0.1:%d/onvif/subscription/1" % port,
        "messages": [{"topic": m["topic"], "source": m["source"], "data": m["data"]}
                     for m in model["events"]["messages"]],
        "summary": {"from": recordings["data_from"].replace("Z", ".000Z"),
                    "until": recordings["data_until"].replace("Z", ".000Z"),
                    "count": len(tokens)},
        "replay": {t: recordings["replay_uri"].format(host="127.0.0.1", token=t) for t in tokens},
    }


def namespace_of(process):
    """The network namespace link of a process ("self" or a PID); empty where it may not be read."""
    try:
        return os.readlink("/proc/%s/ns/net" % process)
    except OSError:
        return ""


def in_own_netns():
    """True only inside a namespace that tests/support/in-netns.sh made: the marker is set and
    this namespace is neither the one the wrapper started from nor PID 1's (where that can be
    read). A marker inherited from a shell proves nothing."""
    if os.environ.get("KQ_IN_NETNS") != "1":
        return False
    started = os.environ.get("KQ_HOST_NETNS", "")
    own = namespace_of("self")
    init = namespace_of("1")
    return bool(started) and bool(own) and own != started and (not init or own != init)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    if not in_own_netns():
        wrapper = os.path.join(ROOT, "tests", "support", "in-netns.sh")
        return subprocess.call([wrapper, sys.executable, os.path.abspath(__file__)] + argv[1:])
    modules = os.path.join(os.path.abspath(argv[1]), "node_modules")
    config = {"protocols": ["onvif"], "devices": [{"id": "cam", "address": "127.0.0.1"}],
              "onvif": {"devices": {"cam": device_settings()}}}
    with tempfile.TemporaryDirectory() as workdir:
        config_path = os.path.join(workdir, "sim.json")
        control_path = os.path.join(workdir, "sim.sock")
        with open(config_path, "w", encoding="utf-8") as f:
            json.dump(config, f)
        sim = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "sim",
                                                                   "simdevices.py"),
                                "--config", config_path, "--control", control_path],
                               stdout=subprocess.PIPE, text=True)
        try:
            if sim.stdout.readline().strip() != "READY":
                print("the simulator did not start")
                return 1
            control = ControlClient(control_path)
            port = control.call(cmd="onvif_ports")["ports"]["cam"]["http"]
            model = control.call(cmd="onvif_model", device="cam")["model"]
            want = expected(model, port)
            peer = subprocess.run(["node", os.path.join(HERE, "onvif_npm_events.js"), modules,
                                   str(port), USER, PASSWORD] + list(want["replay"]),
                                  capture_output=True, text=True, timeout=120)
            lines = [line for line in peer.stdout.splitlines() if line.startswith("{")]
            if peer.returncode != 0 or not lines:
                print("the peer failed:\n" + peer.stdout + peer.stderr)
                for entry in control.call(cmd="log")["log"]:
                    if entry.get("protocol") == "onvif" and entry.get("status") != 200:
                        print("  refused: %s %s %s" % (entry.get("op"), entry.get("status"),
                                                     entry.get("wsse")))
                return 1
            got = json.loads(lines[-1])
            failures = 0
            for key in ("subscription", "messages", "summary", "replay"):
                same = got.get(key) == want[key]
                failures += 0 if same else 1
                print("%-13s %s" % (key, "same" if same else "DIFFERENT\n  npm onvif: %s\n  "
                                    "model:     %s" % (got.get(key), want[key])))
            log = [entry for entry in control.call(cmd="log")["log"]
                   if entry.get("protocol") == "onvif"]
            refused = [entry for entry in log if entry.get("status") != 200]
            for entry in refused:
                print("  refused: %s %s" % (entry.get("op"), entry.get("status")))
            print("requests     %d, refused %d" % (len(log), len(refused)))
            control.close()
            return 1 if failures or refused else 0
        finally:
            sim.terminate()
            sim.wait(10)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
