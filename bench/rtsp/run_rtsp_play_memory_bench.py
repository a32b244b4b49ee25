#!/usr/bin/python3
"""Our RTSP test program beside ffmpeg, in one run, as a new user of the library sees them: CPU,
the frame arena's populating and resident memory, for one or more builds of the program (a
before and an after, say):

    run_rtsp_play_memory_bench.py --ours LABEL=PROGRAM [--ours LABEL=PROGRAM ...]
                                  [--clients 4] [--seconds 15] [--repeat 3] [--work DIR]

The stream is a 1080p25 H.264 mount of about 7 Mbit/s (made by ffmpeg when the run starts, as
run_rtsp_client_bench.py makes it) served over interleaved TCP by GStreamer's rtsp-server.

Per round, in turn: each program, then ffmpeg (-c copy), each as --clients processes at once
playing for --seconds (ours with --duration, ffmpeg with -t): CPU seconds per stream-second
(GNU time, user + system, over the seconds of video delivered) and ours over ffmpeg's of the
same round. Then, per program:
  - the populating's time: every madvise(MADV_POPULATE_WRITE) of --clients processes at once,
    each under strace -T (in-call time, a run of its own so that strace weighs on no other
    figure): the sum per process, and the number of calls;
  - resident memory (VmRSS, the mean of --clients processes started at once) of a start to a
    closed port of 127.0.0.1, at the first sample after the processes started (its time given:
    the program is then still starting), at 0.5 s and at 3 s; and of the playing processes at
    --seconds minus 0.5 s.
Figures are medians of --repeat rounds, printed, never judged.
"""

import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_rtsp_client_bench as client_bench  # noqa: E402  (the stream, server and counters)

RATE = client_bench.RATE


def ours_argv(program, url, seconds):
    return [program, "--transport", "tcp", "--duration", str(seconds), url]


def ffmpeg_argv(url, seconds):
    return ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-nostats",
            "-progress", "pipe:1", "-rtsp_transport", "tcp", "-i", url, "-t", str(seconds),
            "-c", "copy", "-f", "null", "-"]


def cpu_per_stream_second(argvs, count_frames, folder, seconds):
    total = client_bench.run_processes(argvs, count_frames, folder, seconds + 30)
    return client_bench.per_stream_second(total), total["frames"]


POPULATE = re.compile(r"madvise\(.*(MADV_POPULATE_WRITE|0x17).*<([0-9.]+)>")


def populate_time(program, url, seconds, clients, folder):
    """(median over the processes of the summed in-call seconds, median number of calls)."""
    runs = []
    for i in range(clients):
        report = os.path.join(folder, "strace-%d.txt" % i)
        runs.append((subprocess.Popen(
            ["strace", "-f", "--seccomp-bpf", "-T", "-e", "trace=madvise", "-o", report]
            + ours_argv(program, url, seconds),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
            report))
    sums = []
    calls = []
    for process, report in runs:
        process.wait(seconds + 30)
        spent = 0.0
        count = 0
        with open(report) as f:
            for line in f:
                found = POPULATE.search(line)
                if found:
                    spent += float(found.group(2))
                    count += 1
        sums.append(spent)
        calls.append(count)
    return statistics.median(sums), statistics.median(calls)


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sample_rss(argvs, at_seconds, end_after):
    """Starts the commands at once; their mean VmRSS at the first sample and at each time of
    `at_seconds` after their start. Returns ([first, *at], first sample's time)."""
    started = time.monotonic()
    processes = [subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL) for argv in argvs]
    first = 0
    while first == 0:
        first = sum(rss_kb(p.pid) for p in processes)
    first_at = time.monotonic() - started
    samples = [first]
    for at in at_seconds:
        time.sleep(max(0.0, started + at - time.monotonic()))
        samples.append(sum(rss_kb(p.pid) for p in processes))
    for process in processes:
        try:
            process.wait(max(0.1, started + end_after - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.terminate()
            process.wait()
    return [sample / len(processes) for sample in samples], first_at


def closed_port():
    """A port of 127.0.0.1 that refuses connections while the socket lives (bound, never
    listening)."""
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    return holder, holder.getsockname()[1]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", action="append", required=True,
                        help="LABEL=PROGRAM: a build of our RTSP test program")
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--seconds", type=int, default=15)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work", default="")
    args = parser.parse_args(argv)
    programs = []
    for given in args.ours:
        label, _, program = given.partition("=")
        if not os.access(program, os.X_OK):
            sys.exit("%s: not a program" % program)
        programs.append((label, program))
    for tool in ("ffmpeg", "ffprobe", "strace", "/usr/bin/time"):
        client_bench.need(tool)

    work = args.work or tempfile.mkdtemp(prefix="kq-play-memory-")
    stream, bitrate = client_bench.make_stream(work, args.seconds + 10)
    server = client_bench.Server(work, stream)
    holder, refused = closed_port()
    try:
        url = server.url
        dead = "rtsp://127.0.0.1:%d/live" % refused
        n = args.clients
        rounds = []
        for _ in range(args.repeat):
            figures = {}
            for label, program in programs:
                figures[label] = cpu_per_stream_second(
                    [ours_argv(program, url, args.seconds)] * n, client_bench.ours_frames, work,
                    args.seconds)
            figures["ffmpeg"] = cpu_per_stream_second(
                [ffmpeg_argv(url, args.seconds)] * n, client_bench.ffmpeg_frames, work,
                args.seconds)
            rounds.append(figures)
        memory = {}
        for label, program in programs:
            fills = [populate_time(program, url, args.seconds, n, work)
                     for _ in range(args.repeat)]
            closed = [sample_rss([ours_argv(program, dead, 4)] * n, [0.5, 3.0], 5)
                      for _ in range(args.repeat)]
            playing = [sample_rss([ours_argv(program, url, args.seconds)] * n,
                                  [args.seconds - 0.5], args.seconds + 5)[0]
                       for _ in range(args.repeat)]
            memory[label] = (fills, closed, playing)
    finally:
        holder.close()
        server.close()

    def med(values):
        return statistics.median(values)

    print("%d clients of each at once, %d s of a 1080p25 H.264 mount at %.1f Mbit/s over TCP; "
          "medians of %d rounds" % (n, args.seconds, bitrate / 1e6, args.repeat))
    print("  %-14s %16s %10s %9s   per round (ratio)" % ("client", "CPU/stream-s", "ours/ff",
                                                         "frames"))
    for label in [p[0] for p in programs] + ["ffmpeg"]:
        cpu = [r[label][0] for r in rounds]
        ratios = [r[label][0] / r["ffmpeg"][0] for r in rounds]
        print("  %-14s %16.4f %10.3f %9d   %s" % (
            label, med(cpu), med(ratios), med([r[label][1] for r in rounds]),
            " ".join("%.4f (%.3f)" % (c, q) for c, q in zip(cpu, ratios))))
    print("populating (madvise MADV_POPULATE_WRITE, in-call time per process under strace -T) "
          "and resident memory (VmRSS, mean of the %d processes, MiB):" % n)
    print("  %-14s %12s %7s %18s %12s %12s %14s" % (
        "client", "populate ms", "calls", "closed: first", "closed 0.5 s", "closed 3 s",
        "playing %.1f s" % (args.seconds - 0.5)))
    for label, _ in programs:
        fills, closed, playing = memory[label]
        print("  %-14s %12.2f %7d %10.1f (%3.0f ms) %12.1f %12.1f %14.1f" % (
            label, 1000 * med([f[0] for f in fills]), med([f[1] for f in fills]),
            med([c[0][0] for c in closed]) / 1024, 1000 * med([c[1] for c in closed]),
            med([c[0][1] for c in closed]) / 1024, med([c[0][2] for c in closed]) / 1024,
            med([p[1] for p in playing]) / 1024))
    print("  populate per round: " + "; ".join(
        "%s %s" % (label, " ".join("%.2f" % (1000 * f[0]) for f in memory[label][0]))
        for label, _ in programs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
