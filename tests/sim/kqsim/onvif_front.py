"""ONVIF front end: every simulated device serves SOAP 1.2 over HTTP (and HTTPS when asked) on
its own address, with an authentication mode, scriptable faults and a request log. Runs on
threads of its own, like the HTTP front end: delays and stalls must not hold up other devices.

Configuration ("onvif" in the simulator's configuration), every member optional:
  {"cert_dir": folder, "defaults": {settings}, "devices": {device id: {settings}}}
Settings of a device:
  "port" (0: any free port), "https_port" (absent: no HTTPS), "cert_valid_days" ([from, to]
  relative to today, default [-1, 30]), "user", "password", "auth", "transfer_auth"
  (the snapshot's and upload's own authentication mode, default "auth"), "open_ops" (operations
  answered without authentication, default ["GetSystemDateAndTime"]), "wsse_window" (seconds a
  token's creation time may be off the device clock, default 300), "server" (a Server header),
  "faults" ({name: value}; a list as value: only for the operations listed), "fault_ops" (the
  faults touch only these operations), "model"
  (changes to the device model, onvif_model.py).
Authentication modes ("auth"):
  "none"; "digest" (HTTP digest); "wsse" (a UsernameToken with a PasswordDigest; a request
  without a valid one gets a NotAuthorized fault); "wsse_after_401" (the same token is needed,
  but a request without it is answered with 401 and a digest challenge, even when it carries a
  valid digest); "basic" (a Basic challenge only: HTTP Basic is accepted, and on SOAP calls a
  valid token as well, as every ONVIF device accepts one).
Faults: "status_500" (a Receiver fault with HTTP 500), "malformed" (XML that does not parse),
  "truncated" (half the answer, then the connection closes), "reset" (half the answer, then a
  reset), "reset_before_answer" (a reset instead of an answer), "delay" (seconds before the
  answer), "split_head" (head and body in two writes), "no_date" (no Date header),
  "fault_header" (every SOAP fault, refusals included, carries a SOAP header with WS-Addressing
  MessageID, RelatesTo and Action), "stall" (seconds a transfer waits before it answers),
  "basic_after_digest" (a transfer's first challenge offers Digest and Basic, and a request with
  a valid digest is refused with a Basic challenge only), "drip" (seconds between two bytes of
  the answer, head and body), "drip_body" (the same for the body only; the head comes whole).
  A dripped answer is counted in the model's "drips": "started", "finished" (written whole) and
  "abandoned" (the client closed the connection before the last byte).

Besides SOAP: GET /snapshot.jpg answers the model's "snapshot_hex" bytes, POST /upgrade records
the body's size and digest in the model's "uploads"; both want HTTP digest unless "auth" is "none"
(HTTP Basic when it is "basic"). The model's "upload_status" (default 200) is the upload's
answer. The media, PTZ, imaging and
firmware operations are in onvif_media.py; a model's upgrade "upload_status" also sets the
upload's answer.

Commands: {"cmd": "onvif_ports"} -> {"ports": {id: {"http": n, "https": n}}, "certs": {id: path}};
{"cmd": "onvif_set", "device": id, "settings": {...}} (faults are replaced, the model merged);
{"cmd": "onvif_model", "device": id} -> {"model": {...}}.

Log entries: {"protocol": "onvif", "device", "scheme", "connection", "op", "namespace", "path",
"host" (the Host header), "status", "digest" (null, "ok" or "bad"), "wsse" (null or the token's
fields with "ok" and "reason"), "fault", "time", "target" (path with query), "wsa" (the
WS-Addressing header fields, onvif_events.addressing), "detail" (what an event, search or replay
request asked, onvif_events.py), "auth_scheme" (the scheme word of the Authorization header, or
null), "header" (the local names of the request's SOAP header elements), "fields" (the
request body's fields, onvif_media.request_fields)}.
Event, recording search and replay services: onvif_events.py; their state is in the model
("events", "recordings"). {"cmd": "onvif_advance_clock", "device": id, "seconds": s} moves the
event clock of the subscriptions -> {"clock": {id: value}}.
{"cmd": "onvif_drop_subscriptions", "device": id, "refuse": n}: the device forgets every
subscription (as a reboot does) and refuses the next n new ones with a fault.
{"cmd": "onvif_forget_nonces", "device": id}: every Digest nonce handed out so far is stale; a
request answering one gets a fresh challenge.
A pull the model holds ("pull_hold") waits on its own connection thread; it ends early when
messages come (onvif_set) or the client closes the connection (counted in the model's
"events"/"pulls_abandoned").
{"cmd": "onvif_notify", "device": id, "messages": [...], "segments": n, "consumer": url}: the
device posts one Notify with the messages (as in the model's "messages") from its own address to
the consumer (default: that of its newest notification subscription), written in n segments
(default 1) -> {"ok", "status" (the answer's status code), "answer" (its text)}.
{"cmd": "onvif_channels", "device": id, "channels": n, "profiles": [channel, ...]}: the device
gets n video sources and one profile for each channel listed (numbered from 1) in place of its
profiles.
"""

import base64
import copy
import email.utils
import itertools
import os
import secrets
import select
import socket
import ssl
import struct
import threading
import time

from . import http_wire as wire
from . import netio
from . import onvif_events as events
from . import onvif_soap as soap
from .onvif_media import request_fields
from .onvif_model import channel_profile, default_model, device_utc, merge
from .onvif_tls import make_certificate

REALM = "kqsim-onvif"
FAULTS = {"status_500", "malformed", "truncated", "reset", "reset_before_answer", "delay",
          "split_head", "no_date", "fault_header", "stall", "basic_after_digest", "drip",
          "drip_body"}
AUTH_MODES = {"none", "digest", "wsse", "wsse_after_401", "basic"}
# Plain HTTP transfers besides SOAP: the snapshot and the firmware upload.
SNAPSHOT_PATH = "/snapshot.jpg"
UPLOAD_PATH = "/upgrade"


def _auth_scheme(request):
    """The scheme word of the request's Authorization header ("Basic", "Digest"), or None."""
    header = request.header("Authorization")
    return header.split(None, 1)[0] if header else None


class OnvifDevice:
    """The settings, model and authentication state of one device (guarded by `lock`)."""

    def __init__(self, device, settings):
        self.id = device.id
        self.address = device.address
        self.lock = threading.Lock()
        # Held pulls wait on it; changes of the settings or model wake them.
        self.changed = threading.Condition(self.lock)
        self.configured = copy.deepcopy(settings)
        self._load()

    def _load(self):
        self.settings = {"user": "admin", "password": "admin123", "auth": "none",
                         "open_ops": ["GetSystemDateAndTime"], "wsse_window": 300,
                         "faults": {}, "fault_ops": None, "server": None}
        self.model = default_model(self.address)
        self.nonces = set()
        self.update(self.configured)

    def reset(self):
        """Settings, model (its records and counters too) and nonces as configured; a held
        pull wakes and finds no messages."""
        with self.lock:
            self._load()
            self.changed.notify_all()

    def update(self, settings):
        settings = copy.deepcopy(settings)
        model = settings.pop("model", None)
        for key in ("auth", "transfer_auth"):
            if settings.get(key) is not None and settings[key] not in AUTH_MODES:
                raise ValueError("unknown authentication mode %r" % settings[key])
        unknown = set(settings.get("faults", {})) - FAULTS
        if unknown:
            raise ValueError("unknown ONVIF faults: %s" % ", ".join(sorted(unknown)))
        self.settings.update(settings)
        if model:
            merge(self.model, model)


class OnvifFrontEnd:
    def __init__(self, sim, cert_dir=None, defaults=None, devices=None):
        self.sim = sim
        self.cert_dir = cert_dir
        self.defaults = defaults or {}
        self.device_settings = devices or {}
        self.devices = {}   # id -> OnvifDevice
        self.ports = {}     # id -> {"http": n, "https": n}
        self.certs = {}     # id -> certificate path
        self.listeners = []
        self.connection_ids = itertools.count(1)

    def start(self):
        directory = netio.cert_directory(self.cert_dir, "kqsim-onvif-tls-")
        for device in self.sim.devices:
            settings = copy.deepcopy(self.defaults)
            merge(settings, self.device_settings.get(device.id, {}))
            state = OnvifDevice(device, settings)
            self.devices[device.id] = state
            ports = {"http": self._listen(state, "http", int(settings.get("port", 0)), None)}
            if settings.get("https_port") is not None:
                valid = settings.get("cert_valid_days", [-1, 30])
                cert, key = make_certificate(os.path.join(directory, device.id), device.address,
                                             valid[0], valid[1])
                tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                tls.load_cert_chain(cert, key)
                self.certs[device.id] = cert
                ports["https"] = self._listen(state, "https", int(settings["https_port"]), tls)
            self.ports[device.id] = ports

    def _listen(self, state, scheme, port, tls):
        server = netio.listen(state.address, port, self.connection_ids,
                              lambda sock, _peer, connection:
                              self._serve(state, scheme, sock, tls, connection))
        self.listeners.append(server)
        return server.getsockname()[1]

    # ---- one connection ----

    def _serve(self, state, scheme, sock, tls, connection):
        try:
            if tls is not None:
                sock = tls.wrap_socket(sock, server_side=True)
            rfile = sock.makefile("rb", buffering=64 * 1024)
            while True:
                request = wire.read_request_head(rfile)
                if request is None:
                    break
                wire.read_request_body(rfile, request)
                if not self._answer(state, scheme, sock, connection, request):
                    break
        except (OSError, ssl.SSLError, wire.BadRequest, ValueError):
            pass
        finally:
            netio.close_quietly(sock)

    def _authenticate(self, state, request, parsed):
        """(status, body, extra headers, digest verdict, token fields) of a refusal, or None
        for a request that may pass."""
        settings = state.settings
        mode = settings["auth"]
        header = request.header("Authorization")
        fields = wire.parse_digest(header)
        digest = None
        if fields is not None:
            digest = "ok" if wire.digest_matches(fields, request.method, REALM, settings["user"],
                                                 settings["password"], state.nonces) else "bad"
        token = soap.username_token(parsed) if parsed is not None else None
        if token is not None and token.get("present"):
            ok, reason = soap.check_username_token(token, settings["user"], settings["password"],
                                                   device_utc(state.model),
                                                   float(settings["wsse_window"]))
            token = dict(token, ok=ok, reason=reason)
        verdict = (digest, token)
        if mode == "none" or (parsed is not None and parsed.operation in settings["open_ops"]):
            return None, verdict
        token_ok = token is not None and token.get("ok")
        if mode == "digest":
            if digest == "ok":
                return None, verdict
            return self._challenge(state), verdict
        if mode == "wsse":
            if token_ok:
                return None, verdict
            return (400, soap.envelope(soap.not_authorized()), []), verdict
        if mode == "wsse_after_401":
            if token_ok:
                return None, verdict
            return self._challenge(state), verdict
        if mode == "basic":
            if token_ok or self._basic_ok(state, header):
                return None, verdict
            return self._basic_challenge(), verdict
        return None, verdict

    @staticmethod
    def _basic_ok(state, header):
        if not header or not header.lower().startswith("basic "):
            return False
        try:
            user, _, password = base64.b64decode(header[6:].strip()).decode().partition(":")
        except (ValueError, UnicodeDecodeError):
            return False
        return user == state.settings["user"] and password == state.settings["password"]

    @staticmethod
    def _basic_challenge():
        return 401, b"<html><body>401 Unauthorized</body></html>", [
            ("WWW-Authenticate", 'Basic realm="%s"' % REALM), ("Content-Type", "text/html")]

    def _challenge(self, state):
        nonce = secrets.token_hex(16)
        state.nonces.add(nonce)
        challenge = 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5' % (REALM, nonce)
        return 401, b"<html><body>401 Unauthorized</body></html>", [
            ("WWW-Authenticate", challenge), ("Content-Type", "text/html")]

    def _answer(self, state, scheme, sock, connection, request):
        if request.path in (SNAPSHOT_PATH, UPLOAD_PATH):
            return self._transfer(state, scheme, sock, connection, request)
        parsed = None
        try:
            parsed = soap.parse_request(request.body)
        except soap.BadSoap:
            pass
        op = parsed.operation if parsed is not None else None
        detail = None
        with state.lock:
            faults = dict(state.settings["faults"])
            fault_ops = state.settings.get("fault_ops")
            if fault_ops is not None and op not in fault_ops:
                faults = {}
            # A fault whose value is a list touches only the operations listed.
            faults = {name: value for name, value in faults.items()
                      if not isinstance(value, list) or op in value}
            refusal, (digest, token) = self._authenticate(state, request, parsed)
            port = self.ports.get(state.id, {}).get(scheme) or sock.getsockname()[1]
            if refusal is not None:
                status, body, headers = refusal
                if faults.get("fault_header") and body.startswith(b"<?xml"):
                    body = soap.with_fault_header(body)
            elif parsed is None:
                status, body, headers = 400, soap.envelope(soap.fault(
                    "Sender", "WellFormed", "the request is not a SOAP envelope")), []
            else:
                host = state.model.get("xaddr_host") or "%s:%d" % (state.address, port)
                base = "%s://%s/" % (scheme, host)
                result = (events.answer(state.model, parsed, request.target, base, state.address)
                          or soap.answer(state.model, parsed, base))
                if getattr(result, "hold", None) is not None:
                    result = self._hold_pull(state, sock, parsed, request, base, result.hold)
                status, body, headers = result.status, soap.envelope(result.body), []
                detail = getattr(result, "detail", None)
                if getattr(result, "challenge", False):
                    status, body, headers = self._challenge(state)
                elif faults.get("fault_header") and status >= 400:
                    body = soap.with_fault_header(body)
            device_now = device_utc(state.model)
            server = state.settings.get("server")

        fault = None
        if refusal is None and parsed is not None:
            if faults.get("status_500"):
                status, body, fault = 500, soap.envelope(soap.fault(
                    "Receiver", "Action", "internal error")), "status_500"
            elif faults.get("malformed"):
                body, fault = b"<env:Envelope><env:Body><unclosed></env:Body>", "malformed"
        self._log(state, scheme, connection, request, parsed, status, digest, token,
                  fault or ",".join(sorted(faults)) or None, detail)

        if faults.get("delay"):
            # The point: a device slow to answer.
            time.sleep(float(faults["delay"]))
        if faults.get("reset_before_answer"):
            self._reset(sock)
            return False
        head = list(headers)
        if not any(name == "Content-Type" for name, _ in head):
            head.insert(0, ("Content-Type", "application/soap+xml; charset=utf-8"))
        if not faults.get("no_date"):
            head.append(("Date", email.utils.format_datetime(device_now, usegmt=True)))
        if server:
            head.append(("Server", server))
        keep_alive = not request.wants_close()
        head.append(("Connection", "keep-alive" if keep_alive else "close"))
        head.append(("Content-Length", str(len(body))))
        raw_head = wire.reply_head(status, head)
        if faults.get("drip") or faults.get("drip_body"):
            return self._drip(state, sock, raw_head, body,
                              float(faults.get("drip_body") or faults["drip"]),
                              bool(faults.get("drip_body")))
        if faults.get("truncated") or faults.get("reset"):
            sock.sendall(raw_head + body[:len(body) // 2])
            if faults.get("reset"):
                self._reset(sock)
            return False
        if faults.get("split_head"):
            sock.sendall(raw_head)
            # The point: the head and the body arrive in reads of their own.
            time.sleep(0.05)
            sock.sendall(body)
        else:
            sock.sendall(raw_head + body)
        return keep_alive

    def _drip(self, state, sock, head, body, gap, body_only):
        """Writes the answer a byte at a time, `gap` seconds apart (the head at once when
        `body_only`), and closes the connection. Counted in the model's "drips"."""
        def count(name):
            with state.lock:
                drips = state.model.setdefault("drips", {})
                drips[name] = drips.get(name, 0) + 1

        count("started")
        data = head + body
        start = len(head) if body_only else 0
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if start:
                sock.sendall(data[:start])
            for at in range(start, len(data)):
                if self._peer_closed(sock):
                    raise ConnectionAbortedError("the client left a dripped answer")
                sock.sendall(data[at:at + 1])
                time.sleep(gap)  # the point: a device that drips its answer
        except OSError:
            count("abandoned")
            return False
        count("finished")
        return False

    def _hold_pull(self, state, sock, parsed, request, base, seconds):
        """Waits (state.lock held, released while waiting) until messages come or `seconds` have
        passed, then answers the pull. Raises ConnectionAbortedError when the client left."""
        events_model = state.model["events"]
        events_model["pulls_waiting"] = events_model.get("pulls_waiting", 0) + 1
        deadline = time.monotonic() + seconds
        try:
            while not state.model["events"]["messages"]:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                if self._peer_closed(sock):
                    events_model["pulls_abandoned"] = events_model.get("pulls_abandoned", 0) + 1
                    raise ConnectionAbortedError("the client left a held pull")
                state.changed.wait(min(left, 0.05))
        finally:
            events_model["pulls_waiting"] -= 1
        return events.answer(state.model, parsed, request.target, base, state.address,
                             hold_over=True)

    @staticmethod
    def _peer_closed(sock):
        """True when the client has closed or shut down its side (plain connections only)."""
        if isinstance(sock, ssl.SSLSocket):
            return False
        try:
            readable, _, _ = select.select([sock], [], [], 0)
            return bool(readable) and sock.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def _notify(self, state, command):
        with state.lock:
            consumers = events.notify_consumers(state.model)
            utc = events.stamp(state.model["events"]["clock"])
        consumer = command.get("consumer") or (consumers[-1] if consumers else None)
        if not consumer or "://" not in consumer:
            return {"ok": False, "error": "no consumer to notify"}
        host_port, _, path = consumer.split("://", 1)[1].partition("/")
        host, _, port = host_port.partition(":")
        body = events.notify_body(command.get("messages", []), utc)
        raw = ("POST /%s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/soap+xml; "
               "charset=utf-8\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
               % (path, host_port, len(body))).encode() + body
        segments = max(1, int(command.get("segments", 1)))
        size = -(-len(raw) // segments)
        answer = b""
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.settimeout(10)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.bind((state.address, 0))  # from the device's own address
            sock.connect((host, int(port or 80)))
            for at in range(0, len(raw), size):
                sock.sendall(raw[at:at + size])
                if at + size < len(raw):
                    # The point: a Notify that arrives in segments.
                    time.sleep(0.02)
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except OSError as error:
            if not answer:
                return {"ok": False, "error": str(error)}
        finally:
            netio.close_quietly(sock)
        text = answer.decode("latin-1")
        parts = text.split(None, 2)
        status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        return {"ok": True, "status": status, "answer": text}

    def _transfer(self, state, scheme, sock, connection, request):
        """The snapshot (GET) and the firmware upload (POST): plain HTTP, digest protected
        unless the device's authentication mode is "none" (Basic protected when it is
        "basic"); "transfer_auth" gives them a mode of their own."""
        with state.lock:
            settings = dict(state.settings)
            if settings.get("transfer_auth"):
                settings["auth"] = settings["transfer_auth"]
            faults = dict(settings["faults"])
            fields = wire.parse_digest(request.header("Authorization"))
            digest = None
            if fields is not None:
                digest = "ok" if wire.digest_matches(fields, request.method, REALM,
                                                     settings["user"], settings["password"],
                                                     state.nonces) else "bad"
            if settings["auth"] == "basic":
                allowed = self._basic_ok(state, request.header("Authorization"))
            else:
                allowed = settings["auth"] == "none" or digest == "ok"
            if faults.get("basic_after_digest") and digest == "ok":
                status, body, headers = self._basic_challenge()
            elif not allowed and settings["auth"] == "basic":
                status, body, headers = self._basic_challenge()
            elif not allowed:
                status, body, headers = self._challenge(state)
                if faults.get("basic_after_digest"):
                    headers.append(("WWW-Authenticate", 'Basic realm="%s"' % REALM))
            elif request.path == SNAPSHOT_PATH and request.method == "GET":
                status, body, headers = 200, bytes.fromhex(state.model["snapshot_hex"]), [
                    ("Content-Type", "image/jpeg")]
            elif request.path == UPLOAD_PATH and request.method == "POST":
                state.model["uploads"].append({"size": request.body_size,
                                               "sha256": request.body_sha256,
                                               "type": request.header("Content-Type")})
                status = int(state.model.get("upload_status",
                                             state.model["upgrade"].get("upload_status", 200)))
                body, headers = b"upgrade accepted", [("Content-Type", "text/plain")]
            else:
                status, body, headers = 405, b"", []
        self.sim.log({"protocol": "onvif", "device": state.id, "scheme": scheme,
                      "connection": connection, "op": request.method, "namespace": None,
                      "path": request.path, "host": request.header("Host"), "status": status,
                      "digest": digest, "wsse": None, "fault": None,
                      "authorization": request.header("Authorization") is not None,
                      "auth_scheme": _auth_scheme(request), "time": time.monotonic()})
        if faults.get("stall"):
            # The point: a device that stalls before its answer.
            time.sleep(float(faults["stall"]))
        head = list(headers) + [("Content-Length", str(len(body))), ("Connection", "close")]
        sock.sendall(wire.reply_head(status, head) + body)
        return False

    @staticmethod
    def _reset(sock):
        """Closes with a reset (RST) rather than an orderly shutdown."""
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        sock.close()

    def _log(self, state, scheme, connection, request, parsed, status, digest, token, fault,
             detail=None):
        self.sim.log({"protocol": "onvif", "device": state.id, "scheme": scheme,
                      "connection": connection,
                      "op": parsed.operation if parsed is not None else None,
                      "namespace": parsed.namespace if parsed is not None else None,
                      "path": request.path, "host": request.header("Host"), "status": status,
                      "digest": digest, "wsse": token, "fault": fault, "time": time.monotonic(),
                      "target": request.target,
                      "wsa": events.addressing(parsed) if parsed is not None else None,
                      "detail": detail,
                      "auth_scheme": _auth_scheme(request),
                      "header": soap.header_names(parsed) if parsed is not None else None,
                      "fields": request_fields(parsed.element) if parsed is not None else None})

    def reset(self):
        for state in self.devices.values():
            state.reset()

    # ---- control commands ----

    def handle_command(self, command):
        name = command.get("cmd")
        if name == "onvif_ports":
            return {"ok": True, "ports": self.ports, "certs": self.certs}
        if name == "onvif_set":
            for device in self.sim.find(command["device"]):
                state = self.devices[device.id]
                with state.lock:
                    state.update(command.get("settings", {}))
                    state.changed.notify_all()
            return {"ok": True}
        if name == "onvif_notify":
            return self._notify(self.devices[command["device"]], command)
        if name == "onvif_channels":
            state = self.devices[command["device"]]
            with state.lock:
                state.model["capabilities"]["DeviceIO"]["VideoSources"] = int(command["channels"])
                state.model["profiles"] = [channel_profile(int(c))
                                           for c in command.get("profiles", [])]
                state.changed.notify_all()
            return {"ok": True}
        if name == "onvif_forget_nonces":
            # Every Digest nonce handed out so far becomes stale (as after a reboot).
            for device in self.sim.find(command["device"]):
                state = self.devices[device.id]
                with state.lock:
                    state.nonces.clear()
            return {"ok": True}
        if name == "onvif_drop_subscriptions":
            for device in self.sim.find(command["device"]):
                state = self.devices[device.id]
                with state.lock:
                    events.drop_subscriptions(state.model, int(command.get("refuse", 0)))
                    state.changed.notify_all()
            return {"ok": True}
        if name == "onvif_advance_clock":
            results = {}
            for device in self.sim.find(command["device"]):
                state = self.devices[device.id]
                with state.lock:
                    results[device.id] = events.advance_clock(state.model,
                                                              float(command.get("seconds", 0)))
            return {"ok": True, "clock": results}
        if name == "onvif_model":
            state = self.devices[command["device"]]
            with state.lock:
                return {"ok": True, "model": copy.deepcopy(state.model)}
        return None
