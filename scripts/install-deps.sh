#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnholt need.
# apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  # build (ccache: clean clones and worktrees share compiled objects)
  cmake ninja-build g++ pkg-config ccache
  libssl-dev libcurl4-openssl-dev libarchive-dev libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  # run
  openssl ca-certificates xdg-utils qt6-translations-l10n
  fonts-ipafont-gothic fonts-noto-cjk
  # test: real servers, a real window without a screen (and a window manager for screenshots)
  python3 python3-pyftpdlib vsftpd openssh-server openssh-client
  xvfb xauth x11-utils xdotool imagemagick openbox
  # install and package: the checks a distribution makes
  dpkg-dev lintian desktop-file-utils shared-mime-info man-db groff-base bash-completion libxml2-utils
  # bench/run.sh: peak memory of a process, and gpg to compare with
  time gpg
  # the FTP password in the desktop keyring (libsecret), and a real keyring for its tests
  libsecret-1-dev libglib2.0-dev gnome-keyring dbus-daemon
  # fuzzing and the sanitizer build: clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# sudo resets the environment: the front end goes on the command line.
if [[ $(id -u) -eq 0 ]]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null && { sudo -n true 2>/dev/null || id -nG | grep -qwE 'sudo|admin|wheel'; }; then
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  echo "install-deps.sh: missing packages and neither root nor sudo; as root, run: apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The tests start vsftpd and sshd themselves; the system services the
# packages start would put servers with local logins on ports 21 and 22.
for service in vsftpd:vsftpd openssh-server:ssh; do
  if [[ " ${missing[*]} " == *" ${service%%:*} "* ]] && command -v systemctl >/dev/null; then
    "${as_root[@]}" systemctl disable --now "${service#*:}" >/dev/null 2>&1 || true
  fi
done
