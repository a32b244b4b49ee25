#!/usr/bin/python3
"""Makes the depacketiser's fixtures in tests/unit/rtsp/fixtures/rtp (or the folder given):

    /usr/bin/python3 tests/sim/rtp_fixtures.py [--out DIR]

- sps.txt: one line per encoder setting, "<name> <h264|h265> <SPS hex after the NAL header>
  <width> <height>", the SPS taken from a one-frame ffmpeg encode (lavfi testsrc2) and the size
  as ffprobe reports it for that same file;
- <name>.es (H.264/H.265 Annex B), <name>.mjpeg (JPEG images back to back), <name>.src
  (audio as the payloader gets it): the source that ffmpeg made (mjpeg-422: see JPEG_422);
- <name>.cap: the same source payloaded by GStreamer 1.22 (the payloaders the RTSP server uses:
  rtph264pay, rtph265pay, rtpjpegpay, rtppcmupay, rtppcmapay, rtpg726pay, rtpmp4gpay) and
  written by rtpstreampay in RFC 4571 framing, converted here to RTSP interleaved framing
  ("$", channel, 16-bit length): channel 0 for video, 2 for audio.

- <name>.cap and <name>.au for the SLICED streams: pictures of two slices each (x264/x265
  slices=2), payloaded by this script's own packetiser (RFC 6184 / RFC 7798: single NAL unit
  packets, FU-A / FU for units above the MTU) that sends each unit once, as the encoder wrote it,
  so the parameter sets go once per key picture and nothing is repeated; all packets of a
  picture carry its timestamp, the last one the marker bit ("-nomarker": no marker at all).
  <name>.au holds the source access units, each as a 32-bit big-endian length and the units
  with 4-byte start codes.

Run again, it rewrites every file; x264/x265 and GStreamer versions can change the bytes, not
what the tests check.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]


def video_src(size, frames, rate=25):
    return ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (size, rate), "-frames:v",
            str(frames)]


X265_QUIET = "log-level=error"

# name -> (codec, ffmpeg arguments after the input) for the SPS table.
SPS_CASES = {
    "h264-baseline": ("h264", ["-c:v", "libx264", "-profile:v", "baseline",
                               "-pix_fmt", "yuv420p"], "176x144"),
    "h264-high": ("h264", ["-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p"],
                  "176x144"),
    "h264-slices4": ("h264", ["-c:v", "libx264", "-x264-params", "slices=4",
                              "-pix_fmt", "yuv420p"], "176x144"),
    "h264-yuv444p": ("h264", ["-c:v", "libx264", "-pix_fmt", "yuv444p"], "176x144"),
    "h264-yuv422p": ("h264", ["-c:v", "libx264", "-pix_fmt", "yuv422p"], "178x146"),
    "h264-yuv420p10le": ("h264", ["-c:v", "libx264", "-pix_fmt", "yuv420p10le"], "176x144"),
    "h264-interlaced": ("h264", ["-c:v", "libx264", "-flags", "+ildct+ilme",
                                 "-x264-params", "interlaced=1", "-pix_fmt", "yuv420p"],
                        "176x144"),
    "h264-interlaced-crop": ("h264", ["-c:v", "libx264", "-flags", "+ildct+ilme",
                                      "-x264-params", "interlaced=1", "-pix_fmt", "yuv420p"],
                             "720x484"),
    "h264-1918x1078": ("h264", ["-c:v", "libx264", "-pix_fmt", "yuv420p"], "1918x1078"),
    "h264-444-1918x1078": ("h264", ["-c:v", "libx264", "-pix_fmt", "yuv444p"], "1918x1078"),
    "h265-main": ("h265", ["-c:v", "libx265", "-x265-params", X265_QUIET,
                           "-pix_fmt", "yuv420p"], "176x144"),
    "h265-main10": ("h265", ["-c:v", "libx265", "-x265-params", X265_QUIET,
                             "-pix_fmt", "yuv420p10le"], "176x144"),
    "h265-1918x1078": ("h265", ["-c:v", "libx265", "-x265-params", X265_QUIET,
                                "-pix_fmt", "yuv420p"], "1918x1078"),
    "h265-444": ("h265", ["-c:v", "libx265", "-x265-params", X265_QUIET,
                          "-pix_fmt", "yuv444p"], "178x146"),
}

# Video captures: name -> (source name, source kind, ffmpeg arguments, GStreamer chain).
def h264_es(profile="baseline", pix_fmt="yuv420p", extra=()):
    return (["-c:v", "libx264", "-profile:v", profile, "-g", "3", "-pix_fmt", pix_fmt] +
            list(extra) + ["-f", "h264"])


H264_ES = h264_es()
H264_INTERLACED = ["-flags", "+ildct+ilme", "-x264-params", "interlaced=1"]
H265_CLOSED = ["-c:v", "libx265", "-x265-params",
               X265_QUIET + ":keyint=3:min-keyint=3:open-gop=0:bframes=0",
               "-pix_fmt", "yuv420p", "-f", "hevc"]
H265_OPEN = ["-c:v", "libx265", "-x265-params",
             X265_QUIET + ":keyint=4:min-keyint=4:open-gop=1:bframes=2",
             "-pix_fmt", "yuv420p", "-f", "hevc"]
MJPEG = ["-c:v", "mjpeg", "-huffman", "default", "-q:v", "6", "-f", "mjpeg"]

VIDEO = {
    "h264": ("h264", video_src("128x96", 6) + H264_ES,
             "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h264-stap": ("h264", None,
                  "h264parse ! rtph264pay mtu=400 config-interval=0 aggregate-mode=zero-latency"),
    "h264-slices": ("h264-slices", video_src("128x96", 4) + H264_ES[:-2] +
                    ["-x264-params", "slices=4", "-f", "h264"],
                    "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h264-high": ("h264-high", video_src("128x96", 6) + h264_es("high"),
                  "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h264-444": ("h264-444", video_src("128x96", 4) + h264_es("high444", "yuv444p"),
                 "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h264-10bit": ("h264-10bit", video_src("128x96", 4) + h264_es("high10", "yuv420p10le"),
                   "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h264-interlaced": ("h264-interlaced", video_src("128x96", 4) +
                        h264_es("high", extra=H264_INTERLACED),
                        "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h264-1918x1078": ("h264-1918x1078", video_src("1918x1078", 2) +
                       h264_es(extra=["-crf", "45"]),
                       "h264parse ! rtph264pay mtu=400 config-interval=0"),
    "h265": ("h265", video_src("128x96", 6) + H265_CLOSED,
             "h265parse ! rtph265pay mtu=400 config-interval=0"),
    "h265-ap": ("h265", None,
                "h265parse ! rtph265pay mtu=400 config-interval=0 aggregate-mode=zero-latency"),
    "h265-cra": ("h265-cra", video_src("128x96", 9) + H265_OPEN,
                 "h265parse ! rtph265pay mtu=400 config-interval=0"),
    "h265-10bit": ("h265-10bit", video_src("128x96", 4) + H265_CLOSED[:-4] +
                   ["-pix_fmt", "yuv420p10le", "-f", "hevc"],
                   "h265parse ! rtph265pay mtu=400 config-interval=0"),
    "mjpeg-420": ("mjpeg-420", video_src("96x64", 3, 10) + ["-pix_fmt", "yuvj420p"] + MJPEG,
                  "jpegparse ! rtpjpegpay mtu=400"),
}

# ffmpeg codes 4:2:2 MJPEG with luma sampling 2x2 and chroma 1x2, which RFC 2435 cannot carry
# (rtpjpegpay refuses it), so the 4:2:2 images are coded by GStreamer's jpegenc (luma 2x1,
# chroma 1x1, the standard Huffman tables) from the same testsrc2 pictures.
JPEG_422 = ("mjpeg-422", video_src("96x64", 3, 10) + ["-pix_fmt", "yuv422p", "-f", "rawvideo"],
            "rawvideoparse width=96 height=64 format=y42b framerate=10/1 ! jpegenc quality=70")


def tone(rate, seconds):
    return ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d" % rate, "-t", str(seconds),
            "-ac", "1"]


# Audio captures: name -> (ffmpeg arguments making the source, GStreamer chain after filesrc).
AUDIO = {
    "pcmu": (tone(8000, 0.1) + ["-c:a", "pcm_mulaw", "-f", "wav"],
             "wavparse ! rtppcmupay"),
    "pcma": (tone(8000, 0.1) + ["-c:a", "pcm_alaw", "-f", "wav"],
             "wavparse ! rtppcmapay"),
    "g726-32": (tone(8000, 0.1) + ["-c:a", "pcm_s16le", "-f", "wav"],
                "wavparse ! audioconvert ! avenc_g726 bitrate=32000 ! rtpg726pay"),
    "g726-40": (tone(8000, 0.1) + ["-c:a", "pcm_s16le", "-f", "wav"],
                "wavparse ! audioconvert ! avenc_g726 bitrate=40000 ! rtpg726pay"),
    "aac-8k": (tone(8000, 0.4) + ["-c:a", "aac", "-b:a", "24k", "-f", "adts"],
               "aacparse ! rtpmp4gpay"),
    "aac-16k": (tone(16000, 0.2) + ["-c:a", "aac", "-b:a", "32k", "-f", "adts"],
                "aacparse ! rtpmp4gpay"),
    "aac-48k": (tone(48000, 0.1) + ["-c:a", "aac", "-b:a", "64k", "-f", "adts"],
                "aacparse ! rtpmp4gpay"),
}


def nal_units(data):
    """The NAL units of an Annex B stream, without start codes."""
    starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
    units = []
    for i, s in enumerate(starts):
        e = starts[i + 1] - 3 if i + 1 < len(starts) else len(data)
        unit = data[s:e]
        while i + 1 < len(starts) and unit.endswith(b"\x00"):
            unit = unit[:-1]
        units.append(unit)
    return units


def probe_size(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout.strip()
    width, height = out.split("\n")[0].split(",")
    return int(width), int(height)


def make_sps_table(out, work):
    lines = []
    for name, (codec, args, size) in SPS_CASES.items():
        path = os.path.join(work, name + (".h264" if codec == "h264" else ".hevc"))
        subprocess.run(FFMPEG + video_src(size, 1) + args +
                       ["-f", "h264" if codec == "h264" else "hevc", path], check=True)
        with open(path, "rb") as f:
            units = nal_units(f.read())
        if codec == "h264":
            sps = [u for u in units if u and (u[0] & 0x1F) == 7][0][1:]
        else:
            sps = [u for u in units if len(u) > 1 and ((u[0] >> 1) & 0x3F) == 33][0][2:]
        width, height = probe_size(path)
        lines.append("%s %s %s %d %d" % (name, codec, sps.hex(), width, height))
    with open(os.path.join(out, "sps.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def to_interleaved(stream, channel):
    """RFC 4571 framing (16-bit length, packet) to RTSP interleaved framing."""
    out = bytearray()
    pos = 0
    while pos + 2 <= len(stream):
        (length,) = struct.unpack_from(">H", stream, pos)
        packet = stream[pos + 2:pos + 2 + length]
        if len(packet) != length:
            raise SystemExit("a truncated RFC 4571 stream")
        out += b"$" + bytes([channel]) + struct.pack(">H", length) + packet
        pos += 2 + length
    return bytes(out)


def payload(source, chain, channel, target):
    with tempfile.NamedTemporaryFile(suffix=".rtp") as tmp:
        subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=" + source, "!"] +
                       chain.split() + ["!", "rtpstreampay", "!", "filesink",
                                        "location=" + tmp.name],
                       check=True, stdin=subprocess.DEVNULL)
        with open(tmp.name, "rb") as f:
            data = to_interleaved(f.read(), channel)
    with open(target, "wb") as f:
        f.write(data)


# Two-slice pictures: name -> (codec, ffmpeg arguments after the input).
SLICED = {
    "h264-2slice": ("h264", video_src("128x96", 6) + H264_ES[:-2] +
                    ["-x264-params", "slices=2", "-f", "h264"]),
    "h265-2slice": ("h265", video_src("128x96", 6) + H265_CLOSED[:3] +
                    [H265_CLOSED[3] + ":slices=2"] + H265_CLOSED[4:]),
}


def first_bit(unit, h265):
    """The first bit after the NAL header: first_mb_in_slice == 0 (H.264) or
    first_slice_segment_in_pic_flag (H.265)."""
    header = 2 if h265 else 1
    return len(unit) > header and (unit[header] & 0x80) != 0


def access_units(units, h265):
    """The units grouped into access units: a new one begins with a unit that may only open a
    picture (AUD, parameter sets, prefix SEI) after a slice, or with the first slice of a
    picture."""
    aus = []
    current = []
    seen_slice = False
    for unit in units:
        if h265:
            kind = (unit[0] >> 1) & 0x3F
            vcl = kind <= 31
            opener = kind in (32, 33, 34, 35, 39)
        else:
            kind = unit[0] & 0x1F
            vcl = kind in (1, 5)
            opener = kind in (6, 7, 8, 9)
        starts = (vcl and first_bit(unit, h265)) or (opener and seen_slice)
        if starts and current and seen_slice:
            aus.append(current)
            current = []
            seen_slice = False
        current.append(unit)
        seen_slice = seen_slice or vcl
    if current:
        aus.append(current)
    return aus


def packetise(aus, h265, marker=True, mtu=400, channel=0):
    """RTSP interleaved RTP packets of the access units."""
    out = bytearray()
    seq = 1000
    for n, au in enumerate(aus):
        ts = 90000 + 3600 * n
        packets = []
        for unit in au:
            if len(unit) <= mtu:
                packets.append(bytes(unit))
                continue
            header = 2 if h265 else 1
            body = unit[header:]
            pieces = [body[i:i + mtu] for i in range(0, len(body), mtu)]
            for i, piece in enumerate(pieces):
                flags = (0x80 if i == 0 else 0) | (0x40 if i == len(pieces) - 1 else 0)
                if h265:
                    kind = (unit[0] >> 1) & 0x3F
                    indicator = bytes([(unit[0] & 0x81) | (49 << 1), unit[1]])
                    packets.append(indicator + bytes([flags | kind]) + piece)
                else:
                    indicator = bytes([(unit[0] & 0xE0) | 28])
                    packets.append(indicator + bytes([flags | (unit[0] & 0x1F)]) + piece)
        for i, payload in enumerate(packets):
            last = marker and i == len(packets) - 1
            rtp = struct.pack(">BBHII", 0x80, (0x80 if last else 0) | 96, seq & 0xFFFF, ts,
                              0x5EED1234) + payload
            seq += 1
            out += b"$" + bytes([channel]) + struct.pack(">H", len(rtp)) + rtp
    return bytes(out)


def make_sliced(out, work):
    for name, (codec, args) in SLICED.items():
        h265 = codec == "h265"
        path = os.path.join(work, name + ".es")
        subprocess.run(FFMPEG + args + [path], check=True)
        with open(path, "rb") as f:
            aus = access_units(nal_units(f.read()), h265)
        with open(os.path.join(out, name + ".au"), "wb") as f:
            for au in aus:
                data = b"".join(b"\x00\x00\x00\x01" + bytes(u) for u in au)
                f.write(struct.pack(">I", len(data)) + data)
        with open(os.path.join(out, name + ".cap"), "wb") as f:
            f.write(packetise(aus, h265))
        with open(os.path.join(out, name + "-nomarker.cap"), "wb") as f:
            f.write(packetise(aus, h265, marker=False))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "tests", "unit", "rtsp",
                                                      "fixtures", "rtp"))
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        make_sps_table(args.out, work)
        make_sliced(args.out, work)
    for name, (source, ffmpeg_args, chain) in VIDEO.items():
        ext = ".mjpeg" if source.startswith("mjpeg") else ".es"
        path = os.path.join(args.out, source + ext)
        if ffmpeg_args is not None:
            subprocess.run(FFMPEG + ffmpeg_args + [path], check=True)
        payload(path, chain, 0, os.path.join(args.out, name + ".cap"))
    name, ffmpeg_args, chain = JPEG_422
    raw = os.path.join(args.out, name + ".yuv")
    path = os.path.join(args.out, name + ".mjpeg")
    subprocess.run(FFMPEG + ffmpeg_args + [raw], check=True)
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=" + raw, "!"] + chain.split() +
                   ["!", "filesink", "location=" + path], check=True, stdin=subprocess.DEVNULL)
    os.remove(raw)
    payload(path, "jpegparse ! rtpjpegpay mtu=400", 0, os.path.join(args.out, name + ".cap"))
    for name, (ffmpeg_args, chain) in AUDIO.items():
        path = os.path.join(args.out, name + ".src")
        subprocess.run(FFMPEG + ffmpeg_args + [path], check=True)
        payload(path, chain, 2, os.path.join(args.out, name + ".cap"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
