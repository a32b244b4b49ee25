#!/usr/bin/python3
"""The stream objects next to ffmpeg and GStreamer's rtspsrc, in one run against one GStreamer
rtsp-server, over interleaved TCP on the loopback:

    run_rtsp_stream_bench.py --ours PROGRAM [--seconds 20] [--runs 10] [--work DIR]

Streams (made by ffmpeg when the run starts, one slice per picture, no B-frames, served from
files, so every client gets the stream from its first frame, a key frame):
  1080p: 1920x1080 H.264 at 25 fps, about 7 Mbit/s, a key frame every 2 s, --seconds long;
  4K:    3840x2160 H.264 at 25 fps, constant quantiser, key frames of about 3.3 MB, 10 s long.

Figures, printed next to their conditions and never judged:
- CPU per stream-second for 1, 4 and 16 streams at once: user + system CPU seconds over the
  seconds of video delivered (frames / 25). Ours: one process playing N stream objects, each
  frame handed to a data callback (bench_rtsp_streams, getrusage; pictures counted by their
  time stamps). ffmpeg ("-c copy -f null")
  and GStreamer ("rtspsrc ! rtph264depay ! fakesink"): N processes, GNU time of each, summed.
  Nobody decodes. Each stream stops after the same frame count, a little under the stream's.
- Max RSS with 16 streams: ours the one process's peak; ffmpeg and GStreamer the sum of the 16
  processes' peaks.
- Time to first frame: from the launch of a process to its exit after its first video frame,
  for all three (hyperfine, --runs runs each); and ours in-process, from the start call to the
  first video data callback, mean and max over the streams of each run above.
- The 4K row: one stream of each client for the length of the 4K stream: frames delivered of
  those sent, and for ours the status codes its first stream reported.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_rtsp_client_bench as client_bench  # noqa: E402

RATE = client_bench.RATE
PYTHON = client_bench.PYTHON
SERVER = client_bench.SERVER
COUNTS = (1, 4, 16)
SECONDS_4K = 10

ENCODE_4K = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
             "-i", "testsrc2=size=3840x2160:rate=%d,noise=alls=16:allf=u" % RATE,
             # A fine-grained scene: key frames of about 3.3 MB in one slice each, a key
             # frame every 2 s.
             "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency",
             "-x264-params", "sliced-threads=0", "-qp", "20",
             "-g", str(2 * RATE), "-pix_fmt", "yuv420p", "-threads", "3"]


def make_4k(folder):
    path = os.path.join(folder, "bench4k.mkv")
    subprocess.run(ENCODE_4K + ["-t", str(SECONDS_4K), path], check=True,
                   stdin=subprocess.DEVNULL)
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v",
                            "-show_entries", "packet=size,flags", "-of", "csv=p=0", path],
                           check=True, capture_output=True, text=True).stdout
    keys = [int(line.split(",")[0]) for line in probe.splitlines() if "K" in line]
    rate = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=bit_rate",
                           "-of", "default=nw=1:nk=1", path],
                          check=True, capture_output=True, text=True).stdout
    return path, keys, int(rate.strip() or 0)


class Server:
    """GStreamer's rtsp-server with the two benchmark mounts."""

    def __init__(self, media, mounts):
        argv = [PYTHON, SERVER, "--media", media]
        for path, stream in mounts.items():
            argv += ["--h264-mount", "%s=%s" % (path, stream)]
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        if not line.startswith("READY "):
            self.close()
            sys.exit("the RTSP server did not start: %r" % line)
        self.port = int(line.split()[1])

    def url(self, path):
        return "rtsp://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


ffmpeg_argv = client_bench.ffmpeg_argv
gst_argv = client_bench.gst_argv
ffmpeg_frames = client_bench.ffmpeg_frames
gst_frames = client_bench.gst_frames


def run_processes(argvs, count_frames, folder, timeout):
    """Runs the commands at once under GNU time: (CPU s summed, frames summed, max RSS kB
    summed)."""
    total = client_bench.run_processes(argvs, count_frames, folder, timeout)
    return total["cpu"], total["frames"], total["rss_kb"]


def run_ours(program, url, streams, frames, timeout):
    out = subprocess.run([program, "--streams", str(streams), "--frames", str(frames),
                          "--timeout", str(timeout), url],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    lines = out.stdout.strip().splitlines()
    if not lines:
        return None
    return json.loads(lines[-1])


def per_stream_second(cpu, frames):
    return cpu / (frames / RATE) if frames else float("nan")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, help="the stream-object bench program")
    parser.add_argument("--seconds", type=int, default=20, help="length of the 1080p stream")
    parser.add_argument("--runs", type=int, default=10, help="hyperfine runs per client")
    parser.add_argument("--work", default="", help="folder for the media (default: temporary)")
    args = parser.parse_args(argv)
    for program in ("ffmpeg", "ffprobe", "gst-launch-1.0", "hyperfine"):
        client_bench.need(program)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("GNU time is missing: scripts/install-deps.sh installs it")
    ours = os.path.abspath(args.ours)
    # Each stream stops after the same count, a little under the stream's own.
    frames = args.seconds * RATE - RATE // 2
    frames_4k = SECONDS_4K * RATE - RATE // 2

    with tempfile.TemporaryDirectory(prefix="rtsp-stream-bench-") as scratch:
        folder = args.work or scratch
        os.makedirs(folder, exist_ok=True)
        started = time.monotonic()
        stream, bit_rate = client_bench.make_stream(folder, args.seconds)
        stream_4k, keys_4k, bit_rate_4k = make_4k(folder)
        print("1080p stream: 1920x1080 H.264, %d fps, %d s, %.2f Mbit/s, key frame every 2 s"
              % (RATE, args.seconds, bit_rate / 1e6))
        print("4K stream:    3840x2160 H.264, %d fps, %d s, %.1f Mbit/s, key frames %.2f MB "
              "(largest %d bytes, %.2f MiB)" % (
                  RATE, SECONDS_4K, bit_rate_4k / 1e6,
                  sum(keys_4k) / max(1, len(keys_4k)) / 1e6, max(keys_4k or [0]),
                  max(keys_4k or [0]) / 1048576.0))
        print("(streams made in %.0f s; served by GStreamer's rtsp-server from files, "
              "interleaved TCP on the loopback)" % (time.monotonic() - started))
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        print("machine: %d CPUs, load average %s at the start (other load is not controlled)"
              % (os.cpu_count() or 0, load), flush=True)
        server = Server(os.path.join(folder, "media"),
                        {"/bench1080": stream, "/bench4k": stream_4k})
        url = server.url("/bench1080")
        url_4k = server.url("/bench4k")
        rows = {}
        try:
            # The server builds its first pipeline of a mount slowly (plugins load): one play
            # of each mount first, not measured.
            run_ours(ours, url, 1, 1, 10)
            run_ours(ours, url_4k, 1, 1, 3)
            for n in COUNTS:
                timeout = args.seconds + 30
                mine = run_ours(ours, url, n, frames, args.seconds + 20)
                theirs_ffmpeg = run_processes([ffmpeg_argv(url, frames)] * n, ffmpeg_frames,
                                              folder, timeout)
                theirs_gst = run_processes([gst_argv(url, frames)] * n, gst_frames, folder,
                                           timeout)
                rows[n] = (mine, theirs_ffmpeg, theirs_gst)
                print("measured %d stream(s)" % n, file=sys.stderr, flush=True)
            firsts = [
                ("ours", "%s --streams 1 --frames 1 --timeout 20 %s" % (ours, url)),
                ("ffmpeg", "ffmpeg -hide_banner -nostdin -loglevel error -rtsp_transport tcp "
                           "-i %s -frames:v 1 -c copy -f null -" % url),
                ("GStreamer rtspsrc", "gst-launch-1.0 -q rtspsrc location=%s protocols=tcp ! "
                                      "rtph264depay ! fakesink num-buffers=1" % url),
            ]
            timings = client_bench.first_frame([command for _, command in firsts], folder,
                                               args.runs)
            mine_4k = run_ours(ours, url_4k, 1, frames_4k, SECONDS_4K + 15)
            ffmpeg_4k = run_processes([ffmpeg_argv(url_4k, frames_4k)], ffmpeg_frames, folder,
                                      SECONDS_4K + 30)
            gst_4k = run_processes([gst_argv(url_4k, frames_4k)], gst_frames, folder,
                                   SECONDS_4K + 30)
        finally:
            server.close()

    print()
    print("CPU s per stream-second (user + system over frames delivered / %d; each stream "
          "stops after %d frames):" % (RATE, frames))
    print("  %-8s %24s %12s %12s %14s %14s" % ("streams", "ours (frames)", "ffmpeg",
                                              "GStreamer", "ours/ffmpeg", "ours/GStreamer"))
    for n in COUNTS:
        mine, ff, gst = rows[n]
        m = mine["cpu_per_stream_s"] if mine and mine["frames"] else float("nan")
        f = per_stream_second(ff[0], ff[1])
        g = per_stream_second(gst[0], gst[1])
        print("  %-8d %15.4f (%6d) %12.4f %12.4f %14.2f %14.2f" % (
            n, m, mine["frames"] if mine else 0, f, g, m / f, m / g))
        print("  %-8s %24s %12s %12s   frames of %d" % (
            "", "", "(%d)" % ff[1], "(%d)" % gst[1], n * frames))
    mine, ff, gst = rows[16]
    print("max RSS with 16 streams (ours: one process; others: 16 processes summed):")
    print("  ours %.1f MiB, ffmpeg %.1f MiB, GStreamer %.1f MiB" % (
        (mine["max_rss_kb"] if mine else 0) / 1024.0, ff[2] / 1024.0, gst[2] / 1024.0))
    print("time to first frame, process launch to exit after the first video frame "
          "(hyperfine, %d runs each):" % args.runs)
    for (label, _), (mean, stddev) in zip(firsts, timings):
        print("  %-20s %8.1f ms ± %.1f" % (label, mean * 1e3, stddev * 1e3))
    print("ours in-process, start call to first video data callback (N streams started at "
          "once; the server sets up one pipeline per stream):")
    for n in COUNTS:
        mine = rows[n][0]
        if mine:
            print("  %2d stream(s): mean %.1f ms, max %.1f ms (%d/%d playing)" % (
                n, mine["first_ms_mean"], mine["first_ms_max"], mine["playing"],
                mine["streams"]))
    print("4K (key frames about 3.3 MB), one stream, %d frames sent, %d s:" % (
        SECONDS_4K * RATE, SECONDS_4K))
    if mine_4k:
        print("  ours      %4d frames, CPU s/stream-s %.4f, statuses %s" % (
            mine_4k["frames"],
            mine_4k["cpu_per_stream_s"] if mine_4k["frames"] else float("nan"),
            mine_4k["statuses"] or "none"))
    else:
        print("  ours      no result")
    print("  ffmpeg    %4d frames, CPU s/stream-s %.4f" % (
        ffmpeg_4k[1], per_stream_second(ffmpeg_4k[0], ffmpeg_4k[1])))
    print("  GStreamer %4d frames, CPU s/stream-s %.4f" % (
        gst_4k[1], per_stream_second(gst_4k[0], gst_4k[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
