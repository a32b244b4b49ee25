"""Discovery front end: answers the multicast search request for every simulated device."""

import time

from . import discovery_wire as wire
from . import netio


class DiscoveryResponder:
    def __init__(self, sim, port=wire.PORT, group=wire.GROUP):
        self.sim = sim
        self.group = group
        self.port = port
        self.listener = None
        self.senders = {}  # device address -> socket bound to it

    def start(self):
        listener, self.senders = netio.multicast_endpoints(
            self.port, self.group, [device.address for device in self.sim.devices])
        self.listener = listener
        for device in self.sim.devices:
            device.state["discovery_key"] = wire.new_device_key()
        self.sim.loop.add_reader(listener, self._on_readable)

    def _on_readable(self, sock):
        try:
            datagram, source = sock.recvfrom(65536)
        except BlockingIOError:
            return
        received = time.monotonic()
        request = wire.parse_request(datagram)
        entry = {"protocol": "discovery", "source": "%s:%d" % source, "time": received}
        entry.update(request)
        self.sim.log(entry)
        if not request["valid"]:
            return
        key_text = bytes.fromhex(request["key_text"])
        burst = []
        for device in self.sim.active_devices():
            faults = dict(device.faults)
            datagrams = wire.build_reply_datagrams(device.info, faults, key_text,
                                                   device.state["discovery_key"])
            if not datagrams:
                continue
            delay = float(faults.get("delay") or 0)
            if delay > 0:
                self.sim.loop.call_at(received + delay,
                                      lambda d=device, g=datagrams: self._send(d, g, source))
            else:
                burst.append((device, datagrams))
        # Everything computed first, then sent back to back: one burst, as many devices
        # answering at the same moment produce.
        for device, datagrams in burst:
            self._send(device, datagrams, source)

    def _send(self, device, datagrams, destination):
        netio.send_datagrams(self.senders[device.address], datagrams, destination,
                             lambda error: self.sim.log({"protocol": "discovery",
                                                         "send_error": str(error),
                                                         "device": device.id}))
        self.sim.log({"protocol": "discovery", "sent": len(datagrams), "device": device.id,
                      "time": time.monotonic()})
