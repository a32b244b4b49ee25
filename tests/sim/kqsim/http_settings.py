"""The device side of the everyday settings of the HTTP JSON interface: the on-screen display
("/API/ChannelConfig/OSD/Get|Set"), the three streams ("/API/StreamConfig/<kind>/Get|Set" for
MainStream, SubStream and MobileStream), the clock ("/API/SystemConfig/DateTime/Get|Set") and the
password change of the account "ADMIN" ("/API/SystemConfig/User/Set").

Every set checks its document's shape and types and applies it to the device's state; a document
that does not fit is answered {"result": "error", "error_code": "invalid_param"} and changes
nothing. The user change needs both protected blocks: the authentication block has already been
verified against the current password (http_ops.py), the password block is opened here and its
password becomes the device's, so later logins and authentication blocks must use it.

Settings in the device's "http" block (all optional):
  "osd": {"CH1": {"name": "...", "name_pos": [x, y], "date_pos": [x, y]}, ...},
  "streams": {"MainStream": {"resolution": "1920*1080", "fps": 25, "video_encode_type": "H264",
                             "bitrate_mode": "Predefined", "bitrate": 4096,
                             "custom_bitrate": 4096}, "SubStream": {...}, "MobileStream": {...}},
  "date_time": {"date": "01/01/2024", "time": "00:00:00", "time_zone": "GMT+0:00"}

State (http_state): "osd", "streams", "date_time" as they are now, and "user_changes" (one entry
per applied change: user name, password as hex).
"""

import copy
import re

STREAM_KINDS = ("MainStream", "SubStream", "MobileStream")
USER_SET_PATH = "/API/SystemConfig/User/Set"

DEFAULT_STREAMS = {
    "MainStream": {"resolution": "1920*1080", "fps": 25, "video_encode_type": "H264",
                   "bitrate_mode": "Predefined", "bitrate": 4096, "custom_bitrate": 4096},
    "SubStream": {"resolution": "704*576", "fps": 15, "video_encode_type": "H264",
                  "bitrate_mode": "Predefined", "bitrate": 512, "custom_bitrate": 512},
    "MobileStream": {"resolution": "352*288", "fps": 10, "video_encode_type": "H265",
                     "bitrate_mode": "UserDefined", "bitrate": 256, "custom_bitrate": 200},
}
DEFAULT_DATE_TIME = {"date": "01/01/2024", "time": "00:00:00", "time_zone": "GMT+0:00"}

DATE_RE = re.compile(r"^(\d{2})/(\d{2})/(\d{4})$")
TIME_RE = re.compile(r"^(\d{2}):(\d{2}):(\d{2})$")
ZONE_RE = re.compile(r"^GMT[+-]\d{1,2}:00$")


def _invalid():
    return {"result": "error", "error_code": "invalid_param"}


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _position(value):
    """(x, y) of a {"x", "y"} object of integers, or None."""
    if not isinstance(value, dict) or not _is_int(value.get("x")) or not _is_int(value.get("y")):
        return None
    return [value["x"], value["y"]]


def _member(value, *names):
    """value[names[0]][names[1]]..., or None where a level is not an object."""
    for name in names:
        value = value.get(name) if isinstance(value, dict) else None
    return value


def _data(document):
    data = document.get("data") if isinstance(document, dict) else None
    if not isinstance(data, dict) or document.get("version") != "1.0":
        return None
    return data


class DeviceSettings:
    def __init__(self, api, ops):
        self.api = api      # the HttpDevice: lock, user, password
        self.ops = ops      # the password protection: opens password blocks
        config = api.device.http
        self.osd = {}
        for channel, entry in config.get("osd", {}).items():
            self.osd[channel] = {"name": entry.get("name", channel),
                                 "name_pos": list(entry.get("name_pos", [16, 16])),
                                 "date_pos": list(entry.get("date_pos", [400, 16]))}
        self.streams = copy.deepcopy(DEFAULT_STREAMS)
        for kind, entry in config.get("streams", {}).items():
            self.streams.setdefault(kind, {}).update(entry)
        self.date_time = dict(DEFAULT_DATE_TIME, **config.get("date_time", {}))
        self.user_changes = []

    def state(self):
        """Called with the device's lock held."""
        return {"osd": copy.deepcopy(self.osd), "streams": copy.deepcopy(self.streams),
                "date_time": dict(self.date_time), "user_changes": list(self.user_changes)}

    def handle(self, path, document):
        """The reply document of one of these endpoints, or None for any other path."""
        if path == "/API/ChannelConfig/OSD/Get":
            return self._osd_get(document)
        if path == "/API/ChannelConfig/OSD/Set":
            return self._osd_set(document)
        if path.startswith("/API/StreamConfig/"):
            parts = path.split("/")
            if len(parts) == 5 and parts[3] in STREAM_KINDS and parts[4] in ("Get", "Set"):
                if parts[4] == "Get":
                    return self._stream_get(parts[3])
                return self._stream_set(parts[3], document)
            return None
        if path == "/API/SystemConfig/DateTime/Get":
            with self.api.lock:
                return {"result": "success", "data": dict(self.date_time)}
        if path == "/API/SystemConfig/DateTime/Set":
            return self._date_time_set(document)
        if path == USER_SET_PATH:
            return self._user_set(document)
        return None

    # ---- on-screen display ----

    def _channel(self, name):
        """The OSD state of a channel, made on first use (lock held)."""
        if name not in self.osd:
            self.osd[name] = {"name": name, "name_pos": [16, 16], "date_pos": [400, 16]}
        return self.osd[name]

    def _osd_get(self, document):
        channels = document.get("channel", ["CH1"]) if isinstance(document, dict) else None
        if (not isinstance(channels, list) or not channels
                or not all(isinstance(c, str) and re.match(r"^CH\d+$", c) for c in channels)):
            return _invalid()
        info = {}
        with self.api.lock:
            for name in channels:
                state = self._channel(name)
                info[name] = {
                    "status": "Online",
                    "name": {"show": True, "text": state["name"],
                             "pos": {"x": state["name_pos"][0], "y": state["name_pos"][1]}},
                    "datetime": {"show": True, "date_format": "YYYY-MM-DD", "time_format": 24,
                                 "pos": {"x": state["date_pos"][0], "y": state["date_pos"][1]}}}
        return {"result": "success", "data": {"channel_max": len(channels), "channel_info": info}}

    def _osd_set(self, document):
        data = _data(document)
        if data is None or not _is_int(data.get("channel_max")):
            return _invalid()
        info = data.get("channel_info")
        if not isinstance(info, dict) or not info:
            return _invalid()
        changes = {}
        for name, channel in info.items():
            if not re.match(r"^CH\d+$", name) or not isinstance(channel, dict):
                return _invalid()
            label = channel.get("name")
            stamp = channel.get("datetime")
            if not isinstance(label, dict) or not isinstance(stamp, dict):
                return _invalid()
            name_pos, date_pos = _position(label.get("pos")), _position(stamp.get("pos"))
            clock = stamp.get("time")
            fields = ("year", "month", "day", "hour", "minute", "second")
            if (not isinstance(label.get("text"), str) or name_pos is None or date_pos is None
                    or not isinstance(clock, dict)
                    or not all(_is_int(clock.get(f)) for f in fields)):
                return _invalid()
            changes[name] = {"name": label["text"], "name_pos": name_pos, "date_pos": date_pos}
        with self.api.lock:
            for name, change in changes.items():
                self._channel(name).update(change)
        return {"result": "success"}

    # ---- streams ----

    def _stream_get(self, kind):
        with self.api.lock:
            return {"result": "success",
                    "data": {"channel_info": {"CH1": dict(self.streams[kind])}}}

    def _stream_set(self, kind, document):
        data = _data(document)
        channel = _member(data, "channel_info", "CH1")
        if not isinstance(channel, dict) or channel.get("chn_index") != "CH1":
            return _invalid()
        texts = ("resolution", "bitrate_mode", "video_encode_type")
        numbers = ("fps", "bitrate", "custom_bitrate")
        if (not all(isinstance(channel.get(t), str) for t in texts)
                or not all(_is_int(channel.get(n)) for n in numbers)):
            return _invalid()
        with self.api.lock:
            self.streams[kind].update({k: channel[k] for k in texts + numbers})
        return {"result": "success"}

    # ---- clock ----

    def _date_time_set(self, document):
        data = _data(document)
        if data is None:
            return _invalid()
        date, clock, zone = data.get("date"), data.get("time"), data.get("time_zone")
        if (not isinstance(date, str) or not DATE_RE.match(date)
                or not isinstance(clock, str) or not TIME_RE.match(clock)
                or not isinstance(zone, str) or not ZONE_RE.match(zone)
                or data.get("date_format") != "DD/MM/YYYY"
                or not _is_int(data.get("time_format"))
                or not isinstance(data.get("synchronize_computer_time"), bool)):
            return _invalid()
        with self.api.lock:
            self.date_time = {"date": date, "time": clock, "time_zone": zone}
        return {"result": "success"}

    # ---- user password ----

    def _user_set(self, document):
        data = _data(document)
        admin = _member(data, "user_info", "ADMIN")
        if (not isinstance(admin, dict) or data.get("type") != "SavePassword"
                or not isinstance(admin.get("base_enc_password"), dict)
                or not isinstance(data.get("base_secondary_authentication"), dict)):
            return _invalid()
        with self.api.lock:
            user = self.api.user
        if admin.get("username") != user:
            return {"result": "error", "error_code": "invalid_user"}
        # The authentication block was verified with the current password before this runs.
        opened = self.ops._open_password_block(admin["base_enc_password"])
        if not opened["ok"]:
            return {"result": "error", "error_code": "password_block_" + opened["error"]}
        password = bytes.fromhex(opened["password_hex"]).decode("latin-1")
        with self.api.lock:
            self.api.password = password
            self.user_changes.append({"username": user, "password_hex": opened["password_hex"]})
        return {"result": "success"}
