#!/usr/bin/env python3
"""Seeded generator of large boards for the benchmarks.

  make_board.py board DIR --areas N --megabytes M [--seed S] [--dest-lines L]
      DIR/fileinfo.sys          one 221-byte record per area, every area at level 0 to 5
      DIR/c/...                 drive C: (TOVASK_DRIVE_C=DIR/c), one directory per area with
                                its FILES.BBS, and the destination directory BBS/DOWNLOAD
      DIR/c/bbs/download/FILES.BBS   the destination FILES.BBS (L lines, default 300)
      DIR/filemsg.bbs, DIR/filemsg.clr   callers' message files
      DIR/files.txt             the host paths of the areas' FILES.BBS, in area order

  make_board.py dest FILE --lines L [--seed S]
      a destination FILES.BBS of exactly L lines, its entries in shuffled order

The same seed gives the same bytes. The line shapes follow what real FILES.BBS files hold:
header blocks whose lines begin with a blank, sizes right-aligned to column 21, comma sizes of
varying width right after the name (so column 21 holds a digit only sometimes), bare names with
trailing blanks, names with a short description, dated entries with indented continuation
lines, '|' continuation lines at column 32, descriptions longer than 255 characters, a few
files with LF line ends, without a final line end or with a Ctrl-Z at the end. Area sizes
follow a log-normal spread: many small areas and a few large ones.
"""

import argparse
import math
import os
import random
import re
import struct
import sys

RECORD_SIZE = 221

SYLLABLES = ("ar", "ba", "ce", "di", "do", "el", "fa", "ga", "hi", "io", "ka", "lo", "mu",
             "ne", "or", "pa", "qu", "ri", "sa", "te", "ul", "va", "wi", "xe", "yo", "zu")
COMMON = ("the", "for", "and", "with", "of", "to", "a", "in", "DOS", "utility", "program",
          "version", "files", "archive", "source", "docs", "update", "fixed", "new",
          "shareware", "viewer", "editor", "graphics", "terminal", "BBS", "door", "game",
          "disk", "menu", "driver", "printer", "text", "help", "support", "fast", "small")
EXTENSIONS = ("ZIP", "ARC", "LZH", "EXE", "COM", "TXT", "DOC", "LBR", "GIF", "ARJ", "PAK",
              "ZOO", "SFX", "BAS", "C", "ASM", "")
TOPICS = ("UTIL", "GAMES", "COMM", "GRAPHICS", "TEXT", "PROG", "DISK", "SYSOP", "MUSIC",
          "EDUC", "BUSINESS", "HAMRADIO", "PRINTER", "WINDOWS", "VIRUS", "MISC")


class Vocabulary:
    """Pools of names, descriptions and dates built once from the seed."""

    def __init__(self, rng):
        self.rng = rng
        words = list(COMMON)
        for _ in range(1500):
            words.append("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4))))
        self.words = words
        self.descriptions = [self._sentence(rng.randint(2, 9)) for _ in range(20000)]
        self.long_descriptions = [self._sentence(rng.randint(45, 100)) for _ in range(300)]
        self.names = [self._name() for _ in range(40000)]
        self.dates = ["%02d-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28),
                                           rng.randint(84, 96)) for _ in range(500)]

    def _sentence(self, n):
        text = " ".join(self.rng.choice(self.words) for _ in range(n))
        return text[:1].upper() + text[1:]

    def _name(self):
        rng = self.rng
        stem = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))[:8].upper()
        if rng.random() < 0.3:
            stem = (stem + str(rng.randint(0, 999)))[:8]
        ext = rng.choice(EXTENSIONS)
        return stem + "." + ext if ext else stem


def size_text(size, commas):
    return "{:,}".format(size) if commas else str(size)


class FilesBbsWriter:
    """The lines of one area's FILES.BBS in one of the styles real files show."""

    STYLES = (("aligned", 40), ("comma", 15), ("bare", 10), ("described", 12),
              ("dated", 10), ("piped", 8), ("long", 5))

    def __init__(self, vocab, rng):
        self.v = vocab
        self.rng = rng
        self.styles = [s for s, _ in self.STYLES]
        self.weights = [w for _, w in self.STYLES]

    def header(self, title, path):
        rule = " " + "-" * 43
        return [" File area collection, volume listing.", rule, " " + title,
                " path: " + path.lower(), rule]

    def lines(self, style, target_bytes):
        """Yields lines until about target_bytes bytes (line ends counted) are made."""
        rng, v = self.rng, self.v
        made = 0
        while made < target_bytes:
            name = rng.choice(v.names)
            size = int(rng.lognormvariate(10, 1.6)) + 1
            date = rng.choice(v.dates)
            desc = rng.choice(v.descriptions)
            if style == "aligned":
                group = ["%-12s%9s  %s  %s" % (name, size_text(size, rng.random() < 0.5), date,
                                               desc)]
                if rng.random() < 0.15:
                    group.append(" " * 33 + rng.choice(v.descriptions))
            elif style == "comma":
                slash = date.replace("-", "/")
                group = ["%-12s %s %s %s %s" % (name, size_text(size, True), slash,
                                                rng.choice("|OX"), desc)]
                if rng.random() < 0.25:
                    group = ["%-12s " % name]
            elif style == "bare":
                group = ["%-12s " % name if rng.random() < 0.9 else "%-12s %s" % (name, desc)]
            elif style == "described":
                group = ["%-12s %s" % (name, desc)]
            elif style == "dated":
                hour = rng.randint(1, 12)
                group = ["%s  %s/19%s %02d:%02d %s  %d Bytes" % (
                    name.lower(), date[:5].replace("-", "/"), date[6:], hour,
                    rng.randint(0, 59), rng.choice(("AM", "PM")), size)]
                for _ in range(rng.randint(1, 5)):
                    group.append(" " * 33 + rng.choice(v.descriptions))
            elif style == "piped":
                group = ["%-12s %8d  %s  %s" % (name, size, date, desc)]
                for _ in range(rng.randint(0, 4)):
                    group.append(" " * 31 + "| " + rng.choice(v.descriptions))
            else:  # long: one-line descriptions, some past 255 characters
                text = rng.choice(v.long_descriptions) if rng.random() < 0.3 else desc
                group = ["%-12s%9d  %s  %s" % (name, size, date, text)]
            for line in group:
                made += len(line) + 2
                yield line


def encode(lines, ending, final_end, ctrl_z):
    body = ending.join(lines).encode("cp437", "replace")
    if final_end and lines:
        body += ending.encode()
    if ctrl_z:
        body += b"\x1a"
    return body


def area_record(security, name, path):
    name_b = name.encode("cp437")[:60]
    path_b = path.encode("cp437")[:60]
    record = bytearray(RECORD_SIZE)
    struct.pack_into("<h", record, 1, security)
    record[3] = len(name_b)
    record[4:4 + len(name_b)] = name_b
    record[64] = len(path_b)
    record[65:65 + len(path_b)] = path_b
    return bytes(record)


def area_sizes(rng, areas, total_bytes):
    raw = [rng.lognormvariate(0, 1.3) for _ in range(areas)]
    scale = total_bytes / sum(raw)
    return [max(200, int(r * scale)) for r in raw]


def make_dest_lines(rng, vocab, count):
    """A destination FILES.BBS: a header, entries (some with continuation lines), bare names."""
    items = []
    made = 0
    while made < count:
        # Mostly distinct names, as a directory's files are; a few repeat.
        name = rng.choice(vocab.names) if rng.random() < 0.02 else "%s%d.%s" % (
            rng.choice(vocab.names).split(".")[0][:4], rng.randint(0, 9999),
            rng.choice(EXTENSIONS) or "ZIP")
        roll = rng.random()
        if roll < 0.05:
            item = ["%-12s " % name]
        else:
            item = ["%-12s%9s  %s  %s" % (name, "{:,}".format(int(rng.lognormvariate(10, 1.6))),
                                          rng.choice(vocab.dates),
                                          rng.choice(vocab.descriptions))]
            if roll > 0.9:
                item.append(" " * 33 + rng.choice(vocab.descriptions))
        items.append(item)
        made += len(item)
    rng.shuffle(items)
    lines = [" Files for download", " ------------------"]
    for item in items:
        lines.extend(item)
    return lines[:count]


# A word that names a file the way an entry does: a DOS name with an extension.
ENTRY_NAME = re.compile(r"^[A-Za-z0-9_!#$%&'()@^`{}~-]{1,8}\.[A-Za-z0-9_!#$%&'()@^`{}~-]{1,3}$")


def make_board(args):
    rng = random.Random(args.seed)
    vocab = Vocabulary(rng)
    writer = FilesBbsWriter(vocab, rng)
    root = os.path.abspath(args.dir)
    drive = os.path.join(root, "c")
    os.makedirs(drive, exist_ok=True)
    sizes = area_sizes(rng, args.areas, args.megabytes * 1e6)
    records = []
    listed = []
    volumes = max(1, args.areas // 500)
    total = 0
    for n in range(args.areas):
        volume = n % volumes + 1
        topic = TOPICS[(n // volumes) % len(TOPICS)]
        sub = "A%04d" % (n + 1)
        dos_path = "C:\\CD%02d\\%s\\%s" % (volume, topic, sub)
        # Some volumes were copied with lower-case names: every step then needs a listing.
        lower = volume % 3 == 0
        parts = ["CD%02d" % volume, topic, sub]
        host_dir = os.path.join(drive, *[p.lower() if lower else p for p in parts])
        os.makedirs(host_dir, exist_ok=True)
        for _ in range(rng.randint(0, 6)):
            open(os.path.join(host_dir, rng.choice(vocab.names)), "wb").close()
        title = "%s %s collection, part %d" % (topic.capitalize(), rng.choice(vocab.words),
                                                n + 1)
        style = rng.choices(writer.styles, writer.weights)[0]
        lines = writer.header(title, dos_path) if rng.random() < 0.6 else []
        lines.extend(writer.lines(style, sizes[n]))
        ending = "\n" if rng.random() < 0.02 else "\r\n"
        final_end = rng.random() >= 0.05
        ctrl_z = rng.random() < 0.03
        bbs_name = rng.choice(("FILES.BBS",) * 8 + ("files.bbs", "Files.Bbs"))
        host_file = os.path.join(host_dir, bbs_name)
        if args.entry_files:
            # Each entry's file, empty, spelt as the line names it (lower case on the volumes
            # copied so): a board whose every download link leads to its file.
            for line in lines:
                word = line.split(" ", 1)[0]
                if line[:1] not in ("", " ", "\t", "|") and ENTRY_NAME.match(word):
                    name = word.lower() if lower else word
                    open(os.path.join(host_dir, name), "ab").close()
        data = encode(lines, ending, final_end, ctrl_z)
        with open(host_file, "wb") as f:
            f.write(data)
        total += len(data)
        listed.append(host_file)
        records.append(area_record(rng.randint(0, 5), title[:60], dos_path))

    with open(os.path.join(root, "fileinfo.sys"), "wb") as f:
        f.write(b"".join(records))
    with open(os.path.join(root, "files.txt"), "w") as f:
        f.write("\n".join(listed) + "\n")
    dest = os.path.join(drive, "bbs", "download")
    os.makedirs(dest, exist_ok=True)
    with open(os.path.join(dest, "FILES.BBS"), "wb") as f:
        f.write(encode(make_dest_lines(rng, vocab, args.dest_lines), "\r\n", True, False))
    message = ["Welcome to the file section.", "", "Please upload as much as you take.",
               "", " File Area Statistics as of Jan-01-1990  1:00 AM", " old totals", "",
               "Sysop"]
    for name in ("filemsg.bbs", "filemsg.clr"):
        with open(os.path.join(root, name), "wb") as f:
            f.write(encode(message, "\r\n", True, False))
    print("%s: %d areas, %d bytes of FILES.BBS" % (root, args.areas, total))


def make_dest(args):
    rng = random.Random(args.seed)
    vocab = Vocabulary(rng)
    with open(args.file, "wb") as f:
        f.write(encode(make_dest_lines(rng, vocab, args.lines), "\r\n", True, False))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    board = sub.add_parser("board")
    board.add_argument("dir")
    board.add_argument("--areas", type=int, required=True)
    board.add_argument("--megabytes", type=float, required=True)
    board.add_argument("--dest-lines", type=int, default=300)
    board.add_argument("--seed", type=int, default=1988)
    board.add_argument("--entry-files", action="store_true",
                       help="make each entry's file, empty, in its area's directory")
    dest = sub.add_parser("dest")
    dest.add_argument("file")
    dest.add_argument("--lines", type=int, required=True)
    dest.add_argument("--seed", type=int, default=1988)
    args = parser.parse_args()
    if args.command == "board":
        make_board(args)
    else:
        make_dest(args)


if __name__ == "__main__":
    sys.exit(main())
