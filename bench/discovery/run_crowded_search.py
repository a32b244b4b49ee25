#!/usr/bin/env python3
"""One host answering a multicast search as many devices, beside an honest device (root needed):

    run_crowded_search.py <path to kq_multisearch_cli> [flood replies=65536] [honest delay=2.8]
                          [runs=2]

A negative delay leaves the honest device out.

A namespace LAN made here: the program side in one namespace; in another a sender answering the
request at once as N devices behind one address (distinct MACs, one device key, every reply
valid), all computed after the request as a device would; in a third a simulator whose one
device answers after the given delay. Prints, per run, whether the honest device was found,
how many devices were listed, the engine's dropped-replies line, and the CPU the search took.
"""

import json
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from kqsim import discovery_wire as wire  # noqa: E402
from kqsim import netio  # noqa: E402
from kqsim.netlan import Lan, SimulatorProcess  # noqa: E402

FLOOD = "198.18.1.1"
HONEST = "198.18.1.2"


def flood_sender(count):
    """Answers each request with `count` replies from FLOOD; runs until killed."""
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PublicKey
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

    listener, senders = netio.multicast_endpoints(wire.PORT, wire.GROUP, [FLOOD])
    sender = senders[FLOOD]
    device_key = wire.new_device_key()
    public_text = bytes([wire.KEY_TEXT_LEAD]) + wire.raw_public(device_key)
    plaintexts = [wire.build_plaintext({
        "device_type": "IPC-F", "device_name": "flood %d" % i,
        "mac_addr": "02:00:%02x:%02x:%02x:%02x" % (i >> 24 & 255, i >> 16 & 255, i >> 8 & 255,
                                                    i & 255),
        "ip": FLOOD, "web_port": 80, "media_port": 9000, "activated": True}, {})
        for i in range(count)]
    print("READY", flush=True)
    while True:
        datagram, source = listener.recvfrom(65536)
        request = wire.parse_request(datagram)
        if not request["valid"]:
            continue
        key_text = bytes.fromhex(request["key_text"])
        started = time.monotonic()
        secret = device_key.exchange(X25519PublicKey.from_public_bytes(key_text[1:33]))
        aes = AESGCM(HKDFExpand(hashes.SHA256(), 32, wire.KEY_LABEL_A).derive(secret))
        replies = []
        for plain in plaintexts:
            iv = os.urandom(12)
            sealed = aes.encrypt(iv, plain, None)
            payload = b"\x00" + sealed[:-16] + iv + sealed[-16:]
            reply = wire.pb.bytes_field(wire.REPLY_PAYLOAD, payload) + wire.pb.len_field(
                wire.REPLY_PUBLIC_KEY, public_text)
            replies.append(wire.PREFIX + wire.pb.len_field(wire.MULTICAST_REPLY, reply))
        netio.send_datagrams(sender, replies, source, lambda error: None)
        sys.stderr.write("[flood] %d replies, %.2f s after the request, %d bytes\n" % (
            len(replies), time.monotonic() - started, sum(map(len, replies))))


def main(argv):
    if len(argv) == 3 and argv[1] == "--flood-sender":
        flood_sender(int(argv[2]))
        return 0
    if len(argv) < 2:
        print(__doc__)
        return 2
    cli = os.path.abspath(argv[1])
    flood = int(argv[2]) if len(argv) > 2 else 65536
    delay = float(argv[3]) if len(argv) > 3 else 2.8
    runs = int(argv[4]) if len(argv) > 4 else 2
    with Lan() as lan, tempfile.TemporaryDirectory() as workdir:
        lan.add_host("app", ["198.18.0.1"])
        lan.add_host("flood", [FLOOD])
        lan.add_host("honest", [HONEST])
        if flood > 0:
            sender = lan.popen("flood", [sys.executable, os.path.abspath(__file__),
                                         "--flood-sender", str(flood)],
                               stdout=subprocess.PIPE, text=True)
            if sender.stdout.readline().strip() != "READY":
                raise RuntimeError("flood sender did not start")
        sims = []
        if delay >= 0:
            sims.append(SimulatorProcess(lan, "honest", {"devices": [{
                "id": "honest", "address": HONEST, "faults": {"delay": delay}, "info": {
                    "device_type": "IPC-H", "device_name": "honest",
                    "mac_addr": "00:1a:2b:00:00:01", "ip": HONEST, "web_port": 80,
                    "media_port": 9000, "activated": True}}]}, workdir))
        for run in range(runs):
            udp_before = lan.udp_counters("app")
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            started = time.monotonic()
            result = lan.run("app", [cli], capture_output=True, text=True, timeout=300)
            wall = time.monotonic() - started
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            udp_after = lan.udp_counters("app")
            udp = {key: udp_after[key] - udp_before[key]
                   for key in ("InDatagrams", "RcvbufErrors")}
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            lines = result.stdout.splitlines()
            records = [json.loads(line) for line in lines[:-1]]
            found = any(r.get("ip") == HONEST for r in records)
            flooded = sum(1 for r in records if r.get("ip") == FLOOD)
            dropped = [line for line in result.stderr.splitlines() if "dropped" in line]
            print("run %d: flood %d, honest device %s, %d of the flood listed, %.2f s wall, "
                  "%.2f s CPU, %d datagrams in, %d receive-buffer drops%s"
                  % (run + 1, flood, "found" if found else "MISSING", flooded, wall, cpu,
                     udp["InDatagrams"], udp["RcvbufErrors"],
                     ("; " + dropped[0]) if dropped else ""))
            sys.stdout.flush()
        for sim in sims:
            sim.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
