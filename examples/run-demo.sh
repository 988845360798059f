#!/bin/sh
# Runs Tovask over the demo board in a scratch copy (build/demo), so the repository stays clean.
# Usage: examples/run-demo.sh [path to the tovask binary]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-"$here/../build/default/tovask"}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
scratch="$here/../build/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$here/board/." "$scratch/"
cd "$scratch"
# The board's DOS drive C: is this directory.
TOVASK_DRIVE_C=$(pwd)
export TOVASK_DRIVE_C
status=0
"$binary" '/f' '/pC:\BBS\DOWNLOAD\' '/aarchive.sh' '/c' '/tDemo Board Files' '/d3' || status=$?
echo
echo "Demo board run ended with status $status; its files are in $(pwd):"
ls -l "$scratch" "$scratch/bbs/download"
exit "$status"
