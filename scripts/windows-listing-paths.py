#!/usr/bin/env python3
"""The DOS paths of the first LIMIT entries of every FILES.BBS under ROOT (a Wine drive's
folder; Wine's own folders left out), as DRIVE:\\..., one a line in code page 437: what a run
that asks whether each entry's file is there looks up (scripts/windows-listing-probe.cc).

    windows-listing-paths.py ROOT DRIVE LIMIT > LIST
"""
import os, sys
root, drive, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
out = []
for top in sorted(os.listdir(root)):
    if top.lower() in ("windows", "program files", "program files (x86)", "programdata", "users"):
        continue
    for here, dirs, files in sorted(os.walk(os.path.join(root, top))):
        dirs.sort()
        if "FILES.BBS" not in files:
            continue
        rel = os.path.relpath(here, root).replace("/", "\\")
        taken = 0
        for line in open(os.path.join(here, "FILES.BBS"), "rb"):
            word = line.split(b" ", 1)[0].strip()
            if not word or line[:1] in b" -\t\r\n" or taken >= limit:
                continue
            out.append(drive + ":\\" + rel + "\\" + word.decode("cp437"))
            taken += 1
sys.stdout.buffer.write(("\r\n".join(out) + "\r\n").encode("cp437"))
