#!/usr/bin/env bash
# One check of the Debian packages varnholt-cli and varnholt.
# Usage: package-check.sh build|contents|hardening|unpacked|reproducible|lintian SOURCE_DIR BUILD_DIR DEB_FOLDER
set -euo pipefail
check=$1 source=$2 build=$3 folder=$4
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
cli_deb="$folder/varnholt-cli_${version}_${arch}.deb"
desktop_deb="$folder/varnholt_${version}_${arch}.deb"
app_id=jp.travik.Varnholt

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh test"
  done
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The paths a package holds, one a line, as /usr/...
contents() { dpkg-deb --contents "$1" | awk '{ print $6 }' | sed 's|^\./|/|'; }
has_all() {
  local deb=$1 path
  shift
  for path in "$@"; do
    grep -qxF "$path" "$scratch/$(basename "$deb").list" || fail "$path is not in $(basename "$deb")"
  done
}

case $check in
build)
  rm -rf "$folder"
  made=$(VARNHOLT_BUILD_DIR="$build" "$source/scripts/package.sh" "$folder")
  [[ $made == "$cli_deb"$'\n'"$desktop_deb" ]] || fail "package.sh printed '$made', not $cli_deb and $desktop_deb"
  ;;

contents)
  need dpkg-deb desktop-file-validate appstreamcli
  for deb in "$cli_deb" "$desktop_deb"; do contents "$deb" >"$scratch/$(basename "$deb").list"; done
  has_all "$cli_deb" /usr/bin/varnholt-cli /usr/share/man/man1/varnholt-cli.1.gz \
    /usr/share/man/ja/man1/varnholt-cli.1.gz /usr/share/bash-completion/completions/varnholt-cli \
    /usr/share/doc/varnholt-cli/copyright /usr/share/doc/varnholt-cli/changelog.gz
  desktop=(
    /usr/bin/varnholt
    /usr/share/varnholt/help/varnholt.html /usr/share/varnholt/help/help.css
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml"
    /usr/share/applications/varnholt-encrypt.desktop
    /usr/share/kio/servicemenus/varnholt-encrypt.desktop /usr/share/kio/servicemenus/varnholt-decrypt.desktop
    /usr/share/nautilus-python/extensions/varnholt.py /usr/share/lintian/overrides/varnholt
    /usr/share/mime/packages/varnholt.xml
    /usr/share/man/man1/varnholt.1.gz /usr/share/man/ja/man1/varnholt.1.gz
    /usr/share/bash-completion/completions/varnholt
    /usr/share/doc/varnholt/copyright /usr/share/doc/varnholt/changelog.gz
  )
  for size in 16 32 48 64 128 256; do
    desktop+=("/usr/share/icons/hicolor/${size}x${size}/apps/varnholt.png"
      "/usr/share/icons/hicolor/${size}x${size}/mimetypes/application-x-varnholt-container.png")
  done
  desktop+=(/usr/share/icons/hicolor/scalable/apps/varnholt.svg
    /usr/share/icons/hicolor/scalable/mimetypes/application-x-varnholt-container.svg)
  has_all "$desktop_deb" "${desktop[@]}"
  # Each file in one package only; the old menu entry's name is gone.
  both=$(sort "$scratch"/*.list | uniq -d | grep -v '/$' || true)
  [[ -z $both ]] || fail "in both packages: $both"
  if grep -qxF /usr/share/applications/varnholt.desktop "$scratch"/*.list; then fail "the old varnholt.desktop is shipped"; fi
  # Nothing outside /usr, nothing of the build or the tests.
  outside=$(cat "$scratch"/*.list | grep -v -e '^/usr/' -e '^/$' || true)
  [[ -z $outside ]] || fail "files outside /usr: $outside"
  if cat "$scratch"/*.list | grep -E 'test|/include/|\.a$'; then fail "build or test files in a package"; fi

  for deb in "$cli_deb" "$desktop_deb"; do
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version of $deb"
  done
  [[ $(dpkg-deb -f "$cli_deb" Package) == varnholt-cli ]] || fail "package name of $cli_deb"
  [[ $(dpkg-deb -f "$desktop_deb" Package) == varnholt ]] || fail "package name of $desktop_deb"
  # The command line needs no window: no Qt, no X, no OpenGL.
  depends=$(dpkg-deb -f "$cli_deb" Depends)
  for library in libc6 libssl3 libcurl4 libarchive13; do
    [[ $depends == *"$library"* ]] || fail "varnholt-cli's Depends lack $library: $depends"
  done
  # By package name: libglib2.0-0 (the keyring's) is no graphics library.
  if tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qiE '^(libqt|qt6|libx|libgl[0-9x]|libegl|libopengl|.*mesa)'; then
    fail "varnholt-cli depends on graphics: $depends"
  fi
  depends=$(dpkg-deb -f "$desktop_deb" Depends)
  for library in "varnholt-cli (= $version)" libqt6widgets6 libqt6core6 libcurl4; do
    [[ $depends == *"$library"* ]] || fail "varnholt's Depends lack $library: $depends"
  done
  suggests=$(dpkg-deb -f "$desktop_deb" Suggests)
  for package in fcitx5-frontend-qt6 qt6-wayland; do
    [[ $suggests == *"$package"* ]] || fail "varnholt does not suggest $package: $suggests"
  done

  # What desktops and software centres read, as installed.
  dpkg-deb -x "$desktop_deb" "$scratch/root"
  while IFS= read -r -d '' entry; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  done < <(find "$scratch/root" -name '*.desktop' -print0)
  metainfo=$scratch/root/usr/share/metainfo/$app_id.metainfo.xml
  (cd "$scratch" && appstreamcli validate --no-net "$metainfo") || fail "appstreamcli validate $metainfo"
  grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
  grep -qF "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "the metainfo's licence"
  # The changelog names the release and where it is meant for.
  zcat "$scratch/root/usr/share/doc/varnholt/changelog.gz" | head -1 | grep -qxF "varnholt ($version) bookworm; urgency=medium" ||
    fail "changelog: $(zcat "$scratch/root/usr/share/doc/varnholt/changelog.gz" | head -1)"
  grep -qxF 'License: GPL-3+' "$scratch/root/usr/share/doc/varnholt/copyright" || fail "copyright: no GPL-3+"
  ;;

hardening)
  # The two executables as Debian's hardening flags and dh_strip leave them.
  need dpkg-deb readelf
  dpkg-deb -x "$cli_deb" "$scratch/root"
  dpkg-deb -x "$desktop_deb" "$scratch/root"
  for program in varnholt-cli varnholt; do
    file=$scratch/root/usr/bin/$program
    readelf -W --dyn-syms "$file" >"$scratch/symbols"
    readelf -W -d "$file" >"$scratch/dynamic"
    readelf -W -l "$file" >"$scratch/segments"
    readelf -W -h "$file" >"$scratch/header"
    readelf -W -S "$file" >"$scratch/sections"
    while IFS='|' read -r what listing pattern; do
      grep -qE "$pattern" "$scratch/$listing" || fail "$program: no $what"
    done <<'TABLE'
stack protector|symbols|__stack_chk_fail
FORTIFY (checked string and memory functions)|symbols|__[a-z]+_chk(@|$| )
BIND_NOW|dynamic|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW
RELRO|segments|GNU_RELRO
PIE (position-independent executable)|header|Type:[[:space:]]+DYN
PIE flag|dynamic|\(FLAGS_1\).*PIE
TABLE
    while IFS='|' read -r what pattern; do
      if grep -qE "$pattern" "$scratch/sections"; then fail "$program: $what"; fi
    done <<'TABLE'
.comment left (the compiler's version)|\] \.comment[[:space:]]
not stripped: a symbol table|\] \.symtab[[:space:]]
not stripped: debug information|\] \.debug_
TABLE
  done
  ;;

unpacked)
  need dpkg-deb readelf
  dpkg-deb -x "$cli_deb" "$scratch/root"
  bin=$scratch/root/usr/bin
  # The command line alone: without the desktop package.
  [[ ! -e $bin/varnholt ]] || fail "varnholt-cli's package holds varnholt"
  [[ $("$bin/varnholt-cli" --version | head -n1) == "varnholt-cli $version" ]] || fail "varnholt-cli --version"
  "$bin/varnholt-cli" --version | grep -qF 'GPL-3.0-or-later' || fail "varnholt-cli --version names no licence"
  # A key, an encryption and a decryption, all from the unpacked files.
  cli=("$bin/varnholt-cli" --data-dir "$scratch/data")
  "${cli[@]}" keys create "鍵" --local >"$scratch/id"
  [[ $(wc -c <"$scratch/id") -eq 33 ]] || fail "keys create printed '$(cat "$scratch/id")'"
  "${cli[@]}" keys export-public 0 "$scratch/pub.key"
  head -c 200000 /dev/urandom >"$scratch/plain.bin"
  touch -d '2007-03-01 14:04:03' "$scratch/plain.bin"
  "${cli[@]}" encrypt --key "$scratch/pub.key" "$scratch/plain.bin" -o "$scratch/sealed.enj"
  mkdir "$scratch/out"
  "${cli[@]}" decrypt "$scratch/sealed.enj" -d "$scratch/out"
  cmp "$scratch/plain.bin" "$scratch/out/plain.bin" || fail "the round trip changed the file"
  [[ $(stat -c %Y "$scratch/out/plain.bin") == $(stat -c %Y "$scratch/plain.bin") ]] || fail "file time"
  # libcurl is loaded on first use, not at every start, and is there when a
  # command goes on the network (a refused connection, in libcurl's words).
  if said=$("${cli[@]}" encrypt --url http://127.0.0.1:9/none.key "$scratch/plain.bin" -o "$scratch/no.enj" 2>&1); then
    fail "an encryption for a closed port succeeded"
  fi
  [[ $said == *"Couldn't connect to server"* ]] || fail "no libcurl error for a closed port: $said"
  [[ ! -e $scratch/no.enj ]] || fail "a failed download left a container"

  dpkg-deb -x "$desktop_deb" "$scratch/root"
  [[ $("$bin/varnholt" --version | head -n1) == "varnholt $version" ]] || fail "varnholt --version"
  "$bin/varnholt" --version | grep -qF 'GPL-3.0-or-later' || fail "varnholt --version names no licence"
  if readelf -d "$bin/varnholt-cli" "$bin/varnholt" | grep -q 'NEEDED.*libcurl'; then
    fail "an executable links libcurl at start"
  fi
  # The help pages lie where the installed program looks for them.
  [[ -f $bin/../share/varnholt/help/varnholt.html ]] || fail "help pages"
  # Over ssh, say: one line that sends the user to varnholt-cli, no abort.
  status=0
  (cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/varnholt" x.enj \
    >"$scratch/stdout" 2>"$scratch/stderr") || status=$?
  [[ $status -eq 1 ]] || fail "varnholt without a display ended with $status: $(cat "$scratch/stderr")"
  [[ $(wc -l <"$scratch/stderr") -eq 1 && ! -s $scratch/stdout ]] ||
    fail "varnholt without a display said: $(cat "$scratch/stdout" "$scratch/stderr")"
  grep -q 'ディスプレイ.*varnholt-cli' "$scratch/stderr" || fail "the message: $(cat "$scratch/stderr")"
  ;;

reproducible)
  # A second run on the same tree gives the same bytes.
  again=$(VARNHOLT_BUILD_DIR="$build" "$source/scripts/package.sh" "$scratch/again")
  for deb in "$cli_deb" "$desktop_deb"; do
    cmp "$deb" "$scratch/again/$(basename "$deb")" || fail "$(basename "$deb") differs from one run to the next"
  done
  [[ $again == "$scratch/again/$(basename "$cli_deb")"$'\n'"$scratch/again/$(basename "$desktop_deb")" ]] ||
    fail "package.sh printed '$again'"
  ;;

lintian)
  need lintian
  # Errors fail, and so does any hardening tag; the rest is shown.
  status=0
  lintian --pedantic -I --fail-on error "$cli_deb" "$desktop_deb" >"$scratch/lintian" 2>&1 || status=$?
  grep -v 'root privileges' "$scratch/lintian" || true
  [[ $status -eq 0 ]] || fail "lintian reports errors"
  if grep -E 'hardening|unstripped|binary-has-unneeded-section' "$scratch/lintian"; then
    fail "lintian finds the executables not hardened or not stripped"
  fi
  ;;

*)
  fail "unknown check $check"
  ;;
esac
echo "$check: ok"
