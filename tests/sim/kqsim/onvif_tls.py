"""Certificates of the simulated ONVIF devices: self-signed, as cameras have them, with a
validity window a test chooses (an expired certificate, one not yet valid)."""

import ipaddress
import os

from cryptography import x509

from .selfsigned import write_self_signed


def make_certificate(directory, address, valid_from_days, valid_to_days):
    """Writes cert.pem and key.pem into directory; returns both paths. The validity runs from
    `valid_from_days` to `valid_to_days` days from now (negative: in the past)."""
    os.makedirs(directory, exist_ok=True)
    return write_self_signed(os.path.join(directory, "cert.pem"),
                             os.path.join(directory, "key.pem"),
                             "kqsim onvif device", [x509.IPAddress(ipaddress.IPv4Address(address))],
                             valid_from_days, valid_to_days)
