"""The device side of the maintenance endpoints of the HTTP JSON interface: reboot, reset of
parameter groups, parameter get and set, and the first password of a device that has never been
set up, with its password-recovery switches.

Authentication blocks are verified by DeviceOperations.check_blocks before a request reaches
this module; reboot, reset and the parameter requests must carry one. A reset may carry the
login password itself in "secondary_authentication" instead, as the devices of one edition take
it. The first-password requests come without a session: an empty "Cookie" header and the token
"Undefined". The password block is opened, its password becomes the device's and the first-login
flag clears. While the flag is set the password rules can be read without a session.

Settings in the device's "http" block (optional): "param": the configuration text the device
hands out (default a short text with spaces, a tab and a line break).

State (http_state): "reboots" (count), "resets" (one entry per accepted reset: the members of
"data" other than the credentials, and "credentials": "block" or "password"), "param" (the
configuration text now), "param_sets" (count), "first_passwords" (entries: ok, error),
"recover_flags" (the "data" of the last recovery-switch request).

Control: {"cmd": "http_first_login", "device": id, "password": p} makes the device new again:
first-login flag set, login password p.
"""

from .http_ops import _find_members

REBOOT_PATH = "/API/Maintenance/DeviceReboot/Set"
RESET_PATH = "/API/Maintenance/Reset/Set"
PARAM_GET_PATH = "/API/Maintenance/ParamManagement/Get"
PARAM_SET_PATH = "/API/Maintenance/ParamManagement/Set"
FIRST_PASSWORD_PATH = "/API/FirstLogin/Password/Set"
RECOVER_PATH = "/API/RecoverPassword/Set"
RULES_PATH = "/API/AccountRules/Get"
FIRST_LOGIN_TOKEN = "Undefined"
RECOVER_FLAGS = ("answer_flag", "email_flag", "certificate_flag", "super_pwd_flag")

DEFAULT_PARAM = "<config>\n\t<name>sim camera</name>\n</config>"


def _error(code):
    return {"result": "error", "error_code": code}


def _data(document):
    data = document.get("data") if isinstance(document, dict) else None
    return data if isinstance(data, dict) else None


class DeviceMaintenance:
    def __init__(self, api):
        self.api = api                  # the HttpDevice: lock, password, first_login, ops
        self.param = api.device.http.get("param", DEFAULT_PARAM)
        self.reboots = 0
        self.resets = []
        self.param_sets = 0
        self.first_passwords = []
        self.recover_flags = None

    def state(self):
        return {"reboots": self.reboots, "resets": list(self.resets), "param": self.param,
                "param_sets": self.param_sets, "first_passwords": list(self.first_passwords),
                "recover_flags": self.recover_flags}

    def make_new(self, password):
        with self.api.lock:
            self.api.first_login = True
            self.api.password = password

    def open_without_session(self, path):
        """True for a path a device answers without a session in its present state."""
        with self.api.lock:
            return path == RULES_PATH and self.api.first_login

    def handle(self, path, document, request):
        """The reply document of one of these endpoints, or None for any other path."""
        if path == REBOOT_PATH:
            if not self._authenticated(document):
                return _error("authentication_missing")
            with self.api.lock:
                self.reboots += 1
            return {"result": "success"}
        if path == RESET_PATH:
            return self._reset(document)
        if path in (PARAM_GET_PATH, PARAM_SET_PATH):
            return self._param(path, document)
        if path in (FIRST_PASSWORD_PATH, RECOVER_PATH):
            token = request.header("X-csrftoken")
            if request.header("Cookie") != "" or token != FIRST_LOGIN_TOKEN:
                return _error("session_not_expected")
            if path == FIRST_PASSWORD_PATH:
                return self._first_password(document)
            return self._recover_flags(document)
        return None

    @staticmethod
    def _authenticated(document):
        # check_blocks has refused a block that does not verify.
        return bool(_find_members(document, "base_secondary_authentication", []))

    def _reset(self, document):
        data = _data(document)
        if data is None or document.get("version") != "1.0":
            return _error("invalid_param")
        members = dict(data)
        clear = members.pop("secondary_authentication", None)
        block = members.pop("base_secondary_authentication", None)
        if block is not None:
            credentials = "block"
        elif isinstance(clear, str):
            with self.api.lock:
                if clear != self.api.password:
                    return _error("authentication_mismatch")
            credentials = "password"
        else:
            return _error("authentication_missing")
        if not all(isinstance(value, bool) for value in members.values()):
            return _error("invalid_param")
        with self.api.lock:
            self.resets.append({"members": members, "credentials": credentials})
        return {"result": "success"}

    def _param(self, path, document):
        data = _data(document)
        if data is None or document.get("version") != "1.0" or not self._authenticated(document):
            return _error("authentication_missing")
        if path == PARAM_GET_PATH:
            with self.api.lock:
                return {"result": "success", "data": {"param": self.param}}
        param = data.get("param")
        if not isinstance(param, str):
            return _error("invalid_param")
        with self.api.lock:
            self.param = param
            self.param_sets += 1
        return {"result": "success"}

    def _first_password(self, document):
        data = _data(document)
        block = data.get("base_enc_password") if data is not None else None
        with self.api.lock:
            first = self.api.first_login
        if not first:
            entry = {"ok": False, "error": "not_first_login"}
        elif block is None:
            entry = {"ok": False, "error": "block_missing"}
        else:
            # check_blocks has refused a block that does not open; open it again for the text.
            opened = self.api.ops._open_password_block(block)
            entry = {"ok": opened["ok"], "error": opened["error"]}
            if opened["ok"]:
                with self.api.lock:
                    self.api.password = bytes.fromhex(opened["password_hex"]).decode("latin-1")
                    self.api.first_login = False
        with self.api.lock:
            self.first_passwords.append(entry)
        return {"result": "success"} if entry["ok"] else _error(entry["error"])

    def _recover_flags(self, document):
        data = _data(document)
        if (data is None or document.get("version") != "1.0"
                or not all(isinstance(data.get(name), bool) for name in RECOVER_FLAGS)):
            return _error("invalid_param")
        with self.api.lock:
            self.recover_flags = dict(data)
        return {"result": "success"}
