#!/bin/sh
# Renders a files page to PNG images for a person to look at: the whole page as a desktop
# browser shows it and as a phone does. Without a page, the demo board of the browser test
# (tests/publish/html_page_test.cc) is built and rendered.
# Needs chromium (/usr/bin/chromium) and, for the demo page, the default build.
# Usage: scripts/page-screenshot.sh [PAGE.html] [OUTPUT-DIRECTORY]
set -eu
cd "$(dirname "$0")/.."
chromium=${CHROMIUM:-/usr/bin/chromium}
out=${2:-build/screenshots}
mkdir -p "$out"

if [ $# -ge 1 ]; then
  page=$(realpath "$1")
else
  page=$(realpath "$out")/demo.html
  cmake --build --preset default >/dev/null
  TOVASK_DEMO_PAGE="$page" build/default/tovask_tests \
    --gtest_filter=HtmlPageBrowser.ShowsTheBoardItsIndexAndItsEntries >/dev/null
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
shoot() {  # name width height
  "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$profile" --window-size="$2,$3" \
    --screenshot="$(realpath "$out")/$1.png" "file://$page" 2>/dev/null
  echo "$out/$1.png"
}
shoot desktop 1280 1400
shoot phone 390 1600
