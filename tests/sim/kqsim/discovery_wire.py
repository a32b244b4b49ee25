"""The multicast discovery protocol as a device speaks it: request check, reply building."""

import os

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

from . import pbwire as pb
from .model import DEVICE_INFO_FIELDS

GROUP = "239.255.255.250"
PORT = 9555
PREFIX = b"\x11\xaa"
KEY_TEXT_LEAD = 0xB0
# HKDF info label shared by program and devices (ten ASCII bytes).
KEY_LABEL_A = b"KQTransKey"

# Field numbers of the messages involved.
MULTICAST_PUBLIC_KEY = 2
MULTICAST_SEARCH_REQUEST = 3
MULTICAST_REPLY = 5
REPLY_PAYLOAD = 1
REPLY_PUBLIC_KEY = 2
DECREPLY_SEARCH_DEVICE = 2
DECREPLY_SET_PASSWORD = 3
SEARCH_DEVICE_INFO = 1


def raw_public(private_key):
    return private_key.public_key().public_bytes(serialization.Encoding.Raw,
                                                 serialization.PublicFormat.Raw)


def parse_request(datagram):
    """Checks a search request. Returns a dict with "valid", a "reason" when not valid, and the
    decoded fields."""
    result = {"valid": False, "size": len(datagram)}
    if datagram[:2] != PREFIX:
        result["reason"] = "prefix"
        return result
    try:
        records = list(pb.fields(datagram[2:]))
        key_text = None
        request = None
        for number, wire_type, value in records:
            if number == MULTICAST_PUBLIC_KEY and wire_type == pb.WT_LEN:
                key_text = value
            elif number == MULTICAST_SEARCH_REQUEST and wire_type == pb.WT_LEN:
                request = value
        if key_text is None or len(key_text) != 33 or key_text[0] != KEY_TEXT_LEAD:
            result["reason"] = "key text"
            return result
        if request is None:
            result["reason"] = "no search request"
            return result
        flag_1, value_2, manufactures, device_types = 0, 0, [], []
        for number, wire_type, value in pb.fields(request):
            if number == 1 and wire_type == pb.WT_VARINT:
                flag_1 = value
            elif number == 2 and wire_type == pb.WT_VARINT:
                value_2 = value
            elif number == 3 and wire_type == pb.WT_LEN:
                manufactures.append(value.decode("utf-8"))
            elif number == 4 and wire_type == pb.WT_LEN:
                device_types.extend(pb.unpack_varints(value))
            elif number == 4 and wire_type == pb.WT_VARINT:
                device_types.append(value)
    except (pb.WireError, UnicodeDecodeError) as error:
        result["reason"] = "malformed: %s" % error
        return result
    result.update({"key_text": key_text.hex(), "flag_1": flag_1, "value_2": value_2,
                   "manufactures": manufactures, "device_types": device_types})
    if value_2 != 200 or manufactures != ["default"] or device_types != [0] or flag_1:
        result["reason"] = "unexpected request fields"
        return result
    result["valid"] = True
    return result


def encode_device_info(info):
    out = b""
    for name, (number, kind) in sorted(DEVICE_INFO_FIELDS.items(), key=lambda x: x[1][0]):
        value = info.get(name)
        if value is None:
            continue
        if kind == "bytes":
            if isinstance(value, str):
                value = value.encode("utf-8")
            out += pb.bytes_field(number, value)
        elif kind == "bool":
            out += pb.bool_field(number, bool(value))
        else:
            out += pb.uint_field(number, int(value))
    return out


def build_plaintext(info, faults):
    if faults.get("other_result"):
        return pb.len_field(DECREPLY_SET_PASSWORD, pb.uint_field(1, 2))
    search = b"" if faults.get("no_device_info") else pb.len_field(SEARCH_DEVICE_INFO,
                                                                  encode_device_info(info))
    plain = pb.len_field(DECREPLY_SEARCH_DEVICE, search)
    if faults.get("oversize"):
        plain = pb.len_field(1, b"P" * 1100) + plain
    junk = int(faults.get("junk_at_42") or 0)
    if junk:
        if len(plain) < 42:
            raise ValueError("plaintext too short for junk at offset 42")
        plain = plain[:42] + b"\xff" * junk + plain[42:]
    return plain


def encrypt_for(requester_key_text, device_key, plaintext, corrupt_tag=False):
    """Payload layout: one unexamined byte, ciphertext, 12-byte IV, 16-byte tag."""
    requester = X25519PublicKey.from_public_bytes(bytes(requester_key_text[1:33]))
    secret = device_key.exchange(requester)
    key = HKDFExpand(hashes.SHA256(), 32, KEY_LABEL_A).derive(secret)
    iv = os.urandom(12)
    sealed = AESGCM(key).encrypt(iv, plaintext, None)
    cipher, tag = sealed[:-16], bytearray(sealed[-16:])
    if corrupt_tag:
        tag[5] ^= 0x04
    return b"\x00" + cipher + iv + bytes(tag)


def build_reply_datagrams(info, faults, requester_key_text, device_key):
    """The datagrams a device sends for one request (none, one or two)."""
    if faults.get("silent"):
        return []
    if faults.get("garbage"):
        return [os.urandom(200)]
    public_text = bytes([KEY_TEXT_LEAD]) + raw_public(device_key)
    if faults.get("short_payload"):
        payload = os.urandom(28)
    else:
        payload = encrypt_for(requester_key_text, device_key, build_plaintext(info, faults),
                              corrupt_tag=bool(faults.get("corrupt_tag")))
    reply = pb.bytes_field(REPLY_PAYLOAD, payload)
    if not faults.get("missing_key"):
        reply += pb.len_field(REPLY_PUBLIC_KEY, public_text)
    if faults.get("wrong_body"):
        body = pb.len_field(MULTICAST_SEARCH_REQUEST, pb.uint_field(2, 200))
    else:
        body = pb.len_field(MULTICAST_REPLY, reply)
    prefix = b"\x11\xab" if faults.get("wrong_prefix") else PREFIX
    datagram = prefix + body
    if faults.get("truncated"):
        datagram = datagram[:len(datagram) // 2]
    copies = 2 if faults.get("duplicate") else 1
    return [datagram] * copies


def new_device_key():
    return X25519PrivateKey.generate()
