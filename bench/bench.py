#!/usr/bin/env python3
"""Builds a release binary, generates the benchmark boards and prints every figure with the
command that produced it. Benchmarks print figures; they pass or fail nothing.

  bench/bench.py [--work DIR] [--runs N]

DIR (default build/bench) receives the boards; they are made again only when the generator or
its parameters changed. Every figure is measured on one processor's worth of work: tovask is
single-threaded, cat and sort are run as they are (sort also with --parallel=1).
"""

import argparse
import hashlib
import math
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "bench", "make_board.py")
SEED = 1988
DEST_LINES = (10_000, 100_000, 1_000_000)
DEST_DOS = "C:\\BBS\\DOWNLOAD\\"


def say(text=""):
    print(text, flush=True)


def run_checked(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


TIME = "/usr/bin/time"


def measure(args, cwd=None, env=None):
    """Wall seconds of one process."""
    start = time.perf_counter()
    result = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s failed with status %d: %s" % (" ".join(args), result.returncode,
                                                   result.stderr.decode(errors="replace")))
    return wall


def peak_rss(args, cwd=None, env=None):
    """Peak resident kilobytes of one process, from GNU time (its getrusage ru_maxrss). Python
    cannot tell it itself: a child it starts counts Python's own pages from before the exec."""
    out = os.path.join(cwd or ".", "peak-rss.txt")
    result = subprocess.run([TIME, "-f", "%M", "-o", out, *args], cwd=cwd, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    with open(out) as f:
        return int(f.read().split()[-1])


def measure_cpu(args, cwd=None, env=None):
    """Wall seconds and CPU seconds (user + system, from wait4 of the child) of one process."""
    with open(os.path.join(cwd or ".", "stderr.txt"), "w+b") as err:
        start = time.perf_counter()
        process = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            err.seek(0)
            sys.exit("%s failed with status %d: %s" % (" ".join(args), process.returncode,
                                                       err.read().decode(errors="replace")))
    return wall, usage.ru_utime + usage.ru_stime


def callgrind_instructions(args, out, cwd=None, env=None):
    """Instructions of one process, counted by valgrind's callgrind into `out` (left for
    callgrind_annotate; the caller removes it)."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                             *args], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", result.stderr)
    if result.returncode != 0 or not found:
        sys.exit("callgrind failed: " + result.stderr[-2000:])
    return int(found.group(1))


def shell_words(args):
    return " ".join("'%s'" % a if any(c in a for c in " \\$") else a for a in args)


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory_kb = int(f.readline().split()[1])
    fs = subprocess.run(["df", "-T", "."], capture_output=True, text=True).stdout.split("\n")[1]
    return cpu, memory_kb, fs.split()[1] if fs else "?"


class Board:
    """A generated board and how to run tovask on it."""

    def __init__(self, path, tovask):
        self.path = path
        self.tovask = tovask
        self.dest = os.path.join(path, "c", "bbs", "download")
        self.env = dict(os.environ, TOVASK_DRIVE_C=os.path.join(path, "c"))
        self.env.pop("SOURCE_DATE_EPOCH", None)

    def files(self):
        with open(os.path.join(self.path, "files.txt")) as f:
            return f.read().split()

    def args(self, *extra, options=()):
        return [self.tovask, *options, "/f", "/p" + DEST_DOS, "/d-1", *extra]

    def command(self, *extra, prefix="", options=()):
        words = shell_words(self.args(*extra, options=options))
        return "cd %s && TOVASK_DRIVE_C=%s/c %s%s" % (self.path, self.path, prefix, words)

    def prepare(self, dest_source):
        """The destination FILES.BBS restored from `dest_source`, no listing left over."""
        shutil.copyfile(dest_source, os.path.join(self.dest, "FILES.BBS"))
        for name in ("FILELIST.LST", "NEWFILES.LST"):
            try:
                os.remove(os.path.join(self.dest, name))
            except FileNotFoundError:
                pass

    def run(self, dest_source, *extra, env=None):
        """Wall seconds of one run."""
        self.prepare(dest_source)
        return measure(self.args(*extra), cwd=self.path, env=env or self.env)

    def run_cpu(self, dest_source, *extra, options=()):
        """Wall seconds and CPU seconds of one run."""
        self.prepare(dest_source)
        return measure_cpu(self.args(*extra, options=options), cwd=self.path, env=self.env)

    def peak(self, dest_source, *extra, options=()):
        """Peak resident kilobytes of one run."""
        self.prepare(dest_source)
        return peak_rss(self.args(*extra, options=options), cwd=self.path, env=self.env)


def generate(work):
    """Makes the boards unless the same generator already made them with the same parameters."""
    with open(GENERATOR, "rb") as f:
        stamp = hashlib.sha256(f.read() + repr((SEED, DEST_LINES)).encode()).hexdigest()
    stamp_file = os.path.join(work, "generated.stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        say("boards: already generated in %s (same generator, seed %d)" % (work, SEED))
        return
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    jobs = [
        ["board", os.path.join(work, "big"), "--areas", "5000", "--megabytes", "200"],
        ["board", os.path.join(work, "small"), "--areas", "500", "--megabytes", "20"],
        ["board", os.path.join(work, "one"), "--areas", "1", "--megabytes", "0.002"],
    ] + [["dest", os.path.join(work, "dest-%d.bbs" % n), "--lines", str(n)] for n in DEST_LINES]
    for job in jobs:
        command = [sys.executable, GENERATOR, *job, "--seed", str(SEED)]
        say("$ " + shell_words(command))
        start = time.perf_counter()
        run_checked(command, stdout=subprocess.DEVNULL)
        say("  %.1f s" % (time.perf_counter() - start))
    with open(stamp_file, "w") as f:
        f.write(stamp)


def median_pair(first, second, runs):
    """Alternates the two measurements, one warm-up each, and gives both medians."""
    first()
    second()
    a, b = [], []
    for _ in range(runs):
        a.append(first())
        b.append(second())
    return a, b


def build_floor(work):
    """The floor program (bench/floor.cc), built with g++ -O2 into the work directory."""
    floor = os.path.join(work, "floor")
    command = ["g++", "-O2", "-o", floor, os.path.join(ROOT, "bench", "floor.cc")]
    say("$ " + " ".join(command))
    run_checked(command)
    return floor


def figure_streaming(big, small, work, runs):
    say("\n== 1. Printer-format run over the big board against cat and the floor program")
    files = big.files()
    total = sum(os.path.getsize(f) for f in files)
    say("board: %d areas, %d bytes (%.1f MB) of FILES.BBS" % (len(files), total, total / 1e6))
    cat_out = os.path.join(work, "cat.out")
    floor_out = os.path.join(work, "floor.out")
    dest_big = os.path.join(work, "big-FILES.BBS")
    floor = build_floor(work)
    list_file = os.path.join(big.path, "files.txt")

    def remove(path):
        try:
            os.remove(path)
        except FileNotFoundError:
            pass

    def cat():
        remove(cat_out)
        with open(cat_out, "wb") as out:
            start = time.perf_counter()
            process = subprocess.Popen(["cat", *files], stdout=out)
            _, status, usage = os.wait4(process.pid, 0)
            wall = time.perf_counter() - start
        if status != 0:
            sys.exit("cat failed")
        return wall, usage.ru_utime + usage.ru_stime

    def cat_synced():
        """cat, then its output synced to the disk, as the run syncs each file it writes before
        renaming it into place (a diagnostic beside the target, which is against plain cat)."""
        remove(cat_out)
        with open(cat_out, "wb") as out:
            start = time.perf_counter()
            process = subprocess.Popen(["cat", *files], stdout=out)
            _, status, usage = os.wait4(process.pid, 0)
            os.fsync(out.fileno())
            wall = time.perf_counter() - start
        if status != 0:
            sys.exit("cat failed")
        return wall, usage.ru_utime + usage.ru_stime

    def floor_run():
        remove(floor_out)
        return measure_cpu([floor, list_file, floor_out], cwd=work)

    def tovask():
        return big.run_cpu(dest_big)

    pairs = max(5, runs)
    series = {"cat": [], "floor": [], "tovask": [], "cat+fsync": []}
    cat(), floor_run(), tovask()  # one warm-up of each
    for _ in range(pairs):
        series["tovask"].append(tovask())
        series["cat"].append(cat())
        series["tovask"].append(tovask())
        series["floor"].append(floor_run())
        series["cat+fsync"].append(cat_synced())
    listing = os.path.getsize(os.path.join(big.dest, "FILELIST.LST"))
    commands = {"tovask": big.command(),
                "cat": "cat $(cat %s) > %s" % (list_file, cat_out),
                "floor": "%s %s %s" % (floor, list_file, floor_out),
                "cat+fsync": "the same cat, then fsync of %s (in the script)" % cat_out}
    medians = {}
    for name in ("tovask", "cat", "floor", "cat+fsync"):
        walls = [r[0] for r in series[name]]
        cpus = [r[1] for r in series[name]]
        medians[name] = statistics.median(walls), statistics.median(cpus)
        say("$ " + commands[name])
        say("  wall seconds: " + " ".join("%.3f" % t for t in walls))
        say("  CPU seconds (user+sys): " + " ".join("%.3f" % t for t in cpus))
    say("listing written: %d bytes; floor output %d bytes" % (listing, os.path.getsize(floor_out)))
    (tw, tc), (cw, cc), (fw, fc) = medians["tovask"], medians["cat"], medians["floor"]
    say("%d rounds, alternating (tovask, cat, tovask, floor):" % pairs)
    say("  wall: tovask %.3f s / cat %.3f s = ratio %.2f (target: at most 1.5)" % (tw, cw, tw / cw))
    say("  CPU:  tovask %.3f s / floor %.3f s = ratio %.2f (target: at most 1.3)" % (tc, fc, tc / fc))
    say("  (wall tovask / floor %.2f; CPU tovask / cat %.2f; wall tovask / (cat + fsync) %.2f)"
        % (tw / fw, tc / cc, tw / medians["cat+fsync"][0]))

    if shutil.which("strace"):
        trace = os.path.join(work, "strace.txt")
        big.prepare(dest_big)
        subprocess.run(["strace", "-c", "-f", "-o", trace, *big.args()], cwd=big.path,
                       env=big.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(trace) as f:
            lines = f.read().splitlines()
        calls = {}
        for line in lines:
            words = line.split()
            if len(words) >= 5 and words[-1] != "total" and words[3].isdigit():
                calls[words[-1]] = int(words[3])
        total_calls = sum(calls.values())
        say("$ " + big.command(prefix="strace -c -f -o %s " % trace))
        say("  " + ", ".join("%s %d" % kv for kv in sorted(calls.items(), key=lambda kv: -kv[1])[:8]))
        say("  %d system calls, %.2f per area (target: at most 8)"
            % (total_calls, total_calls / len(files)))
    else:
        say("strace is missing (Debian: apt-get install strace); no system call count")

    say("\n== 2. Peak resident memory (getrusage of the finished process, ru_maxrss)")
    if not os.access(TIME, os.X_OK):
        say("%s is missing (Debian: apt-get install time); no memory figures" % TIME)
        return
    dest_small = os.path.join(work, "small-FILES.BBS")
    rss = max(big.peak(dest_big) for _ in range(3))
    small_rss = max(small.peak(dest_small) for _ in range(3))
    small_total = sum(os.path.getsize(f) for f in small.files())
    say("$ " + big.command(prefix="%s -f %%M " % TIME))
    say("  big board (%.1f MB): peak RSS %d KB (max of 3 runs)" % (total / 1e6, rss))
    say("$ " + small.command(prefix="%s -f %%M " % TIME))
    say("  small board (%.1f MB): peak RSS %d KB (max of 3 runs)" % (small_total / 1e6,
                                                                     small_rss))
    say("difference %d KB (target: at most 3 MB = 3072 KB; both under 16 MB = 16384 KB)"
        % (rss - small_rss))


def figure_update(one, work, runs):
    say("\n== 3. The destination FILES.BBS update alone, against GNU sort of the same lines")
    say("(a run over a board of one small area in printer format; its destination FILES.BBS is")
    say(" the big file. The run also lists the area and writes SUMMARY.RPT: a few kilobytes.)")
    results = {}
    for n in DEST_LINES:
        shuffled = os.path.join(work, "dest-%d.bbs" % n)
        in_order = os.path.join(work, "dest-%d-in-order.bbs" % n)
        count = runs if n < 1_000_000 else max(3, runs // 2)
        for kind, source, extra in (("shuffled", shuffled, ()),
                                    ("in order + 1 new entry", in_order, ("/nNEWFILES.LST",))):
            if kind == "shuffled":
                one.run(shuffled)  # warm-up; its result is the file in order for the next case
                shutil.copyfile(os.path.join(one.dest, "FILES.BBS"), in_order)
            timed = [one.run_cpu(source, *extra) for _ in range(count)]
            walls = [r[0] for r in timed]
            peak = one.peak(source, *extra) if os.access(TIME, os.X_OK) else 0
            out = os.path.join(work, "sort.out")
            sort_env = dict(os.environ, LC_ALL="C")
            sorts_timed = [measure_cpu(["sort", "-o", out, source], cwd=work, env=sort_env)
                           for _ in range(count)]
            sorts = [r[0] for r in sorts_timed]
            sorts1 = [measure(["sort", "--parallel=1", "-o", out, source], env=sort_env)
                      for _ in range(count)]
            t, s, s1 = (statistics.median(x) for x in (walls, sorts, sorts1))
            results[(n, kind)] = t
            say("%d lines, %s:" % (n, kind))
            say("  $ cp %s %s/FILES.BBS && %s" % (source, one.dest, one.command(*extra)))
            say("    median %.3f s of %d runs, peak RSS %d KB" % (t, count, peak))
            # The wall times include each run's fsync of the 64 MB file it rewrites, which
            # waits for the disk; the CPU times do not (sort's add up its threads).
            tc = statistics.median(r[1] for r in timed)
            sc = statistics.median(r[1] for r in sorts_timed)
            say("    (CPU: tovask %.3f s, sort %.3f s, ratio %.2f)" % (tc, sc, tc / sc))
            say("  $ LC_ALL=C sort -o %s %s" % (out, source))
            say("    median %.3f s; ratio tovask/sort %.2f (target: at most 1.5)" % (s, t / s))
            say("  $ LC_ALL=C sort --parallel=1 -o %s %s" % (out, source))
            say("    median %.3f s; ratio tovask/sort %.2f" % (s1, t / s1))
    say("growth (n log n from 100,000 to 1,000,000 lines is %.1f times):"
        % (10 * math.log(1e6) / math.log(1e5)))
    for kind in ("shuffled", "in order + 1 new entry"):
        say("  %s: %.1f times (10,000 to 100,000: %.1f; n log n %.1f)"
            % (kind, results[(1_000_000, kind)] / results[(100_000, kind)],
               results[(100_000, kind)] / results[(10_000, kind)],
               10 * math.log(1e5) / math.log(1e4)))


def accepted_news_options(one, side_dir):
    """The what's-new options this binary carries out (--new-files, --atom, --state), found by
    trying each on the one-area board: an option counts when the run succeeds and the file it
    names is there afterwards (an option that is parsed but not yet written does not)."""
    accepted = []
    for option, name in (("--new-files", "new-files.txt"), ("--atom", "new-files.atom"),
                         ("--state", "tovask-state")):
        path = os.path.join(side_dir, name)
        if os.path.isfile(path):
            os.remove(path)
        one.prepare(os.path.join(os.path.dirname(one.path), "one-FILES.BBS"))
        result = subprocess.run(one.args(options=(option, path)), cwd=one.path, env=one.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode == 0 and os.path.exists(path):
            accepted += [option, path]
    return tuple(accepted)


def figure_side_outputs(big, one, work, runs):
    say("\n== 4. The run with both side outputs (--html and --json) against the classic run")
    say("(the printer-format run of figure 1 on the big board, and the same with --html FILE")
    say(" --json FILE in front; both files are removed before every run, as the listing is)")
    dest_big = os.path.join(work, "big-FILES.BBS")
    side_dir = os.path.join(work, "side")
    os.makedirs(side_dir, exist_ok=True)
    page = os.path.join(side_dir, "files.html")
    catalogue = os.path.join(side_dir, "files.json")
    side = ("--html", page, "--json", catalogue)

    def clear():
        for name in (page, catalogue):
            try:
                os.remove(name)
            except FileNotFoundError:
                pass

    def classic():
        clear()
        return big.run_cpu(dest_big)

    def both():
        clear()
        return big.run_cpu(dest_big, options=side)

    news = accepted_news_options(one, side_dir)
    say("what's-new outputs this binary writes: %s" % (" ".join(news[0::2]) or "none yet"))
    everything = side + news

    def all_outputs():
        clear()
        for path in news[1::2]:
            if os.path.isfile(path):
                os.remove(path)
        return big.run_cpu(dest_big, options=everything)

    pairs = max(5, runs)
    classic(), both()
    classics, boths, alls = [], [], []
    for _ in range(pairs):
        classics.append(classic())
        boths.append(both())
        if news:
            classics.append(classic())
            alls.append(all_outputs())
    listing = os.path.getsize(os.path.join(big.dest, "FILELIST.LST"))
    page_size, catalogue_size = os.path.getsize(page), os.path.getsize(catalogue)
    medians = {}
    rows = [("classic", classics, ()), ("side outputs", boths, side)]
    if news:
        rows.append(("with what's new", alls, everything))
    for name, results, extra in rows:
        walls, cpus = [r[0] for r in results], [r[1] for r in results]
        medians[name] = statistics.median(walls), statistics.median(cpus)
        say("$ " + big.command(options=extra))
        say("  wall seconds: " + " ".join("%.3f" % t for t in walls))
        say("  CPU seconds (user+sys): " + " ".join("%.3f" % t for t in cpus))
    say("listing written: %d bytes; page %d bytes (%.1f MB); catalogue %d bytes (%.1f MB)"
        % (listing, page_size, page_size / 1e6, catalogue_size, catalogue_size / 1e6))
    (cw, cc), (sw, sc) = medians["classic"], medians["side outputs"]
    say("%d rounds, alternating:" % pairs)
    say("  median wall: side outputs %.3f s / classic %.3f s = ratio %.2f (target: at most 2.0)"
        % (sw, cw, sw / cw))
    say("  median CPU:  side outputs %.3f s / classic %.3f s = ratio %.2f (target: at most 2.0)"
        % (sc, cc, sc / cc))
    if news:
        aw, ac = medians["with what's new"]
        say("  median wall: with what's new %.3f s / classic %.3f s = ratio %.2f (target: at most 2.5)"
            % (aw, cw, aw / cw))
        say("  median CPU:  with what's new %.3f s / classic %.3f s = ratio %.2f (target: at most 2.5)"
            % (ac, cc, ac / cc))
    if not os.access(TIME, os.X_OK):
        say("%s is missing (Debian: apt-get install time); no memory figure" % TIME)
        return

    def peak(options):
        clear()
        return big.peak(dest_big, options=options)

    rss = max(peak(side) for _ in range(3))
    classic_rss = max(peak(()) for _ in range(3))
    say("$ " + big.command(prefix="%s -f %%M " % TIME, options=side))
    say("  peak RSS %d KB (max of 3 runs); the classic run %d KB (max of 3 runs)"
        % (rss, classic_rss))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    started = time.perf_counter()

    for command in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        say("$ " + " ".join(command))
        run_checked(command, cwd=ROOT, stdout=subprocess.DEVNULL)
    generate(work)
    # A copy, so that every figure is of the binary just built.
    tovask = os.path.join(work, "tovask")
    shutil.copy2(os.path.join(ROOT, "build", "release", "tovask"), tovask)
    os.chdir(work)
    cpu, memory_kb, fs = machine()
    say("\nmachine: %s; %d cores online; %.1f GB memory; %s; work dir on %s"
        % (cpu, os.cpu_count(), memory_kb / 1048576, platform.platform(), fs))

    big = Board(os.path.join(work, "big"), tovask)
    small = Board(os.path.join(work, "small"), tovask)
    one = Board(os.path.join(work, "one"), tovask)
    # The generated destination FILES.BBS of each board, kept so that every run starts from it.
    for board, name in ((big, "big"), (small, "small"), (one, "one")):
        kept = os.path.join(work, name + "-FILES.BBS")
        if not os.path.exists(kept):
            shutil.copyfile(os.path.join(board.dest, "FILES.BBS"), kept)

    figure_streaming(big, small, work, args.runs)
    figure_update(one, work, args.runs)
    figure_side_outputs(big, one, work, args.runs)
    say("\ntotal %.0f s" % (time.perf_counter() - started))


if __name__ == "__main__":
    main()
