#!/usr/bin/env python3
"""Prints what the what's-new state costs on the 5,000-area benchmark board: a --state run (a
later run, with the state of a first run in place) against the classic run. It passes or
fails nothing.

  bench/bench_state.py [--work DIR] [--runs N] [--before REV] [--no-instructions]

Builds the release binary of this tree (and, with --before, that of the commit REV from
`git archive`, in DIR), makes the big board of bench/bench_news.py in DIR (default
build/bench-state) unless it is there, and for each binary prints: wall and CPU seconds of
the classic run and of the --state run, alternating, median of N pairs (at least 5), with
their ratio; the instructions of each run (valgrind --tool=callgrind, one run each; they
repeat to a few parts in a million, unlike times on a shared machine); the peak RSS of each
(GNU time, largest of 3). The load average before and after is printed with the figures.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (bench/bench.py: the board, the runs and the measurements)
import bench_news  # noqa: E402  (the big board)

ROOT = bench.ROOT
say = bench.say
# A fixed day, so that every run of the state is the same second run.
FIRST_DAY = "1766448000"  # 2025-12-23
SECOND_DAY = "1766534400"


def build_current(work):
    for command in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        say("$ " + " ".join(command))
        bench.run_checked(command, cwd=ROOT, stdout=subprocess.DEVNULL)
    binary = os.path.join(work, "tovask-current")
    shutil.copy2(os.path.join(ROOT, "build", "release", "tovask"), binary)
    return binary


def build_revision(work, rev):
    commit = subprocess.run(["git", "rev-parse", "--short", rev], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout.strip()
    source = os.path.join(work, "src-" + commit)
    binary = os.path.join(work, "tovask-" + commit)
    if os.path.exists(binary):
        return binary, commit
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    say("$ git archive %s | tar -x -C %s" % (commit, source))
    archive = subprocess.Popen(["git", "archive", commit], cwd=ROOT, stdout=subprocess.PIPE)
    bench.run_checked(["tar", "-x", "-C", source], stdin=archive.stdout)
    archive.wait()
    build = os.path.join(source, "build")
    for command in (["cmake", "-S", source, "-B", build, "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", "-DTOVASK_BUILD_TESTS=OFF"],
                    ["cmake", "--build", build]):
        say("$ " + " ".join(command))
        bench.run_checked(command, stdout=subprocess.DEVNULL)
    shutil.copy2(os.path.join(build, "tovask"), binary)
    return binary, commit


class StateRuns:
    """The classic and the --state run of one binary on the big board."""

    def __init__(self, board_path, binary, work, dest_kept, first_state):
        self.board = bench.Board(board_path, binary)
        self.work = work
        self.dest_kept = dest_kept
        self.first_state = first_state
        self.state = os.path.join(work, "out", "state-run.tsv")

    def options(self, kind):
        return ("--state", self.state) if kind == "state" else ()

    def env(self):
        return dict(self.board.env, SOURCE_DATE_EPOCH=SECOND_DAY)

    def prepare(self, kind):
        self.board.prepare(self.dest_kept)
        if kind == "state":
            shutil.copyfile(self.first_state, self.state)

    def args(self, kind):
        return self.board.args(options=self.options(kind))

    def times(self, kind):
        self.prepare(kind)
        return bench.measure_cpu(self.args(kind), cwd=self.board.path, env=self.env())

    def peak(self, kind):
        self.prepare(kind)
        return bench.peak_rss(self.args(kind), cwd=self.board.path, env=self.env())

    def instructions(self, kind):
        """Instructions of the whole run, and those of the state's own work: the inclusive
        counts of EntryState::read, ::entry and ::write (callgrind_annotate)."""
        self.prepare(kind)
        out = os.path.join(self.work, "callgrind.out")
        total = bench.callgrind_instructions(self.args(kind), out, cwd=self.board.path,
                                             env=self.env())
        table = subprocess.run(["callgrind_annotate", "--inclusive=yes", out],
                               capture_output=True, text=True).stdout
        own = 0
        for line in table.splitlines():
            if re.search(r"EntryState::(read\(tovask::InputFile&\)|entry\(|write\()", line) and \
                    "::{lambda" not in line:
                own += int(line.split()[0].replace(",", ""))
        os.remove(out)
        return total, own

    def command(self, kind):
        return self.board.command(prefix="SOURCE_DATE_EPOCH=%s " % SECOND_DAY,
                                  options=self.options(kind))


def load():
    one, five, fifteen = os.getloadavg()
    return "load average %.2f %.2f %.2f on %d CPUs" % (one, five, fifteen, os.cpu_count())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-state"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--before", help="a commit to compare with (built from git archive)")
    parser.add_argument("--no-instructions", action="store_true")
    args = parser.parse_args()
    runs = max(5, args.runs)
    work = os.path.abspath(args.work)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)

    binaries = []
    if args.before:
        binary, commit = build_revision(work, args.before)
        binaries.append(("before (%s)" % commit, binary))
    binaries.append(("this tree", build_current(work)))
    board_path = bench_news.make_big_board(work)
    dest_kept = os.path.join(work, "big-FILES.BBS")
    if not os.path.exists(dest_kept):
        shutil.copyfile(os.path.join(board_path, "c", "bbs", "download", "FILES.BBS"), dest_kept)
    cpu, memory_kb, fs = bench.machine()
    say("machine: %s; %.1f GB memory; work dir on %s" % (cpu, memory_kb / 1048576, fs))

    # The state of a first run, made by the last binary, for every --state run to start from.
    first_state = os.path.join(work, "out", "state-first.tsv")
    maker = StateRuns(board_path, binaries[-1][1], work, dest_kept, first_state)
    maker.board.prepare(dest_kept)
    if os.path.exists(first_state):
        os.remove(first_state)
    bench.run_checked(maker.board.args(options=("--state", first_state)), cwd=board_path,
                      env=dict(maker.board.env, SOURCE_DATE_EPOCH=FIRST_DAY),
                      stdout=subprocess.DEVNULL)
    with open(first_state, "rb") as f:
        entries = sum(1 for _ in f) - 1
    say("state: %d entries, %.1f MB" % (entries, os.path.getsize(first_state) / 1e6))

    say(load() + " before")
    for label, binary in binaries:
        runs_of = StateRuns(board_path, binary, work, dest_kept, first_state)
        say()
        say("%s: %s" % (label, binary))
        results = {"classic": [], "state": []}
        for kind in results:  # one warm-up each
            runs_of.times(kind)
        start = time.perf_counter()
        for _ in range(runs):
            for kind in results:
                results[kind].append(runs_of.times(kind))
        medians = {}
        for kind, measured in results.items():
            walls = [r[0] for r in measured]
            cpus = [r[1] for r in measured]
            medians[kind] = statistics.median(walls), statistics.median(cpus)
            say("  $ " + runs_of.command(kind))
            say("    wall seconds: " + " ".join("%.3f" % t for t in walls))
            say("    CPU seconds (user+sys): " + " ".join("%.3f" % t for t in cpus))
        (cw, cc), (sw, sc) = medians["classic"], medians["state"]
        say("  %d pairs, alternating, in %.0f s; medians:" % (runs, time.perf_counter() - start))
        say("    classic  wall %.3f s  CPU %.3f s" % (cw, cc))
        say("    --state  wall %.3f s (%.2f x)  CPU %.3f s (%.2f x)" % (sw, sw / cw, sc, sc / cc))
        say("    over the classic run (the modern reading of entries among it): wall %.3f s, "
            "CPU %.3f s" % (sw - cw, sc - cc))
        if os.access(bench.TIME, os.X_OK):
            peaks = {kind: max(runs_of.peak(kind) for _ in range(3)) for kind in results}
            say("  peak RSS: classic %d KB, --state %d KB; %.1f bytes an entry over the classic"
                % (peaks["classic"], peaks["state"],
                   (peaks["state"] - peaks["classic"]) * 1024 / max(entries, 1)))
        else:
            say("  %s is missing (Debian: apt-get install time); no memory figure" % bench.TIME)
        if not args.no_instructions and shutil.which("valgrind"):
            counts = {kind: runs_of.instructions(kind) for kind in results}
            (classic, _), (state, own) = counts["classic"], counts["state"]
            say("  instructions (callgrind): classic %d, --state %d (%.2f x); the state's own "
                "(EntryState read, entry, write) %d, %.0f an entry" % (
                    classic, state, state / classic, own, own / max(entries, 1)))
    say()
    say(load() + " after")


if __name__ == "__main__":
    main()
