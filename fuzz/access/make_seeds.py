#!/usr/bin/env python3
"""Seed inputs of the access fuzz targets: make_seeds.py <corpus-root> (one folder per target)."""

import base64
import json
import os
import sys


def write(root, target, name, document):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(document if isinstance(document, str) else json.dumps(document))


def main(root):
    salt = {"key": base64.b64encode(b"s" * 16).decode(), "iter": 1000, "seq": 1}
    key = {"key": "0" + base64.b64encode(bytes(range(32))).decode(), "seq": 2}
    target = "fuzz_access_KeyExchangeReply"
    write(root, target, "both", {"result": "success", "data": {"Key_lists": [salt, key]}})
    write(root, target, "salt", {"data": {"Key_lists": [salt]}})
    write(root, target, "key", {"data": {"Key_lists": [key]}})
    write(root, target, "base64", base64.b64encode(b"fooba").decode())
    target = "fuzz_access_DeviceReplies"
    write(root, target, "rules", {"result": "success", "data": {"password": {
        "min_length": 8, "max_length": 16, "not_same_username": True,
        "character_combinations_num": 2, "character_combinations": ["alpha", "digit", "special"],
        "special": "!@#"}}})
    write(root, target, "user_range", {"data": {"user_info": {"items": {"ADMIN": {"items": {
        "user_enable": {"type": "bool"}, "password_enable": {"type": "bool"}}}}}}})
    write(root, target, "reset_range", {"result": "success", "data": {"channel": {}, "storage": None}})
    write(root, target, "developer", {"result": "success", "data": {"telnet_switch": True}})


if __name__ == "__main__":
    main(sys.argv[1])
