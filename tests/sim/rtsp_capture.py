#!/usr/bin/python3
"""Captures the fixtures of the RTSP client's tests from real peers and writes them into
tests/unit/rtsp/fixtures (or the folder given):

    /usr/bin/python3 tests/sim/rtsp_capture.py [--out DIR] [--media DIR]

- gst/<mount>.describe: GStreamer rtsp-server's whole answer to
  "DESCRIBE rtsp://127.0.0.1:<port>/<mount> RTSP/1.0" with "CSeq: 1" and
  "Accept: application/sdp" (rtsp_gst_server.py, every open mount);
- gst/<mount>.401: its answer to the same DESCRIBE on a protected mount (no Authorization);
- gst/options.rtsp: its answer to "OPTIONS rtsp://127.0.0.1:<port>/h264 RTSP/1.0", "CSeq: 1";
- ffmpeg/<mount>.sdp: the SDP that ffmpeg writes for the same media files sent as RTP:
  ffmpeg -i <video> [-i <audio>] -map 0:v -c copy -f rtp rtp://127.0.0.1:40000
         [-map 1:a -c:a <copy, or g726le -b:a 32k/40k> -f rtp rtp://127.0.0.1:40002]
         -sdp_file <mount>.sdp
  (the RTP packets go to unused loopback ports).

Only loopback addresses are used.
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

OPEN_MOUNTS = ["h264", "h265", "mjpeg", "pcmu", "g726-32", "g726-40", "aac"]
PROTECTED_MOUNTS = ["basic", "digest", "basic-digest"]
COPY = ["copy"]
# Mount -> (video file, audio file or None, audio codec arguments) for ffmpeg's SDP.
FFMPEG_INPUTS = {
    "h264": ("h264.mkv", None, None), "h265": ("h265.mkv", None, None),
    "mjpeg": ("mjpeg.mkv", None, None), "pcmu": ("h264.mkv", "pcmu.wav", COPY),
    "g726-32": ("h264.mkv", "tone.wav", ["g726le", "-b:a", "32k"]),
    "g726-40": ("h264.mkv", "tone.wav", ["g726le", "-b:a", "40k"]),
    "aac": ("h264.mkv", "aac.mkv", COPY),
}


def exchange(port, request):
    """Sends one request and returns the whole answer (head and Content-Length body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(request.encode())
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data
            data += chunk
            head, sep, body = data.partition(b"\r\n\r\n")
            if sep:
                match = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.I)
                if len(body) >= (int(match.group(1)) if match else 0):
                    return data


def start_server(media):
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "rtsp_gst_server.py"),
                               "--media", media], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "READY":
        server.kill()
        raise SystemExit("the GStreamer server did not start")
    return server, int(line[1])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "tests", "unit", "rtsp", "fixtures"))
    parser.add_argument("--media", default=None)
    args = parser.parse_args(argv)
    media = args.media or tempfile.mkdtemp(prefix="kq-rtsp-media-")
    server, port = start_server(media)
    try:
        describe = ("DESCRIBE rtsp://127.0.0.1:%d/%s RTSP/1.0\r\nCSeq: 1\r\n"
                    "Accept: application/sdp\r\n\r\n")
        for mount in OPEN_MOUNTS:
            write(os.path.join(args.out, "gst", mount + ".describe"),
                  exchange(port, describe % (port, mount)))
        for mount in PROTECTED_MOUNTS:
            write(os.path.join(args.out, "gst", mount + ".401"),
                  exchange(port, describe % (port, mount)))
        write(os.path.join(args.out, "gst", "options.rtsp"),
              exchange(port, "OPTIONS rtsp://127.0.0.1:%d/h264 RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                       % port))
    finally:
        server.terminate()
        server.wait()
    for mount, (video, audio, codec) in FFMPEG_INPUTS.items():
        sdp = os.path.join(args.out, "ffmpeg", mount + ".sdp")
        os.makedirs(os.path.dirname(sdp), exist_ok=True)
        command = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                   "-i", os.path.join(media, video)]
        if audio:
            command += ["-i", os.path.join(media, audio)]
        command += ["-map", "0:v", "-c", "copy", "-f", "rtp", "rtp://127.0.0.1:40000"]
        if audio:
            command += ["-map", "1:a", "-c:a"] + codec + ["-f", "rtp", "rtp://127.0.0.1:40002"]
        command += ["-sdp_file", sdp]
        subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
