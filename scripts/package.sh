#!/usr/bin/env bash
# Builds the Debian packages from build/ and prints their paths, one a line:
# varnholt-cli_<version>_<arch>.deb (the command line, no Qt) and
# varnholt_<version>_<arch>.deb (the desktop program, which depends on it).
# Only the executables and the installed files are built, not the tests.
# The same tree gives the same bytes: every date in the packages is the last
# commit's (SOURCE_DATE_EPOCH).
# Usage: scripts/package.sh [OUTPUT_FOLDER]   (default: build/package)
# VARNHOLT_BUILD_DIR=DIR packs an existing, built tree instead (the tests do).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/package}")
build=${VARNHOLT_BUILD_DIR:-}
if [[ -z $build ]]; then
  scripts/install-deps.sh build-cli build-desktop package >&2
  build=build
  scripts/build.sh varnholt varnholt-cli >/dev/null
else
  scripts/install-deps.sh package >&2
fi
[[ -f $build/CPackConfig.cmake ]] || { echo "package.sh: $build is not a configured build folder" >&2; exit 1; }
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
# Only the packages stay.
rm -rf "$out/_CPack_Packages" "$out/cpack.log"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
for name in varnholt-cli varnholt; do
  deb="$out/${name}_${version}_${arch}.deb"
  [[ -f $deb ]] || { echo "package.sh: $deb was not made" >&2; exit 1; }
  echo "$deb"
done
