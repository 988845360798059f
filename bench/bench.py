#!/usr/bin/env python3
"""Tovask's benchmarks: each sub-command builds the release binary, makes the seeded boards it
needs and prints every figure with the command behind it. Benchmarks print figures; they pass
or fail nothing.

  bench/bench.py [--work DIR] [--runs N] [--tovask BIN] [--before REV|BIN] [--tiny]
                 [--no-callgrind] SUB-COMMAND

  classic  the classic printer-format run on the 5,000-area board against cat, cat followed
           by an fsync, and the floor program (bench/floor.cc): wall and CPU time, alternated;
           its system calls per area (strace -c) and the time of its syncs and renames
           (strace -T); peak RSS on that board and on the 500-area one; instructions of the
           run and of the floor on the 500-area board (callgrind) and the run's profile
  update   the destination FILES.BBS update of 10,000, 100,000 and 1,000,000 lines, shuffled
           and in order plus one new entry, against LC_ALL=C sort
  news     the classic run against --html --json, --state and every side output, alternated
           on the 5,000-area board: wall, CPU, their ratios, peak RSS, the page's, the
           catalogue's and the state's sizes and the state's memory an entry
  side     what writing the side outputs' bytes costs at the least (dd, with and without
           fsync), the time of the syncs and renames of a run with --html --json (strace -T),
           and its instructions against the classic run's (callgrind) with its profile
  state    instructions of the classic run and of a --state run of the next day (callgrind),
           and those of the state's own work (EntryState read, entry, write) an entry
  site     the classic run against --site into an empty folder, and against the next night's
           --site after 50 areas changed (every timed run sees 50 areas changed since the
           one before), alternated on the 5,000-area board, on every core and pinned to two
           (taskset -c 0,1); the files each night rewrites; peak RSS of --site (with --state)
           on that board and on the 500-area one; the site's bytes by kind against the
           FILES.BBS bytes
  links    --site with --download-url against --site alone on the 500-area board with every
           entry's file on the disk (make_board.py --entry-files): wall and CPU time,
           alternated, their ratio (target: at most 1.10) and the system calls an area of each
  all      every sub-command above, in this order

DIR (default build/bench) holds the boards, the binaries measured and every output; a board is
made again only when the generator or its parameters changed. The binary measured is a fresh
release build (cmake --preset release) or --tovask BIN; --before names a commit (built from git
archive in DIR) or a binary measured alongside it, in the same alternation, so that a change is
measured against what came before it in one session. --runs sets the rounds of every timing
(defaults: 7, and 5 for news). --tiny makes boards a tenth of the size (and 1,000 to 100,000
destination lines) in build/bench-tiny: for trying the script, not for figures. The memory
figures need GNU time (/usr/bin/time), the system call figures strace, the instruction counts
valgrind; without them the script says so and leaves those figures out. The load average is
printed before and after each sub-command: the machine may be shared.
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
FLOOR_SOURCE = os.path.join(ROOT, "bench", "floor.cc")
SEED = 1988
DEST_DOS = "C:\\BBS\\DOWNLOAD\\"
TIME = "/usr/bin/time"
# Areas and megabytes of FILES.BBS of each board.
BOARDS = {"big": (5000, 200), "small": (500, 20), "one": (1, 0.002)}
TINY_BOARDS = {"big": (500, 20), "small": (50, 2), "one": (1, 0.002)}
DEST_LINES = (10_000, 100_000, 1_000_000)
TINY_DEST_LINES = (1_000, 10_000, 100_000)
# Fixed days for the state's instruction counts: a first run, then the next day's.
FIRST_DAY = "1766448000"  # 2025-12-23
SECOND_DAY = "1766534400"


# ---------------------------------------------------------------------------------------------
# Processes and their measurements


def say(text=""):
    print(text, flush=True)


def shell_words(args):
    return " ".join("'%s'" % a if any(c in a for c in " \\$") else a for a in args)


def run_checked(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def failed(args, status, err):
    sys.exit("%s failed with status %d: %s" % (" ".join(args), status,
                                               err.decode(errors="replace")[-2000:]))


def measure_cpu(args, cwd=None, env=None, stdout=None):
    """Wall seconds and CPU seconds (user + system, from wait4 of the child) of one process.
    `stdout`: an open file for its output (default: none kept)."""
    with open(os.path.join(cwd or ".", "stderr.txt"), "w+b") as err:
        start = time.perf_counter()
        process = subprocess.Popen(args, cwd=cwd, env=env, stdout=stdout or subprocess.DEVNULL,
                                   stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            err.seek(0)
            failed(args, os.waitstatus_to_exitcode(status), err.read())
    return wall, usage.ru_utime + usage.ru_stime


def peak_rss(args, cwd=None, env=None):
    """Peak resident kilobytes of one process, from GNU time (its getrusage ru_maxrss). Python
    cannot tell it itself: a child it starts counts Python's own pages from before the exec."""
    out = os.path.join(cwd or ".", "peak-rss.txt")
    result = subprocess.run([TIME, "-f", "%M", "-o", out, *args], cwd=cwd, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        failed(args, result.returncode, result.stderr)
    with open(out) as f:
        return int(f.read().split()[-1])


def callgrind_instructions(args, out, cwd=None, env=None):
    """Instructions of one process (every thread), counted by valgrind's callgrind into `out`,
    which is kept for callgrind_annotate."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                             *args], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", result.stderr)
    if result.returncode != 0 or not found:
        sys.exit("callgrind failed: " + result.stderr[-2000:])
    return int(found.group(1))


def callgrind_functions(out, inclusive=False):
    """(instructions, function) of every function callgrind_annotate lists for `out`, largest
    first, with the file and the object left out."""
    table = subprocess.run(["callgrind_annotate", "--inclusive=" + ("yes" if inclusive else "no"),
                            out], capture_output=True, text=True, check=True).stdout
    functions = []
    for line in table.splitlines():
        found = re.match(r"\s*([\d,]+)\s+(?:\([\d.]+%\)\s+)?(\S.*)$", line)
        if not found or "PROGRAM TOTALS" in line:
            continue
        name = found.group(2)
        name = re.sub(r" \[[^\]]*\]$", "", name)
        name = name.split(":", 1)[1] if ":" in name else name
        functions.append((int(found.group(1).replace(",", "")), name))
    return functions


def print_profile(out, total, top=15):
    say("  profile (own instructions, the first %d functions; the whole: callgrind_annotate "
        "--inclusive=yes %s):" % (top, out))
    for count, name in callgrind_functions(out)[:top]:
        say("    %5.1f %%  %s" % (100 * count / total, name[:110]))


def strace_counts(args, out, cwd=None, env=None):
    """System calls of one process and its threads, by name: (calls, failing) (strace -c -f)."""
    run_checked(["strace", "-c", "-f", "-o", out, *args], cwd=cwd, env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    calls = {}
    with open(out) as f:
        for line in f:
            words = line.split()
            if len(words) >= 5 and words[-1] != "total" and words[3].isdigit():
                calls[words[-1]] = int(words[3]), int(words[4]) if len(words) == 6 else 0
    return calls


COMMIT_CALLS = ("fsync", "fdatasync", "sync_file_range", "rename", "renameat", "renameat2")


def strace_commit_calls(args, out, cwd=None, env=None):
    """(call, last path named, seconds) of each sync and rename of one process and its threads
    (strace -f -T)."""
    run_checked(["strace", "-f", "-T", "-e", "trace=" + ",".join(COMMIT_CALLS), "-o", out, *args],
                cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pending, calls = {}, []
    with open(out) as f:
        for line in f:
            found = re.match(r"(\d+)\s+(.*)$", line.rstrip("\n"))
            if not found:
                continue
            pid, text = found.groups()
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[:-len("<unfinished ...>")]
                continue
            resumed = re.match(r"<\.\.\. \w+ resumed>(.*)$", text)
            if resumed:
                text = pending.pop(pid, "") + resumed.group(1)
            call = re.match(r"(\w+)\((.*)<([\d.]+)>$", text)
            if call and call.group(1) in COMMIT_CALLS:
                paths = re.findall(r'"([^"]*)"', call.group(2))
                calls.append((call.group(1), paths[-1] if paths else "", float(call.group(3))))
    return calls


def load():
    one, five, fifteen = os.getloadavg()
    return "load average %.2f %.2f %.2f on %d CPUs" % (one, five, fifteen, os.cpu_count())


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
    return "%s; %d cores online; %.1f GB memory; %s; work dir on %s" % (
        cpu, os.cpu_count(), memory_kb / 1048576, platform.platform(),
        fs.split()[1] if fs else "?")


def alternate(rounds, runs):
    """`rounds`: (key, measurement) in the order of one round; a key may come more than once.
    One warm-up of each key, then `runs` rounds. Gives each key's results in order."""
    results = {}
    for key, measurement in rounds:
        if key not in results:
            results[key] = []
            measurement()
    for _ in range(runs):
        for key, measurement in rounds:
            results[key].append(measurement())
    return results


def print_series(command, series, indent=""):
    """Prints the command and its wall and CPU series; gives their medians."""
    walls, cpus = [r[0] for r in series], [r[1] for r in series]
    say(indent + "$ " + command)
    say(indent + "  wall seconds: " + " ".join("%.3f" % t for t in walls))
    say(indent + "  CPU seconds (user+sys): " + " ".join("%.3f" % t for t in cpus))
    return statistics.median(walls), statistics.median(cpus)


def have_time():
    if os.access(TIME, os.X_OK):
        return True
    say("%s is missing (Debian: apt-get install time); no memory figures" % TIME)
    return False


def have_strace():
    if shutil.which("strace"):
        return True
    say("strace is missing (Debian: apt-get install strace); no system call figures")
    return False


# ---------------------------------------------------------------------------------------------
# Binaries and boards


def release_build():
    for command in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        say("$ " + " ".join(command))
        run_checked(command, cwd=ROOT, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release", "tovask")


def revision_build(work, rev):
    """The release binary of commit `rev`, built from git archive in `work`; and its short id."""
    commit = subprocess.run(["git", "rev-parse", "--short", rev], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout.strip()
    source = os.path.join(work, "src-" + commit)
    binary = os.path.join(source, "build", "tovask")
    if os.path.exists(binary):
        return binary, commit
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    say("$ git archive %s | tar -x -C %s" % (commit, source))
    archive = subprocess.Popen(["git", "archive", commit], cwd=ROOT, stdout=subprocess.PIPE)
    run_checked(["tar", "-x", "-C", source], stdin=archive.stdout)
    archive.wait()
    build = os.path.join(source, "build")
    for command in (["cmake", "-S", source, "-B", build, "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", "-DTOVASK_BUILD_TESTS=OFF"],
                    ["cmake", "--build", build]):
        say("$ " + " ".join(command))
        run_checked(command, stdout=subprocess.DEVNULL)
    return binary, commit


def floor_build(work):
    """The floor program (bench/floor.cc), built with g++ -O2 into the work directory."""
    floor = os.path.join(work, "floor")
    command = ["g++", "-O2", "-o", floor, FLOOR_SOURCE]
    say("$ " + " ".join(command))
    run_checked(command)
    return floor


def generator_stamp(*parameters):
    with open(GENERATOR, "rb") as f:
        return hashlib.sha256(f.read() + repr((SEED,) + parameters).encode()).hexdigest()


def is_current(stamp_file, stamp):
    """Whether the generator made its output with these parameters before."""
    if not os.path.exists(stamp_file):
        return False
    with open(stamp_file) as f:
        return f.read() == stamp


def run_generator(job, stamp_file, stamp):
    command = [sys.executable, GENERATOR, *job, "--seed", str(SEED)]
    say("$ " + shell_words(command))
    start = time.perf_counter()
    run_checked(command, stdout=subprocess.DEVNULL)
    say("  %.1f s" % (time.perf_counter() - start))
    with open(stamp_file, "w") as f:
        f.write(stamp)


class Board:
    """A generated board and how to run a binary on it: printer format, the destination
    FILES.BBS rewritten, every area at level -1 or above."""

    def __init__(self, work, name, areas, megabytes, entry_files=False):
        self.name = name
        self.entry_files = entry_files
        self.path = os.path.join(work, name)
        self.dest = os.path.join(self.path, "c", "bbs", "download")
        self.kept = os.path.join(work, name + "-FILES.BBS")  # the destination as generated
        self.areas, self.megabytes = areas, megabytes
        self.env = dict(os.environ, TOVASK_DRIVE_C=os.path.join(self.path, "c"))
        self.env.pop("SOURCE_DATE_EPOCH", None)

    def make(self):
        stamp_file = os.path.join(os.path.dirname(self.path), self.name + ".stamp")
        stamp = generator_stamp("board", self.areas, self.megabytes,
                                *(("entry-files",) if self.entry_files else ()))
        if is_current(stamp_file, stamp):
            say("board %s: already made in %s" % (self.name, self.path))
            return
        remove(stamp_file)
        shutil.rmtree(self.path, ignore_errors=True)
        run_generator(["board", self.path, "--areas", str(self.areas), "--megabytes",
                       str(self.megabytes), *(["--entry-files"] if self.entry_files else [])],
                      stamp_file, stamp)
        shutil.copyfile(os.path.join(self.dest, "FILES.BBS"), self.kept)

    def files(self):
        with open(os.path.join(self.path, "files.txt")) as f:
            return f.read().split()

    def bytes(self):
        return sum(os.path.getsize(f) for f in self.files())

    def args(self, binary, options=(), extra=()):
        """`binary`: its path, or a list of words that runs it (taskset -c 0,1 BINARY)."""
        words = list(binary) if isinstance(binary, (list, tuple)) else [binary]
        return [*words, *options, "/f", "/p" + DEST_DOS, "/d-1", *extra]

    def command(self, binary, options=(), extra=(), prefix=""):
        return "cd %s && TOVASK_DRIVE_C=%s/c %s%s" % (
            self.path, self.path, prefix, shell_words(self.args(binary, options, extra)))

    def environment(self, env):
        return dict(self.env, **env) if env else self.env

    def prepare(self, dest_source=None):
        """The destination FILES.BBS restored (as generated, or from `dest_source`), no listing
        left over."""
        shutil.copyfile(dest_source or self.kept, os.path.join(self.dest, "FILES.BBS"))
        for name in ("FILELIST.LST", "NEWFILES.LST"):
            remove(os.path.join(self.dest, name))

    def times(self, binary, options=(), extra=(), dest_source=None, env=None):
        """Wall and CPU seconds of one run."""
        self.prepare(dest_source)
        return measure_cpu(self.args(binary, options, extra), cwd=self.path,
                           env=self.environment(env))

    def peak(self, binary, options=(), extra=(), dest_source=None, env=None):
        """Peak resident kilobytes of one run."""
        self.prepare(dest_source)
        return peak_rss(self.args(binary, options, extra), cwd=self.path,
                        env=self.environment(env))

    def instructions(self, binary, out, options=(), env=None):
        """Instructions of one run, counted by callgrind into `out`."""
        self.prepare()
        return callgrind_instructions(self.args(binary, options), out, cwd=self.path,
                                      env=self.environment(env))

    def succeeds(self, binary, options=()):
        """Whether one run with `options` exits 0."""
        self.prepare()
        return subprocess.run(self.args(binary, options), cwd=self.path, env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class Session:
    """What the sub-commands share: the work directory, the binaries and the boards."""

    def __init__(self, args):
        self.work = os.path.abspath(args.work or os.path.join(
            ROOT, "build", "bench-tiny" if args.tiny else "bench"))
        os.makedirs(self.work, exist_ok=True)
        self.rounds = args.runs
        self.board_sizes = TINY_BOARDS if args.tiny else BOARDS
        self.dest_lines = TINY_DEST_LINES if args.tiny else DEST_LINES
        self.callgrind = not args.no_callgrind
        if self.callgrind and not shutil.which("valgrind"):
            say("valgrind is missing (Debian: apt-get install valgrind); no instruction counts")
            self.callgrind = False
        self.binaries = []  # (label, path), the one before first
        if args.before:
            if os.path.isfile(args.before) and os.access(args.before, os.X_OK):
                before, what = os.path.abspath(args.before), args.before
            else:
                before, commit = revision_build(self.work, args.before)
                what = "commit " + commit
            self.binaries.append(("before", self.keep(before, "tovask-before")))
            say("before: %s (from %s)" % (self.binaries[-1][1], what))
        source = os.path.abspath(args.tovask) if args.tovask else release_build()
        # Copies, so that every figure is of the binary as it was when the session began.
        self.binaries.append(("after" if args.before else "tovask", self.keep(source, "tovask")))
        say("%s: %s (from %s)" % (*self.binaries[-1], source))
        self.boards = {}
        os.chdir(self.work)
        say("machine: " + machine())

    def keep(self, source, name):
        path = os.path.join(self.work, name)
        if os.path.abspath(source) != path:
            shutil.copy2(source, path)
        return path

    def runs(self, default):
        return self.rounds or default

    def board(self, name):
        if name not in self.boards:
            if name.endswith("-files"):  # the board with each entry's file on the disk
                board = Board(self.work, name, *self.board_sizes[name[:-len("-files")]], True)
            else:
                board = Board(self.work, name, *self.board_sizes[name])
            board.make()
            self.boards[name] = board
        return self.boards[name]

    def dest_file(self, lines):
        """A generated destination FILES.BBS of `lines` lines, entries in shuffled order."""
        path = os.path.join(self.work, "dest-%d.bbs" % lines)
        stamp = generator_stamp("dest", lines)
        if not is_current(path + ".stamp", stamp):
            run_generator(["dest", path, "--lines", str(lines)], path + ".stamp", stamp)
        return path

    def label(self, label):
        """The prefix that tells the binaries' figures apart, when there are two."""
        return ("[%s] " % label).ljust(9) if len(self.binaries) > 1 else ""

    def out(self, *parts):
        """A path in the work directory, its directory made."""
        path = os.path.join(self.work, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path


def print_commit_calls(s, board, label, binary, options=(), tag="classic"):
    """The syncs and renames of one run, with their time (strace -T)."""
    trace = s.out("strace", "commit-%s-%s.txt" % (tag, label))
    board.prepare()
    calls = strace_commit_calls(board.args(binary, options), trace, cwd=board.path,
                                env=board.env)
    say("%s$ %s" % (s.label(label), board.command(
        binary, options, prefix="strace -f -T -e trace=%s -o %s " % (",".join(COMMIT_CALLS),
                                                                     trace))))
    for name in COMMIT_CALLS:
        times = [t for call, _, t in calls if call == name]
        if times and not name.startswith("rename"):
            say("  %s: %d calls, %.3f s in all, the longest %.3f s"
                % (name, len(times), sum(times), max(times)))
    for call, path, seconds in calls:
        if call.startswith("rename"):
            say("  %s to %s: %.3f s" % (call, path, seconds))


# ---------------------------------------------------------------------------------------------
# The sub-commands


def classic(s):
    big, small = s.board("big"), s.board("small")
    runs = s.runs(7)
    say("\n== classic 1. Printer-format run over the big board against cat and the floor program")
    files = big.files()
    total = big.bytes()
    say("board: %d areas, %d bytes (%.1f MB) of FILES.BBS" % (len(files), total, total / 1e6))
    floor = floor_build(s.work)
    cat_out, floor_out = s.out("cat.out"), s.out("floor.out")
    list_file = os.path.join(big.path, "files.txt")

    def cat(sync):
        """cat of every area's FILES.BBS into one file; with `sync` its output then synced to
        the disk, as the run syncs each file it writes before renaming it into place."""
        remove(cat_out)
        with open(cat_out, "wb") as out:
            start = time.perf_counter()
            process = subprocess.Popen(["cat", *files], stdout=out)
            _, status, usage = os.wait4(process.pid, 0)
            if sync:
                os.fsync(out.fileno())
            wall = time.perf_counter() - start
        if status != 0:
            sys.exit("cat failed")
        return wall, usage.ru_utime + usage.ru_stime

    def floor_run():
        remove(floor_out)
        return measure_cpu([floor, list_file, floor_out], cwd=s.work)

    tovasks = [(label, lambda b=binary: big.times(b)) for label, binary in s.binaries]
    rounds = (tovasks + [("cat", lambda: cat(False))] + tovasks
              + [("floor", floor_run), ("cat+fsync", lambda: cat(True))])
    results = alternate(rounds, runs)
    commands = dict((label, big.command(binary)) for label, binary in s.binaries)
    commands.update({"cat": "cat $(cat %s) > %s" % (list_file, cat_out),
                     "floor": "%s %s %s" % (floor, list_file, floor_out),
                     "cat+fsync": "the same cat, then fsync of %s (in the script)" % cat_out})
    medians = {}
    for key, series in results.items():
        medians[key] = print_series(commands[key], series, s.label(key) if key in
                                    dict(s.binaries) else "")
    say("listing written: %d bytes; floor output %d bytes"
        % (os.path.getsize(os.path.join(big.dest, "FILELIST.LST")), os.path.getsize(floor_out)))
    (cw, cc), (fw, fc) = medians["cat"], medians["floor"]
    say("%d rounds, alternating (tovask, cat, tovask, floor, cat + fsync):" % runs)
    for label, _ in s.binaries:
        tw, tc = medians[label]
        say("%s  wall: tovask %.3f s / cat %.3f s = ratio %.2f (target: at most 1.5)"
            % (s.label(label), tw, cw, tw / cw))
        say("%s  CPU:  tovask %.3f s / floor %.3f s = ratio %.2f (target: at most 1.3)"
            % (s.label(label), tc, fc, tc / fc))
        say("%s  (wall tovask / floor %.2f; CPU tovask / cat %.2f; wall tovask / (cat + fsync) "
            "%.2f)" % (s.label(label), tw / fw, tc / cc, tw / medians["cat+fsync"][0]))

    if have_strace():
        for label, binary in s.binaries:
            trace = s.out("strace", "counts-%s.txt" % label)
            big.prepare()
            calls = strace_counts(big.args(binary), trace, cwd=big.path, env=big.env)
            total_calls = sum(n for n, _ in calls.values())
            say("%s$ %s" % (s.label(label), big.command(binary, prefix="strace -c -f -o %s "
                                                         % trace)))
            say("  " + ", ".join("%s %d%s" % (name, n, " (%d failing)" % e if e else "")
                                 for name, (n, e) in sorted(calls.items(),
                                                            key=lambda kv: -kv[1][0])))
            say("  %d system calls, %.2f per area (target: at most 8)"
                % (total_calls, total_calls / len(files)))
        for label, binary in s.binaries:
            print_commit_calls(s, big, label, binary)

    say("\n== classic 2. Peak resident memory (getrusage of the finished process, ru_maxrss)")
    if have_time():
        for label, binary in s.binaries:
            rss = max(big.peak(binary) for _ in range(3))
            small_rss = max(small.peak(binary) for _ in range(3))
            say("%s$ %s" % (s.label(label), big.command(binary, prefix="%s -f %%M " % TIME)))
            say("  big board (%.1f MB): peak RSS %d KB (max of 3 runs)" % (total / 1e6, rss))
            say("%s$ %s" % (s.label(label), small.command(binary, prefix="%s -f %%M " % TIME)))
            say("  small board (%.1f MB): peak RSS %d KB (max of 3 runs)"
                % (small.bytes() / 1e6, small_rss))
            say("  difference %d KB (target: at most 3 MB = 3072 KB; both under 16 MB = 16384 KB)"
                % (rss - small_rss))

    say("\n== classic 3. Instructions (valgrind --tool=callgrind), small board")
    if not s.callgrind:
        say("no instruction counts")
        return
    out = s.out("callgrind", "floor.out")
    floor_count = callgrind_instructions([floor, os.path.join(small.path, "files.txt"),
                                          s.out("floor.out")], out, cwd=s.work)
    say("$ valgrind --tool=callgrind %s %s/files.txt %s" % (floor, small.path, floor_out))
    say("  the floor program: %d" % floor_count)
    for label, binary in s.binaries:
        out = s.out("callgrind", "classic-%s.out" % label)
        count = small.instructions(binary, out)
        say("%s$ %s" % (s.label(label), small.command(binary,
                                                       prefix="valgrind --tool=callgrind ")))
        say("  tovask: %d, %.2f times the floor's" % (count, count / floor_count))
    print_profile(out, count)


def update(s):
    one = s.board("one")
    runs = s.runs(7)
    say("\n== update. The destination FILES.BBS update alone, against GNU sort of the same lines")
    say("(a run over a board of one small area in printer format; its destination FILES.BBS is")
    say(" the big file. The run also lists the area and writes SUMMARY.RPT: a few kilobytes.)")
    sort_env = dict(os.environ, LC_ALL="C")
    sorted_out = s.out("sort.out")
    kinds = ("shuffled", "in order + 1 new entry")
    results = {}
    for n in s.dest_lines:
        shuffled = s.dest_file(n)
        in_order = s.out("dest-%d-in-order.bbs" % n)
        count = runs if n != s.dest_lines[-1] else min(runs, max(3, runs // 2))
        for kind, source, extra in ((kinds[0], shuffled, ()),
                                    (kinds[1], in_order, ("/nNEWFILES.LST",))):
            say("%d lines, %s:" % (n, kind))
            if kind == kinds[0]:
                # A warm-up; the file it leaves, in order, is the input of the next case.
                one.times(s.binaries[-1][1], dest_source=shuffled)
                shutil.copyfile(os.path.join(one.dest, "FILES.BBS"), in_order)
            sorts = [measure_cpu(["sort", "-o", sorted_out, source], cwd=s.work, env=sort_env)
                     for _ in range(count)]
            sorts1 = [measure_cpu(["sort", "--parallel=1", "-o", sorted_out, source], cwd=s.work,
                                  env=sort_env) for _ in range(count)]
            sw, sc = (statistics.median(r[i] for r in sorts) for i in (0, 1))
            s1 = statistics.median(r[0] for r in sorts1)
            for label, binary in s.binaries:
                timed = [one.times(binary, extra=extra, dest_source=source) for _ in range(count)]
                peak = one.peak(binary, extra=extra, dest_source=source) if os.access(
                    TIME, os.X_OK) else 0
                tw, tc = (statistics.median(r[i] for r in timed) for i in (0, 1))
                results[(label, n, kind)] = tw
                say("  %s$ cp %s %s/FILES.BBS && %s"
                    % (s.label(label), source, one.dest, one.command(binary, extra=extra)))
                say("    median %.3f s of %d runs (%s), peak RSS %d KB"
                    % (tw, count, " ".join("%.3f" % r[0] for r in timed), peak))
                say("    ratio tovask/sort %.2f (target: at most 1.5); tovask/sort --parallel=1 "
                    "%.2f" % (tw / sw, tw / s1))
                # The wall times include each run's fsync of the file it rewrites, which waits
                # for the disk; the CPU times do not (sort's add up its threads).
                say("    (CPU: tovask %.3f s, sort %.3f s, ratio %.2f)" % (tc, sc, tc / sc))
            say("  $ LC_ALL=C sort -o %s %s" % (sorted_out, source))
            say("    median %.3f s" % sw)
            say("  $ LC_ALL=C sort --parallel=1 -o %s %s" % (sorted_out, source))
            say("    median %.3f s" % s1)
    small_n, middle_n, large_n = s.dest_lines
    say("growth (n log n from %d to %d lines is %.1f times; from %d to %d, %.1f):"
        % (middle_n, large_n, large_n * math.log(large_n) / (middle_n * math.log(middle_n)),
           small_n, middle_n, middle_n * math.log(middle_n) / (small_n * math.log(small_n))))
    for label, _ in s.binaries:
        for kind in kinds:
            say("  %s%s: %.1f times (%d to %d: %.1f)"
                % (s.label(label), kind, results[(label, large_n, kind)]
                   / results[(label, middle_n, kind)], small_n, middle_n,
                   results[(label, middle_n, kind)] / results[(label, small_n, kind)]))


def side_output_options(s, label, binary):
    """The side outputs of one binary's runs, in their own directory: (the page and catalogue
    options, the state option, every side output). An option the binary does not carry out
    (its run fails, or the file is not there afterwards) is left out, and said so."""
    directory = os.path.dirname(s.out("news-" + label, "files.html"))
    wanted = [("--html", "files.html"), ("--json", "files.json"), ("--new-files", "news.txt"),
              ("--atom", "news.atom"), ("--state", "state.tsv")]
    one = s.board("one")
    options = {}
    for option, name in wanted:
        path = os.path.join(directory, name)
        probe = os.path.join(directory, "probe-" + name)
        remove(probe)
        if one.succeeds(binary, (option, probe)) and os.path.exists(probe):
            options[option] = path
        else:
            say("%s%s not carried out by %s: left out" % (s.label(label), option, binary))
        remove(probe)
    remove(os.path.join(one.path, "tovask-state.tsv"))  # the default state of --new-files
    side = tuple(w for o in ("--html", "--json") if o in options for w in (o, options[o]))
    state = ("--state", options["--state"]) if "--state" in options else ()
    every = tuple(w for o, _ in wanted if o in options for w in (o, options[o]))
    return side, state, every


NEWS_KINDS = ("classic", "--html --json", "--state", "every side output")


def news(s):
    big = s.board("big")
    runs = s.runs(5)
    say("\n== news. The classic run against the side outputs and the state, big board")
    say("(every output written over the one the run before left; each state run reads the")
    say(" state an earlier run wrote)")
    kinds = {}
    entries = {}
    for label, binary in s.binaries:
        side, state, every = side_output_options(s, label, binary)
        kinds[label] = [(name, options) for name, options in
                        zip(NEWS_KINDS, ((), side, state, every)) if options or name == "classic"]
        # The outputs and the state of a first run, there for every timed run.
        big.times(binary, every)
        if state:
            with open(state[1], "rb") as f:
                entries[label] = sum(1 for _ in f) - 1
            say("%sstate: %d entries, %d bytes (%.1f MB)" % (
                s.label(label), entries[label], os.path.getsize(state[1]),
                os.path.getsize(state[1]) / 1e6))
        for option in ("--html", "--json"):
            if option in side:
                path = side[side.index(option) + 1]
                say("%s%s: %d bytes (%.1f MB)" % (s.label(label), path, os.path.getsize(path),
                                                  os.path.getsize(path) / 1e6))
    say("listing: %d bytes" % os.path.getsize(os.path.join(big.dest, "FILELIST.LST")))
    say(load() + " before the timings")
    rounds = []
    for name in NEWS_KINDS:
        for label, binary in s.binaries:
            for kind, options in kinds[label]:
                if kind == name:
                    rounds.append(((label, kind), lambda b=binary, o=options: big.times(b, o)))
    results = alternate(rounds, runs)
    medians = {}
    for label, binary in s.binaries:
        for name, options in kinds[label]:
            medians[(label, name)] = print_series(big.command(binary, options),
                                                  results[(label, name)], s.label(label))
    say(load() + " after the timings")
    say("%d runs of each, alternating; medians (ratio to the classic run of the same binary):"
        % runs)
    for label, _ in s.binaries:
        cw, cc = medians[(label, "classic")]
        for name, _ in kinds[label]:
            w, c = medians[(label, name)]
            say("  %s%-18s wall %.3f s (ratio %.2f)  CPU %.3f s (ratio %.2f)"
                % (s.label(label), name, w, w / cw, c, c / cc))
    say("targets: --html --json at most 2.0 times the classic run, every side output 2.5")
    if not have_time():
        return
    say("peak RSS (max of 3 runs; /usr/bin/time -f %M before the same commands):")
    for label, binary in s.binaries:
        peaks = {}
        for name, options in kinds[label]:
            peaks[name] = max(big.peak(binary, options) for _ in range(3))
            say("  %s%-18s %d KB" % (s.label(label), name, peaks[name]))
        if label in entries:
            say("  %sthe state: %.1f bytes an entry over the classic run" % (
                s.label(label), (peaks["--state"] - peaks["classic"]) * 1024
                / max(entries[label], 1)))


def side(s):
    big, small = s.board("big"), s.board("small")
    runs = s.runs(7)
    this_label, this = s.binaries[-1]
    page, catalogue = s.out("side", "files.html"), s.out("side", "files.json")
    options = ("--html", page, "--json", catalogue)
    say("\n== side 1. Writing as many bytes as the page and the catalogue hold, 128 KiB writes")
    remove(page)
    remove(catalogue)
    big.times(this, options)
    size = os.path.getsize(page) + os.path.getsize(catalogue)
    say("%s$ %s" % (s.label(this_label), big.command(this, options)))
    say("  page %d bytes, catalogue %d bytes: %d (%.1f MB)"
        % (os.path.getsize(page), os.path.getsize(catalogue), size, size / 1e6))
    target = s.out("side", "floor.out")
    blocks = -(-size // (128 * 1024))
    for sync in (False, True):
        args = ["dd", "if=/dev/zero", "of=" + target, "bs=128K", "count=%d" % blocks]
        if sync:
            args.append("conv=fsync")
        series = []
        for _ in range(runs):
            remove(target)
            series.append(measure_cpu(args, cwd=s.work))
        w, c = print_series(" ".join(args), series)
        say("  median wall %.3f s, median CPU %.3f s (of %d runs)" % (w, c, runs))
    remove(target)

    say("\n== side 2. The syncs and renames of a run with --html --json over last night's outputs")
    if have_strace():
        for label, binary in s.binaries:
            print_commit_calls(s, big, label, binary, options, "side")

    say("\n== side 3. Instructions (valgrind --tool=callgrind), small board")
    if not s.callgrind:
        say("no instruction counts")
        return
    for label, binary in s.binaries:
        classic_count = small.instructions(binary, s.out("callgrind", "side-classic-%s.out"
                                                         % label))
        out = s.out("callgrind", "side-%s.out" % label)
        side_count = small.instructions(binary, out, options)
        say("%s$ %s" % (s.label(label), small.command(binary, options,
                                                       prefix="valgrind --tool=callgrind ")))
        say("  classic %d, with --html and --json %d: ratio %.2f, the side outputs add %d"
            % (classic_count, side_count, side_count / classic_count, side_count - classic_count))
    print_profile(out, side_count)


def state(s):
    big = s.board("big")
    say("\n== state. Instructions of a --state run of the next day against the classic run, "
        "big board")
    if not s.callgrind:
        say("no instruction counts")
        return
    # The state of a first run, made by the binary measured, for every --state run to start from.
    first = s.out("state", "first.tsv")
    run_state = s.out("state", "run.tsv")
    remove(first)
    big.times(s.binaries[-1][1], ("--state", first), env={"SOURCE_DATE_EPOCH": FIRST_DAY})
    with open(first, "rb") as f:
        entries = sum(1 for _ in f) - 1
    say("state of a first run (SOURCE_DATE_EPOCH=%s): %d entries, %.1f MB"
        % (FIRST_DAY, entries, os.path.getsize(first) / 1e6))
    next_day = {"SOURCE_DATE_EPOCH": SECOND_DAY}
    for label, binary in s.binaries:
        classic_count = big.instructions(binary, s.out("callgrind", "state-classic-%s.out"
                                                       % label), env=next_day)
        shutil.copyfile(first, run_state)
        out = s.out("callgrind", "state-%s.out" % label)
        options = ("--state", run_state)
        state_count = big.instructions(binary, out, options, env=next_day)
        say("%s$ cp %s %s && %s" % (s.label(label), first, run_state, big.command(
            binary, options, prefix="SOURCE_DATE_EPOCH=%s valgrind --tool=callgrind "
            % SECOND_DAY)))
        say("  classic %d, --state %d (%.2f times); the --state run adds %.0f an entry"
            % (classic_count, state_count, state_count / classic_count,
               (state_count - classic_count) / max(entries, 1)))
        own = {"read": 0, "entry": 0, "write": 0}
        for count, name in callgrind_functions(out, inclusive=True):
            found = re.search(r"EntryState::(read(?=\(tovask::InputFile&\))|entry\(|write\()", name)
            if found and "::{lambda" not in name:
                own[found.group(1).rstrip("(")] += count
        say("  the state's own work (inclusive): " + ", ".join(
            "EntryState::%s %d (%.0f an entry)" % (name, count, count / max(entries, 1))
            for name, count in own.items()))
        say("  in all %d, %.0f an entry" % (sum(own.values()), sum(own.values())
                                             / max(entries, 1)))


CHANGE_MARK = b"ZZSITE.ZIP     1234 12-24-26 A line the site benchmark adds and takes away\r\n"


def toggle_areas(board, count, on):
    """Adds (on) or takes away the benchmark's own line at the end of `count` areas' FILES.BBS,
    spread over the board; gives how many changed."""
    files = [f for f in board.files() if os.path.basename(f).upper() == "FILES.BBS"]
    step = max(1, len(files) // count)
    changed = 0
    for path in files[::step][:count]:
        with open(path, "rb") as f:
            data = f.read()
        has = data.endswith(CHANGE_MARK)
        if on and not has:
            data += CHANGE_MARK
        elif not on and has:
            data = data[:-len(CHANGE_MARK)]
        else:
            continue
        with open(path, "wb") as f:
            f.write(data)
        changed += 1
    return changed


def site_files(directory):
    """relative path -> (inode, mtime_ns, size) of every file of a site folder."""
    found = {}
    for top, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(top, name)
            st = os.stat(path)
            found[os.path.relpath(path, directory)] = (st.st_ino, st.st_mtime_ns, st.st_size)
    return found


def site_kind(relative):
    if relative.startswith("find" + os.sep):
        return "find data"
    if relative.endswith(".html"):
        return "pages"
    if relative.endswith(".json"):
        return "JSON"
    return "other"


def site(s):
    big = s.board("big")
    runs = s.runs(5)
    say("\n== site. The classic run against --site, big board (%d cores here)" % os.cpu_count())
    toggle_areas(big, 50, False)
    results = {}
    for pinned in (False, True):
        prefix = ["taskset", "-c", "0,1"] if pinned else []
        if pinned and not shutil.which("taskset"):
            say("taskset is missing (Debian: util-linux); no pinned figures")
            break
        where = "pinned to cores 0 and 1" if pinned else "on every core"
        for label, binary in s.binaries:
            first_dir = s.out("site-" + label, "first", "x")[:-2]
            night_dir = s.out("site-" + label, "night", "x")[:-2]
            run_binary = prefix + [binary] if prefix else binary
            # The site of the night before, for the next nights' runs.
            shutil.rmtree(night_dir, ignore_errors=True)
            if not big.succeeds(binary, ("--site", night_dir)):
                say("%s--site not carried out by %s: left out" % (s.label(label), binary))
                continue
            variant = [False]

            def first(b=run_binary, d=first_dir):
                shutil.rmtree(d, ignore_errors=True)
                return big.times(b, ("--site", d))

            def night(b=run_binary, d=night_dir, v=variant):
                v[0] = not v[0]
                toggle_areas(big, 50, v[0])
                return big.times(b, ("--site", d))

            rounds = [((label, "classic"), lambda b=run_binary: big.times(b)),
                      ((label, "--site, first run"), first),
                      ((label, "--site, next night"), night)]
            say(load() + " before the timings (%s)" % where)
            measured = alternate(rounds, runs)
            say(load() + " after the timings")
            for (l, kind), series in measured.items():
                opts = () if kind == "classic" else ("--site", first_dir if "first" in kind
                                                     else night_dir)
                results[(pinned, l, kind)] = print_series(
                    big.command(binary, opts, prefix="taskset -c 0,1 " if pinned else ""),
                    series, s.label(l))
            say("%d runs of each, alternating, %s; medians (ratio to the classic run):"
                % (runs, where))
            cw, cc = results[(pinned, label, "classic")]
            for kind in ("classic", "--site, first run", "--site, next night"):
                w, c = results[(pinned, label, kind)]
                say("  %s%-20s wall %.3f s (ratio %.2f)  CPU %.3f s (ratio %.2f)"
                    % (s.label(label), kind, w, w / cw, c, c / cc))
            if not pinned:
                # What one night rewrites.
                before = site_files(night_dir)
                variant[0] = not variant[0]
                changed = toggle_areas(big, 50, variant[0])
                big.times(binary, ("--site", night_dir))
                after = site_files(night_dir)
                counts = {}
                for relative, st in after.items():
                    kind = site_kind(relative)
                    total, rewritten = counts.get(kind, (0, 0))
                    counts[kind] = (total + 1, rewritten + (before.get(relative) != st))
                gone = len(set(before) - set(after))
                say("  %sone night with %d areas changed: files rewritten (of all) by kind: %s;"
                    " %d removed" % (s.label(label), changed, ", ".join(
                        "%s %d of %d" % (k, r, t) for k, (t, r) in sorted(counts.items())), gone))
                sizes = {}
                for relative, st in after.items():
                    sizes[site_kind(relative)] = sizes.get(site_kind(relative), 0) + st[2]
                bbs = big.bytes()
                say("  %sthe site's bytes by kind against %d FILES.BBS bytes: %s" % (
                    s.label(label), bbs, ", ".join("%s %d (%.2f)" % (k, n, n / bbs)
                                                   for k, n in sorted(sizes.items()))))
                site_floor(s, label, first_dir, cw)
    say("targets: a first run at most 3.0 times the classic run, the next night 1.5")
    toggle_areas(big, 50, False)
    if not have_time():
        return
    say("peak RSS of --site with --state (max of 3 runs; /usr/bin/time -f %M):")
    for label, binary in s.binaries:
        for name in ("small", "big"):
            board = s.board(name)
            directory = s.out("site-" + label, "rss-" + name, "x")[:-2]
            state = s.out("site-" + label, "rss-state-%s.tsv" % name)
            remove(state)
            classic_peak = max(board.peak(binary) for _ in range(3))
            state_peak = max(board.peak(binary, ("--state", state)) for _ in range(3))
            remove(state)
            # The first of the three is a first run (into an empty folder), the others nights.
            shutil.rmtree(directory, ignore_errors=True)
            site_peak = max(board.peak(binary, ("--site", directory, "--state", state))
                            for _ in range(3))
            say("  %s%-6s board: classic %d KB, --state %d KB, --site --state %d KB"
                " (%.1f MB beyond the state)" % (s.label(label), name, classic_peak, state_peak,
                                                 site_peak, (site_peak - state_peak) / 1024))


def site_floor(s, label, site_dir, classic_wall):
    """The floor of a first run's writing: the first run's site copied by `cp -r` into an empty
    folder of the same file system (its files read from the page cache), then `sync`; the
    median of 3, against the classic run."""
    if not os.path.isdir(site_dir) or not shutil.which("cp"):
        return
    copy = site_dir + "-copy"
    files = sum(len(names) for _, _, names in os.walk(site_dir))
    times = []
    for _ in range(3):
        shutil.rmtree(copy, ignore_errors=True)
        os.sync()
        start = time.perf_counter()
        run_checked(["cp", "-r", site_dir, copy])
        os.sync()
        times.append(time.perf_counter() - start)
    shutil.rmtree(copy, ignore_errors=True)
    wall = statistics.median(times)
    say("  %sfloor: $ cp -r %s %s && sync  (%d files): %.3f s, %.2f times the classic run"
        " (3 runs: %s)" % (s.label(label), site_dir, copy, files, wall, wall / classic_wall,
                           " ".join("%.3f" % t for t in times)))


def links(s):
    """--site with --download-url against --site alone on the 500-area board whose entries'
    files are on the disk: wall and CPU time, alternated, their ratio, and the system calls an
    area of each (strace -c -f)."""
    board = s.board("small-files")
    site = os.path.join(board.path, "www")
    url = "http://127.0.0.1:8000/"
    variants = [("site", ["--site", site]), ("links", ["--site", site, "--download-url", url])]
    for label, binary in s.binaries:
        say()
        say("%s--site with and without --download-url, %d areas (%d rounds, alternated):"
            % (s.label(label), board.areas, s.runs(7)))
        # Each run starts from no site, so that both write every page.
        def run(options):
            shutil.rmtree(site, ignore_errors=True)
            return board.times(binary, options)
        series = alternate([(name, (lambda o=options: run(o))) for name, options in variants],
                           s.runs(7))
        medians = {}
        for name, options in variants:
            medians[name] = print_series(board.command(binary, options), series[name], "  ")
        say("  with links / without: wall %.3f, CPU %.3f (target: at most 1.10)"
            % (medians["links"][0] / medians["site"][0], medians["links"][1] / medians["site"][1]))
        if not have_strace():
            continue
        for name, options in variants:
            shutil.rmtree(site, ignore_errors=True)
            trace = s.out("strace", "links-%s-%s.txt" % (name, label))
            board.prepare()
            calls = strace_counts(board.args(binary, options), trace, cwd=board.path,
                                  env=board.env)
            total = sum(n for n, _ in calls.values())
            say("  $ %s" % board.command(binary, options, prefix="strace -c -f -o %s " % trace))
            say("    %d system calls, %.1f an area; %s" % (
                total, total / board.areas,
                ", ".join("%s %d" % (call, n) for call, (n, _) in
                          sorted(calls.items(), key=lambda item: -item[1][0])[:8])))


SUB_COMMANDS = {"classic": classic, "update": update, "news": news, "side": side, "state": state,
                "site": site, "links": links}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 2)[2])
    parser.add_argument("command", choices=[*SUB_COMMANDS, "all"])
    parser.add_argument("--work", help="boards, binaries and outputs (default build/bench)")
    parser.add_argument("--runs", type=int, help="rounds of every timing (default 7; news 5)")
    parser.add_argument("--tovask", help="the binary to measure (default: a release build)")
    parser.add_argument("--before", help="a commit or a binary to measure alongside")
    parser.add_argument("--tiny", action="store_true", help="boards a tenth of the size")
    parser.add_argument("--no-callgrind", action="store_true", help="no instruction counts")
    args = parser.parse_args()
    if args.runs is not None and args.runs < 1:
        parser.error("--runs takes 1 or more")
    started = time.perf_counter()
    s = Session(args)
    for name in (SUB_COMMANDS if args.command == "all" else [args.command]):
        say("\n%s before %s" % (load(), name))
        SUB_COMMANDS[name](s)
        say("\n%s after %s" % (load(), name))
    say("\ntotal %.0f s" % (time.perf_counter() - started))


if __name__ == "__main__":
    main()
