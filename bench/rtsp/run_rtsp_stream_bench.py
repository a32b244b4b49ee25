#!/usr/bin/python3
"""16 streams of one 1080p25 H.264 mount of about 7 Mbit/s (GStreamer's rtsp-server, interleaved
TCP) through stream objects in one process, next to 16 ffmpeg processes playing the same mount:

    run_rtsp_stream_bench.py --ours PROGRAM [--streams 16] [--seconds 20] [--work DIR]

Per side: CPU seconds per stream-second (ours: the process's own user + system time over the
seconds of video its data callbacks received; ffmpeg: GNU time of each process, summed, over
the seconds of the stream each one played) and the time to the first data (ours: from each
start call to its first data callback, measured in the process; ffmpeg: the wall time of 16
processes started together that stop after their first frame). Figures are printed, never
judged. The stream, the server and the counting of our side come from run_rtsp_client_bench.py.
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


def ffmpeg_play(url, folder, index):
    report = os.path.join(folder, "time-%d.txt" % index)
    argv = ["/usr/bin/time", "-f", "%U %S %e", "-o", report, "ffmpeg", "-hide_banner",
            "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
            "-c", "copy", "-f", "null", "-"]
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL), report


def ffmpeg_side(url, folder, streams, seconds):
    runs = [ffmpeg_play(url, folder, i) for i in range(streams)]
    cpu = 0.0
    for process, report in runs:
        process.wait()
        with open(report) as f:
            user, system, _ = (float(v) for v in f.read().split()[-3:])
        cpu += user + system
    firsts = []
    started = time.monotonic()
    processes = [subprocess.Popen(
        ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
         "-i", url, "-frames:v", "1", "-c", "copy", "-f", "null", "-"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(streams)]
    for process in processes:
        process.wait()
        firsts.append((time.monotonic() - started) * 1e3)
    return {"cpu_s": cpu, "cpu_per_stream_s": cpu / (streams * seconds),
            "first_ms_mean": sum(firsts) / len(firsts), "first_ms_max": max(firsts)}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, help="the stream-object bench program")
    parser.add_argument("--streams", type=int, default=16)
    parser.add_argument("--seconds", type=int, default=20, help="length of the stream")
    parser.add_argument("--work", default="", help="folder for the media (default: temporary)")
    args = parser.parse_args(argv)
    for program in ("ffmpeg", "ffprobe"):
        client_bench.need(program)
    with tempfile.TemporaryDirectory(prefix="rtsp-stream-bench-") as scratch:
        folder = args.work or scratch
        os.makedirs(folder, exist_ok=True)
        stream, bit_rate = client_bench.make_stream(folder, args.seconds)
        print("stream: 1920x1080 H.264 at %d fps, %d s, %.2f Mbit/s; %d streams at once"
              % (RATE, args.seconds, bit_rate / 1e6, args.streams), flush=True)
        server = client_bench.Server(os.path.join(folder, "media"), stream)
        try:
            # Stops at the stream's frame count, with a backstop well past its length.
            frames = args.seconds * RATE - RATE // 2
            command = [os.path.abspath(args.ours), "--streams", str(args.streams),
                       "--frames", str(frames), "--timeout", str(args.seconds + 20), server.url]
            out = subprocess.run(command, capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL)
            ours = json.loads(out.stdout.strip().splitlines()[-1])
            theirs = ffmpeg_side(server.url, folder, args.streams, args.seconds)
        finally:
            server.close()
    print("%-28s %8s %15s %14s %13s" % ("side", "CPU s", "CPU s/stream s", "first ms mean",
                                         "first ms max"))
    print("%-28s %8.2f %15.4f %14.1f %13.1f" % (
        "stream objects (%d/%d playing)" % (ours["playing"], ours["streams"]), ours["cpu_s"],
        ours["cpu_per_stream_s"], ours["first_ms_mean"], ours["first_ms_max"]))
    print("%-28s %8.2f %15.4f %14.1f %13.1f" % (
        "ffmpeg x%d" % args.streams, theirs["cpu_s"], theirs["cpu_per_stream_s"],
        theirs["first_ms_mean"], theirs["first_ms_max"]))
    print("ratio ours/ffmpeg CPU per stream-second: %.3f"
          % (ours["cpu_per_stream_s"] / theirs["cpu_per_stream_s"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
