"""HTTP front end: every simulated device serves its HTTP JSON interface over HTTP and HTTPS on
its own address, records every request, and misbehaves on request (fault switches).

Unlike the discovery responder this front end runs on threads of its own (one listener per
device and scheme, one thread per connection): TLS handshakes, slow and stalled replies must not
hold up the other devices or the control channel.

Log entries: {"protocol": "http", "device", "scheme", "connection" (a number per TCP
connection), "peer", "method", "target", "version", "headers" ([name, value] in the order
received), "body" (the raw body as Latin-1 text, cut at 64 KiB), "body_size", "body_sha256",
"status" (null when no reply was sent), "fault", "time"}.

Fault switches (set_faults): "http_status" (reply with this status), "http_non_json" (a body
that is not JSON), "http_wrong_types" (every member of the reply of the wrong JSON type),
"http_non_object" (a JSON array at the top), "http_long_texts" (every text in the reply's
"data" repeated to this many characters), "http_delay" (seconds before the reply),
"http_stall" (never reply; the connection stays open), "http_drop" (close the connection
without a reply), "http_one_byte_chunks" (the reply body in 1-byte chunks, each sent on its
own), "http_body_stall" (after this many bytes of a request body, stop reading it and hold the
connection for up to "http_body_stall_seconds", default 120), "http_body_drop" (after this many
bytes of a request body, close the connection), "http_upload_write_seconds" (a firmware upload
whose whole body has been read is answered only this many seconds later, as a device that checks
the file and writes its flash first; nothing moves meanwhile, and a client that gives up gets no
answer), "http_paths" (a list: the faults above touch only these paths).

Devices that serve their interface only over TLS (a device's "http" block): "web_tls" true makes
the web port ("port") speak TLS only, so a plain HTTP request there meets a failed handshake;
"redirect_https" true makes the plain web port answer every request with 301 and a "Location"
of https://<address>:<https_port><target> without reaching the interface ("redirect_host"
names another host in the Location instead of the device's address).

Front-end settings (the configuration's "http" member): "cert_dir" (where the certificate is
written; a temporary folder by default), "cert_leaves_out" (device ids whose address the
certificate does not name).

Commands: {"cmd": "http_ports"} -> {"ports": {device id: {"http": n, "https": n}}, "cert": path};
{"cmd": "http_state", "device": id} -> sessions, upgrade tokens, uploads, logins;
{"cmd": "http_set_reply", "device": id, "path": p, "reply": document or null}.
The simulator's "reset" builds every device's interface anew from its configuration.
"""

import itertools
import select
import ssl
import time

from . import http_wire as wire
from . import netio
from .http_api import HttpDevice, Reply
from .http_tls import make_certificate
from .http_upgrade import UPLOAD_PATH

HTTP_FAULTS = {"http_status", "http_non_json", "http_wrong_types", "http_non_object",
               "http_long_texts",
               "http_delay", "http_stall", "http_drop", "http_one_byte_chunks", "http_paths",
               "http_body_stall", "http_body_stall_seconds", "http_body_drop",
               "http_upload_write_seconds"}
# Pause between two 1-byte chunks, so that each leaves in a segment of its own.
CHUNK_PAUSE = 0.002


def silent_for(sock, seconds):
    """Sends and reads nothing for `seconds`; False when the client closed the connection (or
    sent something) meanwhile."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return True
        readable, _, _ = select.select([sock], [], [], left)
        if readable:
            return False


def long_texts(value, length):
    """The same document with every non-empty text repeated to `length` characters."""
    if isinstance(value, dict):
        return {key: long_texts(member, length) for key, member in value.items()}
    if isinstance(value, list):
        return [long_texts(member, length) for member in value]
    if isinstance(value, str) and value:
        return (value * (length // len(value) + 1))[:length]
    return value


def wrong_types(value):
    """The same members with values of another JSON type."""
    if isinstance(value, dict):
        return {key: wrong_types(member) for key, member in value.items()}
    if isinstance(value, list):
        return {"item": len(value)}
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return 12345
    return []


class HttpFrontEnd:
    def __init__(self, sim, cert_dir=None, cert_leaves_out=()):
        self.sim = sim
        self.cert_dir = cert_dir
        # Devices whose address the certificate does not name (host-name check tests).
        self.cert_leaves_out = set(cert_leaves_out)
        self.cert_path = None
        self.tls = None
        self.apis = {}           # device id -> HttpDevice
        self.ports = {}          # device id -> {"http": n, "https": n}
        self.listeners = []
        self.connection_ids = itertools.count(1)

    def start(self):
        directory = netio.cert_directory(self.cert_dir, "kqsim-tls-")
        addresses = [d.address for d in self.sim.devices if d.id not in self.cert_leaves_out]
        self.cert_path, key_path = make_certificate(directory, addresses)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(self.cert_path, key_path)
        for device in self.sim.devices:
            self.apis[device.id] = HttpDevice(device)
            config = device.http
            ports = {}
            http_port = int(config.get("port", device.info.get("web_port", 80)))
            web_scheme = "https" if config.get("web_tls") else "http"
            ports["http"] = self._listen(device, web_scheme, http_port)
            if config.get("https", True):
                ports["https"] = self._listen(device, "https", int(config.get("https_port", 443)))
            self.ports[device.id] = ports

    def _listen(self, device, scheme, port):
        server = netio.listen(device.address, port, self.connection_ids,
                              lambda sock, peer, connection:
                              self._serve(device, scheme, sock, peer, connection),
                              receive_buffer=device.http.get("receive_buffer"))
        self.listeners.append(server)
        return server.getsockname()[1]

    # ---- one connection ----

    def _serve(self, device, scheme, sock, peer, connection):
        try:
            if scheme == "https":
                sock = self.tls.wrap_socket(sock, server_side=True)
            rfile = sock.makefile("rb", buffering=64 * 1024)
            while True:
                request = wire.read_request_head(rfile)
                if request is None:
                    break
                if (request.header("Expect") or "").lower() == "100-continue":
                    sock.sendall(wire.reply_head(100, []))
                if self._cut_body(device, scheme, rfile, peer, connection, request):
                    break
                keep = (wire.LOGGED_BODY_LIMIT if request.path == UPLOAD_PATH
                        else wire.JSON_BODY_LIMIT)
                wire.read_request_body(rfile, request, keep)
                if not self._answer(device, scheme, sock, rfile, peer, connection, request):
                    break
        except (OSError, ssl.SSLError, wire.BadRequest, ValueError):
            pass
        finally:
            netio.close_quietly(sock)

    def _cut_body(self, device, scheme, rfile, peer, connection, request):
        """Reads only the first bytes of the body and then stalls or drops; False when no such
        fault applies to the request."""
        faults = dict(device.faults)
        paths = faults.get("http_paths")
        if paths is not None and request.path not in paths:
            return False
        for name, fault in (("http_body_drop", "body_drop"), ("http_body_stall", "body_stall")):
            limit = faults.get(name)
            if limit is None or limit is False:
                continue
            length = int(request.header("Content-Length") or 0)
            wire.read_body_prefix(rfile, request, min(int(limit), length))
            self._log(device, scheme, peer, connection, request, None, fault)
            if fault == "body_stall":
                # The point: a device that stops reading the body.
                time.sleep(float(faults.get("http_body_stall_seconds") or 120))
            return True
        return False

    def _redirect(self, device):
        """The reply of a plain web port that sends every client to HTTPS; None when the
        device serves plain HTTP."""
        config = device.http
        if not config.get("redirect_https"):
            return None
        host = config.get("redirect_host") or device.address
        port = self.ports.get(device.id, {}).get("https", int(config.get("https_port", 443)))
        return host, port

    def _answer(self, device, scheme, sock, rfile, peer, connection, request):
        """Sends the reply; False when the connection is to be closed."""
        redirect = self._redirect(device) if scheme == "http" else None
        if redirect is not None:
            location = "https://%s:%d%s" % (redirect[0], redirect[1], request.target)
            reply = Reply(301, {"result": "moved"}, headers=[("Location", location)])
            self._log(device, scheme, peer, connection, request, reply, "redirect")
            sock.sendall(wire.reply_head(301, [("Content-Type", "application/json")] +
                                         reply.headers +
                                         [("Content-Length", str(len(reply.body()))),
                                          ("Connection", "close")]) + reply.body())
            return False
        faults = dict(device.faults)
        paths = faults.get("http_paths")
        if paths is not None and request.path not in paths:
            faults = {}
        # A dropped or stalled request never reaches the device's interface.
        if faults.get("http_drop"):
            fault, reply = "drop", None
        elif faults.get("http_stall"):
            fault, reply = "stall", None
        else:
            reply, fault = self._apply_faults(self.apis[device.id].handle(request), faults)
        writing = float(faults.get("http_upload_write_seconds") or 0)
        if request.path != UPLOAD_PATH:
            writing = 0
        if writing > 0 and fault is None:
            fault = "upload_write"
        self._log(device, scheme, peer, connection, request, reply, fault)

        if fault == "drop":
            return False
        if fault == "stall":
            # Hold the connection until the client gives up.
            while rfile.read(1):
                pass
            return False
        # The point: the whole file is in, and the device is silent while it writes it.
        if writing > 0 and not silent_for(sock, writing):
            return False
        delay = float(faults.get("http_delay") or 0)
        if delay > 0:
            # The point: a device slow to answer.
            time.sleep(delay)
        keep_alive = not request.wants_close()
        body = reply.body()
        headers = [("Content-Type", "text/html" if faults.get("http_non_json")
                    else "application/json")]
        headers += reply.headers
        headers.append(("Connection", "keep-alive" if keep_alive else "close"))
        if faults.get("http_one_byte_chunks"):
            headers.append(("Transfer-Encoding", "chunked"))
            sock.sendall(wire.reply_head(reply.status, headers))
            for index in range(len(body)):
                sock.sendall(wire.chunk(body[index:index + 1]))
                # The point: a device that trickles its answer.
                time.sleep(CHUNK_PAUSE)
            sock.sendall(wire.LAST_CHUNK)
        else:
            headers.append(("Content-Length", str(len(body))))
            sock.sendall(wire.reply_head(reply.status, headers) + body)
        return keep_alive

    @staticmethod
    def _apply_faults(reply, faults):
        if faults.get("http_status"):
            return Reply(int(faults["http_status"]), {"result": "error"}, headers=reply.headers), \
                "status"
        if faults.get("http_non_json"):
            return Reply(reply.status, text=b"<html><body>busy</body></html>",
                         headers=reply.headers), "non_json"
        if faults.get("http_non_object") and reply.document is not None:
            return Reply(reply.status, ["result", "success"], headers=reply.headers), "non_object"
        if faults.get("http_long_texts") and reply.document is not None:
            length = int(faults["http_long_texts"])
            document = reply.document
            if isinstance(document, dict) and "data" in document:
                document = dict(document, data=long_texts(document["data"], length))
            return Reply(reply.status, document, headers=reply.headers), "long_texts"
        if faults.get("http_wrong_types") and reply.document is not None:
            return Reply(reply.status, wrong_types(reply.document), headers=reply.headers), \
                "wrong_types"
        fault = "delay" if faults.get("http_delay") else None
        if faults.get("http_one_byte_chunks"):
            fault = "one_byte_chunks"
        return reply, fault

    def _log(self, device, scheme, peer, connection, request, reply, fault):
        # The entry is complete before it is published: the control thread may be encoding
        # the log at the same moment.
        self.sim.log({"protocol": "http", "device": device.id, "scheme": scheme,
                      "connection": connection, "peer": "%s:%d" % peer[:2],
                      "method": request.method, "target": request.target,
                      "version": request.version,
                      "headers": [[name, value] for name, value in request.headers],
                      "body": request.body[:wire.LOGGED_BODY_LIMIT].decode("latin-1"),
                      "body_size": request.body_size,
                      "body_sha256": request.body_sha256,
                      "status": None if reply is None else reply.status, "fault": fault,
                      "time": time.monotonic()})

    def reset(self):
        """Every device's interface as at the start: sessions, tokens, records, counters and
        changed settings come from the configuration again. A request still being answered
        finishes on the interface it started on."""
        for device in self.sim.devices:
            self.apis[device.id] = HttpDevice(device)

    # ---- control commands ----

    def handle_command(self, command):
        name = command.get("cmd")
        if name == "http_ports":
            return {"ok": True, "ports": self.ports, "cert": self.cert_path}
        if name == "http_state":
            return {"ok": True, "state": self.apis[command["device"]].state()}
        if name == "http_first_login":
            self.apis[command["device"]].maintenance.make_new(command.get("password", "admin"))
            return {"ok": True}
        if name == "http_set_reply":
            for device in self.sim.find(command["device"]):
                self.apis[device.id].set_reply(command["path"], command.get("reply"))
            return {"ok": True}
        return None
