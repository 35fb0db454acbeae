#!/usr/bin/env bash
# Installs the Debian packages of the named groups that are missing.
# Usage: scripts/install-deps.sh GROUP...
#   build-cli      compile varnholt-cli and the core
#   build-desktop  compile the desktop program (Qt 6)
#   run-cli        what varnholt-cli needs at run time
#   run-desktop    what the desktop program needs at run time
#   test           everything ./test.sh runs (all of the above, servers, Xvfb, the package checks)
#   package        scripts/package.sh
#   bench          bench/run.sh
#   fuzz           scripts/fuzz.sh and the sanitizer build (clang)
#   screenshot     scripts/screenshot.sh
# apt-get update runs only when something is missing.
set -euo pipefail

declare -A groups=(
  # libsecret: the FTP password in the desktop keyring.
  [build-cli]="cmake ninja-build g++ pkg-config libssl-dev libcurl4-openssl-dev libarchive-dev libsecret-1-dev libglib2.0-dev"
  [build-desktop]="qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev"
  [run-cli]="ca-certificates"
  # xdg-open (opening a folder) tells file types with mimetype from File::MimeInfo.
  [run-desktop]="ca-certificates xdg-utils libfile-mimeinfo-perl qt6-translations-l10n fonts-ipafont-gothic fonts-noto-cjk"
  # dpkg-dev: dpkg-buildflags (a build made where it is gets Debian's hardening
  # flags) and dpkg-shlibdeps; file: CPack's dependency scan reads it.
  [package]="dpkg-dev file git"
  [bench]="time gpg"
  [fuzz]="clang-14 libclang-rt-14-dev"
  [screenshot]="xvfb x11-utils xdotool imagemagick fonts-ipafont-gothic"
)
# The tests: real servers, a real window without a screen (and a window
# manager for screenshots), and the checks a distribution makes. ccache:
# clean clones and worktrees share compiled objects.
groups[test]="${groups[build-cli]} ${groups[build-desktop]} ${groups[run-desktop]} ${groups[package]}
  ccache libgtest-dev openssl python3 python3-pyftpdlib vsftpd openssh-server openssh-client
  gnome-keyring dbus-daemon
  xvfb xauth x11-utils xdotool imagemagick openbox
  lintian desktop-file-utils appstream shared-mime-info man-db groff-base bash-completion libxml2-utils"

[[ $# -gt 0 ]] || { echo "usage: $0 GROUP... (${!groups[*]})" >&2; exit 2; }
packages=()
for group in "$@"; do
  [[ -n ${groups[$group]:-} ]] || { echo "install-deps.sh: no group $group (${!groups[*]})" >&2; exit 2; }
  read -r -a list <<<"$(echo ${groups[$group]})"
  packages+=("${list[@]}")
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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
  {
    echo "install-deps.sh: ${#missing[@]} packages are missing, and this is neither root nor a user with sudo."
    echo "As root, run:"
    echo
    # One command, wrapped to a readable width.
    printf '%s\n' apt-get install -y --no-install-recommends "${missing[@]}" |
      awk -v width=76 '
        { if (line == "") line = "  " $0
          else if (length(line) + 1 + length($0) > width - 2) { print line " \\"; line = "    " $0 }
          else line = line " " $0 }
        END { print line }'
  } >&2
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
