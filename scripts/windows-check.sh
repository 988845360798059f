#!/usr/bin/env bash
# Cross-builds tovask.exe with mingw-w64, runs it under Wine on a copy of the demo board and the
# Linux build on another copy, with the same switches and a fixed date, and compares every file
# of the two boards byte for byte after each run. Prints PASS or FAIL per file and exits 1 on
# any difference.
#
# Needs: cmake, ninja-build, g++, g++-mingw-w64-x86-64-posix, wine64, tmux, zip, groff.
# Environment: WINE (the loader, /usr/lib/wine/wine64), WINESERVER, TOVASK_CHECK_TIMEOUT
# (seconds allowed to each program run, 120), KEEP=1 to keep the scratch directory.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
limit=${TOVASK_CHECK_TIMEOUT:-120}

for tool in "$wine" "$wineserver" x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || { echo "windows-check: $tool is missing" >&2; exit 2; }
done

cd "$repo"
echo "== Building tovask.exe (preset windows) and the Linux tovask"
cmake --preset windows >/dev/null
cmake --build --preset windows
windows_binary=$repo/build/windows/tovask.exe
if [ -f build/default/build.ninja ]; then
  cmake --build --preset default --target tovask
  linux_binary=$repo/build/default/tovask
else
  cmake --preset release >/dev/null
  cmake --build --preset release
  linux_binary=$repo/build/release/tovask
fi

failures=0
declare -A attributes listed  # system calls by mode, in the listings' check

# Linked statically: the program imports from the system's own DLLs alone, so it runs with no
# DLL beside it (the winpthread and C++ runtimes of the posix thread model are inside it).
system_dlls=" kernel32.dll msvcrt.dll shell32.dll advapi32.dll user32.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$windows_binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
for dll in $imports; do
  lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
  case "$system_dlls" in
    *" $lower "*) echo "PASS  imports  $dll (a system DLL)" ;;
    *) echo "FAIL  imports  $dll (not a system DLL: tovask.exe would need it beside it)"
       failures=$((failures + 1)) ;;
  esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovask-windows-check.XXXXXX")
export WINEPREFIX=$scratch/wine
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ "${KEEP:-0}" = 1 ]; then echo "Kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

# Quiet Wine, no desktop, no Mono or Gecko installers.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export TZ=UTC SOURCE_DATE_EPOCH=574679100  # Mar-18-1988 9:05 AM
export COMSPEC='C:\windows\system32\cmd.exe'

echo "== Making the Wine prefix"
timeout "$limit" "$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 ||
  { cat "$scratch/wineboot.log" >&2; exit 2; }
"$wineserver" -w

# The board's paths are C:\BBS\...: on Linux C: is mapped to the copy, under Wine the copy is
# the prefix's C: drive itself, beside Wine's own directories.
linux_board=$scratch/linux
windows_board=$WINEPREFIX/drive_c
mkdir -p "$linux_board"
cp -R examples/board/. "$linux_board/"
cp -R examples/board/. "$windows_board/"
wine_own_dirs=(windows "Program Files" "Program Files (x86)" ProgramData users)

# An archiver both systems have: a copy of the listing, by the same batch file name.
printf 'cp bbs/download/FILELIST.LST bbs/download/FILELIST.ARC\n' >"$linux_board/PACK.BAT"
printf 'copy /B C:\\BBS\\DOWNLOAD\\FILELIST.LST C:\\BBS\\DOWNLOAD\\FILELIST.ARC >NUL\r\n' \
  >"$windows_board/PACK.BAT"
printf 'cp bbs/download/NEWFILES.LST bbs/download/NEWFILES.EXE\n' >"$linux_board/PACKNEW.BAT"
printf 'copy /B C:\\BBS\\DOWNLOAD\\NEWFILES.LST C:\\BBS\\DOWNLOAD\\NEWFILES.EXE >NUL\r\n' \
  >"$windows_board/PACKNEW.BAT"
# The board files too, which name each system's own folders.
batch_files="PACK.BAT PACKNEW.BAT tovask.toml"  # written for each system: left out of the comparison

board_files() {
  local prune=()
  if [ "$1" = "$windows_board" ]; then
    for d in "${wine_own_dirs[@]}"; do prune+=(-path "./$d" -prune -o); done
  fi
  (cd "$1" && find . "${prune[@]}" -type f -print | sed 's|^\./||' | LC_ALL=C sort)
}

# Compares the two boards file by file (names included: a file on one side only fails).
compare_boards() {
  local run=$1 name
  while IFS= read -r name; do
    case " $batch_files " in *" $name "*) continue ;; esac
    if [ ! -f "$linux_board/$name" ]; then
      echo "FAIL  $run  $name (only the Windows run has it)"
      failures=$((failures + 1))
    elif [ ! -f "$windows_board/$name" ]; then
      echo "FAIL  $run  $name (only the Linux run has it)"
      failures=$((failures + 1))
    elif cmp -s "$linux_board/$name" "$windows_board/$name"; then
      echo "PASS  $run  $name"
    else
      echo "FAIL  $run  $name: $(cmp "$linux_board/$name" "$windows_board/$name" 2>&1 | head -1)"
      failures=$((failures + 1))
    fi
  done < <({ board_files "$linux_board"; board_files "$windows_board"; } | LC_ALL=C sort -u)
}

# Runs both programs with the same switches; their exit statuses must match `expected`.
run_both() {
  local run=$1 expected=$2
  shift 2
  local linux_status=0 windows_status=0
  (cd "$linux_board" && TOVASK_DRIVE_C=$linux_board timeout "$limit" "$linux_binary" "$@") \
    >"$scratch/$run.linux.out" 2>&1 || linux_status=$?
  (cd "$windows_board" && timeout "$limit" "$wine" "$windows_binary" "$@") \
    >"$scratch/$run.windows.out" 2>&1 || windows_status=$?
  echo "== $run: $* (exit status: Linux $linux_status, Windows $windows_status)"
  if [ "$linux_status" = "$expected" ] && [ "$windows_status" = "$expected" ]; then
    echo "PASS  $run  exit status $expected"
  else
    echo "FAIL  $run  exit status: expected $expected, Linux $linux_status, Windows $windows_status"
    echo "----- Windows console:"; tail -5 "$scratch/$run.windows.out"
    failures=$((failures + 1))
  fi
  compare_boards "$run"
}

# Runs the Windows build alone (what the Linux build cannot be given the same way); its exit
# status must be `expected`.
run_windows() {
  local run=$1 expected=$2
  shift 2
  local status=0
  (cd "$windows_board" && timeout "$limit" "$wine" "$windows_binary" "$@") \
    >"$scratch/$run.windows.out" 2>&1 || status=$?
  echo "== $run (Windows only): $* (exit status $status)"
  if [ "$status" = "$expected" ]; then
    echo "PASS  $run  exit status $expected"
  else
    echo "FAIL  $run  exit status: expected $expected, Windows $status"
    echo "----- Windows console:"; tail -5 "$scratch/$run.windows.out"
    failures=$((failures + 1))
  fi
}

# A checksum line per file of the Windows board (temporaries included: they start with a dot).
windows_snapshot() {
  board_files "$windows_board" | while IFS= read -r name; do
    printf '%s %s\n' "$(cksum <"$windows_board/$name")" "$name"
  done
}

# Every file of the Windows board as it was in the snapshot `before` (a file), none more.
expect_unchanged() {
  local run=$1 before=$2
  if windows_snapshot | cmp -s "$before" -; then
    echo "PASS  $run  every file as it was, no temporary left"
  else
    echo "FAIL  $run  the board changed:"
    windows_snapshot | diff "$before" - | sed -n '2,6p'
    failures=$((failures + 1))
  fi
}

# The attribute letters ATTRIB shows for a file of the Windows board: A, H, R, S.
attributes() {
  "$wine" cmd /c attrib "$1" 2>/dev/null | tr -d '\r' | head -1 | cut -c1-12 | tr -d ' '
}

# Whether ATTRIB shows the file hidden: `expected` is hidden or visible.
expect_hidden() {
  local run=$1 path=$2 expected=$3 found=visible letters
  letters=$(attributes "$path")
  case "$letters" in *H*) found=hidden ;; esac
  if [ "$found" = "$expected" ]; then
    echo "PASS  $run  $path $expected ($letters)"
  else
    echo "FAIL  $run  $path: $found ($letters), expected $expected"
    failures=$((failures + 1))
  fi
}

# The destination FILES.BBS hidden on Windows: its rewrite (ReplaceFileW) keeps it hidden, and
# the files a run makes anew (the listing, SUMMARY.RPT) are not hidden as its temporaries are.
"$wine" cmd /c attrib +h 'C:\BBS\DOWNLOAD\FILES.BBS' >/dev/null 2>&1

# The demo run with archiving through the command interpreter.
run_both run1 0 '/f' '/pC:\BBS\DOWNLOAD\' '/aPACK.BAT' '/c' '/tDemo Board Files' '/d-1'
# Over what run 1 left: all areas, another name, an .EXE archive kept alone (the listing is
# deleted), FILEMSG.BBS only; FILES.BBS and FILEMSG.BBS are replaced again.
run_both run2 0 '/s10' '/nNEWFILES.LST' '/aPACKNEW.BAT' '/e' '/k' '/f' '/pC:\BBS\DOWNLOAD\' \
  '/b' '/d-1'
# The side outputs, which run on a thread of their own in both builds, beside the classic files.
run_both side 0 --html files.html --json files.json --new-files newfiles.txt --atom files.atom \
  '/f' '/pC:\BBS\DOWNLOAD\' '/d-1'
expect_hidden attributes 'C:\BBS\DOWNLOAD\FILES.BBS' hidden
expect_hidden attributes 'C:\BBS\DOWNLOAD\FILELIST.LST' visible
expect_hidden attributes 'C:\SUMMARY.RPT' visible
expect_hidden attributes 'C:\files.html' visible

# A read-only destination FILES.BBS stops the Windows run with error 70 before it writes
# anything. (Not compared with Linux: there root, as CI runs, may write a read-only file.)
"$wine" cmd /c attrib +r 'C:\BBS\DOWNLOAD\FILES.BBS' >/dev/null 2>&1
windows_snapshot >"$scratch/read-only.before"
run_windows read-only 70 '/f' '/pC:\BBS\DOWNLOAD\' '/d-1'
expect_unchanged read-only "$scratch/read-only.before"
"$wine" cmd /c attrib -r 'C:\BBS\DOWNLOAD\FILES.BBS' >/dev/null 2>&1

# Waits up to `limit` seconds for a file of the Windows board to exist; false if it never does.
wait_for() {
  local waited=0
  while [ ! -e "$1" ]; do
    sleep 0.02
    waited=$((waited + 1))
    [ "$waited" -lt $((limit * 50)) ] || return 1
  done
}

# Starts the Windows build in the background in `directory`; its process is $started (Wine
# runs the program in the process it starts: a signal to it reaches the program).
start_windows() {
  local directory=$1 out=$2
  shift 2
  cd "$directory"
  "$wine" "$windows_binary" "$@" >"$out" 2>&1 &
  started=$!
  cd "$repo"
}

# Ctrl-C in the archiving step: Wine turns SIGINT into the console's CTRL_C_EVENT for the
# program. The batch beats a heart (a line a turn into BEAT.TXT) until something ends it;
# the run's stop ends its job, so the heart stops with the run. Meanwhile a second run on the
# board is refused by the lock (70).
printf ':again\r\necho beat>>C:\\BEAT.TXT\r\ngoto again\r\n' >"$windows_board/LOOP.BAT"
start_windows "$windows_board" "$scratch/ctrl-c.windows.out" '/f' '/pC:\BBS\DOWNLOAD\' \
  '/aLOOP.BAT' '/d-1'
if wait_for "$windows_board/BEAT.TXT"; then
  run_windows second-run 70 '/f' '/pC:\BBS\DOWNLOAD\' '/d-1'
  if grep -q 'Another run is working on this board' "$scratch/second-run.windows.out"; then
    echo "PASS  second-run  refused by the board's lock"
  else
    echo "FAIL  second-run  not refused by the lock:"; tail -2 "$scratch/second-run.windows.out"
    failures=$((failures + 1))
  fi
  kill -INT "$started"
  status=0
  wait "$started" || status=$?
  if [ "$status" = 130 ] && grep -q 'Stopped by Ctrl-C' "$scratch/ctrl-c.windows.out"; then
    echo "PASS  ctrl-c  exit status 130, the stop line"
  else
    echo "FAIL  ctrl-c  exit status $status (expected 130):"; tail -2 "$scratch/ctrl-c.windows.out"
    failures=$((failures + 1))
  fi
  beats=$(wc -l <"$windows_board/BEAT.TXT")
  sleep 1
  if [ "$(wc -l <"$windows_board/BEAT.TXT")" = "$beats" ]; then
    echo "PASS  ctrl-c  the batch ended with the run"
  else
    echo "FAIL  ctrl-c  the batch goes on after the run stopped"
    failures=$((failures + 1))
  fi
else
  echo "FAIL  ctrl-c  the batch never started"; tail -2 "$scratch/ctrl-c.windows.out"
  failures=$((failures + 1))
  kill -KILL "$started" 2>/dev/null || true
fi
"$wineserver" -k >/dev/null 2>&1 || true  # whatever the batch left, if the job did not end it
rm -f "$windows_board/LOOP.BAT" "$windows_board/BEAT.TXT"
temporaries=$(cd "$windows_board" && board_files "$windows_board" | grep -c 'tovask-tmp' || true)
if [ "$temporaries" = 0 ]; then
  echo "PASS  ctrl-c  no temporary left"
else
  echo "FAIL  ctrl-c  $temporaries temporaries left"
  failures=$((failures + 1))
fi

# The area table without its host column, whose folders are each system's own, and with
# Windows' CR LF line ends as LF: a TSV's fifth field, or the table's last column.
without_hosts() {
  tr -d '\r' <"$1" | awk -F '\t' -v OFS='\t' '
    NR == 1 { at = index($0, "Host directory") }
    NF > 1 { $5 = ""; print; next }
    { print at ? substr($0, 1, at - 1) : $0 }'
}

# The same area table (standard output and error of --areas) from both.
compare_tables() {
  local run=$1
  if cmp -s <(without_hosts "$scratch/$run.linux.out") <(without_hosts "$scratch/$run.windows.out"); then
    echo "PASS  $run  the same table (but for the host folders)"
  else
    echo "FAIL  $run  the tables differ:"
    diff <(without_hosts "$scratch/$run.linux.out") <(without_hosts "$scratch/$run.windows.out") |
      sed -n '2,5p'
    failures=$((failures + 1))
  fi
}

# A board file run, the side outputs and the state from it, over two days: the second day
# finds an entry added to an area since the first.
write_board_file() {
  cat >"$1/tovask.toml" <<TOML
directory = '$2'
[drives]
C = '$2'
[run]
printer_format = true
destination = 'C:\BBS\DOWNLOAD\'
messages = "both"
pause = -1
[publish]
html = "board.html"
json = "board.json"
new_files = "new-files.txt"
atom = "new-files.atom"
state = "board-state.tsv"
TOML
}
write_board_file "$linux_board" "$linux_board"
write_board_file "$windows_board" 'C:\'
SOURCE_DATE_EPOCH=574732800 run_both board-day1 0 --board tovask.toml  # Mar-19-1988
for board in "$linux_board" "$windows_board"; do
  printf 'LATEST.ZIP    12345  03-19-88  Added on the second day\r\n' >>"$board/bbs/util/FILES.BBS"
done
SOURCE_DATE_EPOCH=574819200 run_both board-day2 0 --board tovask.toml  # Mar-20-1988
if grep -q LATEST.ZIP "$windows_board/new-files.txt"; then
  echo "PASS  board-day2  the new entry is in the new files"
else
  echo "FAIL  board-day2  the new entry is not in the new files"
  failures=$((failures + 1))
fi

# The area table out and back in: --write-areas of what --areas printed gives the same
# fileinfo.sys, and keeps the old one as fileinfo.bak.
run_both areas 0 --areas --format tsv
compare_tables areas
cp "$scratch/areas.linux.out" "$linux_board/areas.tsv"
cp "$scratch/areas.linux.out" "$windows_board/areas.tsv"
run_both write-areas 0 --write-areas areas.tsv
if cmp -s "$windows_board/fileinfo.sys" "$windows_board/fileinfo.bak"; then
  echo "PASS  write-areas  fileinfo.sys made again from its table is the same"
else
  echo "FAIL  write-areas  fileinfo.sys made again from its table differs"
  failures=$((failures + 1))
fi
run_both areas-table 0 --areas
compare_tables areas-table

# The sysop commands' text on a console window: an area named in code page 437 beyond ASCII
# shows as its characters (WriteConsoleW), under tmux, where Wine gives the program a console.
printf '1\t0\tCaf\xc3\xa9 \xc3\x84rger \xe2\x95\x90\xe2\x95\x90\tC:\\BBS\\UTIL\n' >"$scratch/one-area.tsv"
cp "$windows_board/fileinfo.sys" "$scratch/fileinfo.sys.kept"
cp "$windows_board/fileinfo.bak" "$scratch/fileinfo.bak.kept"
{ printf 'number\tsecurity\tname\tpath\n'; cat "$scratch/one-area.tsv"; } >"$windows_board/one-area.tsv"
run_windows console-setup 0 --write-areas one-area.tsv
tmux_socket=$scratch/tmux.socket
tmux -S "$tmux_socket" new-session -d -x 100 -y 10 \
  "cd '$windows_board' && '$wine' '$windows_binary' --areas >/dev/tty; sleep 30"
shown=""
for _ in $(seq 50); do
  shown=$(tmux -S "$tmux_socket" capture-pane -p 2>/dev/null | sed -n 2p)
  [ -n "$shown" ] && break
  sleep 0.1
done
tmux -S "$tmux_socket" kill-server 2>/dev/null || true
case "$shown" in
  *"Café Ärger ══"*) echo "PASS  console  the area's name as its characters: $shown" ;;
  *) echo "FAIL  console  the area's name on a console: '$shown'"; failures=$((failures + 1)) ;;
esac
mv "$scratch/fileinfo.sys.kept" "$windows_board/fileinfo.sys"
mv "$scratch/fileinfo.bak.kept" "$windows_board/fileinfo.bak"
rm -f "$windows_board/one-area.tsv"

# Host paths are Unicode up to the system: side outputs named with characters code page 437
# lacks, in a folder of such a name, are written under those very names (Wine keeps them as
# UTF-8 on Linux), with the same bytes as the Linux build writes.
unicode_folder='Файлы'
mkdir -p "$linux_board/$unicode_folder" "$windows_board/$unicode_folder"
run_both unicode 0 --html "$unicode_folder/files.html" --json '日本.json' \
  "--new-files=$unicode_folder/新しい.txt" '/f' '/pC:\BBS\DOWNLOAD\' '/d-1'
for name in "$unicode_folder/files.html" '日本.json' "$unicode_folder/新しい.txt"; do
  if [ -s "$windows_board/$name" ]; then
    echo "PASS  unicode  $name is there by its name"
  else
    echo "FAIL  unicode  $name is not there"; ls "$windows_board" "$windows_board/$unicode_folder"
    failures=$((failures + 1))
  fi
done
# A board file by such a path, whose outputs and state are named so too: the second run reads
# the state the first wrote.
write_unicode_board() {
  cat >"$1/$unicode_folder/板.toml" <<TOML
directory = '$2'
[drives]
C = '$2'
[run]
printer_format = true
destination = 'C:\BBS\DOWNLOAD\'
pause = -1
[publish]
html = "$unicode_folder/板.html"
new_files = "Ünïcödé ✓.txt"
state = "$unicode_folder/状態.tsv"
TOML
}
write_unicode_board "$linux_board" "$linux_board"
write_unicode_board "$windows_board" 'C:\'
batch_files="$batch_files $unicode_folder/板.toml"
SOURCE_DATE_EPOCH=574905600 run_both unicode-board1 0 --board "$unicode_folder/板.toml"
for board in "$linux_board" "$windows_board"; do
  printf 'UNICODE.ZIP   4321  03-22-88  Added before the second run\r\n' >>"$board/bbs/util/FILES.BBS"
done
SOURCE_DATE_EPOCH=574992000 run_both unicode-board2 0 --board "$unicode_folder/板.toml"
if [ -s "$windows_board/$unicode_folder/状態.tsv" ] &&
   grep -q UNICODE.ZIP "$windows_board/Ünïcödé ✓.txt"; then
  echo "PASS  unicode-board2  the state by its name, read back: the new entry is new"
else
  echo "FAIL  unicode-board2  no state by its name, or the new entry is not in the new files"
  failures=$((failures + 1))
fi

# DOS paths stay code page 437: one with a character it lacks would name another file if it
# were made '?': on the command line (a switch) it is a usage error, from a board file (a
# drive's directory) error 64, each naming it.
lacking_status=0
(cd "$windows_board" && LC_ALL=C.UTF-8 "$wine" "$windows_binary" '/nŁódź.LST' '/d-1') \
  >"$scratch/lacking.windows.out" 2>&1 || lacking_status=$?
if [ "$lacking_status" = 5 ] && grep -q 'Łódź.LST' "$scratch/lacking.windows.out"; then
  echo "PASS  lacking  a switch's path outside code page 437: 5, named"
else
  echo "FAIL  lacking  a switch's path outside code page 437: $lacking_status"
  tail -2 "$scratch/lacking.windows.out"; failures=$((failures + 1))
fi
sed 's/^C = .*/C = '"'"'C:\\Łódź'"'"'/' "$windows_board/tovask.toml" >"$windows_board/lacking.toml"
lacking_status=0
(cd "$windows_board" && "$wine" "$windows_binary" --board lacking.toml) \
  >"$scratch/lacking-board.windows.out" 2>&1 || lacking_status=$?
if [ "$lacking_status" = 64 ] && grep -q 'Łódź' "$scratch/lacking-board.windows.out"; then
  echo "PASS  lacking  a board file drive outside code page 437: 64, named"
else
  echo "FAIL  lacking  a board file drive outside code page 437: $lacking_status"
  tail -2 "$scratch/lacking-board.windows.out"; failures=$((failures + 1))
fi
rm -f "$windows_board/lacking.toml"

# The listing as a second name (a hard link) of an area's FILES.BBS: the run would write over
# what it reads, and both stop with 58 before writing: the file's names count, not its path alone.
for board in "$linux_board" "$windows_board"; do
  mv "$board/bbs/download/FILELIST.LST" "$board/FILELIST.LST.kept"
  ln "$board/bbs/util/FILES.BBS" "$board/bbs/download/FILELIST.LST"
done
run_both hard-link 58 '/f' '/pC:\BBS\DOWNLOAD\' '/d-1'
for board in "$linux_board" "$windows_board"; do
  rm "$board/bbs/download/FILELIST.LST"
  mv "$board/FILELIST.LST.kept" "$board/bbs/download/FILELIST.LST"
done

# A missing area list stops both runs with error 53 at the same place.
rm "$linux_board/bbs/gif/FILES.BBS" "$windows_board/bbs/gif/FILES.BBS"
run_both run3 53 '/f' '/pC:\BBS\DOWNLOAD\' '/d-1'

# A run stopped in the middle of a large board (on drive D:, beside the demo board): with
# Ctrl-C, and killed outright (as taskkill /F does). Either way every file is as it was or as
# the whole run writes it; after Ctrl-C no temporary is left, after a kill the next run takes
# over what is left and leaves none.
big=$scratch/big
python3 bench/make_board.py board "$big" --areas 300 --megabytes 15 --seed 1988 >/dev/null
cp "$big/fileinfo.sys" "$big/filemsg.bbs" "$big/filemsg.clr" "$big/c/"
python3 - "$big/c/fileinfo.sys" <<'PYTHON'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
open(path, "wb").write(data.replace(b"C:\\", b"D:\\"))
PYTHON
cp -R "$big/c" "$big/pristine"
ln -s "$big/c" "$WINEPREFIX/dosdevices/d:"
big_switches=('/f' '/pD:\BBS\DOWNLOAD\' '/d-1')
big_listing_temporary=$big/c/bbs/download/.FILELIST.LST.tovask-tmp

big_snapshot() {
  (cd "$big/c" && find . -type f -print | sed 's|^\./||' | LC_ALL=C sort |
    while IFS= read -r name; do printf '%s %s\n' "$(cksum <"$name")" "$name"; done)
}
restore_big() { rm -rf "$big/c" && cp -R "$big/pristine" "$big/c"; }

# Every file of the large board as it was (`old`) or as the whole run left it (`new`); prints
# how many temporaries there are and returns 1 on any other file.
old_or_new() {
  big_snapshot | awk -v old="$1" -v new="$2" '
    BEGIN {
      while ((getline line < old) > 0) { n = line; sub(/^[^ ]+ [^ ]+ /, "", n); was[n] = line }
      while ((getline line < new) > 0) { n = line; sub(/^[^ ]+ [^ ]+ /, "", n); now[n] = line }
    }
    { n = $0; sub(/^[^ ]+ [^ ]+ /, "", n); seen[n] = 1
      if (n ~ /tovask-tmp$/) { temporaries++; next }
      if ($0 != was[n] && $0 != now[n]) { print "  neither old nor new: " n > "/dev/stderr"; bad++ } }
    END {
      for (n in was) if (!(n in seen) && (n in now)) { print "  gone: " n > "/dev/stderr"; bad++ }
      print temporaries + 0
      exit bad > 0
    }'
}

big_snapshot >"$big/old"
(cd "$big/c" && timeout "$limit" "$wine" "$windows_binary" "${big_switches[@]}") \
  >"$scratch/big.windows.out" 2>&1 || { echo "FAIL  big  the whole run failed"; failures=$((failures + 1)); }
big_snapshot >"$big/new"

for stop in INT KILL; do
  restore_big
  start_windows "$big/c" "$scratch/big-$stop.windows.out" "${big_switches[@]}"
  if ! wait_for "$big_listing_temporary"; then
    echo "FAIL  stop-$stop  the run never began its listing"
    failures=$((failures + 1))
  fi
  kill "-$stop" "$started" 2>/dev/null || true
  status=0
  wait "$started" 2>/dev/null || status=$?  # without the shell's note of the kill
  "$wineserver" -w
  if temporaries=$(old_or_new "$big/old" "$big/new"); then
    echo "PASS  stop-$stop  exit status $status; every file old or new ($temporaries temporaries)"
  else
    echo "FAIL  stop-$stop  exit status $status; files neither old nor new"
    failures=$((failures + 1))
  fi
  if [ "$stop" = INT ]; then
    if [ "$status" = 130 ] && [ "$temporaries" = 0 ]; then
      echo "PASS  stop-INT  exit status 130, no temporary left"
    else
      echo "FAIL  stop-INT  exit status $status (expected 130), $temporaries temporaries left"
      failures=$((failures + 1))
    fi
  else
    status=0
    (cd "$big/c" && timeout "$limit" "$wine" "$windows_binary" "${big_switches[@]}") \
      >"$scratch/big-after.windows.out" 2>&1 || status=$?
    if [ "$status" = 0 ] && big_snapshot | cmp -s "$big/new" -; then
      echo "PASS  stop-KILL  the next run takes over its temporaries and leaves none"
    else
      echo "FAIL  stop-KILL  the next run: exit status $status, or not the whole run's files"
      failures=$((failures + 1))
    fi
  fi
done

# The side outputs on a thread of their own under Wine too: in a side-output run over the
# large board, two threads of the program write to files (its own and the outputs').
writers=$( (cd "$big/c" && WINEDEBUG=+pid,+file timeout "$limit" "$wine" "$windows_binary" \
    --html big.html --json big.json "${big_switches[@]}" 2>&1 >/dev/null) |
  grep -a ':trace:file:NtWriteFile (' | cut -d: -f1,2 | sort | uniq -c |
  awk '{split($2, id, ":"); n[id[1]]++; w[id[1]] += $1} END {best = ""; for (p in n)
    if (best == "" || w[p] > w[best]) best = p; print n[best] + 0}')
if [ "$writers" = 2 ]; then
  echo "PASS  thread  the side outputs are written on a thread of their own"
else
  echo "FAIL  thread  $writers thread(s) of the program write files, not 2"
  failures=$((failures + 1))
fi

# The directory listings a run keeps (windows_directory_cache.cc), which no Linux test
# reaches: a probe built on the Windows library looks names up with them kept and without, in
# a folder with names in other cases (code page 437's too), a device, a short name, two files
# of one name but for case; it sees the run's own changes at once and another program's not
# (the run keeps them only while no other program may change its folders).
echo "== The directory listings a run keeps"
probe=$scratch/windows-listing-probe.exe
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Isrc scripts/windows-listing-probe.cc \
  build/windows/libtovask_core.a -static -o "$probe"
probe_dir=$windows_board/probe
mkdir -p "$probe_dir/SUB"
for name in AREA.TXT SUB/INNER.TXT 'Ärger.txt' 'Long File Name.txt' TWIN.TXT twin.txt; do
  printf '%s\r\n' "$name" >"$probe_dir/$name"
done
probe_status=0
(cd "$windows_board" && timeout "$limit" "$wine" "$probe" rules 'C:\probe\') \
  >"$scratch/probe.out" 2>&1 || probe_status=$?
tr -d '\r' <"$scratch/probe.out" | iconv -f CP437 -t UTF-8
if [ "$probe_status" != 0 ] || ! grep -q '^PASS' "$scratch/probe.out"; then
  echo "FAIL  listings  the probe: exit status $probe_status"
  failures=$((failures + 1))
fi
failures=$((failures + $(grep -c '^FAIL' "$scratch/probe.out" || true)))
rm -rf "$probe_dir"
# What they save: whether each of the first 20 entries of every area of the large board is
# there, as a run that checks its FILES.BBS against the disk asks it: the same answers, one
# listing per area folder in place of a call per entry.
python3 scripts/windows-listing-paths.py "$big/c" D 20 >"$big/c/entries.txt"
entries=$(wc -l <"$big/c/entries.txt")
folders=$(sed 's/\\[^\\]*$//' "$big/c/entries.txt" | sort -u | wc -l)
for mode in fresh keep; do
  (cd "$big/c" && WINEDEBUG=+file timeout "$limit" "$wine" "$probe" exists "$mode" 'D:\entries.txt' \
    2>"$scratch/probe-$mode.trace") | tr -d '\r' >"$scratch/probe-$mode.out" || true
  attributes[$mode]=$(grep -a -c 'trace:file:GetFileAttributesW L"D:' "$scratch/probe-$mode.trace" || true)
  listed[$mode]=$(grep -a -c 'trace:file:FindFirstFileExW L"D:' "$scratch/probe-$mode.trace" || true)
done
echo "   $entries entries in $folders folders: without listings ${attributes[fresh]} attribute" \
  "calls and ${listed[fresh]} listings, with them ${attributes[keep]} and ${listed[keep]}"
if [ -s "$scratch/probe-keep.out" ] && cmp -s "$scratch/probe-fresh.out" "$scratch/probe-keep.out" &&
   [ "${attributes[fresh]}" = "$entries" ] && [ "${attributes[keep]}" = 0 ] &&
   [ "${listed[keep]}" = "$folders" ]; then
  echo "PASS  listings  the same answers ($(tail -1 "$scratch/probe-keep.out")), one listing per folder"
else
  echo "FAIL  listings  kept listings: other answers, or not one listing per folder"
  failures=$((failures + 1))
fi

# The zip (cpack -G ZIP): the program, its manual as text, the licence, the changelog, the
# schema and the examples with the nightly task; the program in it runs, and the task is one
# that schtasks registers.
echo "== The Windows zip"
(cd build/windows && rm -f tovask-*-win64.zip && cpack -G ZIP >/dev/null)
zip_file=$(ls build/windows/tovask-*-win64.zip)
folder=$(basename "$zip_file" .zip)
unzip -q -d "$scratch/zip" "$zip_file"
for name in tovask.exe tovask.txt LICENSE.txt CHANGELOG.md catalog.schema.json \
    examples/tovask.toml examples/tovask-nightly.xml examples/board/fileinfo.sys \
    examples/board/bbs/download/FILES.BBS; do
  if [ -s "$scratch/zip/$folder/$name" ]; then
    echo "PASS  zip  $folder/$name"
  else
    echo "FAIL  zip  $folder/$name is missing or empty"
    failures=$((failures + 1))
  fi
done
if grep -q '^NAME' "$scratch/zip/$folder/tovask.txt" &&
   ! grep -q $'\033\|\b' "$scratch/zip/$folder/tovask.txt"; then
  echo "PASS  zip  tovask.txt is the manual as plain text"
else
  echo "FAIL  zip  tovask.txt is not the manual as plain text"
  failures=$((failures + 1))
fi
version=$("$wine" "$scratch/zip/$folder/tovask.exe" --version 2>&1 | tr -d '\r' | head -1)
case "$version" in
  *"$(sed -n 's/^project(tovask VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"*)
    echo "PASS  zip  tovask.exe runs: $version" ;;
  *) echo "FAIL  zip  tovask.exe --version: $version"; failures=$((failures + 1)) ;;
esac
task=$scratch/zip/$folder/examples/tovask-nightly.xml
task_windows=$("$wine" winepath -w "$task" 2>/dev/null | tr -d '\r')
if { ! command -v xmllint >/dev/null || xmllint --noout "$task"; } &&
   "$wine" schtasks /create /tn "Tovask nightly" /xml "$task_windows" >/dev/null 2>&1; then
  echo "PASS  zip  schtasks /create /xml registers the nightly task"
else
  echo "FAIL  zip  the nightly task is not one schtasks registers"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "windows-check: $failures difference(s); consoles are in $scratch (KEEP=1 keeps it)"
  exit 1
fi
echo "windows-check: the Windows build wrote the same files as the Linux build"
