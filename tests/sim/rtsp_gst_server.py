#!/usr/bin/python3
"""A real RTSP server for the RTSP client's tests: GStreamer's rtsp-server in a process of its own,
on a GLib main loop, serving small media files that ffmpeg makes.

    /usr/bin/python3 tests/sim/rtsp_gst_server.py --media DIR [--address 127.0.0.1] [--port 0]
        [--user admin --password s3cret-Pw]

Makes the media files in DIR when they are missing, listens, and prints `READY <port>` once it
listens. Mounts:
  /h264, /h265, /mjpeg                      video alone
  /pcmu, /g726-32, /g726-40, /aac           H.264 video with that audio
  /basic, /digest, /basic-digest            H.264 video behind Basic only, Digest only, or both
                                            (two WWW-Authenticate headers, Basic first)
Every other mount answers without authentication. GStreamer's Digest is the RFC 2069 form: MD5,
no qop.
"""

import argparse
import os
import subprocess
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstRtsp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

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
            subprocess.run(FFMPEG + args + [path + ".part.%s" % name.rsplit(".", 1)[1]],
                           check=True, stdin=subprocess.DEVNULL)
            os.replace(path + ".part.%s" % name.rsplit(".", 1)[1], path)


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


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--media", required=True, help="folder of the media files")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="s3cret-Pw")
    args = parser.parse_args(argv)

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
    for path, launch in MOUNTS.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( %s )" % launch.format(dir=args.media))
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
    print("READY %d" % server.get_bound_port(), flush=True)
    GLib.MainLoop().run()
    return 0


def role_token(role):
    token = GstRtspServer.RTSPToken()
    token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, role)
    return token


if __name__ == "__main__":
    sys.exit(main())
