#!/usr/bin/env python3
"""The include rule of docs/HACKING.md: a source under src/ includes its own folder and the
folders below it, never one above. The layers are read from HACKING's "Layers, lowest first"
line, so the rule and its check cannot drift apart.

Prints each include that points up (file:line: what it includes) and exits 1; exits 0 when
every include keeps to the layers."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HACKING = ROOT / "docs" / "HACKING.md"
SOURCES = ROOT / "src"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def read_layers():
    for line in HACKING.read_text(encoding="utf-8").splitlines():
        if line.startswith("Layers, lowest first:"):
            layers = re.findall(r"`([a-z_]+)`", line)
            if len(layers) >= 2:
                return layers
    sys.exit(f"{HACKING.relative_to(ROOT)}: no \"Layers, lowest first:\" line naming the layers")


def main():
    layers = read_layers()
    rank = {name: i for i, name in enumerate(layers)}
    faults = []
    for path in sorted(SOURCES.rglob("*")):
        if path.suffix not in (".h", ".cc", ".hpp", ".cpp", ".inc") or not path.is_file():
            continue
        shown = path.relative_to(ROOT)
        parts = path.relative_to(SOURCES).parts
        folder = parts[0] if len(parts) > 1 else None
        if folder not in rank:
            faults.append(f"{shown}: not in the folder of a layer of docs/HACKING.md")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            to = target.split("/")[0] if "/" in target else None
            if to not in rank:
                faults.append(f"{shown}:{number}: \"{target}\" is not under a layer's folder")
            elif rank[to] > rank[folder]:
                faults.append(f"{shown}:{number}: {folder} includes \"{target}\" from {to}, "
                              f"a layer above it ({' < '.join(layers)})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} against the layers of docs/HACKING.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
