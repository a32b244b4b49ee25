#!/usr/bin/env python3
"""Writes seed inputs for the RTSP targets: make_seeds.py <corpus-root>. The seeds are the
fixtures of the RTSP tests (tests/unit/rtsp/fixtures): the answers captured from GStreamer's
rtsp-server, ffmpeg's SDPs and the hand-written kept cases."""

import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "unit", "rtsp", "fixtures")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    root = sys.argv[1]
    responses = [read(p) for p in sorted(glob.glob(os.path.join(FIXTURES, "*", "*")))
                 if p.endswith((".describe", ".401", ".rtsp"))]
    sdps = [read(p) for p in sorted(glob.glob(os.path.join(FIXTURES, "*", "*.sdp")))]
    sdps += [r.partition(b"\r\n\r\n")[2] for r in responses if b"\r\n\r\nv=0" in r]
    challenges = []
    for response in responses:
        values = re.findall(rb"\r\nWWW-Authenticate: ([^\r]*)", response, re.I)
        if values:
            challenges.append(b";".join(values))
    challenges += [
        b'Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, '
        b'nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", '
        b'opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS", userhash=true',
        b'Digest realm="a\\"b", nonce="n", qop=auth;Basic realm="x"',
    ]
    # ReadResponse: the first byte picks the request kind (OPTIONS, DESCRIBE); Challenge: the
    # first byte's lowest bit picks the MD5 mode.
    seeds = {"fuzz_rtsp_Consume": responses,
             "fuzz_rtsp_ReadResponse": [bytes([k]) + r for r in responses for k in (0, 1)],
             "fuzz_rtsp_Sdp": sdps,
             "fuzz_rtsp_Challenge": [bytes([m]) + c for c in challenges for m in (0, 1)]}
    for target, items in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for index, seed in enumerate(items):
            with open(os.path.join(folder, "seed-%02d" % index), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
