"""The device side of the firmware upgrade over the HTTP JSON interface: the token request,
which announces the file (name, size, first 1024 bytes) and carries the authentication block,
and the upload, which must bring the token in "X-Upgrade-Token" and exactly the announced bytes.

The authentication block itself is verified by DeviceOperations.check_blocks before the request
reaches this module; the token request must carry one.

Tokens listed in the device's "upgrade_tokens" configuration are issued without a file: an
upload with one of them is taken whatever its size and head.

State (http_state): "upgrade_requests" (one entry per token request: ok, error, file_name,
file_size, token) and "uploads" (one entry per upload with an issued token: size, sha256, token, file_name,
ok, error).
"""

import json
import secrets

TOKEN_PATH = "/API/Maintenance/SystemUpgrade/Token"
UPLOAD_PATH = "/API/Maintenance/SystemUpgrade/Upgrade"
HEAD_SIZE = 1024


def _error(code):
    return {"result": "error", "error_code": code}


class DeviceUpgrade:
    def __init__(self, api, preset_tokens, token_prefix=""):
        self.api = api                          # the HttpDevice: lock
        self.token_prefix = token_prefix        # put in front of every issued token
        self.expected = {token: None for token in preset_tokens}
        self.requests = []
        self.uploads = []

    def state(self):
        return {"upgrade_tokens": sorted(self.expected), "upgrade_requests": list(self.requests),
                "uploads": list(self.uploads)}

    def token(self, body):
        """The reply document of a token request with this body."""
        try:
            document = json.loads(body.decode("utf-8")) if body else None
        except (UnicodeDecodeError, ValueError):
            document = None
        entry = {"ok": False, "error": None, "file_name": None, "file_size": None, "token": None}
        error = self._check_token_request(document, entry)
        if error is None:
            token = self.token_prefix + secrets.token_hex(8)
            data = document["data"]
            expectation = {"file_name": data["file_name"], "file_size": data["file_size"],
                           "head": bytes(data["upgrade_head"])}
            entry.update({"ok": True, "token": token})
        else:
            entry["error"] = error
        with self.api.lock:
            self.requests.append(entry)
            if error is None:
                self.expected[token] = expectation
        if error is not None:
            return _error(error)
        return {"result": "success", "data": {"upgrade_token": token}}

    @staticmethod
    def _check_token_request(document, entry):
        if not isinstance(document, dict) or document.get("version") != "1.0":
            return "invalid_param"
        data = document.get("data")
        if not isinstance(data, dict):
            return "invalid_param"
        if not isinstance(data.get("base_secondary_authentication"), dict):
            return "authentication_missing"
        name, size, head = data.get("file_name"), data.get("file_size"), data.get("upgrade_head")
        entry["file_name"], entry["file_size"] = name, size
        if not isinstance(name, str) or not name or "/" in name or "\\" in name:
            return "bad_file_name"
        if not isinstance(size, int) or isinstance(size, bool) or size <= 0:
            return "bad_file_size"
        if (not isinstance(head, list) or len(head) != HEAD_SIZE
                or not all(isinstance(b, int) and not isinstance(b, bool) and 0 <= b <= 255
                           for b in head)):
            return "bad_upgrade_head"
        return None

    def upload(self, request):
        """(status, reply document) of an upload whose body has been read whole."""
        token = request.header("X-Upgrade-Token")
        entry = {"size": request.body_size, "sha256": request.body_sha256, "token": token,
                 "file_name": None, "ok": False, "error": None}
        with self.api.lock:
            known = token in self.expected
            expectation = self.expected.get(token)
        status, error = 200, None
        if not known:
            status, error = 403, "bad_upgrade_token"
        elif expectation is not None:
            entry["file_name"] = expectation["file_name"]
            head = request.body[:HEAD_SIZE].ljust(HEAD_SIZE, b"\0")
            if request.body_size != expectation["file_size"]:
                status, error = 400, "size_mismatch"
            elif head != expectation["head"]:
                status, error = 400, "head_mismatch"
        entry.update({"ok": error is None, "error": error})
        if known:
            with self.api.lock:
                self.uploads.append(entry)
        if error is not None:
            return status, _error(error)
        return 200, {"result": "success"}
