"""RTSP front end (protocol "rtsp"): every simulated device answers RTSP/1.0 over TCP on its own
address, with scripted 401 challenges whose answers it checks with its own hashlib code
(RFC 7616 Digest with MD5 or SHA-256, qop or none, userhash; RFC 7617 Basic). Written from the
RFCs, not from the client's code, so a mistake cannot hide by being made on both sides. Runs on
threads of its own, one per connection.

Configuration ("rtsp" in the simulator's configuration), every member optional:
  {"defaults": {settings}, "devices": {device id: {settings}}}
Settings of a device:
  "port" (0: any free port), "user" ("admin"), "password" ("admin123"), "realm" ("kqsim-rtsp"),
  "challenges": the WWW-Authenticate headers of a 401, in order; each one
      {"scheme": "Digest" or "Basic", "algorithm": "MD5", "SHA-256" or null (no parameter),
       "qop": "auth", "auth, auth-int" or null (no parameter), "userhash": true/false};
      an empty list: no authentication.
  "protect": methods that need authentication (default: all).
  "script": {method: [answer, ...]}: the next requests of that method get these answers in
      order, before authentication is looked at; once a list is used up the usual answer
      follows. An answer is an object with, all optional:
        "status" (200), "reason", "headers" [[name, value], ...], "body" (text): the answer
            built from them, with the request's CSeq; or "raw": the answer's text as it is,
            "{cseq}" replaced by the request's CSeq;
        "before": text sent just before the answer; "after": text sent just after it;
        "split": send the answer one byte per write; "silent": send nothing; "close": close
            the connection instead of answering.
      Texts are sent as latin-1, so "\u0000" to "\u00ff" stand for any byte.
  "stream": {"capture": path of interleaved packets ("$", channel, 16-bit length),
      "after_pause": keep sending after PAUSE (false), "once": send the packets once, then
      close the connection, as a recording that ends (false)}: replayed in a loop from each
      PLAY answer until PAUSE, TEARDOWN or the end of the connection.
Answers: OPTIONS (Public list), DESCRIBE (an H.264 SDP with control URLs), SETUP (a Session
header), PLAY, PAUSE, GET_PARAMETER, TEARDOWN; anything else 405. A request whose answer is
refused gets 401 with fresh nonces.

Commands: {"cmd": "rtsp_ports"} -> {"ports": {id: n}};
{"cmd": "rtsp_set", "device": id or "*", "settings": {...}}.

Log entries: {"protocol": "rtsp", "device", "connection", "method", "uri", "cseq", "status",
"scheme" (of the Authorization header, or null), "auth" (null, "ok" or the reason it failed),
"fields" (the Digest answer's parameters), "raw" (the request's bytes as latin-1 text),
"scripted" (true for an answer of the script), "time"}; and {"protocol": "rtsp", "device",
"connection", "event": "open" or "closed", "time"} for each connection.
"""

import base64
import copy
import hashlib
import itertools
import secrets
import socket
import struct
import threading
import time

from . import netio

MAX_HEAD = 16 * 1024
PUBLIC = "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, TEARDOWN"
SESSION_ID = "5E55104A"
TOKEN_CHARS = set("!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")


def _hash(algorithm, text):
    data = text.encode("utf-8", "surrogateescape")
    if algorithm == "SHA-256":
        return hashlib.sha256(data).hexdigest()
    return hashlib.md5(data).hexdigest()


def parse_authorization(value):
    """(scheme, {name: value}) of an Authorization value (quoted strings unescaped), or
    (scheme, None) when its parameters do not follow the grammar."""
    scheme, _, rest = value.strip().partition(" ")
    fields = {}
    i, n = 0, len(rest)
    while i < n:
        while i < n and rest[i] in " \t,":
            i += 1
        if i >= n:
            break
        start = i
        while i < n and rest[i] in TOKEN_CHARS:
            i += 1
        name = rest[start:i].lower()
        while i < n and rest[i] in " \t":
            i += 1
        if not name or i >= n or rest[i] != "=":
            return scheme, None
        i += 1
        while i < n and rest[i] in " \t":
            i += 1
        if i < n and rest[i] == '"':
            i += 1
            text = []
            while True:
                if i >= n:
                    return scheme, None
                c = rest[i]
                if c == "\\":
                    if i + 1 >= n:
                        return scheme, None
                    text.append(rest[i + 1])
                    i += 2
                    continue
                if c == '"':
                    i += 1
                    break
                text.append(c)
                i += 1
            fields[name] = ("quoted", "".join(text))
        else:
            start = i
            while i < n and rest[i] not in ", \t":
                i += 1
            fields[name] = ("token", rest[start:i])
    return scheme, fields


class RtspDevice:
    def __init__(self, device, settings):
        self.id = device.id
        self.address = device.address
        self.lock = threading.Lock()
        self.configured = copy.deepcopy(settings)
        self._load()

    def _load(self):
        self.settings = {"user": "admin", "password": "admin123", "realm": "kqsim-rtsp",
                         "challenges": [], "protect": None, "script": {}, "stream": None}
        self.nonces = {}   # nonce -> {"challenge": {...}, "nc": last count seen}
        self.settings.update(copy.deepcopy(self.configured))

    def reset(self):
        """Settings (scripted answers already taken included) and nonces as configured."""
        with self.lock:
            self._load()

    def next_script(self, method):
        """The next scripted answer to `method`, taken off its list, or None."""
        answers = self.settings.get("script", {}).get(method)
        if answers:
            return answers.pop(0)
        return None

    def challenge_headers(self):
        headers = []
        for challenge in self.settings["challenges"]:
            if challenge.get("scheme", "Digest") == "Basic":
                headers.append('Basic realm="%s"' % self.settings["realm"])
                continue
            nonce = secrets.token_hex(16)
            self.nonces[nonce] = {"challenge": challenge, "nc": 0}
            parts = ['realm="%s"' % self.settings["realm"]]
            if challenge.get("qop") is not None:
                parts.append('qop="%s"' % challenge["qop"])
            if challenge.get("algorithm") is not None:
                parts.append("algorithm=%s" % challenge["algorithm"])
            parts.append('nonce="%s"' % nonce)
            if challenge.get("userhash"):
                parts.append("userhash=true")
            headers.append("Digest " + ", ".join(parts))
        return headers

    def check(self, method, uri, value):
        """(scheme, verdict, fields): verdict "ok" or the reason the answer is refused."""
        if value is None:
            return None, "no Authorization", None
        scheme, fields = parse_authorization(value)
        offered = [c.get("scheme", "Digest") for c in self.settings["challenges"]]
        if scheme == "Basic":
            if "Basic" not in offered:
                return scheme, "Basic not offered", None
            try:
                decoded = base64.b64decode(value.strip()[6:], validate=True)
            except (ValueError, TypeError):
                return scheme, "bad base64", None
            expected = ("%s:%s" % (self.settings["user"], self.settings["password"])).encode()
            return scheme, "ok" if decoded == expected else "wrong Basic credentials", None
        if scheme != "Digest" or fields is None:
            return scheme, "bad Authorization", None
        plain = {name: text for name, (_, text) in fields.items()}
        return scheme, self._check_digest(method, uri, fields, plain), plain

    def _check_digest(self, method, uri, fields, plain):
        entry = self.nonces.get(plain.get("nonce"))
        if entry is None:
            return "unknown nonce"
        challenge = entry["challenge"]
        algorithm = challenge.get("algorithm") or "MD5"
        realm = self.settings["realm"]
        if plain.get("realm") != realm:
            return "wrong realm"
        if plain.get("uri") != uri:
            return "uri differs from the request"
        if plain.get("algorithm", "MD5") != algorithm:
            return "wrong algorithm"
        for name in ("username", "realm", "nonce", "uri", "response", "cnonce"):
            if name in fields and fields[name][0] != "quoted":
                return "%s not quoted" % name
        user = self.settings["user"]
        if challenge.get("userhash"):
            if plain.get("userhash") != "true":
                return "userhash missing"
            if plain.get("username") != _hash(algorithm, "%s:%s" % (user, realm)):
                return "wrong hashed user name"
        elif plain.get("username") != user:
            return "wrong user name"
        ha1 = _hash(algorithm, "%s:%s:%s" % (user, realm, self.settings["password"]))
        ha2 = _hash(algorithm, "%s:%s" % (method, uri))
        offered_qop = challenge.get("qop")
        if offered_qop is None:
            if any(name in plain for name in ("qop", "cnonce", "nc")):
                return "qop, cnonce or nc without an offered qop"
            expected = _hash(algorithm, "%s:%s:%s" % (ha1, plain["nonce"], ha2))
        else:
            qop = plain.get("qop")
            if qop not in [item.strip() for item in offered_qop.split(",")]:
                return "qop %r is not one of the offered %r" % (qop, offered_qop)
            if qop != "auth":
                return "only qop=auth is checked"
            nc = plain.get("nc", "")
            if len(nc) != 8 or any(c not in "0123456789abcdefABCDEF" for c in nc):
                return "bad nc"
            if int(nc, 16) <= entry["nc"]:
                return "nc did not grow"
            if not plain.get("cnonce"):
                return "no cnonce"
            entry["nc"] = int(nc, 16)
            expected = _hash(algorithm, "%s:%s:%s:%s:%s:%s" % (
                ha1, plain["nonce"], nc, plain["cnonce"], qop, ha2))
        if plain.get("response") != expected:
            return "wrong response"
        return "ok"


def _build(status, reason, cseq, extra, body):
    if reason is None:
        reason = {200: "OK", 401: "Unauthorized", 405: "Method Not Allowed"}.get(status, "Error")
    lines = ["RTSP/1.0 %d %s" % (status, reason), "CSeq: %s" % cseq]
    lines += ["%s: %s" % item for item in extra]
    if body:
        lines.append("Content-Length: %d" % len(body))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


class _Link:
    """One client connection: writes from the request thread and the stream thread, one at a
    time."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()
        self.streaming = None   # the event that stops the running replay
        self.closed = False

    def send(self, data, split=False):
        if not data:
            return
        with self.lock:
            if split:
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                for i in range(len(data)):
                    self.sock.sendall(data[i:i + 1])
                    # The point: a peer whose answer arrives byte by byte.
                    time.sleep(0.0005)
            else:
                self.sock.sendall(data)

    def start_stream(self, capture, once=False):
        with self.lock:
            if self.streaming is not None or self.closed:
                return
            self.streaming = threading.Event()
            stop = self.streaming
        with open(capture, "rb") as f:
            data = f.read()
        threading.Thread(target=self._replay, args=(data, stop, once), daemon=True).start()

    def stop_stream(self, keep_going=False):
        with self.lock:
            if self.streaming is not None and not keep_going:
                self.streaming.set()
                self.streaming = None

    def _replay(self, data, stop, once=False):
        packets = []
        i = 0
        while i + 4 <= len(data) and data[i:i + 1] == b"$":
            n = struct.unpack(">H", data[i + 2:i + 4])[0]
            packets.append(data[i:i + 4 + n])
            i += 4 + n
        # Each pass goes on where the last one ended: RTP sequence numbers keep counting and
        # timestamps keep growing, as from a live source.
        first_ts = {}
        last_ts = {}
        for packet in packets:
            if packet[1] % 2 == 0 and len(packet) >= 16:
                ts = struct.unpack(">I", packet[8:12])[0]
                first_ts.setdefault(packet[1], ts)
                last_ts[packet[1]] = ts
        sequence = {}
        passes = 0
        try:
            while not stop.is_set() and packets:
                for packet in packets:
                    if stop.is_set():
                        return
                    channel = packet[1]
                    if channel % 2 == 0 and len(packet) >= 16:
                        number = sequence.get(channel, struct.unpack(">H", packet[6:8])[0])
                        sequence[channel] = (number + 1) & 0xFFFF
                        span = (last_ts[channel] - first_ts[channel] + 3600) & 0xFFFFFFFF
                        ts = (struct.unpack(">I", packet[8:12])[0] + passes * span) & 0xFFFFFFFF
                        packet = packet[:6] + struct.pack(">HI", number, ts) + packet[12:]
                    with self.lock:
                        if self.closed:
                            return
                        self.sock.sendall(packet)
                    # The point: a camera's pace, not a flood the client must read at once.
                    time.sleep(0.001)
                passes += 1
                if once:
                    # The reading side sees the end and closes the connection.
                    self.sock.shutdown(socket.SHUT_RDWR)
                    return
        except OSError:
            pass

    def close(self):
        with self.lock:
            self.closed = True
            if self.streaming is not None:
                self.streaming.set()
        netio.close_quietly(self.sock)


class RtspFrontEnd:
    def __init__(self, sim, defaults=None, devices=None):
        self.sim = sim
        self.defaults = defaults or {}
        self.device_settings = devices or {}
        self.devices = {}
        self.ports = {}
        self.listeners = []
        self.connection_ids = itertools.count(1)

    def start(self):
        for device in self.sim.devices:
            settings = copy.deepcopy(self.defaults)
            settings.update(self.device_settings.get(device.id, {}))
            state = RtspDevice(device, settings)
            self.devices[device.id] = state
            server = netio.listen(device.address, int(settings.get("port", 0)),
                                  self.connection_ids,
                                  lambda sock, _peer, connection, state=state:
                                  self._serve(state, sock, connection))
            self.listeners.append(server)
            self.ports[device.id] = server.getsockname()[1]

    def _serve(self, state, sock, connection):
        buffer = b""
        link = _Link(sock)
        self.sim.log({"protocol": "rtsp", "device": state.id, "connection": connection,
                      "event": "open", "time": time.monotonic()})
        try:
            while True:
                while b"\r\n\r\n" not in buffer:
                    if len(buffer) > MAX_HEAD:
                        return
                    data = sock.recv(65536)
                    if not data:
                        return
                    buffer += data
                head, _, buffer = buffer.partition(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                parts = lines[0].split(" ")
                if len(parts) != 3 or parts[2] != "RTSP/1.0":
                    link.send(b"RTSP/1.0 400 Bad Request\r\n\r\n")
                    return
                headers = []
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    headers.append((name.strip().lower(), value.strip(" \t")))
                raw = (head + b"\r\n\r\n").decode("latin-1")
                if not self._answer(state, connection, link, parts[0], parts[1], headers, raw):
                    return
        except OSError:
            pass
        finally:
            link.close()
            self.sim.log({"protocol": "rtsp", "device": state.id, "connection": connection,
                          "event": "closed", "time": time.monotonic()})

    def _answer(self, state, connection, link, method, uri, headers, raw):
        """Answers one request; False when the connection is to end."""
        def header(name):
            for key, value in headers:
                if key == name:
                    return value
            return None

        cseq = header("cseq") or "0"
        extra = []
        body = b""
        scheme = verdict = fields = None
        with state.lock:
            scripted = state.next_script(method)
            stream = copy.deepcopy(state.settings.get("stream"))
            if scripted is None:
                protect = state.settings.get("protect")
                needs_auth = bool(state.settings["challenges"]) and (
                    protect is None or method in protect)
                scheme, verdict, fields = state.check(method, uri, header("authorization"))
                if needs_auth and verdict != "ok":
                    status = 401
                    extra = [("WWW-Authenticate", value) for value in state.challenge_headers()]
                else:
                    status, extra, body = self._reply(method, uri)
            else:
                status = int(scripted.get("status", 200))
        self.sim.log({"protocol": "rtsp", "device": state.id, "connection": connection,
                      "method": method, "uri": uri, "cseq": cseq, "status": status,
                      "scheme": scheme, "auth": verdict if scheme is not None else None,
                      "fields": fields, "raw": raw, "scripted": scripted is not None,
                      "time": time.monotonic()})
        if method in ("PAUSE", "TEARDOWN"):
            link.stop_stream(stream is not None and stream.get("after_pause", False)
                             and method == "PAUSE")
        if scripted is not None:
            if scripted.get("close"):
                return False
            if scripted.get("silent"):
                return True
            if "raw" in scripted:
                answer = scripted["raw"].replace("{cseq}", cseq).encode("latin-1")
            else:
                answer = _build(status, scripted.get("reason"), cseq,
                                [tuple(item) for item in scripted.get("headers", [])],
                                scripted.get("body", "").encode("latin-1"))
            link.send(scripted.get("before", "").encode("latin-1"))
            link.send(answer, split=bool(scripted.get("split")))
            link.send(scripted.get("after", "").encode("latin-1"))
        else:
            link.send(_build(status, None, cseq, extra, body))
        if method == "PLAY" and stream is not None and stream.get("capture"):
            link.start_stream(stream["capture"], bool(stream.get("once", False)))
        return True

    @staticmethod
    def _reply(method, uri):
        if method == "OPTIONS":
            return 200, [("Public", PUBLIC)], b""
        if method == "DESCRIBE":
            base = uri.rstrip("/") + "/"
            sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=kqsim\r\nt=0 0\r\n"
                   "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                   "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==\r\n"
                   "a=control:trackID=1\r\n").encode()
            return 200, [("Content-Type", "application/sdp"), ("Content-Base", base)], sdp
        if method == "SETUP":
            return 200, [("Session", SESSION_ID + ";timeout=60"),
                         ("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1")], b""
        if method in ("PLAY", "PAUSE", "GET_PARAMETER", "TEARDOWN"):
            return 200, [("Session", SESSION_ID)], b""
        return 405, [], b""

    def reset(self):
        for state in self.devices.values():
            state.reset()

    def handle_command(self, command):
        name = command.get("cmd")
        if name == "rtsp_ports":
            return {"ok": True, "ports": self.ports}
        if name == "rtsp_set":
            for device in self.sim.find(command["device"]):
                state = self.devices[device.id]
                with state.lock:
                    state.settings.update(copy.deepcopy(command.get("settings", {})))
            return {"ok": True}
        return None
