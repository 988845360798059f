#!/usr/bin/env python3
"""Times what the what's-new outputs cost on the 5,000-area benchmark board and prints the
figures with their commands. It passes or fails nothing.

  bench/bench_news.py [--work DIR] [--runs N]

Builds the release binary, makes the big board of bench/bench.py in DIR (default
build/bench-news) unless it is there, and times, alternating, median of N (at least 5):
the classic printer-format run; the same with --html and --json; with --state alone; and with
--html --json --new-files --state (and --atom once the feed is built), each state run reading
the state an earlier run left. Prints the ratios to the classic run, the state's size and its
number of entries, and the peak RSS of each kind of run (GNU time).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (bench/bench.py: the board, the runs and the measurements)

ROOT = bench.ROOT


def say(text=""):
    print(text, flush=True)


def make_big_board(work):
    big = os.path.join(work, "big")
    done = os.path.join(work, "big.done")
    if os.path.exists(done):
        say("board: already made in %s" % big)
        return big
    shutil.rmtree(big, ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    command = [sys.executable, bench.GENERATOR, "board", big, "--areas", "5000", "--megabytes",
               "200", "--seed", str(bench.SEED)]
    say("$ " + bench.shell_words(command))
    start = time.perf_counter()
    bench.run_checked(command, stdout=subprocess.DEVNULL)
    say("  %.1f s" % (time.perf_counter() - start))
    open(done, "w").close()
    return big


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-news"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    runs = max(5, args.runs)
    work = os.path.abspath(args.work)

    for command in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        say("$ " + " ".join(command))
        bench.run_checked(command, cwd=ROOT, stdout=subprocess.DEVNULL)
    path = make_big_board(work)
    tovask = os.path.join(work, "tovask")
    shutil.copy2(os.path.join(ROOT, "build", "release", "tovask"), tovask)
    os.chdir(work)
    big = bench.Board(path, tovask)
    dest_kept = os.path.join(work, "big-FILES.BBS")
    if not os.path.exists(dest_kept):
        shutil.copyfile(os.path.join(big.dest, "FILES.BBS"), dest_kept)
    cpu, memory_kb, fs = bench.machine()
    say("machine: %s; %.1f GB memory; work dir on %s" % (cpu, memory_kb / 1048576, fs))

    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    page, catalogue = os.path.join(out, "files.html"), os.path.join(out, "files.json")
    news, feed = os.path.join(out, "news.txt"), os.path.join(out, "news.atom")
    state = os.path.join(out, "state.tsv")
    side = ("--html", page, "--json", catalogue)
    everything = side + ("--new-files", news, "--atom", feed, "--state", state)
    # The feed is another developer's: without it the run refuses --atom, and it is left out.
    big.prepare(dest_kept)
    probe = subprocess.run(big.args(options=everything), cwd=big.path, env=big.env,
                           capture_output=True)
    if probe.returncode != 0:
        say("--atom refused (%s); timed without it" % probe.stdout.decode(errors="replace")
            .strip().splitlines()[-1])
        everything = side + ("--new-files", news, "--state", state)
    # The state of a first run, present for every timed run.
    big.prepare(dest_kept)
    bench.measure(big.args(options=everything), cwd=big.path, env=big.env)
    with open(state, "rb") as f:
        entries = sum(1 for _ in f) - 1
    say("state: %d entries, %d bytes (%.1f MB)" % (entries, os.path.getsize(state),
                                                   os.path.getsize(state) / 1e6))

    kinds = [("classic", ()), ("--html --json", side), ("--state", ("--state", state)),
             ("all side outputs", everything)]
    results = {name: [] for name, _ in kinds}
    for name, options in kinds:  # one warm-up each
        big.run_cpu(dest_kept, options=options)
    for _ in range(runs):
        for name, options in kinds:
            results[name].append(big.run_cpu(dest_kept, options=options))
    medians = {}
    for name, options in kinds:
        walls = [r[0] for r in results[name]]
        cpus = [r[1] for r in results[name]]
        medians[name] = statistics.median(walls), statistics.median(cpus)
        say("$ " + big.command(options=options))
        say("  wall seconds: " + " ".join("%.3f" % t for t in walls))
        say("  CPU seconds (user+sys): " + " ".join("%.3f" % t for t in cpus))
    cw, cc = medians["classic"]
    say("%d runs of each, alternating; medians:" % runs)
    for name, _ in kinds:
        w, c = medians[name]
        say("  %-18s wall %.3f s (ratio %.2f)  CPU %.3f s (ratio %.2f)" % (name, w, w / cw, c,
                                                                          c / cc))
    if not os.access(bench.TIME, os.X_OK):
        say("%s is missing (Debian: apt-get install time); no memory figure" % bench.TIME)
        return
    for name, options in kinds:
        rss = max(big.peak(dest_kept, options=options) for _ in range(3))
        say("  %-18s peak RSS %d KB (max of 3 runs)" % (name, rss))
    say("$ " + big.command(prefix="%s -f %%M " % bench.TIME, options=everything))


if __name__ == "__main__":
    main()
