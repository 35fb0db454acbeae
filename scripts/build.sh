#!/usr/bin/env bash
# Configures and builds into build/ (Ninja): all targets, or only those named.
# Usage: scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
# Worktrees and clean clones of this tree share compiled objects when ccache is
# there; paths below the tree are hashed relative to it.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR=$PWD
# The desktop program and the tests are configured when their packages are
# there: ./run.sh without a display installs and builds only varnholt-cli.
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]] && echo ON || echo OFF; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DVARNHOLT_BUILD_DESKTOP="$(installed qt6-base-dev)" -DVARNHOLT_BUILD_TESTS="$(installed libgtest-dev)" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
