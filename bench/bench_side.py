#!/usr/bin/env python3
"""The cost of the side outputs (--html and --json) against the classic run, with the command
behind every figure. Benchmarks print figures; they pass or fail nothing.

  bench/bench_side.py [--work DIR] [--runs N] [--tovask BIN] [--baseline BIN] [--no-callgrind]

Builds the release binary (unless --tovask names one), generates the 5,000-area benchmark
board and a 500-area one (seed 1988, as bench/bench.py does) in DIR (default
build/bench-side), then prints:

  1. wall and CPU time (user + system of the child, from wait4) of the classic printer-format
     run and of the same run with --html FILE --json FILE, alternated, N pairs (default 7)
     after one warm-up of each, medians and their ratio;
  2. the floor of the side outputs' writing: dd of as many zero bytes as the page and the
     catalogue hold, through 128 KiB writes, with and without conv=fsync (the run syncs every
     output before its rename);
  3. with valgrind, instructions of both runs on the 500-area board (callgrind counts them the
     same from run to run, whatever else the machine does).

With --baseline BIN every figure is taken for that binary too (in the same alternation), so
that a change is measured against what came before it in one session. The load average is
printed before and after: the machine may be shared.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (bench/bench.py: the measurements)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "bench", "make_board.py")
SEED = 1988
DEST_DOS = "C:\\BBS\\DOWNLOAD\\"
BOARDS = {"big": (5000, 200), "small": (500, 20)}


def say(text=""):
    print(text, flush=True)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def shell_words(args):
    return " ".join("'%s'" % a if any(c in a for c in " \\$") else a for a in args)


class Board:
    def __init__(self, work, name):
        self.path = os.path.join(work, name)
        self.dest = os.path.join(self.path, "c", "bbs", "download")
        self.kept = os.path.join(work, name + "-FILES.BBS")
        self.side_dir = os.path.join(work, name + "-side")
        self.page = os.path.join(self.side_dir, "files.html")
        self.catalogue = os.path.join(self.side_dir, "files.json")
        self.env = dict(os.environ, TOVASK_DRIVE_C=os.path.join(self.path, "c"))
        self.env.pop("SOURCE_DATE_EPOCH", None)

    def generate(self, areas, megabytes):
        os.makedirs(self.side_dir, exist_ok=True)
        stamp = os.path.join(self.path, "generated.stamp")
        wanted = "%d %s %d %s" % (SEED, areas, megabytes, os.path.getmtime(GENERATOR))
        if os.path.exists(stamp) and open(stamp).read() == wanted:
            return
        shutil.rmtree(self.path, ignore_errors=True)
        command = [sys.executable, GENERATOR, "board", self.path, "--areas", str(areas),
                   "--megabytes", str(megabytes), "--seed", str(SEED)]
        say("$ " + shell_words(command))
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(self.dest, "FILES.BBS"), self.kept)
        with open(stamp, "w") as f:
            f.write(wanted)

    def args(self, tovask, side):
        options = ["--html", self.page, "--json", self.catalogue] if side else []
        return [tovask, *options, "/f", "/p" + DEST_DOS, "/d-1"]

    def command(self, tovask, side, prefix=""):
        return "cd %s && TOVASK_DRIVE_C=%s/c %s%s" % (self.path, self.path, prefix,
                                                       shell_words(self.args(tovask, side)))

    def prepare(self):
        """The destination FILES.BBS as generated; no listing, page or catalogue left over."""
        shutil.copyfile(self.kept, os.path.join(self.dest, "FILES.BBS"))
        for name in (os.path.join(self.dest, "FILELIST.LST"), self.page, self.catalogue):
            try:
                os.remove(name)
            except FileNotFoundError:
                pass

    def run(self, tovask, side):
        """Wall and CPU seconds of one run."""
        self.prepare()
        return bench.measure_cpu(self.args(tovask, side), cwd=self.path, env=self.env)

    def instructions(self, tovask, side):
        """Instructions of one run, counted by callgrind."""
        self.prepare()
        out = os.path.join(self.side_dir, "callgrind.out")
        count = bench.callgrind_instructions(self.args(tovask, side), out, cwd=self.path,
                                             env=self.env)
        os.remove(out)
        return count


def figure_times(board, binaries, runs):
    say("\n== 1. Classic run and run with --html and --json, big board, alternated")
    kinds = [(name, binary, side) for name, binary in binaries for side in (False, True)]
    for _, binary, side in kinds:  # one warm-up each
        board.run(binary, side)
    results = {kind[:1] + (kind[2],): [] for kind in kinds}
    for _ in range(runs):
        for name, binary, side in kinds:
            results[(name, side)].append(board.run(binary, side))
    page, catalogue = os.path.getsize(board.page), os.path.getsize(board.catalogue)
    listing = os.path.getsize(os.path.join(board.dest, "FILELIST.LST"))
    medians = {}
    for name, binary, side in kinds:
        walls = [r[0] for r in results[(name, side)]]
        cpus = [r[1] for r in results[(name, side)]]
        medians[(name, side)] = statistics.median(walls), statistics.median(cpus)
        say("[%s] $ %s" % (name, board.command(binary, side)))
        say("  wall s: " + " ".join("%.3f" % t for t in walls))
        say("  CPU s:  " + " ".join("%.3f" % t for t in cpus))
    say("listing %d bytes, page %d bytes, catalogue %d bytes" % (listing, page, catalogue))
    for name, _ in binaries:
        (cw, cc), (sw, sc) = medians[(name, False)], medians[(name, True)]
        say("[%s] %d pairs: median wall %.3f / %.3f s = ratio %.2f; median CPU %.3f / %.3f s = "
            "ratio %.2f; the side outputs add %.3f s CPU (target ratio: at most 2.0)"
            % (name, runs, sw, cw, sw / cw, sc, cc, sc / cc, sc - cc))
    return page + catalogue


def figure_floor(board, size, runs):
    say("\n== 2. Writing as many bytes as the page and the catalogue hold (%d), 128 KiB writes"
        % size)
    target = os.path.join(board.side_dir, "floor.out")
    blocks = -(-size // (128 * 1024))
    for sync in (False, True):
        args = ["dd", "if=/dev/zero", "of=" + target, "bs=128K", "count=%d" % blocks]
        if sync:
            args.append("conv=fsync")
        walls, cpus = [], []
        for _ in range(runs):
            try:
                os.remove(target)
            except FileNotFoundError:
                pass
            wall, cpu = bench.measure_cpu(args, cwd=board.side_dir)
            walls.append(wall)
            cpus.append(cpu)
        say("$ " + " ".join(args))
        say("  median wall %.3f s, median CPU %.3f s (of %d runs)"
            % (statistics.median(walls), statistics.median(cpus), runs))
    os.remove(target)


def figure_instructions(board, binaries):
    say("\n== 3. Instructions (valgrind --tool=callgrind), small board")
    for name, binary in binaries:
        classic = board.instructions(binary, False)
        side = board.instructions(binary, True)
        say("[%s] $ %s" % (name, board.command(binary, True, prefix="valgrind --tool=callgrind ")))
        say("[%s] classic %d, with --html and --json %d: ratio %.2f, the side outputs add %d"
            % (name, classic, side, side / classic, side - classic))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-side"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tovask", help="the binary to measure (default: a release build)")
    parser.add_argument("--baseline", help="a binary to measure alongside, as before")
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    runs = max(5, args.runs)
    tovask = args.tovask
    if not tovask:
        for command in (["cmake", "--preset", "release"],
                        ["cmake", "--build", "--preset", "release"]):
            say("$ " + " ".join(command))
            subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        tovask = os.path.join(work, "tovask")
        shutil.copy2(os.path.join(ROOT, "build", "release", "tovask"), tovask)
    binaries = [("this", os.path.abspath(tovask))]
    if args.baseline:
        binaries.append(("baseline", os.path.abspath(args.baseline)))
    boards = {}
    for name, (areas, megabytes) in BOARDS.items():
        boards[name] = Board(work, name)
        boards[name].generate(areas, megabytes)
    say("load average before: " + load())
    size = figure_times(boards["big"], binaries, runs)
    figure_floor(boards["big"], size, runs)
    say("load average after the timings: " + load())
    if not args.no_callgrind:
        if shutil.which("valgrind"):
            figure_instructions(boards["small"], binaries)
        else:
            say("\nvalgrind is missing: no instruction counts")


if __name__ == "__main__":
    main()
