#!/usr/bin/env python3
"""The side outputs on their own thread against the same outputs on the run's thread: wall and
CPU time of two binaries on the 5,000-area benchmark board, with the command behind every
figure. It passes or fails nothing.

  bench/bench_thread.py --before BIN [--after BIN] [--work DIR] [--runs N]

--after defaults to a fresh release build. Makes the big board of bench/bench.py in DIR
(default build/bench-thread) unless it is there, and times, alternating before and after and
run kind, median of N (at least 5) after one warm-up of each: the classic printer-format run;
the same with --html --json; and with every side output (--html --json --new-files --atom
--state), each such run reading the state an earlier run left. Prints the medians, the ratios to
the classic run of the same binary, and the load average before and after (the machine may be
shared).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import bench_news  # noqa: E402  (its big board)

ROOT = bench.ROOT


def say(text=""):
    print(text, flush=True)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--before", required=True, help="the binary measured as before")
    parser.add_argument("--after", help="the binary measured as after (default: release build)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-thread"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    runs = max(5, args.runs)
    work = os.path.abspath(args.work)
    after = args.after
    if not after:
        for command in (["cmake", "--preset", "release"],
                        ["cmake", "--build", "--preset", "release"]):
            say("$ " + " ".join(command))
            bench.run_checked(command, cwd=ROOT, stdout=subprocess.DEVNULL)
        after = os.path.join(ROOT, "build", "release", "tovask")
    path = bench_news.make_big_board(work)
    binaries = {}
    for name, source in (("before", args.before), ("after", after)):
        binaries[name] = os.path.join(work, "tovask-" + name)
        shutil.copy2(source, binaries[name])
    os.chdir(work)
    boards = {name: bench.Board(path, binary) for name, binary in binaries.items()}
    dest_kept = os.path.join(work, "big-FILES.BBS")
    some = boards["after"]
    if not os.path.exists(dest_kept):
        shutil.copyfile(os.path.join(some.dest, "FILES.BBS"), dest_kept)
    cpu, memory_kb, fs = bench.machine()
    say("machine: %s, %d cores; %.1f GB memory; work dir on %s"
        % (cpu, os.cpu_count(), memory_kb / 1048576, fs))
    say("load average before: %s" % load())

    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    side = ("--html", os.path.join(out, "files.html"), "--json", os.path.join(out, "files.json"))
    everything = side + ("--new-files", os.path.join(out, "news.txt"), "--atom",
                         os.path.join(out, "news.atom"), "--state", os.path.join(out, "state.tsv"))
    # The state of a first run, present for every timed run.
    some.prepare(dest_kept)
    bench.measure(some.args(options=everything), cwd=some.path, env=some.env)

    kinds = [("classic", ()), ("--html --json", side), ("every side output", everything)]
    results = {(b, k): [] for b in boards for k, _ in kinds}
    for b, board in boards.items():  # one warm-up each
        for k, options in kinds:
            board.run_cpu(dest_kept, options=options)
    for _ in range(runs):
        for k, options in kinds:
            for b, board in boards.items():
                results[(b, k)].append(board.run_cpu(dest_kept, options=options))
    for b, board in boards.items():
        for k, options in kinds:
            say("$ " + board.command(options=options))
            say("  wall seconds: " + " ".join("%.3f" % r[0] for r in results[(b, k)]))
            say("  CPU seconds (user+sys): " + " ".join("%.3f" % r[1] for r in results[(b, k)]))
    say("load average after: %s" % load())
    say("%d runs of each, alternating; medians:" % runs)
    for b in boards:
        classic = results[(b, "classic")]
        cw = statistics.median(r[0] for r in classic)
        cc = statistics.median(r[1] for r in classic)
        for k, _ in kinds:
            w = statistics.median(r[0] for r in results[(b, k)])
            c = statistics.median(r[1] for r in results[(b, k)])
            say("  %-6s %-18s wall %.3f s (ratio %.2f)  CPU %.3f s (ratio %.2f)"
                % (b, k, w, w / cw, c, c / cc))


if __name__ == "__main__":
    main()
