#!/usr/bin/env python3
"""The find data's size against the board's FILES.BBS bytes, and the find box's answer times.

  find_size.py [--work DIR] [--board-areas N --board-megabytes M] [--playwright DIR] [WORD...]

Builds bench/find_size.cc against build/default/libtovask_core.a (build the default preset
first), writes the find data of the corpus board (../shared/corpus/files-bbs, when there) and of
a generated board (bench/make_board.py, 5,000 areas and 147 MB unless told) into the work
directory (default: a folder under /tmp), and prints each one's bytes, ratio, files, time and
peak memory. With --playwright (a folder whose node_modules holds playwright-core) it serves
each site over HTTP and times the find box in Chromium for the given words
(tests/browser/find/find_timing.mjs).
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "files-bbs")


def build(work):
    tool = os.path.join(work, "find_size")
    library = os.path.join(ROOT, "build", "default", "libtovask_core.a")
    subprocess.run(["g++", "-O2", "-std=c++20", "-I" + os.path.join(ROOT, "src"), "-o", tool,
                    os.path.join(ROOT, "bench", "find_size.cc"), library], check=True)
    return tool


def measure(tool, name, list_file, site, words, playwright):
    output = subprocess.run([tool, list_file, site], check=True, capture_output=True,
                            text=True).stdout
    values = dict(line.rsplit(" ", 1) for line in output.splitlines() if " " in line)
    read = int(values["FILES.BBS bytes"])
    made = int(values["find bytes"])
    print("%s: %s entries, %d bytes of FILES.BBS, %d bytes of find data (%.3f of it), "
          "%s files, %s s, peak %s KiB" % (name, values["entries"], read, made, made / read,
                                           values["find files"], values["seconds"],
                                           values["peak memory KiB"]))
    if playwright and words:
        server = subprocess.Popen([sys.executable, "-m", "http.server", "0", "--bind",
                                   "127.0.0.1"], cwd=site, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        try:
            line = server.stdout.readline()  # "Serving HTTP on 127.0.0.1 port N ..."
            port = line.split(" port ")[1].split()[0]
            env = dict(os.environ, PLAYWRIGHT_DIR=playwright)
            subprocess.run(["node", os.path.join(ROOT, "tests", "browser", "find",
                                                 "find_timing.mjs"),
                            "http://127.0.0.1:%s/" % port] + words, check=True, env=env)
        finally:
            server.kill()
            server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work")
    parser.add_argument("--board-areas", type=int, default=5000)
    parser.add_argument("--board-megabytes", type=float, default=147)
    parser.add_argument("--playwright")
    parser.add_argument("words", nargs="*")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="find-size-")
    os.makedirs(work, exist_ok=True)
    tool = build(work)
    corpus = sorted(glob.glob(os.path.join(CORPUS, "*.BBS")))
    if corpus:
        list_file = os.path.join(work, "corpus.txt")
        with open(list_file, "w") as f:
            f.write("".join(os.path.abspath(p) + "\n" for p in corpus))
        measure(tool, "corpus", list_file, os.path.join(work, "corpus-site"), args.words,
                args.playwright)
    board = os.path.join(work, "board")
    if not os.path.exists(os.path.join(board, "files.txt")):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_board.py"), "board",
                        board, "--areas", str(args.board_areas), "--megabytes",
                        str(args.board_megabytes)], check=True)
    measure(tool, "board", os.path.join(board, "files.txt"), os.path.join(work, "board-site"),
            args.words, args.playwright)


if __name__ == "__main__":
    sys.exit(main())
