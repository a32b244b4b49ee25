"""The device side of the password protection and of the network, name, reset-range and
developer endpoints of the HTTP JSON interface, with crypto of its own (python3-cryptography):
the key exchange hands out salts and X25519 public keys, every password block
("base_enc_password") is opened and every authentication block ("base_secondary_authentication")
verified wherever it stands in a request's document, and a network change is applied to the
device's model.

Settings in the device's "http" block (all optional):
  "keys": {"salt_size": 16, "iterations": 1000, "format": "0"},
  "password_rules": {...the "password" object of the rules reply...},
  "user_range": {...the "ADMIN" "items" object of the user-range reply...},
  "reset_range": ["channel", "record", ...],
  "developer": {"telnet_switch": false, "export_disk_switch": true}

State (http_state): "password_blocks" (one entry per block: path, seq, ok, error, password as
hex, iv_matches), "auth_blocks" (path, seq, ok, error, salt_size), "network" (the last applied
change), "device_name".
"""

import base64
import binascii
import hashlib
import hmac
import json
import os

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

# HKDF info labels shared with the program: A (ten bytes) for the key, A followed by B (nine
# bytes) for the IV.
KEY_LABEL_A = b"KQTransKey"
KEY_LABEL_B = b"KQTransIV"

TRANSKEY_PATHS = {"/API/Maintenance/TransKey/Get", "/API/Login/TransKey/Get"}

DEFAULT_RULES = {"min_length": 8, "max_length": 16, "not_same_username": True,
                 "character_combinations_num": 2,
                 "character_combinations": ["ALPHA", "alpha", "digit", "special"],
                 "special": "!@#$%^&*()_+-="}
DEFAULT_USER_RANGE = {"user_enable": {"type": "bool"}, "password_enable": {"type": "bool"},
                      "user_name": {"type": "string"}}
DEFAULT_RESET_RANGE = ["channel", "record", "event", "ai", "network", "except_network_param",
                       "device", "system", "alarm", "secondary_authentication"]


def _raw_public(private_key):
    return private_key.public_key().public_bytes(serialization.Encoding.Raw,
                                                 serialization.PublicFormat.Raw)


def _b64(data):
    return base64.b64encode(data).decode("ascii")


def _strict_b64(text):
    """Decodes canonical one-line base64; a line break or any other stray byte fails."""
    if not isinstance(text, str):
        raise ValueError("not a text")
    data = base64.b64decode(text.encode("ascii"), validate=True)
    if base64.b64encode(data).decode("ascii") != text:
        raise ValueError("not canonical")
    return data


def _find_members(value, name, found):
    if isinstance(value, dict):
        for key, member in value.items():
            if key == name:
                found.append(member)
            else:
                _find_members(member, name, found)
    elif isinstance(value, list):
        for member in value:
            _find_members(member, name, found)
    return found


def _error(code):
    return {"result": "error", "error_code": code}


class DeviceOperations:
    def __init__(self, api):
        self.api = api                  # the HttpDevice: lock, device, password
        config = api.device.http
        keys = config.get("keys", {})
        self.salt_size = int(keys.get("salt_size", 16))
        self.iterations = int(keys.get("iterations", 1000))
        self.key_format = keys.get("format", "0")
        self.rules = config.get("password_rules", DEFAULT_RULES)
        self.user_range = config.get("user_range", DEFAULT_USER_RANGE)
        self.reset_range = list(config.get("reset_range", DEFAULT_RESET_RANGE))
        self.developer = dict(config.get("developer", {"telnet_switch": False,
                                                       "export_disk_switch": True}))
        self.next_seq = 1
        self.salts = {}                 # seq -> (salt, iterations)
        self.private_keys = {}          # seq -> X25519 private key
        self.password_blocks = []
        self.auth_blocks = []
        self.network = None
        self.device_name = None

    def state(self):
        return {"password_blocks": list(self.password_blocks),
                "auth_blocks": list(self.auth_blocks), "network": self.network,
                "device_name": self.device_name, "developer": dict(self.developer)}

    # ---- blocks in any request ----

    def check_blocks(self, path, document):
        """Opens the blocks of a request document; an error reply when one fails, else None."""
        failed = None
        for block in _find_members(document, "base_enc_password", []):
            entry = self._open_password_block(block)
            entry["path"] = path
            with self.api.lock:
                self.password_blocks.append(entry)
            if not entry["ok"] and failed is None:
                failed = "password_block_" + entry["error"]
        for block in _find_members(document, "base_secondary_authentication", []):
            entry = self._verify_auth_block(block)
            entry["path"] = path
            with self.api.lock:
                self.auth_blocks.append(entry)
            if not entry["ok"] and failed is None:
                failed = "authentication_" + entry["error"]
        return None if failed is None else _error(failed)

    def _open_password_block(self, block):
        entry = {"ok": False, "seq": None, "password_hex": None, "iv_matches": False}
        if not isinstance(block, dict):
            entry["error"] = "not_object"
            return entry
        seq, cipher, peer = block.get("seq"), block.get("cipher"), block.get("peer_key")
        entry["seq"] = seq
        with self.api.lock:
            own = self.private_keys.get(seq) if isinstance(seq, int) else None
        if own is None:
            entry["error"] = "unknown_seq"
            return entry
        try:
            if not (isinstance(cipher, str) and cipher.startswith("0")
                    and isinstance(peer, str) and peer.startswith("0")):
                raise ValueError("prefix")
            sealed = _strict_b64(cipher[1:])
            peer_key = _strict_b64(peer[1:])
        except (ValueError, binascii.Error, UnicodeEncodeError):
            entry["error"] = "encoding"
            return entry
        if len(peer_key) != 32 or len(sealed) < 28:
            entry["error"] = "length"
            return entry
        try:
            secret = own.exchange(X25519PublicKey.from_public_bytes(peer_key))
        except ValueError:
            entry["error"] = "peer_key"
            return entry
        key = HKDFExpand(hashes.SHA256(), 32, KEY_LABEL_A).derive(secret)
        expected_iv = HKDFExpand(hashes.SHA256(), 12, KEY_LABEL_A + KEY_LABEL_B).derive(secret)
        ciphertext, iv, tag = sealed[:-28], sealed[-28:-16], sealed[-16:]
        entry["iv_matches"] = iv == expected_iv
        try:
            plain = AESGCM(key).decrypt(iv, ciphertext + tag, None)
        except InvalidTag:
            entry["error"] = "tag"
            return entry
        entry.update({"ok": entry["iv_matches"], "password_hex": plain.hex(),
                      "error": None if entry["iv_matches"] else "iv"})
        return entry

    def _verify_auth_block(self, block):
        entry = {"ok": False, "seq": None, "salt_size": None}
        if not isinstance(block, dict):
            entry["error"] = "not_object"
            return entry
        seq, cipher = block.get("seq"), block.get("cipher")
        entry["seq"] = seq
        with self.api.lock:
            issued = self.salts.get(seq) if isinstance(seq, int) else None
            password = self.api.password
        if issued is None:
            entry["error"] = "unknown_seq"
            return entry
        salt, iterations = issued
        entry["salt_size"] = len(salt)
        try:
            digest = _strict_b64(cipher)
        except (ValueError, binascii.Error, UnicodeEncodeError):
            entry["error"] = "encoding"
            return entry
        expected = hashlib.pbkdf2_hmac("sha256", password.encode("latin-1"), salt, iterations,
                                       len(salt))
        entry["ok"] = hmac.compare_digest(digest, expected)
        entry["error"] = None if entry["ok"] else "mismatch"
        return entry

    # ---- endpoints ----

    def handle(self, path, document):
        """The reply document of one of these endpoints, or None for any other path."""
        if path in TRANSKEY_PATHS:
            return self._trans_key(document)
        if path == "/API/AccountRules/Get":
            return {"result": "success", "data": {"password": self.rules}}
        if path == "/API/SystemConfig/User/Range":
            return {"result": "success",
                    "data": {"user_info": {"items": {"ADMIN": {"items": self.user_range}}}}}
        if path == "/API/NetworkConfig/NetBase/Set":
            return self._net_base(document)
        if path == "/API/SystemConfig/General/Set":
            return self._general(document)
        if path == "/API/Maintenance/Reset/Range":
            return {"result": "success", "data": {name: {"type": "bool"}
                                                  for name in self.reset_range}}
        if path == "/API/Maintenance/DeveloperMode/Get":
            return {"result": "success", "data": dict(self.developer)}
        return None

    def _trans_key(self, document):
        types = document.get("data", {}).get("type") if isinstance(document, dict) else None
        if not isinstance(types, list) or not types:
            return _error("invalid_param")
        entries = []
        with self.api.lock:
            for kind in types:
                seq = self.next_seq
                self.next_seq += 1
                if kind == "base_salt":
                    salt = os.urandom(self.salt_size)
                    self.salts[seq] = (salt, self.iterations)
                    entries.append({"key": _b64(salt), "iter": self.iterations, "seq": seq})
                elif kind == "base_x_public":
                    private = X25519PrivateKey.generate()
                    self.private_keys[seq] = private
                    entries.append({"key": self.key_format + _b64(_raw_public(private)),
                                    "seq": seq})
                else:
                    return _error("invalid_param")
        return {"result": "success", "data": {"Key_lists": entries}}

    def _net_base(self, document):
        data = document.get("data") if isinstance(document, dict) else None
        wan = data.get("wan") if isinstance(data, dict) else None
        ports = data.get("port") if isinstance(data, dict) else None
        texts = ("ip_address", "subnet_mask", "gateway", "dns1", "dns2")
        if (not isinstance(wan, dict) or document.get("version") != "1.0"
                or not all(isinstance(wan.get(name), str) for name in texts)
                or not isinstance(wan.get("dhcp"), bool) or not isinstance(ports, list)):
            return _error("invalid_param")
        port_map = {}
        for entry in ports:
            if (not isinstance(entry, dict) or not isinstance(entry.get("service"), str)
                    or not isinstance(entry.get("internal_port"), int)):
                return _error("invalid_param")
            port_map[entry["service"]] = entry["internal_port"]
        info = self.api.device.info
        with self.api.lock:
            info.update({"ip": wan["ip_address"], "netmask": wan["subnet_mask"],
                         "gateway": wan["gateway"], "dns1": wan["dns1"], "dns2": wan["dns2"],
                         "dhcp": wan["dhcp"]})
            if "Web" in port_map:
                info["web_port"] = port_map["Web"]
            if "Client" in port_map:
                info["media_port"] = port_map["Client"]
            self.network = {"wan": dict(wan), "ports": port_map}
        return {"result": "success"}

    def _general(self, document):
        data = document.get("data", {}) if isinstance(document, dict) else None
        if not isinstance(data, dict):
            return _error("invalid_param")
        name = data.get("device_name")
        if name is not None:
            if not isinstance(name, str):
                return _error("invalid_param")
            with self.api.lock:
                self.device_name = name
                self.api.device.info["device_name"] = name
        return {"result": "success"}


def parse_document(body):
    """The request document, or None when the body is empty or not JSON."""
    if not body:
        return None
    try:
        return json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
