#!/usr/bin/env python3
"""Writes seed inputs for the discovery fuzz targets: make_seeds.py <corpus-root>

Each target gets the folder <corpus-root>/<target name>."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "sim"))

from kqsim import discovery_wire as wire  # noqa: E402

INFO = {"device_type": "IPC-JNK-01", "device_version": "V1.0.0.build-2024-0101",
        "device_name": "seed camera", "mac_addr": "00:1a:2b:3c:4d:5e",
        "host_name": "seed-camera.example", "manufacture": "Maker of things and cameras",
        "ip": "192.168.001.010", "netmask": "255.255.255.0", "gateway": "192.168.1.1",
        "dns1": "8.8.8.8", "dns2": "1.1.1.1", "web_port": 80, "media_port": 9000,
        "channel_number": 4, "device_type_id": 1, "activated": True, "dhcp": True,
        "value_101": 7}


def main(root):
    reply_dir = os.path.join(root, "fuzz_discovery_Reply")
    json_dir = os.path.join(root, "fuzz_discovery_RangeJson")
    os.makedirs(reply_dir, exist_ok=True)
    os.makedirs(json_dir, exist_ok=True)
    requester = wire.new_device_key()
    key_text = bytes([wire.KEY_TEXT_LEAD]) + wire.raw_public(requester)
    device = wire.new_device_key()
    seeds = {
        "plaintext": wire.build_plaintext(INFO, {}),
        "plaintext_junk": wire.build_plaintext(INFO, {"junk_at_42": 31}),
        "plaintext_empty_info": wire.build_plaintext(INFO, {"no_device_info": True}),
        "reply": wire.build_reply_datagrams(INFO, {}, key_text, device)[0],
        "reply_missing_key": wire.build_reply_datagrams(INFO, {"missing_key": True}, key_text,
                                                        device)[0],
    }
    for name, data in seeds.items():
        with open(os.path.join(reply_dir, name), "wb") as f:
            f.write(data)
    record = {"ip": "10.1.2.3", "host name": "h", "media port": 9000, "web port": 80,
              "network mode": "static", "device type ull": 18446744073709551615,
              "mac addr": "aa:bb", "rtsp port": 554, "is first login": 1}
    with open(os.path.join(json_dir, "record.json"), "w") as f:
        json.dump(record, f)
    # Nesting deep enough to make the JSON reader throw instead of failing.
    with open(os.path.join(json_dir, "deep_nesting.json"), "w") as f:
        f.write("[" * 1002)


if __name__ == "__main__":
    main(sys.argv[1])
