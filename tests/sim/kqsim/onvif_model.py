"""The ONVIF device model: what a simulated device answers, and what its set operations change.

Plain data (JSON-compatible), so a test can read it back with {"cmd": "onvif_model"} and change
any part of it with {"cmd": "onvif_set", "model": {...}} (dictionaries are merged, everything
else replaced).
"""

import copy
import datetime
import time

from .onvif_media import media_defaults


def default_model(address):
    model = {
        # Host (and port) written into every service address; None: the device's own
        # address and port.
        "xaddr_host": None,
        "device_info": {
            "Manufacturer": "KQ Sim",
            "Model": "IPC-S1",
            "FirmwareVersion": "V5.4.1 build 240101",
            "SerialNumber": "SN0001",
            "HardwareId": "HW-1.0",
        },
        "capabilities": {
            # Sections answered for category All; null leaves a section out. A section's
            # "xaddr" (absent here) replaces its whole address.
            "Analytics": {"path": "onvif/analytics_service", "RuleSupport": True,
                          "AnalyticsModuleSupport": True},
            "Device": {"path": "onvif/device_service",
                       "Network": {"IPFilter": False, "ZeroConfiguration": True,
                                   "IPVersion6": False, "DynDNS": False},
                       "System": {"DiscoveryResolve": True, "DiscoveryBye": True,
                                  "RemoteDiscovery": False, "SystemBackup": False,
                                  "SystemLogging": True, "FirmwareUpgrade": True,
                                  "HttpFirmwareUpgrade": True},
                       "IO": {"InputConnectors": 1, "RelayOutputs": 1},
                       "Security": {"TLS1.0": False, "TLS1.1": True, "TLS1.2": True}},
            "Events": {"path": "onvif/event_service", "WSSubscriptionPolicySupport": True,
                       "WSPullPointSupport": True,
                       "WSPausableSubscriptionManagerInterfaceSupport": False},
            "Imaging": {"path": "onvif/imaging_service"},
            "Media": {"path": "onvif/media_service", "RTPMulticast": False, "RTP_TCP": True,
                      "RTP_RTSP_TCP": True},
            "PTZ": {"path": "onvif/ptz_service"},
            "DeviceIO": {"path": "onvif/deviceio_service", "VideoSources": 1, "VideoOutputs": 0,
                         "AudioSources": 1, "AudioOutputs": 1, "RelayOutputs": 1},
            "Search": {"path": "onvif/search_service"},
        },
        "services": [
            {"namespace": "http://www.onvif.org/ver10/device/wsdl", "path": "onvif/device_service",
             "capabilities": '<tds:Capabilities><tds:System HttpFirmwareUpgrade="true" '
                             'SystemLogging="true"/></tds:Capabilities>'},
            {"namespace": "http://www.onvif.org/ver10/media/wsdl", "path": "onvif/media_service"},
            {"namespace": "http://www.onvif.org/ver20/media/wsdl", "path": "onvif/media2_service"},
            {"namespace": "http://www.onvif.org/ver10/events/wsdl", "path": "onvif/event_service"},
            {"namespace": "http://www.onvif.org/ver20/ptz/wsdl", "path": "onvif/ptz_service"},
            {"namespace": "http://www.onvif.org/ver20/imaging/wsdl", "path": "onvif/imaging_service"},
        ],
        # Further made-up services appended to the list (oversized answers).
        "extra_services": 0,
        "network": {
            "interfaces": [{
                "token": "eth0", "enabled": True, "name": "eth0",
                "hw_address": "00:11:22:33:44:55", "mtu": 1500,
                "link": {"AutoNegotiation": True, "Speed": 100, "Duplex": "Full"},
                "ipv4_enabled": True, "dhcp": False,
                "manual": [{"address": address, "prefix": 24}],
                "from_dhcp": None,
            }],
            "dns": {"from_dhcp": False, "manual": ["192.168.1.1"]},
            "hostname": {"from_dhcp": False, "name": "kqsim-camera"},
            "gateway": ["192.168.1.1"],
            "protocols": [{"name": "HTTP", "enabled": True, "ports": [80]},
                          {"name": "HTTPS", "enabled": False, "ports": [443]},
                          {"name": "RTSP", "enabled": True, "ports": [554]}],
            "reboot_needed": False,
            # The address an interface gets when it is switched to DHCP.
            "dhcp_lease": {"address": "192.168.1.77", "prefix": 16},
        },
        "time": {
            "type": "Manual", "daylight_saving": False, "tz": "CST-8",
            # The device clock runs this many seconds ahead of the host's.
            "clock_offset": 0,
            # A fixed UTC date and time [Y, M, D, h, m, s] instead of the running clock.
            "fixed_utc": None,
        },
        "profiles": [{
            "token": "Profile_1", "name": "mainStream",
            "video_source": {"token": "VideoSourceConfig_1", "name": "VideoSourceConfig",
                             "source_token": "VideoSource_1", "use_count": 2},
            "audio_source": {"token": "AudioSourceConfig_1", "name": "AudioSourceConfig",
                             "source_token": "AudioSource_1"},
            "video_encoder": {"token": "VideoEncoder_1", "name": "VideoEncoder_1",
                              "encoding": "H264", "width": 1920, "height": 1080,
                              "frame_rate": 25, "bitrate": 4096},
            "audio_encoder": {"token": "AudioEncoder_1", "name": "AudioEncoder_1",
                              "encoding": "G711"},
            "ptz": {"token": "PTZConfig_1", "name": "PTZ", "node_token": "PTZNode_1"},
            "metadata": None,
        }, {
            "token": "Profile_2", "name": "subStream",
            "video_source": {"token": "VideoSourceConfig_1", "name": "VideoSourceConfig",
                             "source_token": "VideoSource_1", "use_count": 2},
            "audio_source": None,
            "video_encoder": {"token": "VideoEncoder_2", "name": "VideoEncoder_2",
                              "encoding": "H264", "width": 640, "height": 360,
                              "frame_rate": 15, "bitrate": 512},
            "audio_encoder": None,
            "ptz": None,
            "metadata": None,
        }],
        # The event service. Subscriptions live on a clock of their own ("clock", seconds),
        # which only the control channel moves ({"cmd": "onvif_advance_clock"}); a subscription
        # whose termination the clock has reached is gone.
        "events": {
            "clock": 0,
            # Term of a subscription made without an initial termination time.
            "default_term": 60,
            # Where Subscribe puts the subscription address: "reference" (wsa:Address),
            # "extension" (only as the text of an extension element of the reference),
            # "extension_attribute" (only in an attribute of an extension element, followed by
            # a second extension element that holds another address), "none".
            "subscribe_style": "reference",
            # Whether Subscribe's answer names the current and termination times (both optional
            # in the standard); the subscription keeps its term either way.
            "subscribe_states_term": True,
            # The subscription address; {base} is "scheme://host:port/", {id} its number.
            "subscription_address": "{base}onvif/subscription/{id}",
            # What PullMessages delivers: [{"topic", "source": {name: value},
            # "data": {name: value}, "time" (optional UtcTime text)}], on every pull.
            "messages": [{"topic": "tns1:VideoSource/MotionAlarm",
                          "source": {"Source": "VideoSource_1"}, "data": {"State": "true"}}],
            # A pull takes the messages it delivers out of "messages" (scripted messages, each
            # delivered once) instead of answering them on every pull.
            "pull_once": False,
            # A pull that finds no message waits for one up to the request's Timeout, as the
            # standard lets a device do, and answers an empty list when none came.
            "pull_hold": False,
            # Pulls waiting at the moment (read it through onvif_model).
            "pulls_waiting": 0,
            # Live subscriptions by number (kept by the device): {"kind", "path", "consumer",
            # "termination", "renewals", "sync_points"}.
            "subscriptions": {},
            "next_id": 1,
        },
        # The recording search and replay services.
        "recordings": {
            # Recording tokens: "tokens" when given, else "count" made from "token" ({i} from 1).
            "tokens": None,
            "count": 3,
            "token": "Recording_{i}",
            "data_from": "2026-01-01T00:00:00Z",
            "data_until": "2026-12-01T00:00:00Z",
            # GetRecordingSearchResults answers "Searching" this many times per search first.
            "searching": 0,
            # Tokens whose GetReplayUri is refused with 401 whatever credentials come.
            "refused": [],
            # The replay address; {host} is the device's address, {token} the recording.
            "replay_uri": "rtsp://{host}:554/recording?token={token}"
                          "&starttime=2026-01-01T00:00:00Z&endtime=2026-12-01T00:00:00Z",
            # Searches by token: GetRecordingSearchResults rounds still to answer "Searching".
            "searches": {},
            "next_search": 1,
        },
        # The picture GET /snapshot.jpg answers, and the files POST /upgrade received.
        "snapshot_hex": "ffd8ffe000104a464946000101" + "00" * 64 + "ffd9",
        "uploads": [],
        # Counters of the maintenance commands.
        "reboots": 0,
        "factory_defaults": [],
    }
    model.update(media_defaults())
    return model


def channel_profile(channel):
    """A main-stream profile of one channel of a multi-channel device (channels from 1)."""
    token = "protoken_%d_main" % (channel - 1)
    return {"token": token, "name": token,
            "video_source": {"token": "VideoSourceConfig_" + token, "name": "VideoSourceConfig",
                             "source_token": "VideoSource_" + token, "use_count": 1},
            "audio_source": None,
            "video_encoder": {"token": "VideoEncoder_" + token, "name": "VideoEncoder",
                              "encoding": "H264", "width": 1920, "height": 1080,
                              "frame_rate": 25, "bitrate": 4096},
            "audio_encoder": None, "ptz": None, "metadata": None}


def merge(target, changes):
    """Merges `changes` into `target`: dictionaries member by member, anything else replaced."""
    for key, value in changes.items():
        if isinstance(value, dict) and isinstance(target.get(key), dict):
            merge(target[key], value)
        else:
            target[key] = copy.deepcopy(value)


def device_utc(model):
    """The device clock in UTC as a datetime."""
    fixed = model["time"].get("fixed_utc")
    if fixed:
        return datetime.datetime(*fixed, tzinfo=datetime.timezone.utc)
    now = time.time() + float(model["time"].get("clock_offset", 0))
    return datetime.datetime.fromtimestamp(now, tz=datetime.timezone.utc)
