#!/usr/bin/env bash
# One check of the Debian package.
# Usage: package-check.sh build|contents|unpacked|lintian SOURCE_DIR BUILD_DIR DEB_FOLDER
set -euo pipefail
check=$1 source=$2 build=$3 folder=$4
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$folder/varnholt_${version}_$(dpkg --print-architecture).deb"

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
  done
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $check in
build)
  rm -rf "$folder"
  made=$(VARNHOLT_BUILD_DIR="$build" "$source/scripts/package.sh" "$folder")
  [[ $made == "$deb" ]] || fail "package.sh made '$made', not $deb"
  ;;

contents)
  need dpkg-deb desktop-file-validate
  dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/list"
  expected=(
    /usr/bin/varnholt /usr/bin/varnholt-cli
    /usr/share/varnholt/help/varnholt.html /usr/share/varnholt/help/help.css
    /usr/share/applications/varnholt.desktop /usr/share/applications/varnholt-encrypt.desktop
    /usr/share/kio/servicemenus/varnholt-encrypt.desktop /usr/share/kio/servicemenus/varnholt-decrypt.desktop
    /usr/share/nautilus-python/extensions/varnholt.py /usr/share/lintian/overrides/varnholt
    /usr/share/mime/packages/varnholt.xml
    /usr/share/man/man1/varnholt.1.gz /usr/share/man/man1/varnholt-cli.1.gz
    /usr/share/bash-completion/completions/varnholt-cli /usr/share/bash-completion/completions/varnholt
    /usr/share/doc/varnholt/copyright /usr/share/doc/varnholt/changelog.gz
  )
  for size in 16 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/varnholt.png"
      "/usr/share/icons/hicolor/${size}x${size}/mimetypes/application-x-varnholt-container.png")
  done
  expected+=(/usr/share/icons/hicolor/scalable/apps/varnholt.svg
    /usr/share/icons/hicolor/scalable/mimetypes/application-x-varnholt-container.svg)
  for path in "${expected[@]}"; do
    grep -qxF "$path" "$scratch/list" || fail "$path is not in the package"
  done
  # Nothing outside /usr, nothing of the build or the tests.
  outside=$(grep -v -e '^/usr/' -e '^/$' "$scratch/list" || true)
  [[ -z $outside ]] || fail "files outside /usr: $outside"
  if grep -E 'test|/include/|\.a$' "$scratch/list"; then fail "build or test files in the package"; fi

  [[ $(dpkg-deb -f "$deb" Package) == varnholt ]] || fail "package name"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version"
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libssl3 libcurl4 libqt6widgets6 libqt6core6; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
  done

  # The installed menu entry as a desktop reads it.
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" ./usr/share/applications/varnholt.desktop
  desktop-file-validate "$scratch/usr/share/applications/varnholt.desktop"
  ;;

unpacked)
  need dpkg-deb readelf
  dpkg-deb -x "$deb" "$scratch/root"
  bin=$scratch/root/usr/bin
  [[ $("$bin/varnholt-cli" --version) == "varnholt-cli $version" ]] || fail "varnholt-cli --version"
  [[ $("$bin/varnholt" --version) == "varnholt $version" ]] || fail "varnholt --version"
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
  if readelf -d "$bin/varnholt-cli" "$bin/varnholt" | grep -q 'NEEDED.*libcurl'; then
    fail "an executable links libcurl at start"
  fi
  if said=$("${cli[@]}" encrypt --url http://127.0.0.1:9/none.key "$scratch/plain.bin" -o "$scratch/no.enj" 2>&1); then
    fail "an encryption for a closed port succeeded"
  fi
  [[ $said == *"Couldn't connect to server"* ]] || fail "no libcurl error for a closed port: $said"
  [[ ! -e $scratch/no.enj ]] || fail "a failed download left a container"
  # The help pages lie where the installed program looks for them.
  [[ -f $bin/../share/varnholt/help/varnholt.html ]] || fail "help pages"
  ;;

lintian)
  need lintian
  # Errors fail; warnings are shown.
  status=0
  lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || status=$?
  grep -v 'root privileges' "$scratch/lintian" || true
  [[ $status -eq 0 ]] || fail "lintian reports errors"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
echo "$check: ok"
