#!/usr/bin/env python3
"""A hostile host on the test LAN: waits for a WS-Discovery Probe on the multicast group, then
floods the probe's source address and port with datagrams for a while.

    wsdd_flooder.py LOCAL_ADDRESS KIND DELAY SECONDS

KIND "junk": 1,400-byte datagrams of no protocol at all; "lookalike": 8,000-byte datagrams that
name a ProbeMatches element but are no message. DELAY seconds pass between the Probe and the
flood. Prints "ready" once it listens, "probe <address> <port>" when the Probe arrives and
"sent <count>" at the end.
"""

import socket
import struct
import sys
import time

GROUP = "239.255.255.250"
PORT = 3702


def payload(kind):
    if kind == "junk":
        return b"x" * 1400
    head = b"<env:Envelope><env:Body><d:ProbeMatches>"
    return head + b"y" * (8000 - len(head))


def main():
    local, kind, delay, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("", PORT))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(local)))
    listener.settimeout(60)
    print("ready", flush=True)
    while True:
        data, source = listener.recvfrom(65536)
        if b"Probe" in data:
            break
    print("probe %s %d" % source, flush=True)
    time.sleep(delay)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind((local, 0))
    datagram = payload(kind)
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for _ in range(256):
            try:
                sender.sendto(datagram, source)
                sent += 1
            except OSError:
                pass  # a full send queue: go on
    print("sent %d" % sent, flush=True)


if __name__ == "__main__":
    main()
