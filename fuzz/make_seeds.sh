#!/usr/bin/env bash
# Writes small seed inputs for every fuzz target into DIR/<target>/ (default build/fuzz/seeds).
set -euo pipefail
out="${1:-build/fuzz/seeds}"
for source in "$(dirname "$0")"/*_fuzzer.cc; do
  t=$(basename "$source" _fuzzer.cc)
  mkdir -p "$out/$t"
done

seed() { printf "$2" > "$out/$1/$3"; }

# The line reader: the first byte picks the read size; then text with CR, LF, Ctrl-Z.
seed line_reader '\x07ONE\r\nTWO\r\n\r\nTHREE' crlf
seed line_reader '\x01A\nB\nC\r\n\n\nD\x1aAFTER' lf_ctrlz
seed line_reader '\x3f' empty
seed line_reader '\x03A\nB\n\nC\r\n\n\rD\nE' lf_lines
seed line_reader '\x09ONE\r\nTWO\r\n\x1aSAUCE00\r\n\x1a\x00' after_ctrl_z
head -c 600 /dev/zero | tr '\0' 'x' | sed 's/^/\x05/' > "$out/line_reader/long"
printf '\x02' > "$out/line_reader/exact255"
head -c 255 /dev/zero | tr '\0' 'y' >> "$out/line_reader/exact255"
printf '\r\n' >> "$out/line_reader/exact255"

# The switch parser: command tails.
seed switches '/s10 /nlist.txt /pC:\\OUT\\ /tMy Files' typical
seed switches '/tMy Files /s3 /b /c /d0' title_first
seed switches '/aARC.BAT /e /k /f /q /d-2.5 /s5.5' archive
seed switches '/ / /x/s/n/p/d1e30' odd
seed switches '/S1e39' overflow

# The area file: whole and partial records with odd length bytes and levels.
area() {  # level_low level_high name_length name path_length path
  printf "\x00\\x$1\\x$2\\x$3"
  printf '%-60.60s' "$4"
  printf "\\x$5"
  printf '%-60.60s' "$6"
  head -c 96 /dev/zero
}
area 00 00 07 General 05 AREA1 > "$out/area_record/one"
{ area ff ff c8 Secret 3c AREA2; area 05 00 00 "" 00 ""; head -c 111 /dev/zero; } \
  > "$out/area_record/three_partial"
head -c 110 /dev/zero | tr '\0' z > "$out/area_record/short"

# Templates: number kinds (0 double, 1 float, 2 int32) and two texts.
seed templates '\x02\x39\x00\x00\x00\x02\x03\x00\x00\x00\x02\x64\x00\x00\x00\x09Utilities\x04Gold' ints
seed templates '\x01\x00\x00\x00\x3f\x00\x00\x00\x00\x00\x00\xe0\x3f\x00\x00\x00\x00\x00\x50\xc3\x40\x00\x00' halves

# FILES.BBS order: how many lines were appended, then pairs of (shape, first letter).
seed files_bbs_order '\x01\x0cZ\x0cA\xa0 \x08M\x0cB\x9cQ\x05A\x0cA' mixed
seed files_bbs_order '\x00\x0cA\x0cB\x0cC\x0cD' sorted
seed files_bbs_order '\x02\x0cD\x0cC\x0cB\x0cA\x0cF\x0cE' reversed
seed files_bbs_order '\x01\xa5-\x0cT\x61|\x72 \x0cP\x6a\t\x0cB\xb0\x00\xa5-\x0cZ\x0cA\x0cF' sections

# Message files.
seed statistics_message 'Welcome\r\n File Area Statistics as of old\r\n totals\r\nBye\r\n' block
seed statistics_message 'No block here\r\nat all' no_block
seed statistics_message ' File\r\n File\r\n File' headings
seed statistics_message '\x1a' ctrl_z
seed statistics_message 'Hello\r\n File old\r\n totals\r\n\x1aSAUCE00 trailer\x00\x01' trailer

# The board file: the example, texts and comments outside ASCII, and the characters the TOML
# reader must not meet: outside quotes, and after a line-ending backslash in a """ text.
cp "$(dirname "$0")/../examples/tovask.toml" "$out/board_file/example"
seed board_file '[drives]\nC = "/srv/bbs"\n[run]\ntitle = "Caf\xc3\xa9" # \xc2\xa1s\xc3\xad!\ndestination = '"'"'C:\\BBS\\'"'"'\n' texts
seed board_file '[drives]\nC \xc3\xa7 = "/srv"\n' key
seed board_file '[run]\ntitle = "Caf\xc3\xa9"  \xc2\xa1\n' after_value
seed board_file '[run]\ntitle = """\\\n  \xc3\xa9t\xc3\xa9"""\n' line_ending_backslash
seed board_file '[run]\ntitle = """a\\\\\xc3\xa9\\"\xe2\x82\xac"""\n' escapes
seed board_file '[run]\ndestination = "OUT\\"\n' dos_path
seed board_file '[run]\ntitle = 0"""a\\\\\xc3\xa9"""\n' number
seed board_file '[publish]\n"caf\xc3\xa9".x = 1\n[[a.b]]\nc = [1, {d = 2}, """\n"""]\n' keys

# The state file: the first byte picks the read size; then a state.
state_head='area\tname\tsize\tfirst_seen\tlast_seen\n'
seed entry_state "\x07${state_head}C:\\\\A\\\\\tONE.ZIP\t1,024\t2026-12-01\t2026-12-20\r\nC:\\\\A\\\\\tTWO.ZIP\t\t-\t2026-12-20\n\nc:\\\\b\tx.zip\t9\t1988-03-01\t2026-12-22" state
seed entry_state "\x03${state_head}C:\\\\A\tX\x01Y.ZIP\t1\x7f\t-\t2026-12-20\n" control_byte
seed entry_state "\x05${state_head}C:\\\\A\tX.ZIP\t1\t-\t2026-12-20\nC:\\\\A\tx.zip\t1\t-\t2026-12-20\n" twice
{ printf "\x09${state_head}C:\\\\A\t"; head -c 700 /dev/zero | tr '\0' N; printf '\t1\t-\t2026-12-20\n'; } \
  > "$out/entry_state/long_line"

# The area table's TSV: a line of each kind, and many empty lines.
seed area_table 'number\tsecurity\tname\tpath\thost\tentries\tother\n1\t0\tGeneral\tAREA1\t/srv\t3\t00   \n2\t-5\tSecret\tC:\\\\SECRET\t\t-\t\n' table
seed area_table '\xef\xbb\xbfsecurity\tname\tpath\r\n32767\t\xe2\x90\x80\xe2\x96\x91\tA\r\n' edited
{ printf 'security\tname\tpath\n'; head -c 100000 /dev/zero | tr '\0' '\n'; } > "$out/area_table/empty_lines"
