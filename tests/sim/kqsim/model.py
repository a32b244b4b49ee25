"""The device model: every field a reply carries, loaded from JSON, one object per device."""

import copy
import ipaddress

# Fields of the discovery protocol's device description: name -> (field number, kind).
DEVICE_INFO_FIELDS = {
    "device_type": (1, "bytes"),
    "device_version": (2, "bytes"),
    "device_name": (3, "bytes"),
    "mac_addr": (4, "bytes"),
    "host_name": (5, "bytes"),
    "manufacture": (6, "bytes"),
    "p2p_id": (7, "bytes"),
    "channel_number": (8, "uint"),
    "value_9": (9, "uint"),
    "device_type_id": (10, "enum"),
    "flag_11": (11, "bool"),
    "flag_12": (12, "bool"),
    "activated": (13, "bool"),
    "ip": (14, "bytes"),
    "netmask": (15, "bytes"),
    "gateway": (16, "bytes"),
    "dns1": (17, "bytes"),
    "dns2": (18, "bytes"),
    "web_port": (19, "uint"),
    "data_20": (20, "bytes"),
    "dhcp": (21, "bool"),
    "flag_22": (22, "bool"),
    "flag_23": (23, "bool"),
    "flag_24": (24, "bool"),
    "data_25": (25, "bytes"),
    "media_port": (100, "uint"),
    "value_101": (101, "uint"),
}

# Fault switches a device understands (protocol front ends read the ones they know).
KNOWN_FAULTS = {
    "delay",           # seconds before the reply is sent
    "duplicate",       # the reply is sent twice
    "corrupt_tag",     # one bit of the GCM tag flipped
    "wrong_prefix",    # 0x11 0xAB instead of 0x11 0xAA
    "wrong_body",      # a search request instead of a reply
    "junk_at_42",      # this many junk bytes inserted at offset 42 of the plaintext
    "short_payload",   # an encrypted payload of 28 bytes
    "missing_key",     # the reply carries no public key
    "oversize",        # the datagram is longer than 1024 bytes
    "garbage",         # random bytes instead of a reply
    "truncated",       # the reply cut in half
    "no_device_info",  # the search result carries no device description
    "other_result",    # the decrypted reply is a password result, not a search result
    "silent",          # no reply at all
}
# Fault switches of the WS-Discovery front end (listed in wsdd_front.py).
KNOWN_FAULTS |= {"wsdd_silent", "wsdd_malformed", "wsdd_wrong_type", "wsdd_hostname",
                 "wsdd_ipv6_only", "wsdd_big_port", "wsdd_long_port", "wsdd_short_endpoint",
                 "wsdd_oversize", "wsdd_duplicate", "wsdd_no_xaddrs"}
# Fault switches of the HTTP front end (listed in http_front.py).
KNOWN_FAULTS |= {"http_status", "http_non_json", "http_wrong_types", "http_non_object",
                 "http_long_texts",
                 "http_delay", "http_stall", "http_drop", "http_one_byte_chunks", "http_paths",
                 "http_body_stall", "http_body_stall_seconds", "http_body_drop",
                 "http_upload_write_seconds"}


class Device:
    def __init__(self, device_id, address, info, faults=None, http=None, wsdd=None):
        self.id = device_id
        self.address = str(ipaddress.IPv4Address(address))
        self.info = dict(info)
        self.initial_info = copy.deepcopy(self.info)  # what "reset" brings back (a rename)
        self.http = dict(http or {})  # the HTTP JSON interface's settings (http_api.py)
        self.wsdd = dict(wsdd or {})  # the WS-Discovery answer's texts (wsdd_front.py)
        self.faults = {}
        self.set_faults(faults or {})
        self.state = {}  # per front end: keys, sessions

    def set_faults(self, faults):
        unknown = set(faults) - KNOWN_FAULTS
        if unknown:
            raise ValueError("unknown fault switches: %s" % ", ".join(sorted(unknown)))
        self.faults.update(faults)

    def clear_faults(self):
        self.faults.clear()

    def reset(self):
        """Back to the configured fields, without fault switches."""
        self.info = copy.deepcopy(self.initial_info)
        self.clear_faults()

    def to_json(self):
        return {"id": self.id, "address": self.address, "info": self.info, "faults": self.faults,
                "http": self.http, "wsdd": self.wsdd}


def _substitute(value, index):
    if isinstance(value, str):
        return value.replace("{i}", str(index)).replace("{i:03}", "%03d" % index)
    return value


def load_devices(config):
    """Devices of a configuration. An entry with "count": N stands for N devices whose texts
    have "{i}" replaced by their index (0 to N-1)."""
    devices = []
    for entry in config.get("devices", []):
        count = int(entry.get("count", 1))
        for index in range(count):
            item = copy.deepcopy(entry)
            if "count" in entry:
                item = {k: _substitute(v, index) for k, v in item.items()}
                item["info"] = {k: _substitute(v, index) for k, v in entry.get("info", {}).items()}
                item["wsdd"] = {k: _substitute(v, index) for k, v in entry.get("wsdd", {}).items()}
            unknown = set(item.get("info", {})) - set(DEVICE_INFO_FIELDS)
            if unknown:
                raise ValueError("unknown device fields: %s" % ", ".join(sorted(unknown)))
            devices.append(Device(item["id"], item["address"], item.get("info", {}),
                                  item.get("faults"), item.get("http"), item.get("wsdd")))
    ids = [d.id for d in devices]
    if len(ids) != len(set(ids)):
        raise ValueError("device ids must be unique")
    return devices
