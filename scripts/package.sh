#!/usr/bin/env bash
# Builds the Debian package varnholt_<version>_amd64.deb from build/ and
# prints its path. Only the executables and the installed files are built,
# not the tests.
# Usage: scripts/package.sh [OUTPUT_FOLDER]   (default: build/package)
# VARNHOLT_BUILD_DIR=DIR packs an existing, built tree instead (the tests do).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/package}")
build=${VARNHOLT_BUILD_DIR:-}
for tool in dpkg-deb dpkg-shlibdeps gzip; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
if [[ -z $build ]]; then
  build=build
  scripts/build.sh varnholt varnholt-cli >/dev/null
fi
[[ -f $build/CPackConfig.cmake ]] || { echo "package.sh: $build is not a configured build folder" >&2; exit 1; }
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
# Only the package stays.
rm -rf "$out/_CPack_Packages" "$out/cpack.log"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$out/varnholt_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || { echo "package.sh: $deb was not made" >&2; exit 1; }
echo "$deb"
