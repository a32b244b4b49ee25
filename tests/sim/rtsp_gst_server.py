#!/usr/bin/python3
"""A real RTSP server for the RTSP client's tests: GStreamer's rtsp-server in a process of its own,
on a GLib main loop, serving small media files that ffmpeg makes.

    /usr/bin/python3 tests/sim/rtsp_gst_server.py --media DIR [--address 127.0.0.1] [--port 0]
        [--user admin --password s3cret-Pw] [--https] [--h264-mount /path=FILE.mkv ...]

Makes the media files in DIR when they are missing, listens, and prints `READY <port>` once it
listens. The port takes RTSP over TCP and RTSP tunnelled in HTTP (a GET and a POST joined by
their x-sessioncookie, the POST body in base64). With --https, stunnel4 takes TLS on a second
port of the same address and hands the plain bytes to the first, so RTSP over TLS and the HTTP
tunnel in TLS both work there; its self-signed certificate and key are made in a temporary
folder that is removed on exit. The line is then `READY <port> <tls port>`. Mounts:
  /h264, /h265, /mjpeg                      video alone
  /pcmu, /g726-32, /g726-40, /aac           H.264 video with that audio
  /basic, /digest, /basic-digest            H.264 video behind Basic only, Digest only, or both
                                            (two WWW-Authenticate headers, Basic first)
--h264-mount adds an open mount serving an H.264 Matroska file made elsewhere (benchmarks).
Every other mount answers without authentication. GStreamer's Digest is the RFC 2069 form: MD5,
no qop.
"""

import argparse
import ctypes
import ipaddress
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstRtsp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
TONE_8K = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "2", "-ac", "1"]

# File name -> ffmpeg arguments between the common head and the file name.
MEDIA = {
    "h264.mkv": ["-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "2",
                 "-c:v", "libx264", "-profile:v", "baseline", "-g", "25", "-pix_fmt", "yuv420p"],
    "h265.mkv": ["-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "2",
                 "-c:v", "libx265", "-x265-params", "log-level=error", "-g", "25",
                 "-pix_fmt", "yuv420p"],
    "mjpeg.mkv": ["-f", "lavfi", "-i", "testsrc=size=176x144:rate=10", "-t", "2",
                  "-c:v", "mjpeg", "-q:v", "8", "-pix_fmt", "yuvj420p"],
    "pcmu.wav": TONE_8K + ["-c:a", "pcm_mulaw"],
    "tone.wav": TONE_8K + ["-c:a", "pcm_s16le"],
    "aac.mkv": ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2",
                "-ac", "1", "-c:a", "aac", "-b:a", "64k"],
}

H264 = "filesrc location={dir}/h264.mkv ! matroskademux ! h264parse ! rtph264pay name=pay0 pt=96"
MOUNTS = {
    "/h264": H264,
    "/h265": "filesrc location={dir}/h265.mkv ! matroskademux ! h265parse ! "
             "rtph265pay name=pay0 pt=96",
    "/mjpeg": "filesrc location={dir}/mjpeg.mkv ! matroskademux ! jpegparse ! "
              "rtpjpegpay name=pay0",
    "/pcmu": H264 + " filesrc location={dir}/pcmu.wav ! wavparse ! rtppcmupay name=pay1",
    # GStreamer reads no G.726 file, so the tone is coded as it is served.
    "/g726-32": H264 + " filesrc location={dir}/tone.wav ! wavparse ! audioconvert ! "
                       "avenc_g726 bitrate=32000 ! rtpg726pay name=pay1 pt=97",
    "/g726-40": H264 + " filesrc location={dir}/tone.wav ! wavparse ! audioconvert ! "
                       "avenc_g726 bitrate=40000 ! rtpg726pay name=pay1 pt=97",
    "/aac": H264 + " filesrc location={dir}/aac.mkv ! matroskademux ! aacparse ! "
                   "rtpmp4gpay name=pay1 pt=97",
    "/basic": H264,
    "/digest": H264,
    "/basic-digest": H264,
}
BASIC = GstRtsp.RTSPAuthMethod.BASIC
DIGEST = GstRtsp.RTSPAuthMethod.DIGEST
# The methods each protected mount offers, in the order of their WWW-Authenticate headers.
AUTH_METHODS = {"/basic": [BASIC], "/digest": [DIGEST], "/basic-digest": [BASIC, DIGEST]}


def make_media(directory):
    os.makedirs(directory, exist_ok=True)
    for name, args in MEDIA.items():
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            # A part file of this process's own: tests started together share the folder.
            part = "%s.part%d.%s" % (path, os.getpid(), name.rsplit(".", 1)[1])
            subprocess.run(FFMPEG + args + [part], check=True, stdin=subprocess.DEVNULL)
            os.replace(part, path)


class MountAuth(GstRtspServer.RTSPAuth):
    """One authenticator for all mounts: the methods it offers and accepts follow the mount.
    GStreamer keeps one method set per authenticator (an enumeration in its bindings), so the
    set is switched for each step: every offered method adds its own header, and an answer is
    checked by the method it names."""

    @staticmethod
    def _methods(ctx):
        path = ctx.uri.abspath if ctx is not None and ctx.uri is not None else ""
        for mount, methods in AUTH_METHODS.items():
            if path == mount or path.startswith(mount + "/"):
                return methods
        return [BASIC, DIGEST]

    def do_authenticate(self, ctx):
        methods = self._methods(ctx)
        answer = ctx.request.get_header(GstRtsp.RTSPHeaderField.AUTHORIZATION, 0) \
            if ctx.request is not None else None
        answered = answer[1] if isinstance(answer, tuple) else answer
        scheme = (answered or "").split(" ", 1)[0].lower()
        wanted = {"basic": BASIC, "digest": DIGEST}.get(scheme)
        if wanted in methods:
            self.set_supported_methods(wanted)
        else:
            self.set_supported_methods(GstRtsp.RTSPAuthMethod.NONE)
        return GstRtspServer.RTSPAuth.do_authenticate(self, ctx)

    def do_generate_authenticate_header(self, ctx):
        for method in self._methods(ctx):
            self.set_supported_methods(method)
            GstRtspServer.RTSPAuth.do_generate_authenticate_header(self, ctx)


STUNNEL = "/usr/bin/stunnel4"
STUNNEL_START_S = 20
STUNNEL_CONFIG = """foreground = yes
pid =
syslog = no
debug = notice
[rtsp-tls]
accept = {address}:{tls_port}
connect = {address}:{port}
cert = {cert}
key = {key}
TIMEOUTclose = 0
"""


def free_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def die_with_parent():
    # PR_SET_PDEATHSIG: stunnel ends with this process even when it is killed outright.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


class TlsFront:
    """stunnel4 in front of the RTSP port: TLS outside, the server's own bytes inside."""

    def __init__(self, address, port):
        self.folder = tempfile.mkdtemp(prefix="rtsp-tls-")
        self.process = None
        self.port = 0
        self._address = address
        self._port = port

    def start(self):
        """Returns an error text, or None once stunnel listens."""
        from cryptography import x509  # the simulator's own dependency, needed only here
        from kqsim.selfsigned import write_self_signed
        cert, key = write_self_signed(
            os.path.join(self.folder, "cert.pem"), os.path.join(self.folder, "key.pem"),
            "localhost", [x509.DNSName("localhost"),
                          x509.IPAddress(ipaddress.ip_address(self._address))],
            -1, 30, end_entity=True)
        error = "stunnel4 did not start"
        # The port is chosen here and bound by stunnel a moment later; another binder in between
        # makes stunnel end, and the next round picks again.
        for _ in range(5):
            self.port = free_port(self._address)
            config = os.path.join(self.folder, "stunnel.conf")
            with open(config, "w") as f:
                f.write(STUNNEL_CONFIG.format(address=self._address, tls_port=self.port,
                                              port=self._port, cert=cert, key=key))
            log_path = os.path.join(self.folder, "stunnel.log")
            with open(log_path, "wb") as log:
                try:
                    self.process = subprocess.Popen(
                        [STUNNEL, config], stdin=subprocess.DEVNULL, stdout=log,
                        stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
                except OSError as e:
                    return "cannot run %s: %s (scripts/install-deps.sh installs it)" % (STUNNEL, e)
            deadline = time.monotonic() + STUNNEL_START_S
            while time.monotonic() < deadline:
                with open(log_path, "rb") as log:
                    said = log.read().decode("utf-8", "replace")
                if "Configuration successful" in said:
                    return None
                if self.process.poll() is not None:
                    error = "stunnel4 ended: " + said.strip()[-400:]
                    break
                # stunnel4 tells only its log that it is up: poll it under the deadline.
                time.sleep(0.05)
            else:
                error = "stunnel4 did not report its configuration in time"
            self.stop_process()
        return error

    def stop_process(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def close(self):
        self.stop_process()
        shutil.rmtree(self.folder, ignore_errors=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--media", required=True, help="folder of the media files")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="s3cret-Pw")
    parser.add_argument("--https", action="store_true",
                        help="put stunnel4 in front for RTSP and its HTTP tunnel in TLS")
    parser.add_argument("--h264-mount", action="append", default=[], metavar="/PATH=FILE",
                        help="an open mount serving an H.264 Matroska file")
    args = parser.parse_args(argv)
    launches = {path: launch.format(dir=args.media) for path, launch in MOUNTS.items()}
    for extra in args.h264_mount:
        path, _, name = extra.partition("=")
        if not path.startswith("/") or not name or path in launches:
            parser.error("--h264-mount wants a new /path=file, got %r" % extra)
        launches[path] = ("filesrc location=%s ! matroskademux ! h264parse ! "
                          "rtph264pay name=pay0 pt=96" % name)

    make_media(args.media)
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))

    auth = MountAuth()
    auth.set_default_token(role_token("anonymous"))
    user = role_token("user")
    auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), user)
    auth.add_digest(args.user, args.password, user)
    server.set_auth(auth)

    mounts = server.get_mount_points()
    for path, launch in launches.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( %s )" % launch)
        # Anonymous requests may see a protected mount (so they get 401, not 404), not use it.
        anonymous = "false" if path in AUTH_METHODS else "true"
        for role, construct in (("user", "true"), ("anonymous", anonymous)):
            factory.add_role_from_structure(Gst.Structure.new_from_string(
                "%s, media.factory.access=(boolean)true, media.factory.construct=(boolean)%s"
                % (role, construct)))
        mounts.add_factory(path, factory)

    if server.attach(None) == 0:
        print("cannot listen", file=sys.stderr, flush=True)
        return 1
    loop = GLib.MainLoop()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, loop.quit)
    port = server.get_bound_port()
    front = None
    try:
        if args.https:
            front = TlsFront(args.address, port)
            error = front.start()
            if error is not None:
                print(error, file=sys.stderr, flush=True)
                return 1
            print("READY %d %d" % (port, front.port), flush=True)
        else:
            print("READY %d" % port, flush=True)
        loop.run()
    finally:
        if front is not None:
            front.close()
    return 0


def role_token(role):
    token = GstRtspServer.RTSPToken()
    token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, role)
    return token


if __name__ == "__main__":
    sys.exit(main())
