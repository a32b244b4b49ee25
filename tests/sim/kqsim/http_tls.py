"""A self-signed certificate made when the simulator starts, naming every simulated device's
address (and "localhost") as a subjectAltName: libcurl checks the host name even when it does
not verify the peer, as the program asks."""

import ipaddress
import os

from cryptography import x509

from .selfsigned import write_self_signed


def make_certificate(directory, addresses):
    """Writes device-cert.pem and device-key.pem into directory; returns both paths."""
    alt_names = [x509.DNSName("localhost")]
    for address in sorted(set(addresses)):
        alt_names.append(x509.IPAddress(ipaddress.IPv4Address(address)))
    return write_self_signed(os.path.join(directory, "device-cert.pem"),
                             os.path.join(directory, "device-key.pem"),
                             "kqsim device", alt_names, -1, 30, end_entity=True)
