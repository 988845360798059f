#!/bin/sh
# Renders the web site to PNG images for a person to look at: the index and area pages as a
# desktop browser shows them and as a phone does. Without a site, a demo site is built with the
# default build from the board of the browser tests (tests/browser/board.mjs: the corpus's
# files if ../shared/corpus/files-bbs is there, else a tiny made-up board).
# Needs node, chromium (/usr/bin/chromium, or $CHROMIUM) and tests/browser's packages (npm ci
# there, done here when they are missing).
# Usage: scripts/site-screenshot.sh [SITE-DIRECTORY] [OUTPUT-DIRECTORY]
set -eu
cd "$(dirname "$0")/.."
out=${2:-build/screenshots}
mkdir -p "$out"
[ -d tests/browser/node_modules ] || (cd tests/browser && npm ci --no-audit --no-fund)

if [ $# -ge 1 ] && [ -n "$1" ]; then
  site=$1
else
  cmake --build --preset default >/dev/null
  board=$(realpath "$out")/demo-board
  rm -rf "$board"
  site=$(node --input-type=module -e "
    import { buildSite } from './tests/browser/board.mjs';
    console.log(buildSite('build/default/tovask', process.argv[1]));" "$board")
fi
node tests/browser/screenshots.mjs "$site" "$out"
