#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnholt need.
# apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  libssl-dev libcurl4-openssl-dev libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  # run
  openssl ca-certificates xdg-utils qt6-translations-l10n
  fonts-ipafont-gothic fonts-noto-cjk
  # test: real servers, a real window without a screen
  python3 python3-pyftpdlib
  xvfb xauth x11-utils xdotool imagemagick
  # bench/run.sh: peak memory of a process
  time
  # fuzzing and the sanitizer build: clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
