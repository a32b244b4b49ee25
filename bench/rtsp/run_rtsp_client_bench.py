#!/usr/bin/python3
"""The RTSP client side by side with ffmpeg and GStreamer's rtspsrc, each playing the same
1080p25 H.264 mount of about 7 Mbit/s over interleaved TCP from GStreamer's rtsp-server:

    run_rtsp_client_bench.py [--ours PROGRAM] [--seconds 20] [--runs 10] [--work DIR]

Per client: CPU seconds per stream-second (GNU time, user + system over the seconds of video
delivered), recv calls per RTP packet (strace -c -f: recv, recvfrom, recvmsg and recvmmsg over
the packets the server sends), access units delivered, and the time to first frame (hyperfine,
each client stopping after its first frame). The stream is made by ffmpeg when the run starts
(about as long as the stream itself on three cores); the RTP packet count is the server's own
payloader run over the same file. Figures are printed, never judged; "not built" stands for a
client program that is missing.

Our program takes the URL last; it plays over TCP with `--transport tcp`, stops after N frames
with `--frames N` or after `--duration SECONDS`, and prints one line per frame, "<ms> ms frame
kind=...", (OURS_FRAME_LINE). A file-backed mount does not loop: after its last frame the server
goes silent and our client would wait and reconnect, so the whole-stream run stops at the
stream's frame count, with a duration well past the stream's length as a backstop.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
SERVER = os.path.join(ROOT, "tests", "sim", "rtsp_gst_server.py")
PYTHON = "/usr/bin/python3"
MOUNT = "/bench1080"
RATE = 25
OURS_FRAME_LINE = re.compile(r"^\d+ ms frame ")

ENCODE = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
          "-i", "testsrc2=size=1920x1080:rate=%d,noise=alls=12:allf=t" % RATE,
          # A camera's stream: no B-frames, a key frame every 2 s, a steady 7 Mbit/s, one
          # slice per picture (zerolatency alone would cut each picture into one per thread).
          "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency",
          "-x264-params", "sliced-threads=0",
          "-b:v", "7M", "-maxrate", "7M", "-bufsize", "7M", "-g", str(2 * RATE),
          "-pix_fmt", "yuv420p", "-threads", "3"]

RECV_CALLS = ("recv", "recvfrom", "recvmsg", "recvmmsg")


def need(program):
    if shutil.which(program) is None:
        sys.exit("%s is missing: scripts/install-deps.sh installs it" % program)


def make_stream(folder, seconds):
    path = os.path.join(folder, "bench1080.mkv")
    subprocess.run(ENCODE + ["-t", str(seconds), path], check=True, stdin=subprocess.DEVNULL)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=bit_rate",
                            "-of", "default=nw=1:nk=1", path],
                           check=True, capture_output=True, text=True)
    return path, int(probe.stdout.strip() or 0)


def count_rtp_packets(path):
    """The packets GStreamer's payloader makes of the file: the same element and settings the
    server's mount uses."""
    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
    Gst.init(None)
    pipeline = Gst.parse_launch(
        "filesrc location=%s ! matroskademux ! h264parse ! rtph264pay pt=96 ! "
        "fakesink name=sink sync=false" % path)
    count = [0]

    def counted(pad, info):
        # The payloader pushes the packets of a frame as one buffer list.
        if info.type & Gst.PadProbeType.BUFFER_LIST:
            count[0] += info.get_buffer_list().length()
        else:
            count[0] += 1
        return Gst.PadProbeReturn.OK

    pipeline.get_by_name("sink").get_static_pad("sink").add_probe(
        Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST, counted)
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(
        Gst.CLOCK_TIME_NONE, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message.type == Gst.MessageType.ERROR:
        sys.exit("counting RTP packets failed: %s" % message.parse_error()[0].message)
    return count[0]


class Server:
    def __init__(self, media, stream):
        self.process = subprocess.Popen(
            [PYTHON, SERVER, "--media", media, "--h264-mount", "%s=%s" % (MOUNT, stream)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("READY "):
            self.close()
            sys.exit("the RTSP server did not start: %r" % line)
        self.url = "rtsp://127.0.0.1:%d%s" % (int(line.split()[1]), MOUNT)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Client:
    """A client's command lines: whole stream, first frame only, and how it reports frames."""

    def __init__(self, name, play, first, units):
        self.name = name
        self.play = play      # url -> argv playing the whole stream
        self.first = first    # url -> [(label, shell text stopping after the first frame)]
        self.units = units    # (url) -> access units delivered, from a run of its own or None


def ffmpeg_client():
    def play(url):
        return ["ffmpeg", "-hide_banner", "-nostdin", "-rtsp_transport", "tcp", "-i", url,
                "-c", "copy", "-f", "null", "-"]

    def first(url):
        head = "ffmpeg -hide_banner -nostdin -loglevel error -rtsp_transport tcp"
        tail = "-i %s -frames:v 1 -c copy -f null -" % url
        return [("ffmpeg", "%s %s" % (head, tail)),
                ("ffmpeg, no probing or buffer",
                 "%s -probesize 32 -analyzeduration 0 -fflags nobuffer %s" % (head, tail))]

    def units(url):
        out = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                              "-rtsp_transport", "tcp", "-i", url, "-c", "copy",
                              "-f", "framecrc", "-"],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
        return sum(1 for line in out.splitlines() if line.startswith("0,"))

    return Client("ffmpeg", play, first, units)


def gstreamer_client():
    def play(url):
        return ["gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp", "!",
                "rtph264depay", "!", "fakesink"]

    def first(url):
        return [("GStreamer rtspsrc", "gst-launch-1.0 -q rtspsrc location=%s protocols=tcp ! "
                 "rtph264depay ! fakesink num-buffers=1" % url)]

    def units(url):
        # rtph264depay hands on whole access units; fakesink names each buffer it takes.
        out = subprocess.run(["gst-launch-1.0", "-v", "rtspsrc", "location=" + url,
                              "protocols=tcp", "!", "rtph264depay", "!",
                              "video/x-h264,alignment=au", "!", "fakesink", "silent=false"],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
        return out.count("last-message = chain")

    return Client("GStreamer rtspsrc", play, first, units)


def ours_client(program, seconds):
    def play(url):
        return [program, "--transport", "tcp", "--frames", str(seconds * RATE),
                "--duration", str(seconds + 10), url]

    def first(url):
        return [("ours", "%s --transport tcp --frames 1 %s" % (program, url))]

    def units(url):
        return None  # counted from the play run's output

    return Client("ours (%s)" % os.path.basename(program), play, first, units)


def gnu_time(argv, folder):
    """(user + system CPU seconds, wall seconds, standard output, standard error)."""
    report = os.path.join(folder, "time.txt")
    run = subprocess.run(["/usr/bin/time", "-f", "%U %S %e", "-o", report] + argv,
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    with open(report) as f:
        user, system, wall = (float(v) for v in f.read().split()[-3:])
    return user + system, wall, run.stdout, run.stderr


def recv_calls(argv, folder):
    """Calls of the recv family over the whole run, all threads (strace -c -f)."""
    report = os.path.join(folder, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", report, "-e", "trace=" + ",".join(RECV_CALLS)]
                   + argv, capture_output=True, stdin=subprocess.DEVNULL)
    calls = 0
    with open(report) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] in RECV_CALLS:
                # % time, seconds, usecs/call, calls, [errors,] syscall
                calls += int(fields[3])
    return calls


def first_frame(commands, folder, runs):
    """Mean and standard deviation in seconds per command, by hyperfine."""
    report = os.path.join(folder, "hyperfine.json")
    subprocess.run(["hyperfine", "--runs", str(runs), "--warmup", "1", "--style", "none",
                    "--export-json", report] + commands, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    with open(report) as f:
        results = json.load(f)["results"]
    return [(r["mean"], r["stddev"]) for r in results]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", default="", help="our RTSP test program")
    parser.add_argument("--seconds", type=int, default=20, help="length of the stream")
    parser.add_argument("--runs", type=int, default=10, help="hyperfine runs per client")
    parser.add_argument("--work", default="", help="folder for the media (default: temporary)")
    args = parser.parse_args(argv)
    for program in ("ffmpeg", "ffprobe", "gst-launch-1.0", "strace", "hyperfine"):
        need(program)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("GNU time is missing: scripts/install-deps.sh installs it")

    clients = [ffmpeg_client(), gstreamer_client()]
    ours_note = None
    if args.ours and os.access(args.ours, os.X_OK):
        clients.insert(0, ours_client(os.path.abspath(args.ours), args.seconds))
    else:
        ours_note = "ours (%s): not built" % (args.ours or "no program given")

    with tempfile.TemporaryDirectory(prefix="rtsp-bench-") as scratch:
        folder = args.work or scratch
        os.makedirs(folder, exist_ok=True)
        started = time.monotonic()
        stream, bit_rate = make_stream(folder, args.seconds)
        packets = count_rtp_packets(stream)
        print("stream: 1920x1080 H.264 at %d fps, %d s, %.2f Mbit/s, %d RTP packets "
              "(made in %.0f s)" % (RATE, args.seconds, bit_rate / 1e6, packets,
                                    time.monotonic() - started), flush=True)
        server = Server(os.path.join(folder, "media"), stream)
        try:
            rows = []
            for client in clients:
                cpu, wall, out, err = gnu_time(client.play(server.url), folder)
                units = client.units(server.url)
                if units is None:
                    units = sum(1 for line in out.splitlines() if OURS_FRAME_LINE.match(line))
                stream_seconds = units / RATE if units else float("nan")
                calls = recv_calls(client.play(server.url), folder)
                rows.append([client.name, cpu, wall, cpu / stream_seconds, calls,
                             calls / packets, units])
                print("measured %s" % client.name, file=sys.stderr, flush=True)
            firsts = [entry for c in clients for entry in c.first(server.url)]
            timings = first_frame([command for _, command in firsts], folder, args.runs)
        finally:
            server.close()

    print("%-22s %7s %7s %15s %11s %12s %6s" % (
        "client", "CPU s", "wall s", "CPU s/stream s", "recv calls", "recv/packet", "AUs"))
    for row in rows:
        print("%-22s %7.2f %7.2f %15.4f %11d %12.3f %6d" % tuple(row))
    print("time to first frame (hyperfine, %d runs each):" % args.runs)
    for (label, _), (mean, stddev) in zip(firsts, timings):
        print("  %-30s %8.1f ms ± %.1f" % (label, mean * 1e3, stddev * 1e3))
    if ours_note:
        print(ours_note)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
