#!/usr/bin/env bash
# Times tovask.exe under Wine on a generated board: the classic run against the run with the
# side outputs (--html --json), for the Windows build of the posix thread model (the side
# outputs on a thread of their own) and for one of the win32 thread model (no threads: the
# side outputs on the run's thread), and the Linux build beside them. Prints the median wall
# time of each, and the threads of the Windows process that wrote to a file in one side-output
# run (under WINEDEBUG=+pid,+file: two where the side outputs have their thread), the
# files a classic run opens by kind: to read, and for their attributes alone (stamps), and what
# the directory listings a run keeps save where it asks whether each FILES.BBS entry's file is
# there (scripts/windows-listing-probe.cc): the system calls and the time, with them and
# without. TOVASK_EXE times another tovask.exe beside the preset's (a build of an older commit).
#
#   bench/windows_bench.sh [--tiny] [--runs N]
#
# The board is make_board.py's "small" one (500 areas, 20 MB of FILES.BBS), or with --tiny a
# tenth of it; it goes to build/windows-bench with the Wine prefix and the win32 build. Not a
# test: it prints figures and checks nothing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
areas=500 megabytes=20 runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --tiny) areas=50 megabytes=2 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--tiny] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

cd "$repo"
work=$repo/build/windows-bench
mkdir -p "$work"
echo "== Building: the windows preset (posix threads), the win32 thread model, the Linux release"
cmake --preset windows >/dev/null && cmake --build --preset windows >/dev/null
cmake -S . -B build/windows-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DTOVASK_MINGW_THREADS=win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTOVASK_BUILD_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
cmake --build build/windows-win32 >/dev/null
cmake --preset release >/dev/null && cmake --build --preset release >/dev/null

board=$work/board-$areas
if [ ! -f "$board/fileinfo.sys" ]; then
  python3 bench/make_board.py board "$board" --areas "$areas" --megabytes "$megabytes" --seed 1988
fi

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export TZ=UTC SOURCE_DATE_EPOCH=574679100
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w
fi
# The board's C: is the prefix's drive C: (its BBS tree beside Wine's own directories).
drive=$WINEPREFIX/drive_c
rm -rf "$drive/bbs" "$drive"/[Cc][Dd][0-9]*
cp -R "$board/c/." "$drive/"
cp "$board/fileinfo.sys" "$board/filemsg.bbs" "$board/filemsg.clr" "$drive/"
# Keeps wineserver up between the runs, so that each run pays only its own start.
"$wineserver" -p

classic=('/f' '/pC:\BBS\DOWNLOAD\' '/d-1')
side=(--html 'C:\files.html' --json 'C:\files.json' "${classic[@]}")

# The median of `runs` wall times (seconds) of the command, after one warm-up run.
median_time() {
  local times=() i start end
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%.3f' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
}

in_drive() { (cd "$drive" && "$@"); }
windows_run() { in_drive "$wine" "$@"; }
linux_run() { (cd "$board" && TOVASK_DRIVE_C=$drive "$repo/build/release/tovask" "$@"); }

# The threads of the Windows process that wrote to a file (the console's writes included).
writer_threads() {
  (cd "$drive" && WINEDEBUG=+pid,+file "$wine" "$1" "${side[@]}" 2>&1 >/dev/null) |
    grep -a ':trace:file:NtWriteFile (' | cut -d: -f1,2 | sort | uniq -c |
    awk '{split($2, id, ":"); n[id[1]]++; w[id[1]] += $1} END {best = ""; for (p in n)
      if (best == "" || w[p] > w[best]) best = p; print n[best]}'
}

echo "== Board: $areas areas, $megabytes MB of FILES.BBS; median of $runs runs (seconds)"
printf '%-34s %10s %10s\n' build classic "--html --json"
builds=(windows windows-win32)
if [ -n "${TOVASK_EXE:-}" ]; then builds+=(TOVASK_EXE); fi
for build in "${builds[@]}"; do
  exe=$repo/build/$build/tovask.exe
  [ "$build" = TOVASK_EXE ] && exe=$TOVASK_EXE
  printf '%-34s %10s %10s\n' "$build (Wine)" "$(median_time windows_run "$exe" "${classic[@]}")" \
    "$(median_time windows_run "$exe" "${side[@]}")"
done
printf '%-34s %10s %10s\n' "Linux release (native)" "$(median_time linux_run "${classic[@]}")" \
  "$(median_time linux_run --html files.html --json files.json "${classic[@]}")"
printf '%-34s %10s\n' "Wine start alone (wine cmd /c rem)" "$(median_time "$wine" cmd /c rem)"
for build in windows windows-win32; do
  echo "threads writing files in a side-output run, $build: $(writer_threads "$repo/build/$build/tovask.exe")"
done
opens=$( (cd "$drive" && WINEDEBUG=+file "$wine" "$repo/build/windows/tovask.exe" "${classic[@]}" 2>&1 >/dev/null) |
  grep -a ':trace:file:CreateFileW L"' )
echo "a classic run opens $(grep -c 'GENERIC_READ FILE_SHARE_READ FILE_SHARE_WRITE ' <<<"$opens") files to read," \
  "$(grep -c 'attributes 0x2000000' <<<"$opens") for their attributes alone"

# The first 50 entries of every area looked up with exists(), with the listings kept and
# without.
probe=$work/windows-listing-probe.exe
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Isrc scripts/windows-listing-probe.cc \
  build/windows/libtovask_core.a -static -o "$probe"
python3 scripts/windows-listing-paths.py "$drive" C 50 >"$drive/entries.txt"
entries=$(wc -l <"$drive/entries.txt")
folders=$(sed 's/\\[^\\]*$//' "$drive/entries.txt" | sort -u | wc -l)
echo "== exists() of $entries FILES.BBS entries (the first 50 of each area) in $folders folders"
printf '%-22s %10s %14s %10s\n' listings seconds "attribute calls" listings
for mode in fresh keep; do
  trace=$( (cd "$drive" && WINEDEBUG=+file "$wine" "$probe" exists "$mode" 'C:\entries.txt' 2>&1 >/dev/null) |
    grep -a -o 'trace:file:\(GetFileAttributesW\|FindFirstFileExW\) L"C:\\\\[^w]' | cut -d' ' -f1 | sort | uniq -c)
  printf '%-22s %10s %14s %10s\n' "$mode" "$(median_time in_drive "$wine" "$probe" exists "$mode" 'C:\entries.txt')" \
    "$(awk '/GetFileAttributesW/ {print $1}' <<<"$trace")" "$(awk '/FindFirstFileExW/ {print $1}' <<<"$trace")"
done
