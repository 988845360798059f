#!/bin/sh
# Builds the Debian package from a release build, installs it, checks that it holds the program
# and its manual page and that both work, and removes the package again.
# Needs root (dpkg -i), cmake, ninja-build, g++, dpkg-dev (dpkg-shlibdeps), groff-base, man-db.
# Usage: scripts/package-check.sh
set -eu
cd "$(dirname "$0")/.."

echo "== manual page"
# -ww: every warning; the page must format without one.
warnings=$(groff -man -Tutf8 -ww -z docs/tovask.1 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  echo "docs/tovask.1 formats with warnings" >&2
  exit 1
fi
man -l docs/tovask.1 >/dev/null

echo "== release build and package"
cmake --preset release >/dev/null
cmake --build --preset release
rm -f build/release/tovask_*.deb
(cd build/release && cpack -G DEB >/dev/null)
package=$(ls build/release/tovask_*.deb)
echo "$package"
dpkg-deb --info "$package" | sed -n 's/^ *\(Package\|Version\|Architecture\|Depends\|Maintainer\):/&/p'

if dpkg-query -W -f='${Status}' tovask 2>/dev/null | grep -q "install ok installed"; then
  echo "a tovask package is installed already; not touching it" >&2
  exit 1
fi
# Whatever happens below, the package goes again.
trap 'dpkg -r tovask >/dev/null 2>&1 || true' EXIT

echo "== install"
dpkg -i "$package"
listed=$(dpkg -L tovask)
for file in /usr/bin/tovask /usr/share/man/man1/tovask.1.gz; do
  if ! echo "$listed" | grep -qx "$file"; then
    echo "dpkg -L tovask does not list $file:" >&2
    echo "$listed" >&2
    exit 1
  fi
  [ -f "$file" ] || { echo "$file is listed but not on disk (a path-exclude in /etc/dpkg/dpkg.cfg.d?)" >&2; exit 1; }
done
version=$(/usr/bin/tovask --version)
[ "$version" = "tovask $(sed -n 's/^project(tovask VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  { echo "unexpected version: $version" >&2; exit 1; }
/usr/bin/tovask --help | grep -q '^Usage: tovask' || { echo "--help shows no usage" >&2; exit 1; }
man tovask | grep -q 'tovask --check' || { echo "man tovask shows no --check" >&2; exit 1; }

echo "== remove"
dpkg -r tovask >/dev/null
trap - EXIT
if [ -e /usr/bin/tovask ] || [ -e /usr/share/man/man1/tovask.1.gz ]; then
  echo "files left after dpkg -r" >&2
  exit 1
fi
echo "package check passed: $package"
