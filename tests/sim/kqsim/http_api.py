"""The HTTP JSON interface of one simulated device: its endpoints under "/API/", the digest
login that issues the session cookie and token, and the "Cookie" / "X-csrftoken" checks.

A device's "http" block in the configuration (every member optional):
  {"user": "admin", "password": "...", "device_type": 1, "first_login": false,
   "first_login_reply": "flag" (or "missing", "end", "nondigit": see MEDIAPORT_BODIES),
   "port": <HTTP port, default the device's web_port or 80>, "https_port": 443, "https": true,
   "cookie_name": "session", "issued_prefix": "",
   "sessions": [{"cookie": "session=abc", "token": "t"}],      # logged in from the start
   "upgrade_tokens": ["u"],                                     # issued from the start
   "range_search": {"network mode": "Static", ...},             # members of the probe answer
   "replies": {"/API/Some/Path": {...document...} or
               {"status": 500, "document": {...}} or {"status": 200, "text": "raw"},
               optionally with "headers": [[name, value], ...]}}
A path listed in "replies" answers with that; other known paths answer as below; every other
"/API/" path answers {"result": "success", "data": {}} once the session checks pass.
"""

import json
import secrets
import threading

from . import http_wire as wire
from .http_upgrade import TOKEN_PATH, UPLOAD_PATH, DeviceUpgrade
from .http_maintenance import DeviceMaintenance
from .http_ops import DeviceOperations, parse_document
from .http_settings import DeviceSettings

REALM = "kqsim-device"

# Paths a device answers without a session.
PUBLIC_PATHS = {
    "/API/Web/Login",
    "/API/Login/Range",
    "/API/Login/TransKey/Get",
    "/API/FirstLogin/Password/Set",
    "/API/RecoverPassword/Set",
    "/API/RangeSearch/DeviceInfo/Get",
}

RANGE_SEARCH_PATH = "/API/RangeSearch/DeviceInfo/Get"


def range_search_info(device):
    """What a device tells the address-range search about itself, by the reply's member names;
    the "range_search" object of the device's "http" block replaces members by name."""
    info = device.info
    mode = "dhcp" if info.get("dhcp") else "static"
    answer = {"ip": info.get("ip", device.address),
              "host name": info.get("host_name", ""),
              "netmask": info.get("netmask", "255.255.255.0"),
              "gateway": info.get("gateway", ""),
              "dns1": info.get("dns1", ""),
              "dns2": info.get("dns2", ""),
              "media port": int(info.get("media_port", 9000)),
              "web port": int(info.get("web_port", 80)),
              "network mode": mode,
              "device type": info.get("device_type", ""),
              "device type ull": int(info.get("device_type_id", 0)),
              "device version": info.get("device_version", ""),
              "device id": 0,
              "device name": info.get("device_name", ""),
              "mac addr": info.get("mac_addr", ""),
              "channel number": int(info.get("channel_number", 1)),
              "version": 1,
              "net interface": 0,
              "p2p id": info.get("p2p_id", ""),
              "manufacture": info.get("manufacture", ""),
              "rtsp port": 554,
              "is first login": 0 if info.get("activated", True) else 1,
              "input pin count": 0,
              "output pin count": 0,
              "support two way talk": 0}
    answer.update(device.http.get("range_search", {}))
    return answer


# Bodies of the first-login query ("/new-cgi-bin/mediaport.cgi") by the device's
# "first_login_reply": the flag as devices send it ("flag", the default), a body without the
# flag, one that ends right after the flag's separator, and a value that is no digit. Each takes
# the device's first-login state (0 or 1).
MEDIAPORT_BODIES = {
    "flag": lambda flag: "FirstLoginFlag=%s\r\n" % flag,
    "missing": lambda flag: "MediaPort=9000\r\nHttpPort=80\r\n",
    "end": lambda flag: "MediaPort=9000\r\nFirstLoginFlag=",
    "nondigit": lambda flag: "FirstLoginFlag=%s\r\n" % ("yes" if flag == "1" else "no"),
}


class Reply:
    def __init__(self, status, document=None, text=None, headers=None):
        self.status = status
        self.document = document        # a JSON value, or None when `text` is the body
        self.text = text                # raw body bytes
        self.headers = list(headers or [])

    def body(self):
        if self.document is not None:
            return json.dumps(self.document, separators=(",", ":")).encode("utf-8")
        return self.text or b""


def _cookie_pairs(header):
    pairs = []
    for part in (header or "").split(";"):
        part = part.strip()
        if "=" in part:
            pairs.append(part)
    return pairs


class HttpDevice:
    def __init__(self, device):
        config = device.http
        self.device = device
        self.lock = threading.Lock()
        self.user = config.get("user", "admin")
        self.password = config.get("password", "admin")
        self.device_type = int(config.get("device_type", 1))
        self.first_login = bool(config.get("first_login", False))
        self.first_login_reply = MEDIAPORT_BODIES[config.get("first_login_reply", "flag")]
        self.cookie_name = config.get("cookie_name", "session")
        # Put in front of every issued cookie value and token, so a test can look for them.
        self.issued_prefix = config.get("issued_prefix", "")
        self.replies = dict(config.get("replies", {}))
        self.sessions = {s["cookie"]: s["token"] for s in config.get("sessions", [])}
        self.nonces = set()
        self.logins = 0
        # The token request and the firmware upload.
        self.upgrade = DeviceUpgrade(self, config.get("upgrade_tokens", []), self.issued_prefix)
        # Password protection and the network, name, reset-range and developer endpoints.
        self.ops = DeviceOperations(self)
        # The OSD, stream, clock and user-password endpoints.
        self.settings = DeviceSettings(self, self.ops)
        # Reboot, reset, parameter get and set, first password.
        self.maintenance = DeviceMaintenance(self)

    # ---- control ----

    def set_reply(self, path, reply):
        with self.lock:
            if reply is None:
                self.replies.pop(path, None)
            else:
                self.replies[path] = reply

    def state(self):
        with self.lock:
            return {"sessions": [{"cookie": c, "token": t} for c, t in self.sessions.items()],
                    **self.upgrade.state(),
                    "logins": self.logins, "first_login": self.first_login,
                    **self.ops.state(), **self.settings.state(),
                    **self.maintenance.state()}

    # ---- requests ----

    def authorised(self, request):
        token = request.header("X-csrftoken")
        with self.lock:
            for pair in _cookie_pairs(request.header("Cookie")):
                if pair in self.sessions and self.sessions[pair] == token:
                    return pair
        return None

    def handle(self, request):
        path = request.path
        if request.method == "GET" and path == "/new-cgi-bin/mediaport.cgi":
            flag = "1" if self.first_login else "0"
            return Reply(200, text=self.first_login_reply(flag).encode())
        if request.method != "POST" or not path.startswith("/API/"):
            return Reply(404, {"result": "error", "error_code": "not_found"})
        if path == "/API/Web/Login":
            return self._login(request)
        session = None
        if path not in PUBLIC_PATHS and not self.maintenance.open_without_session(path):
            session = self.authorised(request)
            if session is None:
                return Reply(401, {"result": "error", "error_code": "unauthorized"})
        document = parse_document(request.body)
        blocked = self.ops.check_blocks(path, document)
        if blocked is not None:
            return Reply(200, blocked)
        with self.lock:
            configured = self.replies.get(path)
        if configured is not None:
            return self._configured(configured)
        answer = self.maintenance.handle(path, document, request)
        if answer is None:
            answer = self.ops.handle(path, document)
        if answer is None:
            answer = self.settings.handle(path, document)
        if answer is not None:
            return Reply(200, answer)
        if path == RANGE_SEARCH_PATH:
            return Reply(200, {"result": "success", "data": range_search_info(self.device)})
        if path == "/API/Login/Range":
            return Reply(200, {"result": "success",
                               "data": {"first_login_flag": self.first_login}})
        if path == "/API/Web/Logout":
            with self.lock:
                self.sessions.pop(session, None)
            return Reply(200, {"result": "success"})
        if path == TOKEN_PATH:
            return Reply(200, self.upgrade.token(request.body))
        if path == UPLOAD_PATH:
            return Reply(*self.upgrade.upload(request))
        return Reply(200, {"result": "success", "data": {}})

    def _configured(self, configured):
        if isinstance(configured, dict) and ("status" in configured or "text" in configured):
            status = int(configured.get("status", 200))
            headers = [tuple(pair) for pair in configured.get("headers", [])]
            if "text" in configured:
                return Reply(status, text=configured["text"].encode("utf-8"), headers=headers)
            return Reply(status, configured.get("document", {}), headers=headers)
        return Reply(200, configured)

    def _login(self, request):
        fields = wire.parse_digest(request.header("Authorization"))
        with self.lock:
            ok = wire.digest_matches(fields, request.method, REALM, self.user, self.password,
                                     self.nonces)
            if ok:
                self.nonces.discard(fields["nonce"])
            else:
                nonce = secrets.token_hex(16)
                self.nonces.add(nonce)
        if not ok:
            challenge = 'Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (REALM, nonce)
            return Reply(401, {"result": "error", "error_code": "unauthorized"},
                         headers=[("WWW-Authenticate", challenge)])
        cookie = "%s=%s%s" % (self.cookie_name, self.issued_prefix, secrets.token_hex(12))
        token = self.issued_prefix + secrets.token_hex(12)
        with self.lock:
            self.sessions[cookie] = token
            self.logins += 1
        return Reply(200, {"result": "success",
                           "data": {"token": token, "device_type": self.device_type}},
                     headers=[("Set-Cookie", cookie + "; Path=/; HttpOnly")])
