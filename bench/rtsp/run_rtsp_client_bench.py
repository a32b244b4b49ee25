#!/usr/bin/python3
"""The RTSP client side by side with ffmpeg and GStreamer's rtspsrc, each playing the same
1080p25 H.264 mount of about 7 Mbit/s over interleaved TCP from GStreamer's rtsp-server:

    run_rtsp_client_bench.py [--ours PROGRAM] [--objects PROGRAM] [--seconds 20] [--runs 10]
                             [--repeat 3] [--work DIR]

Per client: CPU seconds per stream-second (GNU time, user + system over the seconds of video
delivered), recv calls per RTP packet (strace -c -f: recv, recvfrom, recvmsg and recvmmsg over
the packets the server sends), access units delivered, and the time to first frame (hyperfine,
each client stopping after its first frame). The stream is made by ffmpeg when the run starts
(about as long as the stream itself on three cores); the RTP packet count is the server's own
payloader run over the same file. Figures are printed, never judged; "not built" stands for a
client program that is missing.

Streams at once: 1 stream per process (our program, and the stream objects of --objects with
one stream), and 4 and 16 streams in one process (the stream objects), each beside ffmpeg and
GStreamer running as many processes at once. Per row, from GNU time over every process: CPU per
stream-second and ours over ffmpeg's, and per frame delivered the minor page faults and the
context switches (voluntary + involuntary), with the peak resident memory (summed over the
processes). Each row is measured --repeat times and the median printed; the start-up row gives
our program's resident memory and CPU when it stops after its first frame.

Our program takes the URL last; it plays over TCP with `--transport tcp`, stops after N frames
with `--frames N` or after `--duration SECONDS`, and prints one line per frame, "<ms> ms frame
kind=...", (OURS_FRAME_LINE). A file-backed mount does not loop: after its last frame the server
goes silent and our client would wait and reconnect, so the whole-stream run stops at the
stream's frame count, with a duration well past the stream's length as a backstop. The stream
objects' program (bench_rtsp_streams) takes --streams, --frames and --timeout and prints one
JSON line with the pictures delivered.
"""

import argparse
import json
import os
import re
import shutil
import statistics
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


def gstreamer_client(seconds):
    def play(url):
        return ["gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp", "!",
                "rtph264depay", "!", "fakesink"]

    def first(url):
        return [("GStreamer rtspsrc", "gst-launch-1.0 -q rtspsrc location=%s protocols=tcp ! "
                 "rtph264depay ! fakesink num-buffers=1" % url)]

    def units(url):
        # rtph264depay hands on whole access units; fakesink names each buffer it takes. Once
        # the file-backed mount has ended this pipeline may wait on for an end of stream that
        # never comes: what it delivered until a bound well past the stream's length counts.
        argv = ["gst-launch-1.0", "-v", "rtspsrc", "location=" + url, "protocols=tcp", "!",
                "rtph264depay", "!", "video/x-h264,alignment=au", "!", "fakesink",
                "silent=false"]
        try:
            out = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                 timeout=seconds + 15).stdout
        except subprocess.TimeoutExpired as stopped:
            out = stopped.stdout or ""
            if isinstance(out, bytes):
                out = out.decode("utf-8", "replace")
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


def ffmpeg_argv(url, frames):
    return ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-nostats",
            "-progress", "pipe:1", "-rtsp_transport", "tcp", "-i", url, "-frames:v",
            str(frames), "-c", "copy", "-f", "null", "-"]


def gst_argv(url, frames):
    # -v with a speaking fakesink prints one line per access unit: the frame count.
    return ["gst-launch-1.0", "-v", "rtspsrc", "location=" + url, "protocols=tcp", "!",
            "rtph264depay", "!", "video/x-h264,alignment=au", "!", "fakesink",
            "num-buffers=%d" % frames, "silent=false", "sync=false"]


def ffmpeg_frames(out):
    found = re.findall(r"^frame=(\d+)$", out, re.MULTILINE)
    return int(found[-1]) if found else 0


def gst_frames(out):
    return out.count("last-message = chain")


def ours_frames(out):
    return sum(1 for line in out.splitlines() if OURS_FRAME_LINE.match(line))


def objects_frames(out):
    lines = out.strip().splitlines()
    try:
        return int(json.loads(lines[-1])["frames"]) if lines else 0
    except (ValueError, KeyError):
        return 0


TIME_FORMAT = "%U %S %M %R %w %c"


def run_processes(argvs, count_frames, folder, timeout):
    """Runs the commands at once under GNU time. Summed over them: a dict of CPU s, frames,
    max RSS kB, minor page faults and context switches (voluntary + involuntary)."""
    runs = []
    for i, argv in enumerate(argvs):
        report = os.path.join(folder, "time-%d.txt" % i)
        out = open(os.path.join(folder, "out-%d.txt" % i), "w+")
        process = subprocess.Popen(["/usr/bin/time", "-f", TIME_FORMAT, "-o", report] + argv,
                                   stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.DEVNULL)
        runs.append((process, report, out))
    total = {"cpu": 0.0, "frames": 0, "rss_kb": 0, "faults": 0, "switches": 0}
    deadline = time.monotonic() + timeout
    for process, report, out in runs:
        try:
            process.wait(max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        with open(report) as f:
            fields = f.read().split()[-6:]
        if len(fields) == 6:
            total["cpu"] += float(fields[0]) + float(fields[1])
            total["rss_kb"] += int(fields[2])
            total["faults"] += int(fields[3])
            total["switches"] += int(fields[4]) + int(fields[5])
        out.seek(0)
        total["frames"] += count_frames(out.read())
        out.close()
    return total


def median_run(repeat, measure):
    """Each figure of `measure()` as the median of `repeat` runs."""
    runs = [measure() for _ in range(repeat)]
    return {key: statistics.median(run[key] for run in runs) for key in runs[0]}


def per_frame(total, key):
    return total[key] / total["frames"] if total["frames"] else float("nan")


def per_stream_second(total):
    return total["cpu"] / (total["frames"] / RATE) if total["frames"] else float("nan")


def stream_rows(args, url, folder):
    """The rows of streams at once: (label, ours, ffmpeg, GStreamer), each a median total."""
    frames = args.seconds * RATE - RATE // 2
    timeout = args.seconds + 30
    rows = []
    peers = {}

    def peer(n):
        if n not in peers:
            peers[n] = (
                median_run(args.repeat, lambda: run_processes(
                    [ffmpeg_argv(url, frames)] * n, ffmpeg_frames, folder, timeout)),
                median_run(args.repeat, lambda: run_processes(
                    [gst_argv(url, frames)] * n, gst_frames, folder, timeout)))
        return peers[n]

    if args.ours:
        ours = median_run(args.repeat, lambda: run_processes(
            [[args.ours, "--transport", "tcp", "--frames", str(frames), "--duration",
              str(args.seconds + 10), url]], ours_frames, folder, timeout))
        rows.append(("1 per process (%s)" % os.path.basename(args.ours), ours) + peer(1))
    if args.objects:
        for n in (1, 4, 16):
            ours = median_run(args.repeat, lambda: run_processes(
                [[args.objects, "--streams", str(n), "--frames", str(frames), "--timeout",
                  str(args.seconds + 20), url]], objects_frames, folder, timeout))
            label = "1 per process (objects)" if n == 1 else "%d in one process (objects)" % n
            rows.append((label, ours) + peer(n))
        print("measured the streams at once", file=sys.stderr, flush=True)
    return rows, frames


def print_stream_rows(rows, frames, repeat):
    print("streams at once (each stops after %d frames; medians of %d runs; GNU time over "
          "every process, ffmpeg and GStreamer one process per stream):" % (frames, repeat))
    print("  %-30s %9s %9s %9s %7s %12s %12s %10s" % (
        "streams", "ours", "ffmpeg", "GStreamer", "ours/ff", "faults/frame", "switch/frame",
        "RSS MiB"))
    for label, ours, ff, gst in rows:
        for name, total in (("ours", ours), ("ffmpeg", ff), ("GStreamer", gst)):
            if name == "ours":
                head = "  %-30s %9.4f %9.4f %9.4f %7.2f" % (
                    label, per_stream_second(ours), per_stream_second(ff),
                    per_stream_second(gst), per_stream_second(ours) / per_stream_second(ff))
            else:
                head = "  %-30s %9s %9s %9s %7s" % ("  " + name, "", "", "", "")
            print("%s %12.3f %12.3f %10.1f   (%d frames)" % (
                head, per_frame(total, "faults"), per_frame(total, "switches"),
                total["rss_kb"] / 1024.0, total["frames"]))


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
    parser.add_argument("--objects", default="",
                        help="the stream objects' program (bench_rtsp_streams)")
    parser.add_argument("--repeat", type=int, default=3,
                        help="runs per row of streams at once (the median is printed)")
    parser.add_argument("--seconds", type=int, default=20, help="length of the stream")
    parser.add_argument("--runs", type=int, default=10, help="hyperfine runs per client")
    parser.add_argument("--work", default="", help="folder for the media (default: temporary)")
    args = parser.parse_args(argv)
    for program in ("ffmpeg", "ffprobe", "gst-launch-1.0", "strace", "hyperfine"):
        need(program)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("GNU time is missing: scripts/install-deps.sh installs it")

    clients = [ffmpeg_client(), gstreamer_client(args.seconds)]
    ours_note = None
    if args.ours and os.access(args.ours, os.X_OK):
        args.ours = os.path.abspath(args.ours)
        clients.insert(0, ours_client(args.ours, args.seconds))
    else:
        ours_note = "ours (%s): not built" % (args.ours or "no program given")
        args.ours = ""
    if args.objects and os.access(args.objects, os.X_OK):
        args.objects = os.path.abspath(args.objects)
    else:
        args.objects = ""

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
            startup = None
            if args.ours:
                # What our program holds and spends up to its first frame: the frame arena
                # is made ready before the stream starts.
                startup = median_run(args.repeat, lambda: run_processes(
                    [[args.ours, "--transport", "tcp", "--frames", "1", server.url]],
                    ours_frames, folder, 30))
            at_once, frames = stream_rows(args, server.url, folder)
        finally:
            server.close()

    print("%-22s %7s %7s %15s %11s %12s %6s" % (
        "client", "CPU s", "wall s", "CPU s/stream s", "recv calls", "recv/packet", "AUs"))
    for row in rows:
        print("%-22s %7.2f %7.2f %15.4f %11d %12.3f %6d" % tuple(row))
    print("time to first frame (hyperfine, %d runs each):" % args.runs)
    for (label, _), (mean, stddev) in zip(firsts, timings):
        print("  %-30s %8.1f ms ± %.1f" % (label, mean * 1e3, stddev * 1e3))
    if startup:
        print("  ours up to its first frame: %.1f MiB resident at most, %.3f CPU s, %d minor "
              "page faults (medians of %d runs)" % (
                  startup["rss_kb"] / 1024.0, startup["cpu"], startup["faults"], args.repeat))
    print_stream_rows(at_once, frames, args.repeat)
    if ours_note:
        print(ours_note)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
