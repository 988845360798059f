#!/bin/sh
# Builds the Debian package from a release build, runs lintian on it (any error fails, warnings
# are shown), installs it, checks that it holds the program, its manual page, the copyright file,
# the changelog, the JSON catalogue's schema and the examples and that they work, and removes the
# package again.
# Needs root (dpkg -i), cmake, ninja-build, g++, dpkg-dev (dpkg-shlibdeps, dpkg-parsechangelog),
# groff-base, man-db, lintian.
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

echo "== changelog and copyright"
project_version=$(sed -n 's/^project(tovask VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$changelog_version" != "$project_version" ]; then
  echo "packaging/changelog's latest entry is $changelog_version, the project is $project_version" >&2
  exit 1
fi
# The copyright file's licence text is LICENSE's, from its permission notice on.
if [ "$(sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /')" != \
     "$(sed -n '/^ Permission/,$p' packaging/copyright)" ]; then
  echo "packaging/copyright does not end in the licence text of LICENSE" >&2
  exit 1
fi

echo "== release build and package"
# The package installs under the prefix the program is built for (what --help names is there):
# /usr, in a build directory of its own, so build/release keeps the prefix of cmake --install.
cmake --preset release -B build/package -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build/package
rm -f build/package/tovask_*.deb
(cd build/package && cpack -G DEB >/dev/null)
package=$(ls build/package/tovask_*.deb)
echo "$package"
dpkg-deb --info "$package" | sed -n 's/^ *\(Package\|Version\|Architecture\|Depends\|Maintainer\):/&/p'

echo "== lintian"
# Lintian's own failure fails the check; of its findings, errors (E:) fail and the rest is shown.
report=$(lintian --fail-on none "$package" 2>&1) || { echo "$report"; echo "lintian did not run" >&2; exit 1; }
[ -n "$report" ] && echo "$report"
if echo "$report" | grep -q '^E: '; then
  echo "lintian reports errors on $package" >&2
  exit 1
fi

if dpkg-query -W -f='${Status}' tovask 2>/dev/null | grep -q "install ok installed"; then
  echo "a tovask package is installed already; not touching it" >&2
  exit 1
fi
# Whatever happens below, the package goes again.
trap 'dpkg -r tovask >/dev/null 2>&1 || true' EXIT

echo "== install"
dpkg -i "$package"
listed=$(dpkg -L tovask)
doc=/usr/share/doc/tovask
# Every file of examples/ but the demo script, which works only in the source tree.
examples=$(cd examples && find . -type f ! -name run-demo.sh | sed "s|^\.|$doc/examples|" | sort)
for file in /usr/bin/tovask /usr/share/man/man1/tovask.1.gz "$doc/copyright" "$doc/changelog.gz" \
    "$doc/catalog.schema.json" "$doc/examples/tovask.service" "$doc/examples/tovask.timer" $examples; do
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
/usr/bin/tovask --help | grep -q " $doc/catalog.schema.json" ||
  { echo "--help does not name the installed $doc/catalog.schema.json" >&2; exit 1; }
cmp -s docs/catalog.schema.json "$doc/catalog.schema.json" ||
  { echo "$doc/catalog.schema.json is not docs/catalog.schema.json" >&2; exit 1; }
man tovask | grep -q 'tovask --check' || { echo "man tovask shows no --check" >&2; exit 1; }
if echo "$listed" | grep -qx "$doc/examples/run-demo.sh"; then
  echo "the package carries examples/run-demo.sh, which works only in the source tree" >&2
  exit 1
fi
# The changelog is packaging/changelog as gzip -9n makes it, and names the package's version.
gzip -9 -n -c packaging/changelog | cmp -s - "$doc/changelog.gz" ||
  { echo "$doc/changelog.gz is not packaging/changelog compressed with gzip -9n" >&2; exit 1; }
cmp -s packaging/copyright "$doc/copyright" || { echo "$doc/copyright is not packaging/copyright" >&2; exit 1; }
# The systemd examples as systemd reads them, where it is installed (the check does not need it).
if command -v systemd-analyze >/dev/null; then
  # It warns of unknown keys and bad values with status 0: any line it prints is a fault.
  findings=$(systemd-analyze verify "$doc/examples/tovask.service" "$doc/examples/tovask.timer" 2>&1) &&
    [ -z "$findings" ] ||
    { echo "$findings"; echo "systemd-analyze verify finds faults in the examples' units" >&2; exit 1; }
else
  echo "no systemd-analyze here: the examples' units are not verified"
fi
package_version=$(dpkg-query -W -f='${Version}' tovask)
[ "$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$package_version" ] ||
  { echo "$doc/changelog.gz does not begin with version $package_version" >&2; exit 1; }

echo "== remove"
dpkg -r tovask >/dev/null
trap - EXIT
if [ -e /usr/bin/tovask ] || [ -e /usr/share/man/man1/tovask.1.gz ] || [ -e "$doc" ]; then
  echo "files left after dpkg -r" >&2
  exit 1
fi
echo "package check passed: $package"
